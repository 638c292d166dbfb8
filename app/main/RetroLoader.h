#pragma once

// The Retro Mode controller the application registers at launch. It stands in for the real one
// from libombrix_retro_web.so (shell/RetroModule.h) and loads that library only when Retro Mode is
// first shown or its page is to be loaded ahead; until then it answers for a window that does not
// exist yet.
//
// The web engine ends the whole process when it cannot start the way it was told to (Chromium run
// as root with its sandbox on, or told to start without its zygote but with the sandbox), so that
// is checked before the library is loaded. When Retro Mode
// cannot open here, the window it would have shown says why and what to do instead, the log says
// so too, and the app runs on.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "shell/RetroWindowControls.h"

class QMessageBox;

namespace ombrix {

class AppModel;
class AppSettings;

// What the web engine reads when it starts, of all that decides whether it starts: Qt WebEngine
// builds Chromium's command line from these.
struct RetroEngineHost {
  bool root = false;
  // QTWEBENGINE_DISABLE_SANDBOX is set (to anything, empty and "0" included).
  bool sandboxDisabled = false;
  // QTWEBENGINE_CHROMIUM_FLAGS; none when it is not set. Set, even empty, it stands in for every
  // engine switch among the arguments.
  std::optional<QByteArray> chromiumFlags;
  // The application's arguments as QCoreApplication has them, the program's name first; the app
  // carries those after the first "--webEngineArgs" into QTWEBENGINE_CHROMIUM_FLAGS, which the
  // engine then reads.
  QStringList arguments;

  // This process, its environment and arguments.
  static RetroEngineHost current();
};

// Why the web engine would end the process on `host` instead of starting, in words for the user
// with what they can do; empty when it starts.
QString retroEngineBlocker(const RetroEngineHost& host);

class RetroLoader : public QObject, public RetroWindowControls {
  Q_OBJECT
 public:
  // `host`: what the engine check looks at (the current process by default).
  RetroLoader(AppModel& model, AppSettings& settings,
              std::function<RetroEngineHost()> host = &RetroEngineHost::current);
  ~RetroLoader() override;
  Q_DISABLE_COPY(RetroLoader)

  // Why Retro Mode cannot open here; empty until that was found (or when it can).
  const QString& unavailable() const { return m_unavailable; }
  // The controller from the library; null until it was loaded.
  RetroWindowControls* loaded() const { return m_controls.get(); }

  // RetroWindowControls
  bool isVisible() const override;
  void show(bool closeMainWindows) override;
  void prepare() override;
  void close() override;
  void applySize() override;
  void pushSkin() override;
  void pushWindowState() override;
  void applyReplacesMain() override;
  void handle(const QJsonObject& message) override;
  void sendToggleWindow(const QString& id) override;
  void resyncQueue() override;
  int effectiveScale() const override;
  QWidget* window() const override;

 protected:
  // Notes, as a quit begins, whether the Retro window is on screen.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Loads the library once; null when Retro Mode cannot open here.
  RetroWindowControls* load();
  void showUnavailable();

  AppModel& m_model;
  AppSettings& m_settings;
  std::function<RetroEngineHost()> m_host;
  std::unique_ptr<RetroWindowControls> m_controls;
  bool m_tried = false;
  QString m_unavailable;
  QPointer<QMessageBox> m_notice;
};

}  // namespace ombrix
