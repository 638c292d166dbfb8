#include "views/SidebarView.h"

#include "views/SidebarParts.h"
#include "views/StatusViews.h"

#include "model/AppModel.h"
#include "model/Lookups.h"
#include "widgets/ElidedLabel.h"
#include "widgets/SymbolImage.h"
#include "widgets/SymbolNames.h"
#include "widgets/Typography.h"

#include <algorithm>
#include <limits>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace sidebarparts;
using ombrix::AppModel;
using ombrix::Group;
using ombrix::Household;
using ombrix::Player;
using ombrix::Route;

// ---- selection

std::optional<SidebarItem> sidebarSelection(const AppModel& model) {
  switch (model.route()) {
    case Route::search:
      return std::nullopt;
    case Route::nowPlaying:
      if (model.selectedCoordinatorId()) {
        return SidebarItem::group(*model.selectedCoordinatorId());
      }
      return std::nullopt;
    case Route::favourites:
    case Route::playlists:
    case Route::radio:
    case Route::library:
    case Route::alarms:
      break;
  }
  return SidebarItem::browse(model.route());
}

void selectSidebarItem(AppModel& model, const std::optional<SidebarItem>& item) {
  if (!item) {
    return;
  }
  if (const auto* group = std::get_if<SidebarItem::GroupItem>(&item->value)) {
    model.setSelectedCoordinatorId(group->coordinatorId);
    model.navigate(Route::nowPlaying);
    return;
  }
  model.navigate(std::get<SidebarItem::BrowseItem>(item->value).route);
}

QString householdTitle(const Household& household, size_t supportedCount) {
  if (supportedCount < 2) {
    return u"Rooms"_s;
  }
  const std::vector<Player> visible = ombrix::visiblePlayers(household);
  if (visible.empty()) {
    return u"Household"_s;
  }
  const QString first = qs(visible.front().roomName);
  if (visible.size() == 1) {
    return first;
  }
  return first + u" & "_s + QString::number(visible.size() - 1) + u" more"_s;
}

QString groupStatusLine(const Household& household, const Group& group, bool connectingOver) {
  if (household.stale && !connectingOver) {
    return u"Connecting…"_s;
  }
  const Player* coordinator = ombrix::findPlayer(household, group.coordinatorId);
  if (coordinator == nullptr || !coordinator->online) {
    return u"Offline"_s;
  }
  return playingLine(group);
}

// ---- SidebarView

