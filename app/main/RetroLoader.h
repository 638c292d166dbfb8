#pragma once

// The Retro Mode controller the application registers at launch. It stands in for the real one
// from libombrix_retro_web.so (shell/RetroModule.h) and loads that library only when Retro Mode is
// first shown or its page is to be loaded ahead; until then it answers for a window that does not
// exist yet.
//
// The web engine ends the whole process when it cannot start its sandbox (Chromium run as root
// without its switch, or without user namespaces), so that is checked before the library is
// loaded. When Retro Mode cannot open here, the window it would have shown says why and what to
// do instead, the log says so too, and the app runs on.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "shell/RetroWindowControls.h"

class QMessageBox;

namespace ombrix {

class AppModel;
class AppSettings;

// What decides whether Chromium can start here.
struct RetroEngineHost {
  bool root = false;
  // QTWEBENGINE_DISABLE_SANDBOX is set (to anything).
  bool sandboxDisabled = false;
  // QTWEBENGINE_CHROMIUM_FLAGS and the application's own arguments.
  QByteArray chromiumFlags;
  // Whether a process may make a user namespace (Chromium's sandbox without its setuid helper);
  // asked only when the answer matters.
  std::function<bool()> userNamespaces;

  // This process, its environment and arguments and its kernel.
  static RetroEngineHost current();
};

// Why the web engine cannot start on `host` with its sandbox on, in words for the user with what
// they can do; empty when it can.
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
