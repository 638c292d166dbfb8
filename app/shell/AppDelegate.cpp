#include "shell/AppDelegate.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcessEnvironment>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>

#include "bindings/WexoCore.h"
#include "shell/GlobalHotkeys.h"
#include "shell/NowPlayingPublisher.h"
#include "shell/RetroWindowControls.h"
#include "shell/UpdaterStore.h"
#include "shell/platform/DefaultsStore.h"
#include "shell/platform/SystemTray.h"
#include "shell/update/Updater.h"

namespace ombrix {

namespace {

QPointer<AppDelegate> g_shared;

// How long after launch the first window is chosen.
constexpr auto kFirstWindowDelay = std::chrono::milliseconds(700);
// How long after that the web engine of a Retro window that was on screen at the last quit starts,
// hidden: the first main window has painted and the core has started by then.
constexpr auto kRetroPrepareDelay = std::chrono::seconds(2);

PlayAction playActionFromSetting(const QString& value) {
  if (value == QStringLiteral("playNext")) {
    return PlayAction::playNext;
  }
  if (value == QStringLiteral("addToEnd")) {
    return PlayAction::addToEnd;
  }
  return PlayAction::replaceQueue;
}

bool isMainWindow(const QWidget* window) {
  return window != nullptr &&
         window->property(kWindowIdentifierProperty).toString().startsWith(QStringLiteral("main"));
}

// What a focused widget does with a plain Space: true when it types or presses with it. Lists
// and tables take it for their selection and sliders do nothing with it: there Space plays and
// pauses (a slider keeps the focus a click gave it, for its arrows).
bool focusTakesSpace(const QWidget* focus) {
  if (focus == nullptr || qobject_cast<const QAbstractItemView*>(focus) != nullptr) {
    return false;
  }
  return qobject_cast<const QLineEdit*>(focus) != nullptr ||
         qobject_cast<const QTextEdit*>(focus) != nullptr ||
         qobject_cast<const QPlainTextEdit*>(focus) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(focus) != nullptr ||
         qobject_cast<const QComboBox*>(focus) != nullptr ||
         qobject_cast<const QAbstractButton*>(focus) != nullptr;
}

}  // namespace

bool isRunningTests() {
  return QProcessEnvironment::systemEnvironment().contains(
      QString::fromLatin1(kTestRunnerVariable));
}

bool isMainWindowVisible() {
  const QList<QWindow*> windows = QGuiApplication::topLevelWindows();
  for (const QWindow* window : windows) {
    const Qt::WindowType type = window->type();
    if (window->isVisible() && window->height() > 200 && type != Qt::Popup && type != Qt::ToolTip &&
        type != Qt::Tool) {
      return true;
    }
  }
  return false;
}

AppDelegate::AppDelegate(AppModelServices services, std::unique_ptr<DefaultsStore> store,
                         QObject* parent)
    : QObject(parent), m_store(std::move(store)) {
  services.coreFactory = CoreShutdownWatch::tracked(std::move(services.coreFactory));
  m_model = std::make_unique<AppModel>(std::move(services));
  if (m_store == nullptr) {
    m_store = DefaultsStore::openStandard();
  }
  m_settings = std::make_unique<AppSettings>(*m_store);
  // The updater writes through the same store as every other setting.
  m_updaterSettings = std::make_unique<UpdaterStore>(*m_store);
  m_updater = std::make_unique<update::Updater>(
      *m_updaterSettings, update::defaultEngineConfig(AppSettings::cacheDirectory()),
      !isRunningTests());
  // A tray that comes or goes while the application runs starts or ends menu-bar-only mode. The
  // delegate brings nothing forward for it (the user did not ask for anything); the windows open
  // one where the tray was the only way to the application.
  connect(&SystemTray::shared(), &SystemTray::availableChanged, this,
          [this] { setMenuBarOnlyApplied(menuBarOnlyWanted()); });
}

AppDelegate::~AppDelegate() {
  if (m_retro != nullptr && RetroWindowControls::shared() == m_retro.get()) {
    RetroWindowControls::setShared(nullptr);
  }
}

AppDelegate* AppDelegate::shared() {
  return g_shared.data();
}

RetroWindowControls* AppDelegate::sharedRetro() {
  return RetroWindowControls::shared();
}

AppDelegate::RetroFactory& AppDelegate::retroFactory() {
  static RetroFactory factory;
  return factory;
}

std::function<void()>& AppDelegate::openMainWindow() {
  static std::function<void()> open;
  return open;
}

void AppDelegate::launch() {
  g_shared = this;
  if (isRunningTests()) {
    return;
  }
  m_launched = true;
  m_model->setVolumeStep(m_settings->volumeStep());
  m_model->setDefaultPlayAction(playActionFromSetting(m_settings->defaultPlayAction()));
  m_model->startCore(m_settings->coreConfig(QProcessEnvironment::systemEnvironment()));
  m_nowPlaying = std::make_unique<NowPlayingPublisher>(*m_model);
  applySettings();
  installSpaceBarMonitor();
  if (retroFactory()) {
    m_retro = retroFactory()(*m_model, *m_settings);
    RetroWindowControls::setShared(m_retro.get());
    // Retro Mode opens with the first window: its web engine starts during the wait for it.
    if (m_settings->retroOnLaunch()) {
      m_retro->prepare();
    }
  }
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { m_model->stopCore(); });
  m_model->scheduler().singleShot(kFirstWindowDelay, this, [this] { chooseFirstWindow(); });
  watchForWake();
}