SidebarView::SidebarView(AppModel& model, ombrix::AppSettings& settings, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_settings(settings),
      m_scroll(new QScrollArea(this)),
      m_content(new QWidget),
      m_layout(new QVBoxLayout(m_content)) {
  setObjectName(u"sidebarView"_s);
  setAccessibleName(u"Rooms"_s);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  m_scroll->setObjectName(u"sidebarScrollArea"_s);
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A container: its rows take the focus and show it. It holds the keyboard only while a new
  // window has no row yet, named for what comes.
  m_scroll->setFocusPolicy(Qt::NoFocus);
  m_scroll->setAccessibleName(u"Rooms"_s);
  m_content->setObjectName(u"sidebarContentWidget"_s);
  m_layout->setContentsMargins(4, 4, 4, 8);
  m_layout->setSpacing(1);
  m_scroll->setWidget(m_content);
  m_scroll->installEventFilter(this);
  outer->addWidget(m_scroll);

  m_browseHeader = sectionHeader(u"Browse"_s, m_content);
  const struct {
    QString text;
    QLatin1StringView symbol;
    Route route;
  } kBrowse[] = {
      {u"Favourites"_s, SymbolName::star, Route::favourites},
      {u"Playlists"_s, SymbolName::musicNoteList, Route::playlists},
      {u"Radio"_s, SymbolName::dotRadiowavesLeftAndRight, Route::radio},
      {u"Library"_s, SymbolName::booksVertical, Route::library},
      {u"Alarms"_s, SymbolName::alarm, Route::alarms},
  };
  for (const auto& b : kBrowse) {
    auto* row = new BrowseRow(b.text, b.symbol, b.route, m_content);
    connect(row, &BrowseRow::activated, this,
            [this](Route route) { selectSidebarItem(m_model, SidebarItem::browse(route)); });
    row->installEventFilter(this);
    m_browseRows.append(row);
  }
  // The section without a header that holds "Alarms".
  m_alarmsGap = new QWidget(m_content);
  m_alarmsGap->setFixedHeight(12);
  m_unsupportedHeader = sectionHeader(u"Unsupported (S1)"_s, m_content);
  // Nothing shows until a rebuild places it.
  for (QWidget* w : m_content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    w->hide();
  }
  m_scroll->viewport()->setAutoFillBackground(false);
  m_content->setAutoFillBackground(false);

  connect(&m_model, &AppModel::householdsChanged, this, &SidebarView::householdsChanged);
  connect(&m_model, &AppModel::routeChanged, this, &SidebarView::rebuild);
  connect(&m_model, &AppModel::selectedCoordinatorIdChanged, this, &SidebarView::rebuild);
  connect(&m_model, &AppModel::pendingPlayersChanged, this, &SidebarView::rebuild);
  connect(&m_model, &AppModel::libraryAvailableChanged, this, &SidebarView::rebuild);
  connect(&m_model, &AppModel::discoveryStartedAtChanged, this, [this] {
    m_connectingEnds.cancel();
    rebuild();
  });
  rebuild();
}

SidebarView::~SidebarView() = default;

void SidebarView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), columnShade(palette()));
  QColor line = palette().color(QPalette::Mid);
  line.setAlphaF(0.5);
  painter.fillRect(QRect(width() - 1, 0, 1, height()), line);
  if (m_rowsWait) {
    // Once this pass (and its flush to the screen) is over.
    QMetaObject::invokeMethod(this, &SidebarView::makeWaitingRows, Qt::QueuedConnection);
  }
}

void SidebarView::householdsChanged() {
  // Most changes are one player's volume or one group's state: their rows are found directly
  // instead of walking every household's rows.
  if (!updateChangedRows(m_model.householdsChange())) {
    rebuild();
  }
}

bool SidebarView::updateChangedRows(const ombrix::HouseholdsChange& change) {
  using Kind = ombrix::HouseholdsChange::Kind;
  if (change.kind == Kind::any) {
    return false;
  }
  const Household* household = nullptr;
  size_t supportedCount = 0;
  for (const Household& h : m_model.households()) {
    if (h.generation != ombrix::SonosGen::s1) {
      ++supportedCount;
    }
    if (h.id == change.householdId) {
      household = &h;
    }
  }
  // The S1 rows are rebuilt whole, and a household not listed yet needs its section.
  const QString householdKey = household != nullptr ? qs(household->id) : QString();
  QLabel* header = m_headers.value(householdKey);
  if (household == nullptr || household->generation == ombrix::SonosGen::s1 || header == nullptr) {
    return false;
  }
  std::vector<std::pair<GroupRow*, const Group*>> touched;
  for (const Group& group : household->groups) {
    const bool shows =
        change.kind == Kind::group
            ? group.coordinatorId == change.id
            : group.coordinatorId == change.id ||
                  std::ranges::find(group.memberIds, change.id) != group.memberIds.end();
    if (!shows) {
      continue;
    }
    GroupRow* row = m_rows.value(householdKey + u'\n' + qs(group.id));
    if (row == nullptr) {
      return false;
    }
    touched.emplace_back(row, &group);
  }
  if (change.kind == Kind::player) {
    // The title is made from the rooms' names.
    const QString title = cachedTitle(*household, supportedCount);
    if (header->text() != title) {
      header->setText(title);
    }
  }
  const auto& selected = m_model.selectedCoordinatorId();
  const bool nowPlaying = m_model.route() == Route::nowPlaying;
  const bool gaveUp = connectingOver();
  for (const auto& [row, group] : touched) {
    row->update(*household, *group, !nowPlaying && selected == group->coordinatorId, gaveUp);
  }
  return true;
}

