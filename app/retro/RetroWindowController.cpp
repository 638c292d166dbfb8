#include "retro/RetroWindowController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <iterator>
#include <utility>

#include "model/AppModel.h"
#include "model/Continuations.h"
#include "model/CoreBridge.h"
#include "retro/RetroMenus.h"
#include "retro/RetroMessages.h"
#include "retro/RetroResolver.h"
#include "retro/RetroWebPage.h"
#include "retro/RetroWindowRules.h"
#include "shell/AppDelegate.h"
#include "shell/AppSettings.h"

namespace ombrix {

using namespace Qt::StringLiterals;

std::vector<QueueItem> retroQueueEntries(WexoCoreProtocol& core, const std::string& coordinator) {
  // The core answers a page at a time, smaller than what the page is sent. Only entries that
  // arrive count: the total a speaker claims sizes nothing and ends nothing early.
  std::vector<QueueItem> items;
  while (items.size() < kRetroQueueLimit) {
    const auto want = static_cast<uint32_t>(kRetroQueueLimit - items.size());
    QueuePage page = core.queue(coordinator, static_cast<uint32_t>(items.size()), want);
    const size_t got = std::min<size_t>(page.items.size(), want);
    std::move(page.items.begin(), page.items.begin() + static_cast<std::ptrdiff_t>(got),
              std::back_inserter(items));
    if (got == 0 || items.size() >= page.total) {
      break;
    }
  }
  return items;
}

// ---- the window

RetroPanel::RetroPanel(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
  setWindowTitle(u"Ombrix Retro"_s);
  setObjectName(u"retro"_s);
  setProperty(kWindowIdentifierProperty, u"retro"_s);
  setAttribute(Qt::WA_TranslucentBackground);
  new QShortcut(QKeySequence::Quit, this, [] { QApplication::quit(); });
  qApp->installEventFilter(this);
}

bool RetroPanel::eventFilter(QObject* watched, QEvent* event) {
  // Qt closes every window on a quit before the event loop ends.
  if (watched == qApp && event->type() == QEvent::Quit) {
    m_quitting = true;
    // Another window may still refuse the quit: the next close is the user's again.
    QTimer::singleShot(0, this, [this] { m_quitting = false; });
  }
  return false;
}

void RetroPanel::closeEvent(QCloseEvent* event) {
  if (m_quitting) {
    event->accept();
    return;
  }
  event->ignore();
  Q_EMIT closeRequested();
}

void RetroPanel::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  Q_EMIT moved();
}

// ---- the controller

RetroWindowController::RetroWindowController(AppModel& model, AppSettings& settings,
                                             RetroSkinStore skins, QString pageFolder,
                                             QObject* parent)
    : QObject(parent),
      m_model(model),
      m_settings(settings),
      m_skins(std::move(skins)),
      m_pageFolder(std::move(pageFolder)) {
  connect(&m_model, &AppModel::householdsChanged, this, &RetroWindowController::modelChanged);
  connect(&m_model, &AppModel::selectedCoordinatorIdChanged, this,
          &RetroWindowController::modelChanged);
  connect(&m_model, &AppModel::queueRevisionChanged, this, &RetroWindowController::modelChanged);
}

RetroWindowController::RetroWindowController(AppModel& model, AppSettings& settings,
                                             RetroSkinStore skins, QObject* parent)
    : RetroWindowController(model, settings, std::move(skins), retroPageFolder(), parent) {}

RetroWindowController::~RetroWindowController() {
  if (RetroWindowControls::shared() == this) {
    RetroWindowControls::setShared(nullptr);
  }
  if (m_window != nullptr && qApp != nullptr) {
    qApp->removeEventFilter(this);
  }
  // The page goes before its profile, telling this controller nothing on its way.
  if (m_page != nullptr) {
    m_page->disconnect(this);
  }
  delete m_window.data();
  delete m_profile;
}

bool RetroWindowController::isVisible() const {
  return m_window != nullptr && m_window->isVisible();
}

QWidget* RetroWindowController::window() const {
  return m_window.data();
}