void AppDelegate::chooseFirstWindow() {
  // The settings are read now, when the wait has ended. Retro Mode at launch leaves the main
  // windows open unless it replaces them.
  if (m_settings->retroOnLaunch() && RetroWindowControls::shared() != nullptr) {
    RetroWindowControls::shared()->show(false);
  }
  const bool retroReplacesMainAtLaunch =
      m_settings->retroOnLaunch() && m_settings->retroReplacesMain();
  if (!retroReplacesMainAtLaunch && !isMainWindowVisible() && openMainWindow()) {
    openMainWindow()();
  }
  m_model->scheduler().singleShot(kRetroPrepareDelay, this, [this] { prepareRetro(); });
}

void AppDelegate::prepareRetro() {
  // The Retro window opens in a fraction of a second once its page is loaded; cold, it takes
  // well under two. The engine then holds some 200 MB for the rest of the run, so the page is
  // loaded ahead only for those likely to open it at once: it was on screen at the last quit.
  RetroWindowControls* retro = RetroWindowControls::shared();
  if (retro != nullptr && m_settings->retroShownAtQuit()) {
    retro->prepare();
  }
}

void AppDelegate::setSystemTrayProbe(std::function<bool()> probe) {
  m_trayProbe = std::move(probe);
}

bool AppDelegate::menuBarOnlyWanted() const {
  // Menu-bar-only mode means living in the tray. Without a tray to stand in for the windows it
  // behaves as if it were off (the setting is kept).
  return m_settings->menuBarOnly() &&
         (m_trayProbe ? m_trayProbe() : SystemTray::shared().isAvailable());
}

bool AppDelegate::setMenuBarOnlyApplied(bool applied) {
  if (applied == m_menuBarOnlyApplied) {
    return false;
  }
  m_menuBarOnlyApplied = applied;
  Q_EMIT menuBarOnlyInEffectChanged();
  return true;
}

void AppDelegate::applySettings() {
  // A desktop here has no application icon to take away, so the mode's one mark is the tray item,
  // which stays while it is on; switching back brings the application to the front as a regular
  // one.
  const bool menuBarOnly = menuBarOnlyWanted();
  if (setMenuBarOnlyApplied(menuBarOnly) && !menuBarOnly) {
    activateApplication();
  }
  if (m_nowPlaying != nullptr) {
    m_nowPlaying->setMediaKeys(m_settings->mediaKeys());
    m_nowPlaying->setTrackNotifications(m_settings->trackNotifications());
  }
  QPointer<AppModel> model = m_model.get();
  GlobalHotkeys::shared().registerHotkeys(m_settings->hotkeys(), [model](HotkeyAction action) {
    if (model == nullptr) {
      return;
    }
    switch (action) {
      case HotkeyAction::playPause:
        model->togglePlayPause();
        break;
      case HotkeyAction::next:
        model->next();
        break;
      case HotkeyAction::previous:
        model->previous();
        break;
      case HotkeyAction::volumeUp:
        model->adjustGroupVolume(true);
        break;
      case HotkeyAction::volumeDown:
        model->adjustGroupVolume(false);
        break;
    }
  });
}