void SidebarView::rebuild() {
  // Read in place, without copies: this runs on every change of the households.
  std::vector<const Household*> supported;
  std::vector<const Household*> unsupported;
  for (const Household& household : m_model.households()) {
    (household.generation == ombrix::SonosGen::s1 ? unsupported : supported).push_back(&household);
  }
  const bool hasGroups = m_model.hasGroups();
  const auto& selected = m_model.selectedCoordinatorId();
  const bool nowPlaying = m_model.route() == Route::nowPlaying;
  const bool gaveUp = connectingOver();

  QList<QWidget*> order;
  QHash<QString, QLabel*> headers;
  QHash<QString, GroupRow*> rows;
  // Before the first paint, rows past what the window can show wait (all but those up to the
  // selected one): their place is kept by one space per household.
  const int budget = rowBudget();
  int used = 0;
  size_t mustMake = 0;
  if (budget < std::numeric_limits<int>::max() && selected) {
    size_t index = 0;
    for (const Household* listed : supported) {
      for (const Group& group : listed->groups) {
        ++index;
        if (group.coordinatorId == *selected) {
          mustMake = index;
        }
      }
    }
  }
  size_t groupIndex = 0;
  bool waiting = false;
  int rowHeight = 0;
  qsizetype spaces = 0;
  for (const Household* listed : supported) {
    const Household& household = *listed;
    const QString householdKey = qs(household.id);
    QLabel* header = m_headers.take(householdKey);
    if (header == nullptr) {
      header = sectionHeader({}, m_content);
    }
    const QString title = cachedTitle(household, supported.size());
    if (header->text() != title) {
      header->setText(title);
    }
    headers.insert(householdKey, header);
    order.append(header);
    used += header->sizeHint().height() + m_layout->spacing();
    int waitingRows = 0;
    for (const Group& group : household.groups) {
      const QString key = householdKey + u'\n' + qs(group.id);
      const bool focused = !nowPlaying && selected == group.coordinatorId;
      GroupRow* row = m_rows.take(key);
      ++groupIndex;
      waiting = waiting || (used >= budget && groupIndex > mustMake && rowHeight > 0);
      if (waiting) {
        // Kept as it is, out of the list, until the rows before it are made.
        if (row != nullptr) {
          row->update(household, group, focused, gaveUp);
          rows.insert(key, row);
        }
        ++waitingRows;
        continue;
      }
      if (row == nullptr) {
        row = new GroupRow(m_model, m_settings, household, group, focused, m_content);
        connect(row, &GroupRow::activated, this, [this](const std::string& coordinatorId) {
          selectSidebarItem(m_model, SidebarItem::group(coordinatorId));
        });
        row->installEventFilter(this);
        connect(row, &GroupRow::tabStopsChanged, this, &SidebarView::orderTabs);
      }
      row->update(household, group, focused, gaveUp);
      rows.insert(key, row);
      order.append(row);
      if (budget < std::numeric_limits<int>::max()) {
        rowHeight = std::max(rowHeight, row->sizeHint().height());
        used += row->sizeHint().height() + m_layout->spacing();
      }
    }
    if (waitingRows > 0) {
      if (spaces == m_waitingSpaces.size()) {
        auto* space = new QWidget(m_content);
        space->setObjectName(u"waitingRowsSpace"_s);
        space->hide();
        m_waitingSpaces.append(space);
      }
      QWidget* space = m_waitingSpaces.at(spaces++);
      space->setFixedHeight(waitingRows * rowHeight + (waitingRows - 1) * m_layout->spacing());
      order.append(space);
    }
  }
  qDeleteAll(m_headers);
  qDeleteAll(m_rows);
  m_headers = std::move(headers);
  m_rows = std::move(rows);

  if (hasGroups) {
    order.append(m_browseHeader);
    for (BrowseRow* row : m_browseRows) {
      if (row->route() == Route::alarms) {
        order.append(m_alarmsGap);
      }
      order.append(row);
    }
    const auto library = m_model.currentLibraryAvailable();
    m_browseRows.at(3)->setDimmed(library.has_value() && !*library);
  }

  // The S1 rows are plain labels; they change rarely and are rebuilt whole.
  QStringList s1Names;
  for (const Household* household : unsupported) {
    for (const Group& group : household->groups) {
      s1Names.append(qs(group.displayName));
    }
  }
  QStringList shownNames;
  for (const QWidget* row : std::as_const(m_unsupportedRows)) {
    shownNames.append(row->property("displayName").toString());
  }
  if (shownNames != s1Names) {
    qDeleteAll(m_unsupportedRows);
    m_unsupportedRows.clear();
    const QString tip = u"S1 systems aren't supported in this version of Ombrix."_s;
    for (const QString& name : std::as_const(s1Names)) {
      auto* row = new QWidget(m_content);
      row->setObjectName(u"unsupportedGroupRow"_s);
      row->setProperty("displayName", name);
      row->setToolTip(tip);
      row->setAccessibleName(name);
      row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
      auto* rowLayout = new QHBoxLayout(row);
      rowLayout->setContentsMargins(kRowMargin + 4, 5, kRowMargin, 5);
      rowLayout->setSpacing(8);
      rowLayout->addWidget(new SymbolImage(
          SymbolName::hifispeaker, Typography::symbolExtent(Typography::font(TextStyle::body)),
          Tone::secondary, row));
      auto* line = new ElidedLabel(name, row);
      line->setObjectName(u"unsupportedGroupLabel"_s);
      Typography::apply(line, TextStyle::body, Tone::secondary);
      rowLayout->addWidget(line, 1);
      m_unsupportedRows.append(row);
    }
  }
  if (!unsupported.empty()) {
    order.append(m_unsupportedHeader);
    for (QWidget* row : std::as_const(m_unsupportedRows)) {
      order.append(row);
    }
  }

  // The layout is touched only when the rows or their order changed.
  if (order != m_order) {
    // Qt lays a shown parent out again each time one of its children is shown: the layout waits
    // until every row is in place and then lays the list out once (32 rooms would be 32 passes
    // over 32 rows, most of a first frame's time).
    m_layout->setEnabled(false);
    while (m_layout->count() > 0) {
      delete m_layout->takeAt(0);
    }
    for (QWidget* w : std::as_const(order)) {
      m_layout->addWidget(w);
    }
    m_layout->addStretch(1);
    const QSet<QWidget*> shown(order.begin(), order.end());
    for (QWidget* w : m_content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      w->setVisible(shown.contains(w));
    }
    m_order = std::move(order);
    // The scroll area gives the list its new height only when its own layout request comes
    // round, and the window's expose may be painted first: the rows would be drawn squeezed into
    // the old height (32 rooms arriving in a list that showed none). The list takes its height
    // now, before it is laid out once in it.
    const QSize viewport = m_scroll->viewport()->size();
    m_content->resize(std::max(viewport.width(), m_layout->totalMinimumSize().width()),
                      std::max(viewport.height(), m_layout->totalMinimumSize().height()));
    if (isVisible()) {
      // The scroll bar comes or goes from a queued call: made now, it is in the same frame as the
      // rows, and they are laid out once, in the width it leaves them (a window shown before its
      // rows came would paint them a scroll bar wider first).
      QCoreApplication::sendPostedEvents(m_scroll, QEvent::MetaCall);
    }
    m_layout->setEnabled(true);
    m_layout->activate();
  }
  orderTabs();
  syncSelection();
  handFocusToRows();
}