void RetroWindowController::makeWindow() {
  m_profile = RetroWebPage::makeProfile(
      RetroResolver(m_pageFolder, retroSkinReader(m_pageFolder, m_skins.directory())), nullptr);
  m_window = new RetroPanel();
  m_view = new QWebEngineView(m_window);
  m_view->setContextMenuPolicy(Qt::NoContextMenu);
  m_page = new RetroWebPage(m_profile, m_view);
  m_page->setBackgroundColor(Qt::transparent);
  m_page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
  m_view->setPage(m_page);
  auto* layout = new QVBoxLayout(m_window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_view);

  connect(m_page, &RetroWebPage::posted, this, &RetroWindowController::handleBody);
  // A load starts at the engine's default zoom; the scale is put back each time.
  connect(m_page, &QWebEnginePage::loadFinished, this,
          [this](bool) { m_page->setZoomFactor(effectiveScale()); });
  connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus, int) { rendererGone(); });
  connect(m_window, &RetroPanel::closeRequested, this, &RetroWindowController::close);
  connect(m_window, &RetroPanel::moved, this, [this] {
    if (isVisible()) {
      saveOrigin();
    }
  });
  // Remembers the last left press in the window (a drag starts from it) and keeps the page at
  // the zoom the scale gives it.
  qApp->installEventFilter(this);
  loadPage();
}

void RetroWindowController::loadPage() {
  m_pageDead = false;
  m_page->load(QUrl(QString::fromLatin1(RetroWebPage::kPageUrl)));
}

bool RetroWindowController::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    m_mousePressed = false;  // wherever it ends: a drag needs the button held down
    return false;
  }
  if (type != QEvent::MouseButtonPress && type != QEvent::Wheel) {
    return false;
  }
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || m_window == nullptr || widget->window() != m_window.data()) {
    return false;
  }
  if (type == QEvent::MouseButtonPress) {
    if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      m_mousePressed = true;
    }
    return false;
  }
  // Ctrl+wheel would zoom the page away from its scale.
  return (static_cast<QWheelEvent*>(event)->modifiers() & Qt::ControlModifier) != 0;
}

void RetroWindowController::prepare() {
  if (m_window == nullptr) {
    makeWindow();
  }
}

void RetroWindowController::show(bool closeMainWindows) {
  if (m_window == nullptr) {
    makeWindow();
  } else if (m_pageDead) {
    m_crashes.clear();
    loadPage();
  }
  applySize();
  placeWindow();
  applyLevel();
  m_window->show();
  m_window->raise();
  m_window->activateWindow();
  if (closeMainWindows || m_settings.retroReplacesMain()) {
    const QWidgetList mains = AppDelegate::visibleMainWindows();
    if (!mains.isEmpty()) {
      m_hidMain = true;
      for (QWidget* w : mains) {
        w->close();
      }
    }
  }
  if (!m_observing) {
    m_observing = true;
    m_armed = true;
    // While hidden the page was told nothing: it catches up with what changed meanwhile.
    pushState();
  }
  if (const std::optional<UntoldRefusal> untold = std::exchange(m_untoldRefusal, std::nullopt);
      untold && untold->skinId == m_settings.retroSkin()) {
    tell(untold->message);
  }
}

void RetroWindowController::close() {
  if (!isVisible()) {
    return;
  }
  saveOrigin();
  m_window->hide();
  m_observing = false;
  if ((m_hidMain || m_settings.retroReplacesMain()) &&
      AppDelegate::visibleMainWindows().isEmpty() && AppDelegate::openMainWindow()) {
    AppDelegate::openMainWindow()();
  }
  m_hidMain = false;
}

void RetroWindowController::saveOrigin() {
  m_settings.setRetroOrigin(QPointF(m_window->pos()));
}

void RetroWindowController::placeWindow() {
  // The saved corner is used when a screen holds it (a display may have gone since); otherwise
  // the window is centred on the primary screen.
  if (const std::optional<QPointF> origin = m_settings.retroOrigin()) {
    std::vector<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
      screens.push_back(screen->geometry());
    }
    if (retroScreenHolding(*origin, screens)) {
      m_window->move(origin->toPoint());
      return;
    }
  }
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    m_window->move(area.center() - QPoint(m_window->width() / 2, m_window->height() / 2));
  }
}