void AppDelegate::installSpaceBarMonitor() {
  qApp->installEventFilter(this);
}

bool AppDelegate::isPlayPauseSpace(QObject* receiver, const QEvent* event) {
  if (event->type() != QEvent::KeyPress) {
    return false;
  }
  const auto* key = static_cast<const QKeyEvent*>(event);
  constexpr Qt::KeyboardModifiers held =
      Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
  if (key->key() != Qt::Key_Space || (key->modifiers() & held) != 0) {
    return false;
  }
  const auto* widget = qobject_cast<QWidget*>(receiver);
  if (widget == nullptr) {
    return false;
  }
  const QWidget* window = widget->window();
  // A dialog or sheet over the window, a popup or panel, or a window that is not a main window.
  if (QApplication::activeModalWidget() != nullptr ||
      QApplication::activePopupWidget() != nullptr || !isMainWindow(window)) {
    return false;
  }
  return !focusTakesSpace(window->focusWidget());
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
  if (isPlayPauseSpace(watched, event)) {
    // Held down, Space would otherwise play and pause many times a second.
    if (!static_cast<const QKeyEvent*>(event)->isAutoRepeat()) {
      m_model->togglePlayPause();
    }
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void AppDelegate::reopen() {
  showMainWindow();
}

QList<QWidget*> AppDelegate::visibleMainWindows() {
  QList<QWidget*> visible;
  const QWidgetList windows = QApplication::topLevelWidgets();
  for (QWidget* window : windows) {
    if (isMainWindow(window) && window->isVisible()) {
      visible.append(window);
    }
  }
  return visible;
}

namespace {

QWidget* visibleMainWindow() {
  const QList<QWidget*> windows = AppDelegate::visibleMainWindows();
  return windows.isEmpty() ? nullptr : windows.front();
}

}  // namespace

void AppDelegate::activateApplication() {
  if (QWidget* window = visibleMainWindow()) {
    window->raise();
    window->activateWindow();
  }
}

void AppDelegate::showMainWindow() {
  if (QWidget* window = visibleMainWindow()) {
    window->showNormal();
    window->raise();
    window->activateWindow();
    return;
  }
  if (openMainWindow()) {
    openMainWindow()();
  }
}

void AppDelegate::watchForWake() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    return;  // no system bus: no wake handling
  }
  bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
              QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
              this, SLOT(prepareForSleep(bool)));
}

void AppDelegate::prepareForSleep(bool sleeping) {
  if (!sleeping) {
    m_model->networkChanged();
  }
}

CoreFactory CoreShutdownWatch::tracked(CoreFactory factory) {
  if (!factory) {
    factory = [](const CoreConfig& config, std::shared_ptr<CoreListener> listener) {
      return std::shared_ptr<WexoCoreProtocol>(coreStart(config, std::move(listener)));
    };
  }
  return [factory = std::move(factory)](const CoreConfig& config,
                                        std::shared_ptr<CoreListener> listener) {
    std::shared_ptr<WexoCoreProtocol> core = factory(config, std::move(listener));
    if (core == nullptr) {
      return core;
    }
    WexoCoreProtocol* raw = core.get();
    coreLifetimes::made(raw);
    return std::shared_ptr<WexoCoreProtocol>(
        raw, [core = std::move(core)](WexoCoreProtocol* gone) mutable {
          core.reset();
          coreLifetimes::destroyed(gone);
        });
  };
}

bool CoreShutdownWatch::waitForAll(std::chrono::milliseconds limit) {
  return coreLifetimes::waitUntilDone(limit);
}

}  // namespace ombrix