void SidebarView::makeRowsOutOfViewAfterFirstPaint(std::chrono::milliseconds limit) {
  m_rowsWait = true;
  m_rowsWaitLimit = m_model.scheduler().singleShot(limit, this, [this] { makeWaitingRows(); });
}

int SidebarView::rowBudget() const {
  if (!m_rowsWait) {
    return std::numeric_limits<int>::max();
  }
  // Shown, the list has its height; before, it never stands higher than its window, and a
  // maximised window is as high as its screen.
  if (isVisible()) {
    return m_scroll->viewport()->height();
  }
  const QWidget* top = window();
  int height = top->height();
  if ((top->isMaximized() || top->isFullScreen()) && top->screen() != nullptr) {
    height = std::max(height, top->screen()->availableGeometry().height());
  }
  return height;
}

void SidebarView::makeWaitingRows() {
  if (!m_rowsWait) {
    return;
  }
  m_rowsWait = false;
  m_rowsWaitLimit.cancel();
  if (!m_waitingSpaces.isEmpty()) {
    rebuild();
  }
}

void SidebarView::orderTabs() {
  // Rows are made as households arrive, after the browse rows: Tab follows the drawing instead.
  QWidget* previous = nullptr;
  for (QWidget* w : std::as_const(m_order)) {
    if (w->focusPolicy() == Qt::NoFocus) {
      continue;
    }
    const QList<QWidget*> stops = qobject_cast<GroupRow*>(w) != nullptr
                                      ? static_cast<GroupRow*>(w)->tabStops()
                                      : QList<QWidget*>{w};
    for (QWidget* stop : stops) {
      if (previous != nullptr) {
        QWidget::setTabOrder(previous, stop);
      }
      previous = stop;
    }
  }
}

