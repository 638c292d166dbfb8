#include "views/ContentView.h"

#include "model/AppModel.h"
#include "shell/AppSettings.h"
#include "views/GroupingSheet.h"
#include "views/RouteScreens.h"
#include "views/SidebarView.h"
#include "views/StatusViews.h"
#include "views/WindowButtons.h"
#include "widgets/ContentMessage.h"
#include "widgets/PlatformText.h"
#include "widgets/Symbol.h"
#include "widgets/SymbolNames.h"
#include "widgets/Typography.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using ombrix::AppModel;
using ombrix::CoreStatus;
using ombrix::Route;

namespace {

constexpr auto kNoSpeakersAfter = 10s;
constexpr auto kToastTimeout = 4s;
constexpr int kToastTop = 12;
// How far the toast's drop shadow reaches below it (offset and blur).
constexpr int kToastShadowReach = 16;
constexpr int kInspectorMin = 280;
constexpr int kInspectorIdeal = 340;
constexpr int kInspectorMax = 520;
// The detail column's width below which the sidebar gives up its room.
constexpr int kDetailComfortable = 560;

// The routes whose screen belongs to one household and starts afresh when it changes.
bool boundToHousehold(Route route) {
  return route == Route::favourites || route == Route::playlists || route == Route::library ||
         route == Route::alarms;
}

// A screen, the player bar or the inspector's content may be replaced from inside one of its own
// handlers (a double-click on a search result opens the library, and Qt's double-click handler
// goes on using the list after the signal): it leaves the column at once and is deleted once the
// event being handled is over. A focus it held is dropped, as its deletion would.
bool holdsFocus(const QWidget* widget) {
  const QWidget* focus = QApplication::focusWidget();
  return widget != nullptr && focus != nullptr && (widget == focus || widget->isAncestorOf(focus));
}

void retire(QLayout* layout, QWidget* widget) {
  if (widget == nullptr) {
    return;
  }
  if (holdsFocus(widget)) {
    QApplication::focusWidget()->clearFocus();
  }
  widget->hide();
  layout->removeWidget(widget);
  widget->deleteLater();
}

// The keyboard's place on a screen that replaced the one it was on (Return on a found artist opens
// the library): the screen's first list that is not hidden for good (one that waits for its first
// page takes the focus once it shows), which then shows its current row.
void focusFirstList(QWidget* screen) {
  for (QAbstractItemView* list : screen->findChildren<QAbstractItemView*>()) {
    if (!list->isHidden() && (list->focusPolicy() & Qt::TabFocus) != 0) {
      list->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
}

}  // namespace

// ---- DetailView

DetailView::DetailView(AppModel& model, ombrix::AppSettings& settings, RouteScreens screens,
                       QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_settings(settings),
      m_screens(std::move(screens)),
      m_stack(new QStackedWidget(this)),
      m_routed(new QSplitter(Qt::Horizontal)),
      m_column(new QWidget),
      m_columnLayout(new QVBoxLayout(m_column)),
      m_inspector(new QWidget),
      m_inspectorLayout(new QVBoxLayout(m_inspector)) {
  setObjectName(u"detailView"_s);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_stack);

  m_routed->setObjectName(u"routedSplitter"_s);
  m_routed->setChildrenCollapsible(false);
  m_routed->setHandleWidth(1);
  m_routed->setStyleSheet(u"QSplitter#routedSplitter::handle { background: palette(mid); }"_s);
  m_column->setObjectName(u"routedColumnWidget"_s);
  m_columnLayout->setContentsMargins(0, 0, 0, 0);
  m_columnLayout->setSpacing(0);
  m_routed->addWidget(m_column);
  m_inspector->setObjectName(u"queueInspectorWidget"_s);
  m_inspector->setMinimumWidth(kInspectorMin);
  m_inspector->setMaximumWidth(kInspectorMax);
  m_inspectorLayout->setContentsMargins(0, 0, 0, 0);
  m_routed->addWidget(m_inspector);
  m_routed->setStretchFactor(0, 1);
  m_routed->setStretchFactor(1, 0);
  m_routed->setCollapsible(1, true);
  m_inspector->hide();
  // Dragging the inspector shut is the platform's way of closing it.
  connect(m_routed, &QSplitter::splitterMoved, this, [this] {
    if (m_inspector->isVisible() && m_routed->sizes().value(1) == 0) {
      m_model.setShowQueue(false);
    }
  });
  m_stack->addWidget(m_routed);

  connect(&m_model, &AppModel::statusChanged, this, &DetailView::evaluate);
  connect(&m_model, &AppModel::householdsChanged, this, &DetailView::evaluate);
  connect(&m_model, &AppModel::discoveryStartedAtChanged, this, &DetailView::evaluate);
  connect(&m_model, &AppModel::routeChanged, this, &DetailView::evaluate);
  connect(&m_model, &AppModel::selectedCoordinatorIdChanged, this, &DetailView::evaluate);
  connect(&m_model, &AppModel::showQueueChanged, this, &DetailView::evaluate);
  evaluate();
}

DetailView::~DetailView() {
  m_ticker.cancel();
}

void DetailView::evaluate() {
  const CoreStatus& status = m_model.status();
  const bool hasGroups = m_model.hasGroups();
  const auto* networkError = status.as<CoreStatus::NetworkError>();
  Page page = Page::discovering;
  if (networkError != nullptr && networkError->localNetworkDenied && !hasGroups) {
    page = Page::localNetworkDenied;
  } else if (hasGroups && !shownSpeakersUnreachable(m_model)) {
    page = Page::routed;
  } else if (hasGroups) {
    // Every speaker shown stopped answering: the same state as none found, until one answers.
    page = Page::noSpeakers;
  } else if (status.kind() == CoreStatus::Kind::noSpeakers &&
             m_model.clock().wallNow() - m_model.discoveryStartedAt() >= kNoSpeakersAfter) {
    page = Page::noSpeakers;
  }
  // The once-a-second timeline lives only while there are no groups, or groups listed from the
  // cache still wait for their speakers.
  const auto& households = m_model.households();
  updateTicker(!hasGroups || std::any_of(households.begin(), households.end(),
                                         [](const auto& h) { return h.stale; }));
  showPage(page);
  if (page == Page::routed) {
    refreshRouted();
  }
}

void DetailView::updateTicker(bool needed) {
  if (needed && !m_ticker.isActive()) {
    m_ticker = m_model.scheduler().repeating(1s, this, [this] { evaluate(); });
  } else if (!needed && m_ticker.isActive()) {
    m_ticker.cancel();
  }
}

void DetailView::showPage(Page page) {
  if (m_pageShown && page == m_page) {
    return;
  }
  m_pageShown = true;
  m_page = page;
  if (m_statusView != nullptr) {
    m_stack->removeWidget(m_statusView);
    m_statusView->deleteLater();
    m_statusView = nullptr;
  }
  // Each status view starts with its initial state whenever it is shown anew.
  switch (page) {
    case Page::localNetworkDenied:
      m_statusView = new LocalNetworkDeniedView(m_model);
      break;
    case Page::discovering:
      m_statusView = new DiscoveringView;
      break;
    case Page::noSpeakers:
      m_statusView = new NoSpeakersView(m_model, m_settings);
      break;
    case Page::routed:
      break;
  }
  if (m_statusView != nullptr) {
    m_stack->addWidget(m_statusView);
    m_stack->setCurrentWidget(m_statusView);
  } else {
    m_stack->setCurrentWidget(m_routed);
  }
  Q_EMIT pageChanged(page);
}

void DetailView::refreshRouted() {
  const bool polling = m_model.status().kind() == CoreStatus::Kind::pollingFallback;
  if (polling && m_banner == nullptr) {
    m_banner = new PollingBanner(m_column);
    m_columnLayout->insertWidget(0, m_banner);
  } else if (!polling && m_banner != nullptr) {
    retire(m_columnLayout, m_banner);
    m_banner = nullptr;
  }

  const auto group = m_model.selectedGroup();
  const Route route = m_model.route();
  std::string identity;
  if (boundToHousehold(route)) {
    identity = m_model.currentHouseholdId().value_or(std::string());
  } else if (route == Route::nowPlaying) {
    identity = group ? "group" : "";
  }
  const std::pair<Route, std::string> key{route, identity};
  if (m_screenKey != key) {
    m_screenKey = key;
    const int at = m_columnLayout->indexOf(m_screen);
    const bool hadFocus = holdsFocus(m_screen);
    retire(m_columnLayout, m_screen);
    if (route == Route::nowPlaying && group) {
      m_screen = m_screens.nowPlayingScreen(m_model, m_settings, m_column);
    } else if (route == Route::nowPlaying) {
      auto* text = new QLabel(u"Select a room"_s, m_column);
      text->setObjectName(u"selectRoomLabel"_s);
      text->setAlignment(Qt::AlignCenter);
      Typography::apply(text, TextStyle::title3, Tone::secondary);
      m_screen = text;
    } else {
      m_screen = m_screens.browseScreen(route, m_model, m_settings, m_column);
    }
    m_screen->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_columnLayout->insertWidget(at >= 0 ? at : (m_banner != nullptr ? 1 : 0), m_screen, 1);
    if (hadFocus && !std::exchange(m_screenTakesFocus, true)) {
      // Once the layout has shown it, to the screen shown then (opening a found artist passes
      // through the screen the search came from).
      QTimer::singleShot(0, this, [this] {
        if (std::exchange(m_screenTakesFocus, false) && m_screen != nullptr) {
          focusFirstList(m_screen);
        }
      });
    }
  }

  if (group && m_playerBar == nullptr) {
    m_playerBar = m_screens.playerBarScreen(m_model, m_settings, m_column);
    m_columnLayout->addWidget(m_playerBar);
  } else if (!group && m_playerBar != nullptr) {
    retire(m_columnLayout, m_playerBar);
    m_playerBar = nullptr;
  }
  refreshInspector();
}

void DetailView::refreshInspector() {
  const bool show = m_model.showQueue();
  if (show) {
    const auto group = m_model.selectedGroup();
    const std::optional<std::string> target =
        group ? std::optional<std::string>(group->coordinatorId) : std::nullopt;
    // The queue shown belongs to one group: another selection gets a queue of its own.
    if (!m_inspectorBuilt || target != m_inspectorFor) {
      retire(m_inspectorLayout, m_inspectorContent);
      if (target) {
        m_inspectorContent = m_screens.queueScreen(m_model, m_settings, m_inspector);
      } else {
        m_inspectorContent =
            new ContentMessage(SymbolName::musicNoteList, u"No room selected"_s, {}, m_inspector);
      }
      m_inspectorLayout->addWidget(m_inspectorContent);
      m_inspectorFor = target;
      m_inspectorBuilt = true;
    }
  }
  if (show != m_inspector->isVisibleTo(this)) {
    m_inspector->setVisible(show);
    if (show) {
      const int total = m_routed->width();
      m_routed->setSizes({std::max(0, total - kInspectorIdeal), kInspectorIdeal});
    }
  }
}

// ---- ContentView

ContentView::ContentView(AppModel& model, ombrix::AppSettings& settings, RouteScreens screens,
                         QWidget* parent)
    : QMainWindow(parent),
      m_model(model),
      m_settings(settings),
      m_search(new QLineEdit),
      m_split(new QSplitter(Qt::Horizontal)),
      m_sidebar(new SidebarView(model, settings)),
      m_detail(new DetailView(model, settings, std::move(screens))),
      m_toast(nullptr),
      m_toastMotion(new QVariantAnimation(this)) {
  setObjectName(u"contentView"_s);
  setWindowTitle(u"Ombrix"_s);
  new WindowButtons(this);
  setMinimumSize(kMinimumSize);
  resize(kDefaultSize);

  auto* toolbar = new QToolBar(this);
  toolbar->setObjectName(u"mainToolBar"_s);
  toolbar->setMovable(false);
  toolbar->setFloatable(false);
  toolbar->toggleViewAction()->setVisible(false);
  auto* spacer = new QWidget(toolbar);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  toolbar->addWidget(spacer);
  m_search->setObjectName(u"searchLineEdit"_s);
  m_search->setAccessibleName(u"Search library"_s);
  m_search->setPlaceholderText(u"Search library"_s);
  m_search->setClearButtonEnabled(true);
  // The clear button Qt adds has no name of its own: a screen reader would say only "button".
  if (auto* clear = m_search->findChild<QAction*>(u"_q_qlineeditclearaction"_s)) {
    clear->setText(u"Clear search"_s);
    clear->setToolTip(u"Clear search"_s);
    for (auto* button : m_search->findChildren<QToolButton*>()) {
      if (button->defaultAction() == clear) {
        button->setAccessibleName(clear->text());
        // Qt starts it shown but transparent in an empty field, where a screen reader would
        // still find it; it comes back with the first letter typed.
        button->hide();
      }
    }
  }
  m_search->addAction(Symbol::icon(SymbolName::magnifyingglass, Tone::secondary),
                      QLineEdit::LeadingPosition);
  m_search->setFixedWidth(240);
  toolbar->addWidget(m_search);
  addToolBar(Qt::TopToolBarArea, toolbar);

  m_split->setObjectName(u"mainSplitter"_s);
  m_split->setChildrenCollapsible(false);
  m_sidebar->setMinimumWidth(220);
  m_sidebar->setMaximumWidth(360);
  m_split->addWidget(m_sidebar);
  m_split->addWidget(m_detail);
  m_split->setStretchFactor(0, 0);
  m_split->setStretchFactor(1, 1);
  m_split->setSizes({270, kDefaultSize.width() - 270});
  m_split->setHandleWidth(1);
  m_split->installEventFilter(this);
  m_search->installEventFilter(this);
  m_detail->installEventFilter(this);
  connect(m_split, &QSplitter::splitterMoved, this,
          [this] { m_sidebarWidth = m_split->sizes().value(0, m_sidebarWidth); });
  // The toast lies over both columns: it belongs to the frame around the split view.
  auto* frame = new QWidget(this);
  frame->setObjectName(u"contentFrameWidget"_s);
  auto* frameLayout = new QVBoxLayout(frame);
  frameLayout->setContentsMargins(0, 0, 0, 0);
  frameLayout->addWidget(m_split);
  setCentralWidget(frame);

  // Two-way binding of the search text; the model's rule decides what a change means. The
  // field's signals stay on while the model's text goes in: its clear button follows them.
  m_search->setText(m_model.searchText());
  connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!m_showingModelSearch) {
      m_model.setSearchText(text);
    }
  });
  connect(&m_model, &AppModel::searchTextChanged, this, [this] {
    if (m_search->text() != m_model.searchText()) {
      m_showingModelSearch = true;
      m_search->setText(m_model.searchText());
      m_showingModelSearch = false;
    }
  });
  // Every request, not the value present at first, puts the focus into the field.
  connect(&m_model, &AppModel::searchFocusRequestChanged, this, [this] {
    activateWindow();
    m_search->setFocus(Qt::ShortcutFocusReason);
    m_search->selectAll();
  });

  m_toast = new ToastView(QString(), centralWidget());
  m_toast->hide();
  m_toastMotion->setDuration(220);
  m_toastMotion->setEasingCurve(QEasingCurve::OutCubic);
  connect(m_toastMotion, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { placeToast(value.toReal()); });
  connect(m_toastMotion, &QVariantAnimation::finished, this, [this] {
    if (!m_model.toast()) {
      m_toast->hide();
      // The shadow was drawn outside the toast's rectangle, over widgets that paint themselves
      // opaquely: an update of the column alone leaves them, and the shadow's last line, as
      // they were. Each widget under the strip the toast swept is repainted there.
      QWidget* central = centralWidget();
      const QRect swept(0, 0, central->width(), kToastTop + m_toast->height() + kToastShadowReach);
      for (QWidget* w : central->findChildren<QWidget*>()) {
        if (w == m_toast || m_toast->isAncestorOf(w) || !w->isVisible()) {
          continue;
        }
        const QRect area(w->mapTo(central, QPoint(0, 0)), w->size());
        const QRect under = area.intersected(swept);
        if (!under.isEmpty()) {
          w->update(under.translated(-area.topLeft()));
        }
      }
      central->update(swept);
    }
  });
  connect(&m_model, &AppModel::toastChanged, this, &ContentView::toastChanged);
  connect(&m_model, &AppModel::showGroupingSheetChanged, this, &ContentView::groupingSheetChanged);
  toastChanged();
  groupingSheetChanged();
  connect(&m_model, &AppModel::showQueueChanged, this, &ContentView::updateMinimumSize,
          Qt::QueuedConnection);
  connect(m_detail, &DetailView::pageChanged, this, &ContentView::updateMinimumSize,
          Qt::QueuedConnection);
  updateMinimumSize();
}

