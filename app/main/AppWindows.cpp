#include "main/AppWindows.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QWindow>

#include <chrono>

#include "main/MenuBarExtra.h"
#include "main/RouteScreenFactories.h"
#include "model/AppModel.h"
#include "settings/AppearanceSettings.h"
#include "settings/SettingsView.h"
#include "shell/AppDelegate.h"
#include "shell/AppVersion.h"
#include "shell/RetroWindowControls.h"
#include "shell/update/Updater.h"
#include "views/ContentView.h"
#include "views/SidebarView.h"
#include "widgets/OutsideText.h"
#include "widgets/PlatformText.h"
#include "widgets/WindowPlacement.h"

namespace ombrix {

namespace {

constexpr int kRoomItems = 9;
// The longest the core's events wait for the launch's window to draw its first frame.
constexpr auto kFirstFrameWait = std::chrono::milliseconds(500);
AppWindows* g_windows = nullptr;

// Holds the model's events from the core while the launch's window draws its first frame: the
// speakers answer within milliseconds of the core's start, and applying what they say would come
// before the window's first expose and paint. Released once the first pass that paints the window
// on screen has returned to the event loop, when the window goes, or after kFirstFrameWait.
class FirstFrameHold final : public QObject {
 public:
  FirstFrameHold(QWidget& window, AppModel& model)
      : QObject(&window), m_window(window), m_model(model) {
    m_model.holdEvents();
    QCoreApplication::instance()->installEventFilter(this);
    m_limit = m_model.scheduler().singleShot(kFirstFrameWait, this, [this] { release(); });
  }
  // The window is going: the views it held are half gone, so the events are applied from the
  // event loop, not from here.
  ~FirstFrameHold() override { release(Qt::QueuedConnection); }
  Q_DISABLE_COPY(FirstFrameHold)

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !m_painted) {
      const auto* widget = qobject_cast<QWidget*>(watched);
      const QWindow* shown = m_window.windowHandle();
      if (widget != nullptr && widget->window() == &m_window && shown != nullptr &&
          shown->isExposed()) {
        m_painted = true;
        // Delivered once the paint pass (and the flush to the screen) has returned.
        QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::HighEventPriority);
      }
    }
    return false;
  }

  bool event(QEvent* event) override {
    if (event->type() != QEvent::User) {
      return QObject::event(event);
    }
    if (!m_frameOver) {
      // Whatever else the paint pass posted at high priority goes first.
      m_frameOver = true;
      QCoreApplication::postEvent(this, new QEvent(QEvent::User));
      return true;
    }
    release();
    return true;
  }

 private:
  void release(Qt::ConnectionType when = Qt::DirectConnection) {
    if (m_released) {
      return;
    }
    m_released = true;
    m_limit.cancel();
    QCoreApplication::instance()->removeEventFilter(this);
    QMetaObject::invokeMethod(
        &m_model, [model = &m_model] { model->releaseEvents(); }, when);
  }

  QWidget& m_window;
  AppModel& m_model;
  TimerHandle m_limit;
  bool m_painted = false;
  bool m_frameOver = false;
  bool m_released = false;
};

// Only a first frame that lists rooms (the topology cache's) is worth the wait: without them it
// shows the search for speakers, and rooms that answer before it is drawn go into it.
void holdUntilFirstFrame(QWidget& window, AppModel& model) {
  if (model.hasGroups()) {
    new FirstFrameHold(window, model);
  }
}

bool isActive(const std::optional<Group>& group) {
  return group.has_value() && (group->transport == TransportState::playing ||
                               group->transport == TransportState::transitioning);
}

QAction* addItem(QMenu* menu, const QString& title, std::function<void()> action,
                 const QKeySequence& shortcut = {}) {
  QAction* item = menu->addAction(title);
  item->setShortcut(shortcut);
  QObject::connect(item, &QAction::triggered, menu, [action = std::move(action)] { action(); });
  return item;
}

}  // namespace