QString SidebarView::cachedTitle(const Household& household, size_t supportedCount) {
  // The title sorts the room names with a collator; it is made again only when a name, a
  // room's visibility or the number of households changed.
  std::string key = std::to_string(supportedCount);
  for (const Player& player : household.players) {
    key += player.isVisible ? '\x1e' : '\x1d';
    key += player.roomName;
  }
  auto& [cachedKey, title] = m_titles[qs(household.id)];
  if (cachedKey != key || title.isNull()) {
    cachedKey = std::move(key);
    title = householdTitle(household, supportedCount);
  }
  return title;
}

bool SidebarView::connectingOver() {
  const ombrix::WallTime ends = m_model.discoveryStartedAt() + kConnectingGivesUpAfter;
  const ombrix::WallTime now = m_model.clock().wallNow();
  if (now >= ends) {
    return true;
  }
  if (!m_connectingEnds.isActive()) {
    m_connectingEnds = m_model.scheduler().singleShot(ends - now, this, [this] { rebuild(); });
  }
  return false;
}

void SidebarView::syncSelection() {
  const auto selection = sidebarSelection(m_model);
  for (GroupRow* row : std::as_const(m_rows)) {
    row->setSelected(selection == SidebarItem::group(row->group().coordinatorId));
  }
  for (BrowseRow* row : std::as_const(m_browseRows)) {
    row->setSelected(selection == SidebarItem::browse(row->route()));
  }
}

GroupRow* SidebarView::groupRow(const std::string& householdId, const std::string& groupId) const {
  return m_rows.value(qs(householdId) + u'\n' + qs(groupId));
}

GroupRow* SidebarView::groupRowForCoordinator(const std::string& coordinatorId) const {
  for (GroupRow* row : m_rows) {
    if (row->group().coordinatorId == coordinatorId) {
      return row;
    }
  }
  return nullptr;
}

BrowseRow* SidebarView::browseRow(Route route) const {
  for (BrowseRow* row : m_browseRows) {
    if (row->route() == route) {
      return row;
    }
  }
  return nullptr;
}

QStringList SidebarView::sectionTitles() const {
  QStringList titles;
  for (QWidget* w : m_order) {
    if (auto* label = qobject_cast<QLabel*>(w);
        label != nullptr && label->objectName() == u"sectionHeaderLabel"_s) {
      titles.append(label->text());
    }
  }
  return titles;
}

QList<QWidget*> SidebarView::unsupportedRows() const {
  return m_unsupportedRows;
}