ContentView::~ContentView() {
  // The window goes while its toast still waits: clear it now rather than never.
  if (m_toastTask.isActive()) {
    m_toastTask.cancel();
    if (m_model.toast() && m_model.toast()->id == m_toastTaskId) {
      m_model.setToast(std::nullopt);
    }
  }
  disconnect(&m_model, nullptr, this, nullptr);
  delete m_sheet;
}

bool ContentView::isToastShown() const {
  return m_model.toast().has_value() && m_toast->isVisibleTo(const_cast<ContentView*>(this));
}

void ContentView::toastChanged() {
  const auto& toast = m_model.toast();
  if (!toast) {
    m_toastTask.cancel();
    if (m_toast->isVisibleTo(this)) {
      m_toastMotion->stop();
      m_toastMotion->setStartValue(1.0);
      m_toastMotion->setEndValue(0.0);
      m_toastMotion->start();
    }
    return;
  }
  m_toast->setMessage(toast->message);
  m_toast->adjustSize();
  if (!m_toast->isVisibleTo(this)) {
    m_toast->show();
    m_toast->raise();
    m_toastMotion->stop();
    m_toastMotion->setStartValue(0.0);
    m_toastMotion->setEndValue(1.0);
    m_toastMotion->start();
  }
  placeToast(m_toastMotion->state() == QAbstractAnimation::Running
                 ? m_toastMotion->currentValue().toReal()
                 : 1.0);
  // One task per toast id: a new toast restarts the four seconds.
  if (toast->id != m_toastTaskId || !m_toastTask.isActive()) {
    m_toastTask.cancel();
    m_toastTaskId = toast->id;
    const QUuid id = toast->id;
    m_toastTask = m_model.scheduler().singleShot(kToastTimeout, this, [this, id] {
      if (m_model.toast() && m_model.toast()->id == id) {
        m_model.setToast(std::nullopt);
      }
    });
  }
}