AppMenus::AppMenus(AppDelegate& delegate, QMenuBar& bar, QObject* parent)
    : QObject(parent), m_delegate(delegate) {
  AppModel& model = delegate.model();
  update::Updater& updater = delegate.updater();
  using PlatformText::Command;
  using PlatformText::shortcut;

  // The application's own menu, where a Linux user looks for Settings and Quit.
  m_application = bar.addMenu(QStringLiteral("&Ombrix"));
  m_application->setObjectName(QStringLiteral("applicationMenu"));
  addItem(m_application, QStringLiteral("About Ombrix"), [] {
    if (auto* windows = AppWindows::instance()) {
      windows->showAbout();
    }
  });
  m_checkForUpdates = addItem(m_application, QStringLiteral("Check for Updates…"),
                              [&updater] { updater.checkForUpdates(); });
  m_checkForUpdates->setEnabled(updater.canCheckForUpdates());
  connect(&updater, &update::Updater::canCheckForUpdatesChanged, m_checkForUpdates,
          &QAction::setEnabled);
  m_application->addSeparator();
  // QKeySequence::Preferences has no binding on X11; Ctrl+, is what Linux applications use.
  m_settingsItem = addItem(
      m_application, QStringLiteral("Settings…"),
      [] {
        if (auto* windows = AppWindows::instance()) {
          windows->openSettings();
        }
      },
      QKeySequence(Qt::CTRL | Qt::Key_Comma));
  m_settingsItem->setMenuRole(QAction::PreferencesRole);
  m_application->addSeparator();
  QAction* quit = addItem(
      m_application, QStringLiteral("Quit"), [] { QApplication::quit(); }, QKeySequence::Quit);
  quit->setMenuRole(QAction::QuitRole);

  m_edit = bar.addMenu(QStringLiteral("&Edit"));
  m_edit->setObjectName(QStringLiteral("editMenu"));
  addItem(
      m_edit, QStringLiteral("Search Library"),
      [&model] { model.setSearchFocusRequest(model.searchFocusRequest() + 1); },
      shortcut(Command::searchLibrary));

  m_browse = bar.addMenu(QStringLiteral("&Browse"));
  m_browse->setObjectName(QStringLiteral("browseMenu"));
  const std::pair<const char*, Route> routes[] = {
      {"Now Playing", Route::nowPlaying}, {"Favourites", Route::favourites},
      {"Playlists", Route::playlists},    {"Radio", Route::radio},
      {"Library", Route::library},        {"Alarms", Route::alarms},
  };
  for (const auto& [title, route] : routes) {
    addItem(m_browse, QString::fromUtf8(title), [&model, route = route] { model.navigate(route); });
  }

  m_playback = bar.addMenu(QStringLiteral("&Playback"));
  m_playback->setObjectName(QStringLiteral("playbackMenu"));
  m_playPause = addItem(m_playback, QString(), [&model] { model.togglePlayPause(); });
  addItem(
      m_playback, QStringLiteral("Next"), [&model] { model.next(); }, shortcut(Command::next));
  addItem(
      m_playback, QStringLiteral("Previous"), [&model] { model.previous(); },
      shortcut(Command::previous));
  m_playback->addSeparator();
  addItem(
      m_playback, QStringLiteral("Volume Up"), [&model] { model.adjustGroupVolume(true); },
      shortcut(Command::volumeUp));
  addItem(
      m_playback, QStringLiteral("Volume Down"), [&model] { model.adjustGroupVolume(false); },
      shortcut(Command::volumeDown));
  addItem(
      m_playback, QStringLiteral("Mute"), [&model] { model.toggleGroupMute(); },
      shortcut(Command::mute));
  m_playback->addSeparator();
  addItem(
      m_playback, QStringLiteral("Group Rooms…"), [&model] { model.setShowGroupingSheet(true); },
      shortcut(Command::groupRooms));
  m_queue = addItem(
      m_playback, QString(), [&model] { model.setShowQueue(!model.showQueue()); },
      shortcut(Command::toggleQueue));
  addItem(m_playback, QStringLiteral("Rescan Network"), [&model] { model.rescan(); });

  m_rooms = bar.addMenu(QStringLiteral("&Rooms"));
  m_rooms->setObjectName(QStringLiteral("roomsMenu"));

  m_window = bar.addMenu(QStringLiteral("&Window"));
  m_window->setObjectName(QStringLiteral("windowMenu"));
  // Brings the main window forward; opens one only when none is open.
  addItem(
      m_window, QStringLiteral("Ombrix"), [] { AppDelegate::showMainWindow(); },
      shortcut(Command::openMainWindow));
  // Retro Mode toggles its window (opening it closes the main windows); without a Retro Mode
  // controller it does nothing.
  addItem(
      m_window, QStringLiteral("Retro Mode"),
      [] {
        if (RetroWindowControls* retro = AppDelegate::sharedRetro()) {
          if (retro->isVisible()) {
            retro->close();
          } else {
            retro->show(true);
          }
        }
      },
      shortcut(Command::retroMode));
  m_window->addSeparator();
  m_closeWindow = addItem(
      m_window, QStringLiteral("Close Window"),
      [&bar] {
        if (QWidget* window = bar.window()) {
          window->close();
        }
      },
      QKeySequence(Qt::CTRL | Qt::Key_W));

  connect(&model, &AppModel::householdsChanged, this, [this] {
    updateTitles();
    rebuildRooms();
  });
  connect(&model, &AppModel::selectedCoordinatorIdChanged, this, &AppMenus::updateTitles);
  connect(&model, &AppModel::showQueueChanged, this, &AppMenus::updateTitles);
  updateTitles();
  rebuildRooms();
}

