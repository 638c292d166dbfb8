#pragma once

// The Retro Mode window and everything it does with the app: a frameless, translucent window
// whose whole content is the Retro page in a web view on a profile of its own; the commands the
// page posts, carried out on the model, the settings and the window; and what the page is told,
// sent only once it has said "ready" and then only when it changed.
//
// One controller lives as long as the application. The window is made on the first show (or
// earlier, hidden, by prepare()) and kept: closing hides it and the page keeps running, so the
// next show brings back the same page.

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <cstddef>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bindings/Records.h"
#include "model/AppClock.h"
#include "retro/RetroCommand.h"
#include "retro/RetroNotice.h"
#include "retro/RetroSkinStore.h"
#include "shell/RetroWindowControls.h"

class QWebEngineProfile;
class QWebEngineView;

namespace ombrix {

class AppModel;
class AppSettings;
class RetroWebPage;
class WexoCoreProtocol;

// The first kRetroQueueLimit entries of a group's queue, read a page at a time until the queue
// (as far as it answers) or the limit ends. Runs on a core query thread.
std::vector<QueueItem> retroQueueEntries(WexoCoreProtocol& core, const std::string& coordinator);

// The Retro window: no title bar, a see-through background, and a close asked of the window
// manager (Alt+F4) goes to the controller instead of closing the window itself. The application's
// quit closes it like any other window (a window that refuses makes Qt cancel the quit), and
// Ctrl+Q quits from it, as from the main windows.
class RetroPanel : public QWidget {
  Q_OBJECT
 public:
  explicit RetroPanel(QWidget* parent = nullptr);

 Q_SIGNALS:
  void closeRequested();
  void moved();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool m_quitting = false;
};

class RetroWindowController : public QObject, public RetroWindowControls {
  Q_OBJECT

 public:
  // The page's content size until it reports its own.
  static constexpr double kDefaultWidth = 275;
  static constexpr double kDefaultHeight = 232;
  // Renderer crashes: a skin shown during two of them within this time is not used again in
  // this run, and more than kMaxReloads of them within it stop the automatic reloads (the next
  // show loads the page again).
  static constexpr Duration kCrashWindow = std::chrono::minutes(2);
  static constexpr size_t kMaxReloads = 4;
  // How many of the page's latest commands are kept for inspection.
  static constexpr size_t kHandledKept = 256;

  // `pageFolder`: where the Retro page lies (retroPageFolder() for the installed app).
  RetroWindowController(AppModel& model, AppSettings& settings, RetroSkinStore skins,
                        QString pageFolder, QObject* parent = nullptr);
  RetroWindowController(AppModel& model, AppSettings& settings, RetroSkinStore skins,
                        QObject* parent = nullptr);
  ~RetroWindowController() override;
  Q_DISABLE_COPY(RetroWindowController)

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

  // A message body as the page posted it; anything but a known command is ignored.
  void handleBody(const QJsonValue& body);

  const RetroSkinStore& skins() const { return m_skins; }
  bool isReady() const { return m_ready; }
  bool hidMain() const { return m_hidMain; }
  QSizeF contentSize() const { return m_contentSize; }
  // The latest commands the page (or the app's own menus) sent, oldest first.
  const std::deque<RetroCommand>& handled() const { return m_handled; }
  // Null until the window was first shown.
  RetroWebPage* page() const { return m_page; }
  // What the Retro window tells the user itself; null until it first had something to say.
  RetroNotice* notice() const { return m_notice.data(); }
  QWebEngineView* webView() const { return m_view; }
  // The skins this run no longer shows: the renderer died with them twice, or the check refused
  // them.
  const std::set<QString>& refusedSkins() const { return m_refusedSkins; }

 Q_SIGNALS:
  // Each message handed to the page, as it goes.
  void messageSent(const QJsonObject& message);
  // The page said "ready" (true) or its renderer died (false).
  void readyChanged(bool ready);
  // The page's windowDrag started a move of the window by the window system.
  void windowDragStarted();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void makeWindow();
  void applyLevel();
  void placeWindow();
  void saveOrigin();
  void loadPage();
  void rendererGone();
  void modelChanged();
  void pushState();
  void sendMessage(const QJsonObject& message);
  void carryOut(const RetroCommand& command);
  // Checks and installs a skin the page was given, then wears it; a refused one is told.
  void installSkin(const QString& name, const QByteArray& data);
  // Tells the user where they are: in the Retro window while it is shown, else in the main
  // window's toast.
  void tell(const QString& message);
  // The group whose queue the page holds, when it is still there.
  std::optional<std::string> pageQueueGroup() const;

  AppModel& m_model;
  AppSettings& m_settings;
  RetroSkinStore m_skins;
  QString m_pageFolder;

  QWebEngineProfile* m_profile = nullptr;
  QPointer<RetroPanel> m_window;
  QWebEngineView* m_view = nullptr;
  RetroWebPage* m_page = nullptr;
  QPointer<RetroNotice> m_notice;
  bool m_mousePressed = false;

  QSizeF m_contentSize{kDefaultWidth, kDefaultHeight};
  bool m_ready = false;
  bool m_observing = false;
  bool m_armed = false;
  bool m_pushScheduled = false;
  bool m_hidMain = false;
  QString m_lastStateKey;
  QString m_sentQueueKey;
  // The coordinator whose queue the page was last sent; none after an empty queue.
  std::optional<std::string> m_queueGroup;
  std::deque<RetroCommand> m_handled;

  QString m_shownSkin;
  // Counts the skins asked for: a check that finishes after a newer request is dropped.
  uint64_t m_skinRequest = 0;
  std::set<QString> m_refusedSkins;
  // A skin refused while the window was hidden, and why: the window says it when it next shows,
  // if that skin is still the one chosen.
  struct UntoldRefusal {
    QString skinId;
    QString message;
  };
  std::optional<UntoldRefusal> m_untoldRefusal;
  struct Crash {
    ContinuousTime at;
    QString skin;
  };
  std::vector<Crash> m_crashes;
  bool m_pageDead = false;
};

}  // namespace ombrix