void ContentView::placeToast(qreal shown) {
  const int width = centralWidget()->width();
  const QSize size = m_toast->sizeHint().boundedTo(QSize(width - 40, 200));
  m_toast->resize(size);
  const int x = (width - size.width()) / 2;
  // Out of sight with its shadow, which reaches past the toast's own edges.
  const int hidden = -size.height() - kToastShadowReach;
  const int y = hidden + qRound((kToastTop - hidden) * shown);
  m_toast->move(x, y);
}

void ContentView::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (m_toast->isVisibleTo(this)) {
    placeToast(m_toastMotion->state() == QAbstractAnimation::Running
                   ? m_toastMotion->currentValue().toReal()
                   : 1.0);
  }
}

bool ContentView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_search && event->type() == QEvent::ShortcutOverride &&
      QKeySequence(static_cast<QKeyEvent*>(event)->keyCombination()) ==
          PlatformText::shortcut(PlatformText::Command::toggleQueue)) {
    // The field would take the key to clear its line; it shows and hides the queue everywhere.
    return true;
  }
  if (watched == m_detail && event->type() == QEvent::LayoutRequest) {
    // The columns' needs changed (a screen built, the inspector opened, a longer text).
    QMetaObject::invokeMethod(this, &ContentView::updateMinimumSize, Qt::QueuedConnection);
  }
  if (watched == m_split && event->type() == QEvent::Resize) {
    // After the split view has laid out its new width.
    QMetaObject::invokeMethod(this, &ContentView::fitSidebar, Qt::QueuedConnection);
  }
  return QMainWindow::eventFilter(watched, event);
}

