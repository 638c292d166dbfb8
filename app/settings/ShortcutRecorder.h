#pragma once

// A button that records one global hotkey. Pressed, it takes the next key combination typed
// anywhere in the application: Escape keeps the old one, Backspace or Delete clears it, a key
// without Ctrl, Alt or Super beeps and keeps recording, anything else is stored. While it records
// every global hotkey is released, so that the combination reaches the application instead of
// its old action; they are registered again when recording ends, also when the recorder is
// hidden (another tab, the window closed).
//
// Keys are taken by their physical place (the stored key codes are those of the ANSI layout), so
// Shift+1 is the 1 key with Shift whatever character the layout types.

#include <QObject>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>

#include "shell/Hotkeys.h"

class QKeyEvent;
class QToolButton;
class SymbolImage;

namespace ombrix {

class GlobalHotkeys;

class ShortcutRecorder final : public QWidget {
  Q_OBJECT

 public:
  struct Binding {
    std::function<std::optional<Shortcut>()> read;
    std::function<void(std::optional<Shortcut>)> write;
  };

  // `reregister` registers every global hotkey again (after recording); `beep` sounds the alert.
  ShortcutRecorder(Binding binding, GlobalHotkeys& hotkeys, std::function<void()> reregister,
                   std::function<void()> beep, QWidget* parent = nullptr);
  ~ShortcutRecorder() override;
  Q_DISABLE_COPY(ShortcutRecorder)

  bool isRecording() const { return m_recording; }
  bool hasConflict() const { return m_conflict; }
  // `reason` is the mark's tooltip; empty: the usual one.
  void setConflict(bool conflict, const QString& reason = {});
  // Reads the binding again (the title and the clear button follow it).
  void refresh();
  // The action the recorder is for, which names its button to assistive technology (every
  // button otherwise reads "Record Shortcut").
  void setActionName(const QString& name);

  void startRecording();
  void stopRecording();
  // One key press while recording; always consumed.
  void handleKey(const QKeyEvent& event);

  // The stored form of a key event's physical key, from its native scan code; nullopt for a key
  // the stored form has no code for.
  static std::optional<quint32> storedKeyCode(const QKeyEvent& event);
  // The stored modifier bits of a key event (Shift, Ctrl, Alt, Super; nothing else).
  static quint64 storedModifiers(const QKeyEvent& event);

  QPushButton* recordButton() const { return m_button; }
  QToolButton* clearButton() const { return m_clear; }
  SymbolImage* conflictMark() const { return m_mark; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  Binding m_binding;
  GlobalHotkeys& m_hotkeys;
  std::function<void()> m_reregister;
  std::function<void()> m_beep;
  QString m_actionName;
  bool m_conflict = false;
  bool m_recording = false;
  bool m_monitoring = false;
  SymbolImage* m_mark;
  QPushButton* m_button;
  QToolButton* m_clear;
};

}  // namespace ombrix