void AppMenus::updateTitles() {
  const AppModel& model = m_delegate.model();
  m_playPause->setText(isActive(model.selectedGroup()) ? QStringLiteral("Pause (Space)")
                                                       : QStringLiteral("Play (Space)"));
  m_queue->setText(model.showQueue() ? QStringLiteral("Hide Queue") : QStringLiteral("Show Queue"));
}

void AppMenus::rebuildRooms() {
  AppModel& model = m_delegate.model();
  const std::vector<Group> groups = model.allGroups();
  const int count = std::min<int>(kRoomItems, static_cast<int>(groups.size()));
  QList<QAction*> items = m_rooms->actions();
  // Items are kept in place (an open menu stays open); only what changed is written.
  for (int i = 0; i < count; ++i) {
    const QString id = QString::fromStdString(groups[static_cast<size_t>(i)].coordinatorId);
    const QString title =
        OutsideText::forMenu(QString::fromStdString(groups[static_cast<size_t>(i)].displayName));
    QAction* item = i < items.size() ? items[i] : nullptr;
    if (item == nullptr) {
      item = addItem(
          m_rooms, title, [&model, i] { model.selectGroupAt(i); }, PlatformText::roomShortcut(i));
    }
    if (item->text() != title) {
      item->setText(title);
    }
    item->setData(id);
  }
  for (int i = count; i < items.size(); ++i) {
    m_rooms->removeAction(items[i]);
    delete items[i];
  }
}

AppWindows::AppWindows(AppDelegate& delegate, QObject* parent)
    : QObject(parent), m_delegate(delegate) {
  g_windows = this;
  AppDelegate::openMainWindow() = [this] { openMainWindow(); };
  m_menuBarExtra = std::make_unique<MenuBarExtra>(delegate.model(), delegate.settings());
  // With menu-bar-only mode over (the tray went away, its panel restarting or gone) and no window
  // on screen, nothing would lead to the running application: a main window opens.
  connect(&delegate, &AppDelegate::menuBarOnlyInEffectChanged, this, [this] {
    if (!m_delegate.menuBarOnlyInEffect() && !isAnyWindowOpen()) {
      AppDelegate::showMainWindow();
    }
  });
  connect(&delegate.updater(), &update::Updater::notice, this, &AppWindows::showUpdateNotice);
  connect(&delegate.model(), &AppModel::showQueueChanged, this, [this] {
    const QList<ContentView*> windows = mainWindows();
    if (!windows.isEmpty()) {
      keepPlace(windows.constLast());
    }
  });
  qApp->installEventFilter(this);
}

AppWindows* AppWindows::instance() {
  return g_windows;
}