void ContentView::fitSidebar() {
  // A narrow window takes its room from the sidebar first, down to the sidebar's minimum, so the
  // controls of the detail column keep their width; a wider one gives the sidebar back the width
  // the user chose (270 until the user drags it).
  const QList<int> sizes = m_split->sizes();
  if (sizes.size() == 2) {
    const int total = sizes[0] + sizes[1];
    const int minimum = m_sidebar->minimumWidth();
    const int detailNeeds = std::max(kDetailComfortable, m_detail->minimumSizeHint().width());
    const int wanted = std::clamp(total - detailNeeds, minimum, std::max(minimum, m_sidebarWidth));
    if (total > 0 && sizes[0] != wanted) {
      m_split->setSizes({wanted, total - wanted});
    }
  }
}

void ContentView::updateMinimumSize() {
  // Explicit minimums win over the layout's, so the layout's is taken in by hand.
  layout()->invalidate();
  const QSize needed = layout()->minimumSize();
  // The split view's own minimum leaves out its handle.
  const int columns =
      m_sidebar->minimumWidth() + m_split->handleWidth() + m_detail->minimumSizeHint().width();
  setMinimumSize(std::max({kMinimumSize.width(), needed.width(), columns}),
                 std::max(kMinimumSize.height(), needed.height()));
}