void RetroWindowController::applyLevel() {
  const bool onTop = m_settings.retroAlwaysOnTop();
  if (m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) {
    return;
  }
  if (QWindow* handle = m_window->windowHandle()) {
    // Changed on the native window in place: setting the widget's flags would hide it.
    Qt::WindowFlags flags = m_window->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    m_window->overrideWindowFlags(flags);
    handle->setFlags(flags);
  } else {
    m_window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  }
}

int RetroWindowController::effectiveScale() const {
  const QScreen* screen = m_window != nullptr ? m_window->screen() : nullptr;
  if (screen == nullptr) {
    screen = QGuiApplication::primaryScreen();
  }
  return retroEffectiveScale(
      m_settings.retroScale(),
      screen != nullptr ? std::optional(screen->devicePixelRatio()) : std::nullopt);
}

void RetroWindowController::applySize() {
  if (m_window == nullptr || m_page == nullptr) {
    return;
  }
  const int scale = effectiveScale();
  m_page->setZoomFactor(scale);
  const QSize target = retroWindowSize(m_contentSize, scale);
  if (m_window->size() != target) {
    // A top-level widget keeps its top-left corner when resized.
    m_window->setFixedSize(target);
  }
}

void RetroWindowController::applyReplacesMain() {
  if (!isVisible()) {
    return;
  }
  const QWidgetList mains = AppDelegate::visibleMainWindows();
  if (!m_settings.retroReplacesMain()) {
    if (mains.isEmpty() && AppDelegate::openMainWindow()) {
      AppDelegate::openMainWindow()();
    }
    return;
  }
  m_hidMain = m_hidMain || !mains.isEmpty();
  for (QWidget* w : mains) {
    w->close();
  }
}

void RetroWindowController::rendererGone() {
  const bool wasReady = m_ready;
  m_ready = false;
  if (wasReady) {
    Q_EMIT readyChanged(false);
  }
  const ContinuousTime now = m_model.clock().continuousNow();
  std::erase_if(m_crashes, [now](const Crash& c) { return now - c.at > kCrashWindow; });
  const bool again = std::any_of(m_crashes.begin(), m_crashes.end(),
                                 [this](const Crash& c) { return c.skin == m_shownSkin; });
  if (again && m_shownSkin != QLatin1StringView(RetroSkinStore::kBuiltInId)) {
    m_refusedSkins.insert(m_shownSkin);
  }
  m_crashes.push_back({now, m_shownSkin});
  if (m_crashes.size() > kMaxReloads) {
    m_pageDead = true;  // the next show tries again
    return;
  }
  loadPage();
}

// ---- commands

void RetroWindowController::handle(const QJsonObject& message) {
  handleBody(QJsonValue(message));
}

void RetroWindowController::handleBody(const QJsonValue& body) {
  const std::optional<RetroCommand> command = RetroCommand::parse(body);
  if (!command) {
    return;
  }
  m_handled.push_back(*command);
  if (m_handled.size() > kHandledKept) {
    m_handled.pop_front();
  }
  carryOut(*command);
}

std::optional<std::string> RetroWindowController::pageQueueGroup() const {
  if (!m_queueGroup || !m_model.group(*m_queueGroup)) {
    return std::nullopt;
  }
  return m_queueGroup;
}