AppWindows::~AppWindows() {
  m_closing = true;
  delete m_updateNotice.data();
  if (g_windows == this) {
    g_windows = nullptr;
  }
  delete m_settings.data();
  AppDelegate::openMainWindow() = nullptr;
  for (const QPointer<ContentView>& window : std::as_const(m_windows)) {
    delete window.data();
  }
}

ContentView* AppWindows::openMainWindow() {
  if (ContentView* window = m_launchWindow) {
    // Asked for before the core's first snapshot came: the launch's window is this one.
    m_launchWindow = nullptr;
    present(window);
    return window;
  }
  ContentView* window = makeMainWindow();
  present(window);
  return window;
}

ContentView* AppWindows::presentMainWindowAtLaunch() {
  ContentView* window = makeMainWindow();
  // The rows out of its view are made once its first frame is out.
  window->sidebar()->makeRowsOutOfViewAfterFirstPaint(kFirstFrameWait);
  AppModel& model = m_delegate.model();
  if (model.hasFirstSnapshot()) {
    holdUntilFirstFrame(*window, model);
    present(window);
    return window;
  }
  m_launchWindow = window;
  connect(
      &model, &AppModel::firstSnapshotApplied, window,
      [this, window] {
        if (m_launchWindow != window) {
          return;  // shown already
        }
        m_launchWindow = nullptr;
        // Retro Mode opened meanwhile in its place.
        RetroWindowControls* retro = AppDelegate::sharedRetro();
        if (retro != nullptr && retro->isVisible() && m_delegate.settings().retroReplacesMain()) {
          window->deleteLater();
          return;
        }
        holdUntilFirstFrame(*window, m_delegate.model());
        present(window);
      },
      Qt::SingleShotConnection);
  return window;
}

ContentView* AppWindows::makeMainWindow() {
  auto* window = new ContentView(m_delegate.model(), m_delegate.settings(), routeScreenFactories());
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setProperty(kWindowIdentifierProperty, QStringLiteral("main-%1").arg(++m_opened));
  window->setWindowTitle(QStringLiteral("Ombrix"));
  window->setMinimumSize(ContentView::kMinimumSize);
  window->resize(ContentView::kDefaultSize);
  auto* menus = new AppMenus(m_delegate, *window->menuBar(), window);
  menus->setObjectName(QStringLiteral("appMenus"));
  m_windows.removeAll(nullptr);
  // A window opened alone opens where the last one was left; the run's first brings back its
  // queue inspector too (later ones find the model's as the user left it).
  const std::optional<MainWindowState> saved = m_delegate.settings().mainWindowState();
  if (m_windows.isEmpty() && saved) {
    WindowPlacement::restoreFrame(window, saved->frame);
    if (saved->maximized) {
      window->setWindowState(window->windowState() | Qt::WindowMaximized);
    }
    if (!m_placeRestored) {
      m_placeRestored = true;
      m_delegate.model().setShowQueue(saved->showQueue);
    }
  } else {
    WindowPlacement::fitToScreen(window);
  }
  m_windows.append(window);
  // Qt would give the first focus to the search field, where Space types a space.
  window->sidebar()->takeFirstFocus(Qt::ActiveWindowFocusReason);
  return window;
}

void AppWindows::present(ContentView* window) {
  if (window->windowState() & Qt::WindowMaximized) {
    window->showMaximized();
  } else {
    window->show();
    // The desktop's frame is known now, and counts against the screen too.
    WindowPlacement::fitToScreen(window);
  }
  // A scroll area shows or hides its scroll bars from a queued call, which the show has just
  // made: made now, they are in the window's first frame, instead of its lists being painted a
  // bar wider (or the detail pane with a bar it does not need) and again a moment later.
  for (QAbstractScrollArea* area : window->findChildren<QAbstractScrollArea*>()) {
    QCoreApplication::sendPostedEvents(area, QEvent::MetaCall);
  }
  window->raise();
  window->activateWindow();
}

QList<ContentView*> AppWindows::mainWindows() const {
  QList<ContentView*> windows;
  for (const QPointer<ContentView>& window : m_windows) {
    if (window != nullptr) {
      windows.append(window.data());
    }
  }
  return windows;
}