void ContentView::groupingSheetChanged() {
  if (m_model.showGroupingSheet() && m_sheet == nullptr) {
    m_sheet = new GroupingSheet(m_model, m_settings, this);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->setWindowModality(Qt::WindowModal);
    // However the sheet closes, the model hears it.
    connect(m_sheet, &QDialog::finished, this, [this] { m_model.setShowGroupingSheet(false); });
    m_sheet->open();
  } else if (!m_model.showGroupingSheet() && m_sheet != nullptr) {
    m_sheet->reject();
  }
}

bool ContentView::focusNextPrevChild(bool next) {
  QWidget* current = QApplication::focusWidget();
  if (current == nullptr || current->window() != this) {
    return QMainWindow::focusNextPrevChild(next);
  }
  // Regions in the order they are drawn; a widget belongs to the first that holds it.
  QWidget* bar = m_detail->playerBar();
  QWidget* inspector = m_detail->inspector();
  const QList<QWidget*> regions = {findChild<QToolBar*>(u"mainToolBar"_s), m_sidebar, m_detail, bar,
                                   inspector};
  const auto regionOf = [&](const QWidget* w) -> qsizetype {
    if (inspector != nullptr && inspector->isAncestorOf(w)) {
      return 4;
    }
    if (bar != nullptr && bar->isAncestorOf(w)) {
      return 3;
    }
    for (qsizetype i = 0; i < 3; ++i) {
      if (regions.at(i) != nullptr && regions.at(i)->isAncestorOf(w)) {
        return i;
      }
    }
    return regions.size();
  };
  // Within a region, the focus chain's order, which each view keeps as it draws.
  std::vector<std::pair<qsizetype, QWidget*>> stops;
  qsizetype index = 0;
  for (QWidget* w = nextInFocusChain(); w != this; w = w->nextInFocusChain(), ++index) {
    if ((w->focusPolicy() & Qt::TabFocus) != 0 && w->focusProxy() == nullptr && w->isEnabled() &&
        w->isVisibleTo(this) && !w->isWindow()) {
      stops.emplace_back(regionOf(w) * 1000000 + index, w);
    }
  }
  if (stops.empty()) {
    return QMainWindow::focusNextPrevChild(next);
  }
  std::sort(stops.begin(), stops.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  const auto at = std::find_if(stops.begin(), stops.end(),
                               [&](const auto& stop) { return stop.second == current; });
  if (at == stops.end()) {
    return QMainWindow::focusNextPrevChild(next);
  }
  const auto n = static_cast<qsizetype>(stops.size());
  const qsizetype here = at - stops.begin();
  QWidget* to = stops.at(static_cast<size_t>((here + (next ? 1 : n - 1)) % n)).second;
  to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}