void RetroWindowController::carryOut(const RetroCommand& command) {
  using C = RetroCommand;
  const bool selected = m_model.selectedGroup().has_value();
  // Queue edits name positions of the list the page was sent; they go to that list's group.
  const std::optional<std::string> queueGroup = selected ? pageQueueGroup() : std::nullopt;
  QPointer<RetroWindowController> self(this);
  auto resync = [self] {
    if (self != nullptr) {
      self->resyncQueue();
    }
  };

  if (command.as<C::Ready>() != nullptr) {
    m_ready = true;
    Q_EMIT readyChanged(true);
    pushSkin();
    pushWindowState();
    m_lastStateKey.clear();
    m_sentQueueKey.clear();
    m_queueGroup.reset();
    pushState();
  } else if (command.as<C::Play>() != nullptr) {
    if (selected) {
      m_model.play();
    }
  } else if (command.as<C::Pause>() != nullptr || command.as<C::Stop>() != nullptr) {
    if (selected) {
      m_model.pause();
    }
  } else if (command.as<C::Next>() != nullptr) {
    if (selected) {
      m_model.next();
    }
  } else if (command.as<C::Previous>() != nullptr) {
    if (selected) {
      m_model.previous();
    }
  } else if (const auto* seek = command.as<C::Seek>()) {
    m_model.seek(seek->positionMs);
  } else if (const auto* volume = command.as<C::Volume>()) {
    m_model.setGroupVolume(std::nullopt, static_cast<double>(volume->value));
  } else if (const auto* mode = command.as<C::SetPlayMode>()) {
    m_model.setPlayMode(mode->shuffle, mode->repeat);
  } else if (const auto* play = command.as<C::QueuePlay>()) {
    if (queueGroup) {
      m_model.queuePlayAt(*queueGroup, play->position);
    }
  } else if (const auto* remove = command.as<C::QueueRemove>()) {
    if (queueGroup) {
      m_model.queueRemove(*queueGroup, remove->position, resync);
    }
  } else if (const auto* move = command.as<C::QueueMove>()) {
    if (queueGroup) {
      m_model.queueMove(*queueGroup, move->from, move->to, resync);
    }
  } else if (command.as<C::QueueClear>() != nullptr) {
    confirmAndClearRetroQueue(*this, m_model, m_settings);
  } else if (const auto* focus = command.as<C::FocusGroup>()) {
    m_model.setSelectedCoordinatorId(focus->id.toStdString());
  } else if (command.as<C::OpenFavourites>() != nullptr) {
    showRetroFavouritesMenu(*this, m_model);
  } else if (const auto* menu = command.as<C::ContextMenu>()) {
    if (m_window != nullptr) {
      makeRetroContextMenu(*this, m_model, m_settings, menu->equalizer, menu->playlist, menu->rooms,
                           m_window)
          ->popup(QCursor::pos());
    }
  } else if (command.as<C::WindowDrag>() != nullptr) {
    // Only while the press that started it is held: a move started without the button down
    // would leave the window stuck to the pointer. One press, one move.
    if (m_mousePressed && (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0 &&
        m_window != nullptr && m_window->windowHandle() != nullptr) {
      m_mousePressed = false;
      m_window->windowHandle()->startSystemMove();
      Q_EMIT windowDragStarted();
    }
  } else if (const auto* resize = command.as<C::Resize>()) {
    m_contentSize = retroContentSize(QSizeF(resize->width, resize->height));
    applySize();
  } else if (const auto* onTop = command.as<C::SetAlwaysOnTop>()) {
    m_settings.setRetroAlwaysOnTop(onTop->value);
    if (m_window != nullptr) {
      applyLevel();
    }
    pushWindowState();
  } else if (const auto* scale = command.as<C::SetScale>()) {
    m_settings.setRetroScale(scale->value);
    applySize();
    pushWindowState();
  } else if (const auto* add = command.as<C::AddSkin>()) {
    installSkin(add->name, add->data);
  } else if (command.as<C::OpenMain>() != nullptr) {
    AppDelegate::showMainWindow();
  } else if (command.as<C::Close>() != nullptr) {
    close();
  }
}

// ---- what the page is told

void RetroWindowController::installSkin(const QString& name, const QByteArray& data) {
  // Checking and writing an archive can take a while: off the GUI thread.
  whenReady(
      QtConcurrent::run([store = m_skins, name, data] { return store.installSkin(name, data); }),
      this, [this](const RetroSkinInstall& installed) {
        if (!installed) {
          tell(installed.error ? installed.error->description() : QString());
          return;
        }
        m_settings.setRetroSkin(installed.skin->id);
        pushSkin();
      });
}

void RetroWindowController::tell(const QString& message) {
  // A skin dropped on the Retro window, or chosen while it replaces the main window: the user
  // looks at the Retro window, and the main window may not be on screen at all.
  if (!isVisible()) {
    m_model.showMessage(message);
    return;
  }
  if (m_notice == nullptr) {
    m_notice = new RetroNotice(m_model.scheduler(), m_window);
  }
  m_notice->tell(message);
}

void RetroWindowController::pushSkin() {
  if (!m_ready) {
    return;
  }
  std::optional<RetroSkin> skin = m_skins.skin(m_settings.retroSkin());
  if (!skin || m_refusedSkins.contains(skin->id)) {
    skin = RetroSkinStore::builtIn();
  }
  const uint64_t request = ++m_skinRequest;
  const auto send = [this](const RetroSkin& s) {
    m_shownSkin = s.id;
    sendMessage(skinMessage(s.name, skinUrl(s.id)));
  };
  if (skin->id == QLatin1StringView(RetroSkinStore::kBuiltInId)) {
    send(*skin);
    return;
  }
  // A stored skin is checked again before the page unpacks it: the file may have been put in
  // the folder by hand, or be one an older version let in. A refused one is not used again in
  // this run, and the built-in skin stands in.
  whenReady(QtConcurrent::run([store = m_skins, id = skin->id] { return store.checkSkin(id); }),
            this,
            [this, request, send, skin = *skin](const std::optional<RetroSkinError>& refused) {
              if (request != m_skinRequest || !m_ready) {
                return;  // a newer skin, or a page that has to say "ready" again
              }
              if (refused) {
                m_refusedSkins.insert(skin.id);
                tell(refused->description());
                // Loaded ahead at launch, the page is refused its skin before its window shows,
                // often in place of the main window whose toast has just said so.
                if (!isVisible()) {
                  m_untoldRefusal = UntoldRefusal{skin.id, refused->description()};
                }
                send(RetroSkinStore::builtIn());
                return;
              }
              send(skin);
            });
}

void RetroWindowController::pushWindowState() {
  sendMessage(windowMessage(m_settings.retroAlwaysOnTop(), effectiveScale()));
}

void RetroWindowController::sendToggleWindow(const QString& id) {
  sendMessage(toggleWindowMessage(id));
}

void RetroWindowController::resyncQueue() {
  m_sentQueueKey.clear();
  pushState();
}

void RetroWindowController::modelChanged() {
  // Every change of one event-loop turn is covered by one push, which reads the model as it
  // stands then. After a close the first change is still handled, then the watch lapses.
  if (!m_armed || m_pushScheduled) {
    return;
  }
  m_pushScheduled = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        m_pushScheduled = false;
        pushState();
        m_armed = m_observing;
      },
      Qt::QueuedConnection);
}

