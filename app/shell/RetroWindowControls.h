#pragma once

// What the rest of the app may ask of the Retro Mode window. The window's controller (in the
// retro library) implements it and registers itself as the shared one when launching has
// finished; the shell, the settings window and the Retro menus only see this interface.

#include <QJsonObject>
#include <QString>

class QWidget;

namespace ombrix {

class RetroWindowControls {
 public:
  virtual ~RetroWindowControls() = default;

  // The controller of the running application; null before launching has finished (and in
  // processes that never make one).
  static RetroWindowControls* shared() { return s_shared; }
  static void setShared(RetroWindowControls* controls) { s_shared = controls; }

  // True while the Retro window is on screen.
  virtual bool isVisible() const = 0;
  // Creates the window when needed and brings it to the front; with `closeMainWindows`, the
  // visible main windows close (they come back when the Retro window closes).
  virtual void show(bool closeMainWindows) = 0;
  // Starts the web engine and loads the page with the window still hidden, so that the first
  // show is as quick as a show after a close; nothing when the window exists already. The engine
  // then holds its memory for the rest of the run.
  virtual void prepare() = 0;
  // Hides the window (its page keeps running) and saves its position.
  virtual void close() = 0;
  // Applies the scale setting: the page zoom and the window size.
  virtual void applySize() = 0;
  // Sends the page the skin the settings name.
  virtual void pushSkin() = 0;
  // Sends the page the window state (always on top, scale).
  virtual void pushWindowState() = 0;
  // Applies a change of the "replaces main" setting while the window is visible.
  virtual void applyReplacesMain() = 0;

  // Carries out one message as if the page had sent it (the app's own menus use this road).
  virtual void handle(const QJsonObject& message) = 0;
  // Asks the page to show or hide one of its sub-windows: "equalizer", "playlist" or "rooms".
  virtual void sendToggleWindow(const QString& id) = 0;
  // Sends the page the selected group's queue again, as the core has it.
  virtual void resyncQueue() = 0;
  // The scale in use: the setting when above 0, otherwise 2 on screens with a device pixel
  // ratio of 2 or more and 1 elsewhere.
  virtual int effectiveScale() const = 0;
  // The Retro window; null until it is first shown.
  virtual QWidget* window() const = 0;

 private:
  static inline RetroWindowControls* s_shared = nullptr;
};

}  // namespace ombrix