AppMenus* AppWindows::menusOf(ContentView* window) const {
  return window->findChild<AppMenus*>(QStringLiteral("appMenus"), Qt::FindDirectChildrenOnly);
}

void AppWindows::openSettings() {
  if (m_settings == nullptr) {
    SettingsEnvironment environment{m_delegate.model(), m_delegate.settings(),
                                    m_delegate.updater()};
    environment.appearanceTab = [environment](QWidget* parent) {
      return new AppearanceSettings(environment, parent);
    };
    m_settings = new SettingsView(environment);
    m_settings->setAttribute(Qt::WA_DeleteOnClose);
    m_settings->setWindowFlag(Qt::Window);
  }
  m_settings->show();
  m_settings->raise();
  m_settings->activateWindow();
}

bool AppWindows::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Close:
      if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
        if (auto* window = qobject_cast<ContentView*>(watched)) {
          keepPlace(window);
        }
        windowClosed();
      }
      break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
      if (auto* window = qobject_cast<ContentView*>(watched)) {
        keepPlace(window);
      }
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void AppWindows::keepPlace(ContentView* window) {
  // Only a window the user sees has a place worth keeping (a hidden one reports where it was
  // made, a minimised one where it will come back).
  if (!window->isVisible() || window->isMinimized() || m_closing) {
    return;
  }
  MainWindowState state;
  state.maximized = window->isMaximized() || window->isFullScreen();
  state.frame = state.maximized ? window->normalGeometry() : window->geometry();
  state.showQueue = m_delegate.model().showQueue();
  if (!state.frame.isValid()) {
    return;
  }
  m_delegate.settings().setMainWindowState(state);
}

void AppWindows::windowClosed() {
  if (m_closing) {
    return;
  }
  // Counted once the close has been handled (a window may refuse it, another may open meanwhile).
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!isAnyWindowOpen() && !m_delegate.menuBarOnlyInEffect()) {
          Q_EMIT quitRequested();
        }
      },
      Qt::QueuedConnection);
}

bool AppWindows::isAnyWindowOpen() {
  const QWidgetList windows = QApplication::topLevelWidgets();
  for (const QWidget* window : windows) {
    const Qt::WindowType type = window->windowType();
    // Popups, tool windows (the tray's panel) and windows over another one do not count.
    if (window->isVisible() && (type == Qt::Window || type == Qt::Dialog) &&
        window->parentWidget() == nullptr && window->testAttribute(Qt::WA_QuitOnClose)) {
      return true;
    }
  }
  return false;
}

void AppWindows::showUpdateNotice(const QString& text) {
  if (m_updateNotice == nullptr) {
    QWidget* parent = nullptr;
    if (auto* active = qobject_cast<ContentView*>(QApplication::activeWindow())) {
      parent = active;
    } else if (!mainWindows().isEmpty()) {
      parent = mainWindows().constFirst();
    }
    m_updateNotice = new QMessageBox(QMessageBox::Information, QStringLiteral("Software Update"),
                                     QString(), QMessageBox::Ok, parent);
    m_updateNotice->setObjectName(QStringLiteral("updateNotice"));
    m_updateNotice->setAttribute(Qt::WA_DeleteOnClose);
    m_updateNotice->setModal(false);
    // Alone on screen it is not a window that keeps the application open.
    m_updateNotice->setAttribute(Qt::WA_QuitOnClose, false);
    // Server error texts and folder names are shown as they are.
    m_updateNotice->setTextFormat(Qt::PlainText);
  }
  m_updateNotice->setText(text);
  m_updateNotice->show();
  m_updateNotice->raise();
  m_updateNotice->activateWindow();
}

void AppWindows::showAbout() {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("About Ombrix"),
                  QStringLiteral("Ombrix\n%1").arg(appVersionText()), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setObjectName(QStringLiteral("aboutBox"));
  box.setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
  box.setTextFormat(Qt::PlainText);
  // The box is as narrow as its two lines, and the desktop then cuts its title to "A…": it is
  // made as wide as the title in a title bar's (larger, bold) font with room for its buttons.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    QFont titleFont = box.font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    const int width = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + 160;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
  m_about = &box;
  box.exec();
  m_about = nullptr;
}

}  // namespace ombrix