void RetroWindowController::pushState() {
  if (!m_ready) {
    return;
  }
  const AppModel::OptionalId selectedId = m_model.selectedCoordinatorId();
  const std::optional<Group> group = selectedId ? m_model.group(*selectedId) : std::nullopt;
  const std::vector<Group> groups = m_model.allGroups();

  const QString stateKey = retroStateKey(groups, selectedId, group);
  if (stateKey != m_lastStateKey) {
    m_lastStateKey = stateKey;
    sendMessage(groupsMessage(groups, selectedId));
    sendMessage(stateMessage(group ? &*group : nullptr, m_model.clock().wallNow()));
  }

  if (!group) {
    if (m_sentQueueKey.isEmpty()) {
      return;
    }
    m_sentQueueKey.clear();
    m_queueGroup.reset();
    sendMessage(queueMessage({}, std::nullopt));
    return;
  }
  const std::string coordinator = group->coordinatorId;
  const std::optional<uint32_t> position = retroQueuePosition(*group);
  const auto revisions = m_model.queueRevision();
  const auto revision = revisions.find(coordinator);
  const QString key =
      retroQueueKey(coordinator, revision != revisions.end() ? revision->second : 0, position);
  if (key == m_sentQueueKey) {
    return;
  }
  m_sentQueueKey = key;
  m_model.callCore(
      this, [coordinator](WexoCoreProtocol& core) { return retroQueueEntries(core, coordinator); },
      [this, key, coordinator, position](CoreResult<std::vector<QueueItem>> result) {
        // A newer selection, revision or position has its own load; this one is dropped.
        if (key != m_sentQueueKey) {
          return;
        }
        m_queueGroup = coordinator;
        sendMessage(
            queueMessage(result.ok() ? result.value() : std::vector<QueueItem>{}, position));
      });
}

void RetroWindowController::sendMessage(const QJsonObject& message) {
  if (!m_ready || m_page == nullptr) {
    return;
  }
  m_page->sendMessage(message);
  Q_EMIT messageSent(message);
}

}  // namespace ombrix
