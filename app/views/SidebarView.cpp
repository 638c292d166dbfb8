#include "views/SidebarView.h"

#include "views/StatusViews.h"

#include "views/PlaybackControls.h"

#include "widgets/ArtworkView.h"

#include "model/AppModel.h"
#include "model/Lookups.h"
#include "shell/AppSettings.h"
#include "widgets/ElidedLabel.h"
#include "widgets/OutsideText.h"
#include "views/SleepTimerMenus.h"
#include "widgets/Symbol.h"
#include "widgets/SymbolImage.h"
#include "widgets/SymbolNames.h"
#include "widgets/Typography.h"

#include <algorithm>
#include <functional>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSlider>
#include <QStaticText>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;
using ombrix::AppModel;
using ombrix::Group;
using ombrix::Household;
using ombrix::Player;
using ombrix::Route;
using ombrix::TransportState;

namespace {

constexpr int kRowMargin = 6;
constexpr int kArtSize = 28;
constexpr qreal kOfflineOpacity = 0.45;

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

bool isPlaying(const Group& group) {
  return group.transport == TransportState::playing ||
         group.transport == TransportState::transitioning;
}

// Every name change is announced to assistive technology; rows refresh on every change of their
// group, so the name is set only when it differs.
// A group's volume number, right-aligned and centred. It is redrawn on every volume change of
// its group, and a plain label shapes its text again on each paint: the shaped numbers are kept
// instead (a few hundred at most: 0 to 100 in the sidebar's one or two fonts).
//
// `backdrop` paints what the row and the column draw behind the number: with it the label is opaque and a new number repaints the label alone, not the whole row and column
// under it.
class VolumeNumberLabel final : public QLabel {
 public:
  VolumeNumberLabel(std::function<void(QPainter&, const QRect&)> backdrop, QWidget* parent)
      : QLabel(parent), m_backdrop(std::move(backdrop)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

  // Whether the label fills its background: not while it is drawn through an effect or into a
  // picture of the row (those want it see-through).
  void setFillsBackground(bool fills) {
    if (fills != m_fills) {
      m_fills = fills;
      setAttribute(Qt::WA_OpaquePaintEvent, fills);
    }
  }

 protected:
  bool event(QEvent* event) override {
    const bool handled = QLabel::event(event);
    // The style's polish clears the attribute of every widget it polishes.
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange) {
      setAttribute(Qt::WA_OpaquePaintEvent, m_fills);
    }
    return handled;
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (m_fills) {
      m_backdrop(painter, rect());
    }
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const QStaticText& shaped = shapedText(text(), font());
    const QRect area = contentsRect();
    const QSizeF size = shaped.size();
    painter.drawStaticText(
        QPointF(area.right() + 1 - size.width(), area.top() + (area.height() - size.height()) / 2),
        shaped);
  }

 private:
  std::function<void(QPainter&, const QRect&)> m_backdrop;
  bool m_fills = true;

  static const QStaticText& shapedText(const QString& text, const QFont& font) {
    static QHash<QString, QStaticText> shaped;
    const QString key = font.key() + u'\n' + text;
    auto it = shaped.find(key);
    if (it == shaped.end()) {
      if (shaped.size() >= 1024) {
        shaped.clear();
      }
      QStaticText made(text);
      made.setTextFormat(Qt::PlainText);
      made.prepare(QTransform(), font);
      it = shaped.insert(key, made);
    }
    return *it;
  }
};

// The rounded selection behind a row, tinted by the palette's highlight.
// A shade between the window and the content colours sets the column apart.
QColor columnShade(const QPalette& palette) {
  const QColor window = palette.color(QPalette::Window);
  const QColor base = palette.color(QPalette::Base);
  return QColor::fromRgbF((window.redF() * 2 + base.redF()) / 3,
                          (window.greenF() * 2 + base.greenF()) / 3,
                          (window.blueF() * 2 + base.blueF()) / 3);
}

QColor selectionFill(const QPalette& palette) {
  QColor fill = palette.color(QPalette::Highlight);
  fill.setAlphaF(Typography::isDark(palette) ? 0.45 : 0.22);
  return fill;
}

void paintSelection(QWidget* row, const QRect& area) {
  QPainter painter(row);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(selectionFill(row->palette()));
  painter.drawRoundedRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

// The keyboard focus on a row: a ring in the highlight colour, plain in both palettes.
void paintFocusRing(QWidget* row, const QRect& area) {
  QPainter painter(row);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(row->palette().color(QPalette::Highlight), 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(area).adjusted(1, 1, -1, -1), 6, 6);
}

// Space is not one: in the main window it plays and pauses, lists included.
bool isActivationKey(const QKeyEvent* event) {
  return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

bool isContextMenuKey(const QKeyEvent* event) {
  return event->key() == Qt::Key_Menu ||
         (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
}

QLabel* sectionHeader(const QString& text, QWidget* parent) {
  auto* header = new QLabel(text, parent);
  header->setObjectName(u"sectionHeaderLabel"_s);
  header->setTextFormat(Qt::PlainText);
  header->setContentsMargins(kRowMargin + 4, 10, kRowMargin, 2);
  Typography::apply(header, TextStyle::caption, QFont::DemiBold, Tone::secondary);
  return header;
}

// What a live group's status line says it plays.
QString playingLine(const Group& group) {
  if (group.nowPlaying) {
    QString line = qs(group.nowPlaying->title);
    if (group.nowPlaying->artist && !group.nowPlaying->artist->empty()) {
      line += u" — "_s + qs(*group.nowPlaying->artist);
    }
    return line;
  }
  return isPlaying(group) ? u"Playing"_s : u"Nothing playing"_s;
}

}  // namespace

// A small spinning arc for rooms whose move is awaited; it turns only while shown.
class BusySpinner final : public QWidget {
 public:
  explicit BusySpinner(QWidget* parent) : QWidget(parent), m_turn(new QVariantAnimation(this)) {
    setObjectName(u"pendingSpinner"_s);
    setAccessibleName(u"Regrouping"_s);
    setFixedSize(12, 12);
    m_turn->setStartValue(0);
    m_turn->setEndValue(360);
    m_turn->setDuration(900);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this] { QWidget::update(); });
  }

 protected:
  void showEvent(QShowEvent*) override { m_turn->start(); }
  void hideEvent(QHideEvent*) override { m_turn->stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(
        QPen(Typography::color(Tone::secondary, palette()), 1.6, Qt::SolidLine, Qt::RoundCap));
    const int angle = m_turn->currentValue().toInt();
    painter.drawArc(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), -angle * 16, 270 * 16);
  }

 private:
  QVariantAnimation* m_turn;
};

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

// ---- GroupRow

GroupRow::GroupRow(AppModel& model, ombrix::AppSettings& settings, const Household& household,
                   const Group& group, bool focused, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_settings(settings),
      m_slice(sliceOf(household, group, false)),
      m_group(group),
      m_focused(focused),
      m_chevron(new QToolButton(this)),
      m_body(new QWidget(this)),
      m_artwork(new ArtworkView(model, kArtSize, 4, m_body)),
      m_name(new ElidedLabel(m_body)),
      m_status(new ElidedLabel(m_body)),
      m_focusMarker(new SymbolImage(m_body)),
      m_spinner(new BusySpinner(m_body)),
      m_transport(new SymbolImage(m_body)),
      m_volume(new VolumeNumberLabel(
          [this](QPainter& painter, const QRect& area) {
            // The number lies well inside the row's rounded selection, away from its edges.
            painter.fillRect(area, columnShade(palette()));
            if (m_selected) {
              painter.fillRect(area, selectionFill(palette()));
            }
          },
          m_body)),
      m_members(new QWidget(this)),
      m_membersLayout(new QVBoxLayout(m_members)) {
  setObjectName(u"groupRow"_s);
  setAcceptDrops(true);
  // Arrows move between rows (the sidebar sees to that), Return or Space selects, Right and Left
  // show and hide the rooms, the menu key opens the row's menu.
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kRowMargin, 4, kRowMargin + 2, 4);
  column->setSpacing(6);
  auto* header = new QHBoxLayout;
  header->setSpacing(4);
  column->addLayout(header);

  m_chevron->setObjectName(u"disclosureToolButton"_s);
  m_chevron->setAutoRaise(true);
  m_chevron->setFixedSize(14, 24);
  // The row's Right and Left keys do its job from the keyboard.
  m_chevron->setFocusPolicy(Qt::NoFocus);
  m_chevron->setStyleSheet(u"QToolButton { border: none; padding: 0; }"_s);
  connect(m_chevron, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded); });
  header->addWidget(m_chevron);

  m_body->setObjectName(u"groupBodyWidget"_s);
  m_body->installEventFilter(this);
  auto* body = new QHBoxLayout(m_body);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(8);
  body->addWidget(m_artwork);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  m_name->setObjectName(u"groupNameLabel"_s);
  Typography::apply(m_name, TextStyle::body);
  m_status->setObjectName(u"statusLabel"_s);
  Typography::apply(m_status, TextStyle::caption, Tone::secondary);
  texts->addWidget(m_name);
  texts->addWidget(m_status);
  body->addLayout(texts, 1);
  body->addSpacing(4);
  const QFont caption = Typography::font(TextStyle::caption);
  m_focusMarker->setObjectName(u"focusMarkerImage"_s);
  m_focusMarker->setSymbol(SymbolName::dotRadiowavesForward);
  m_focusMarker->setExtent(Typography::symbolExtent(Typography::font(TextStyle::caption2)));
  m_focusMarker->setTone(Tone::accent);
  m_focusMarker->setToolTip(u"The player bar controls this room"_s);
  m_focusMarker->setAccessibleName(u"Focused room"_s);
  body->addWidget(m_focusMarker);
  body->addWidget(m_spinner);
  m_transport->setObjectName(u"transportImage"_s);
  m_transport->setExtent(Typography::symbolExtent(caption));
  m_transport->setTone(Tone::secondary);
  body->addWidget(m_transport);
  m_volume->setObjectName(u"groupVolumeLabel"_s);
  m_volume->setTextFormat(Qt::PlainText);
  m_volume->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Typography::apply(m_volume, TextStyle::caption2, Tone::secondary);
  // Of a fixed size, so that a new volume redraws the number without laying the sidebar out
  // again.
  m_volume->setFixedSize(std::max(18, Typography::digitsWidth(m_volume->font(), u"100")),
                         m_volume->fontMetrics().height());
  body->addWidget(m_volume);
  header->addWidget(m_body, 1);

  m_members->setObjectName(u"membersWidget"_s);
  // Rooms stand indented under their group.
  m_membersLayout->setContentsMargins(18, 0, 0, 2);
  m_membersLayout->setSpacing(2);
  m_members->hide();
  column->addWidget(m_members);

  refresh();
}

GroupRow::~GroupRow() = default;

GroupRow::Slice GroupRow::sliceOf(const Household& household, const Group& group,
                                  bool connectingOver) {
  Slice slice;
  slice.householdId = household.id;
  slice.connecting = household.stale && !connectingOver;
  if (const Player* coordinator = ombrix::findPlayer(household, group.coordinatorId)) {
    slice.coordinator = *coordinator;
  }
  for (const std::string& id : group.memberIds) {
    if (const Player* p = ombrix::findPlayer(household, id)) {
      slice.members.push_back(*p);
    }
  }
  return slice;
}

bool GroupRow::showsSliceOf(const Household& household, const Group& group,
                            bool connectingOver) const {
  if (m_slice.householdId != household.id ||
      m_slice.connecting != (household.stale && !connectingOver)) {
    return false;
  }
  const Player* coordinator = ombrix::findPlayer(household, group.coordinatorId);
  if (coordinator == nullptr ? m_slice.coordinator.has_value()
                             : !m_slice.coordinator || !(*m_slice.coordinator == *coordinator)) {
    return false;
  }
  size_t n = 0;
  for (const std::string& id : group.memberIds) {
    if (const Player* p = ombrix::findPlayer(household, id)) {
      if (n == m_slice.members.size() || !(m_slice.members[n] == *p)) {
        return false;
      }
      ++n;
    }
  }
  return n == m_slice.members.size();
}

void GroupRow::update(const Household& household, const Group& group, bool focused,
                      bool connectingOver) {
  if (focused == m_focused && group == m_group && showsSliceOf(household, group, connectingOver)) {
    // The pending marks live in the model, not in the copies.
    refreshPending();
    return;
  }
  m_slice = sliceOf(household, group, connectingOver);
  m_group = group;
  m_focused = focused;
  refresh();
}

bool GroupRow::isLive() const {
  return m_slice.coordinator && m_slice.coordinator->online;
}

QString GroupRow::statusLine() const {
  if (m_slice.connecting) {
    return u"Connecting…"_s;
  }
  if (!isLive()) {
    return u"Offline"_s;
  }
  return playingLine(m_group);
}

void GroupRow::refreshPending() {
  const auto& pending = m_model.pendingPlayers();
  m_spinner->setVisible(std::any_of(m_group.memberIds.begin(), m_group.memberIds.end(),
                                    [&](const std::string& id) { return pending.contains(id); }));
}

void GroupRow::setSelected(bool selected) {
  if (selected != m_selected) {
    m_selected = selected;
    QWidget::update();
  }
}

void GroupRow::setExpanded(bool expanded) {
  if (expanded == m_expanded) {
    return;
  }
  m_expanded = expanded;
  refresh();
}

void GroupRow::refresh() {
  const QString name = qs(m_group.displayName);
  m_name->setText(name);
  m_status->setText(statusLine());
  const bool live = isLive();
  setAccessibleNameIfChanged(m_body, name + u", "_s + m_status->text());

  // The offline body is drawn faded; the effect is made only when needed.
  auto* fade = qobject_cast<QGraphicsOpacityEffect*>(m_body->graphicsEffect());
  if (!live && fade == nullptr) {
    fade = new QGraphicsOpacityEffect(m_body);
    fade->setOpacity(kOfflineOpacity);
    m_body->setGraphicsEffect(fade);
  } else if (live && fade != nullptr) {
    m_body->setGraphicsEffect(nullptr);
  }
  static_cast<VolumeNumberLabel*>(m_volume)->setFillsBackground(live);

  if (m_chevronExpanded != m_expanded) {
    // Rotated a quarter turn while the rooms show.
    m_chevronExpanded = m_expanded;
    m_chevron->setIconSize(QSize(10, 10));
    const QPixmap base = Symbol::icon(SymbolName::chevronRight, Tone::secondary)
                             .pixmap(QSize(10, 10), devicePixelRatioF());
    QPixmap turned = base;
    if (m_expanded) {
      turned = base.transformed(QTransform().rotate(90), Qt::SmoothTransformation);
      turned.setDevicePixelRatio(base.devicePixelRatio());
    }
    m_chevron->setIcon(QIcon(turned));
  }
  setAccessibleNameIfChanged(m_chevron,
                             (m_expanded ? u"Hide rooms in "_s : u"Show rooms in "_s) + name);

  m_focusMarker->setVisible(m_focused);
  const auto& pending = m_model.pendingPlayers();
  const bool anyPending = std::any_of(m_group.memberIds.begin(), m_group.memberIds.end(),
                                      [&](const std::string& id) { return pending.contains(id); });
  m_spinner->setVisible(anyPending);
  const bool playing = isPlaying(m_group);
  m_transport->setSymbol(playing ? SymbolName::speakerWave2Fill : SymbolName::pause);
  setAccessibleNameIfChanged(m_transport, playing ? u"Playing"_s : u"Not playing"_s);
  const QString volume = QString::number(m_group.groupVolume);
  m_volume->setText(volume);
  setAccessibleNameIfChanged(m_volume, u"Volume "_s + volume + u" percent"_s);
  m_artwork->setArt(m_group.nowPlaying ? m_group.nowPlaying->artKey : std::nullopt, m_group.source);
  refreshMembers();
}

void GroupRow::refreshMembers() {
  m_members->setVisible(m_expanded);
  if (!m_expanded) {
    return;
  }
  // Rows are kept by player id: a slider being dragged stays the same widget.
  // The rooms lie on the column's plain shade.
  syncPlayerVolumeRows(m_model, /*compact=*/true, m_slice.members, m_group, m_membersLayout,
                       m_memberRows, [this] { return columnShade(palette()); });
}

QMenu* GroupRow::buildContextMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(u"groupContextMenu"_s);
  const std::string coordinator = m_group.coordinatorId;
  const QPointer<GroupRow> self(this);
  AppModel* model = &m_model;

  menu->addAction(u"Group with…"_s, menu, [model, coordinator] {
    model->setSelectedCoordinatorId(coordinator);
    model->setShowGroupingSheet(true);
  });
  QAction* ungroup = menu->addAction(u"Ungroup"_s, menu, [model, coordinator] {
    model->setGroupMembers(coordinator, {coordinator});
  });
  ungroup->setEnabled(m_group.memberIds.size() >= 2);
  menu->addSeparator();
  menu->addAction(isPlaying(m_group) ? u"Pause"_s : u"Play"_s, menu,
                  [model, coordinator] { model->togglePlayPause(coordinator); });
  menu->addAction(m_group.groupMuted ? u"Unmute"_s : u"Mute"_s, menu,
                  [model, coordinator] { model->toggleGroupMute(coordinator); });

  const bool live = isLive();
  QMenu* sleep = menu->addMenu(u"Sleep Timer"_s);
  sleep->setObjectName(u"sleepTimerMenu"_s);
  SleepTimerItems::fill(sleep, m_model, m_group);
  sleep->setEnabled(live);

  QMenu* inputs = menu->addMenu(u"Inputs"_s);
  inputs->setObjectName(u"inputsMenu"_s);
  InputsMenu::fill(inputs, m_model, m_group);
  inputs->setEnabled(live);

  menu->addSeparator();
  const Group group = m_group;
  const std::string householdId = m_slice.householdId;
  ombrix::AppSettings* settings = &m_settings;
  menu->addAction(u"Save Group as Preset"_s, menu, [settings, group, householdId] {
    ombrix::GroupPreset preset;
    preset.id = QUuid::createUuid();
    preset.name = qs(group.displayName);
    preset.householdId = qs(householdId);
    preset.coordinatorId = qs(group.coordinatorId);
    for (const std::string& id : group.memberIds) {
      preset.memberIds.append(qs(id));
    }
    settings->modifyPresets([&](QList<ombrix::GroupPreset>& presets) { presets.append(preset); });
  });
  return menu;
}

void GroupRow::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = buildContextMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // From the keyboard the menu opens at the row, not where the pointer happens to be.
  menu->popup(event->reason() == QContextMenuEvent::Keyboard
                  ? m_body->mapToGlobal(QPoint(m_body->width() / 3, m_body->height()))
                  : event->globalPos());
}

void GroupRow::keyPressEvent(QKeyEvent* event) {
  if (isActivationKey(event)) {
    Q_EMIT activated(m_group.coordinatorId);
  } else if (isContextMenuKey(event)) {
    const QPoint at = m_body->geometry().center();
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, mapToGlobal(at));
    contextMenuEvent(&menu);
  } else if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Left) {
    setExpanded(event->key() == Qt::Key_Right);
  } else {
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
}

void GroupRow::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  QWidget::update();
}

void GroupRow::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  QWidget::update();
}

void GroupRow::dropTexts(const QStringList& texts) {
  for (const QString& text : texts) {
    const std::string id = text.trimmed().toStdString();
    // Only rooms of this row's household.
    const auto household = m_model.householdOfPlayer(id);
    if (!household || household->id != m_slice.householdId) {
      continue;
    }
    m_model.join(id, m_group.coordinatorId);
  }
}

void GroupRow::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasText()) {
    event->acceptProposedAction();
  }
}

void GroupRow::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasText()) {
    event->acceptProposedAction();
  }
}

void GroupRow::dropEvent(QDropEvent* event) {
  dropTexts(event->mimeData()->text().split(u'\n', Qt::SkipEmptyParts));
  event->acceptProposedAction();
}

bool GroupRow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_body) {
    if (event->type() == QEvent::MouseButtonPress) {
      auto* press = static_cast<QMouseEvent*>(event);
      if (press->button() == Qt::LeftButton) {
        m_pressAt = press->position().toPoint();
        m_pressed = true;
      }
    } else if (event->type() == QEvent::MouseMove && m_pressed) {
      auto* move = static_cast<QMouseEvent*>(event);
      if ((move->position().toPoint() - m_pressAt).manhattanLength() >=
          QApplication::startDragDistance()) {
        m_pressed = false;
        startDrag();
      }
    } else if (event->type() == QEvent::MouseButtonRelease && m_pressed) {
      m_pressed = false;
      Q_EMIT activated(m_group.coordinatorId);
    }
  }
  return QWidget::eventFilter(watched, event);
}

void GroupRow::startDrag() {
  auto* drag = new QDrag(this);
  auto* payload = new QMimeData;
  payload->setText(qs(m_group.coordinatorId));
  drag->setMimeData(payload);
  auto* number = static_cast<VolumeNumberLabel*>(m_volume);
  number->setFillsBackground(false);
  drag->setPixmap(m_body->grab());
  number->setFillsBackground(isLive());
  drag->exec(Qt::MoveAction | Qt::CopyAction);
}

void GroupRow::paintEvent(QPaintEvent*) {
  const QRect header = m_chevron->geometry().united(m_body->geometry()).adjusted(-4, -3, 4, 3);
  if (m_selected) {
    paintSelection(this, header);
  }
  if (hasFocus()) {
    paintFocusRing(this, header);
  }
}

// ---- BrowseRow

BrowseRow::BrowseRow(const QString& text, QLatin1StringView symbol, Route route, QWidget* parent)
    : QWidget(parent),
      m_route(route),
      m_symbol(new SymbolImage(symbol, Typography::symbolExtent(Typography::font(TextStyle::body)),
                               Tone::accent, this)),
      m_label(new QLabel(text, this)) {
  setObjectName(u"browseRow"_s);
  setAccessibleName(text);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(kRowMargin + 4, 5, kRowMargin, 5);
  layout->setSpacing(8);
  layout->addWidget(m_symbol);
  m_label->setTextFormat(Qt::PlainText);
  layout->addWidget(m_label, 1);
  Typography::apply(m_label, TextStyle::body);
}

BrowseRow::~BrowseRow() = default;

void BrowseRow::setSelected(bool selected) {
  if (selected != m_selected) {
    m_selected = selected;
    update();
  }
}

void BrowseRow::setDimmed(bool dimmed) {
  if (dimmed == m_dimmed) {
    return;
  }
  m_dimmed = dimmed;
  Typography::apply(m_label, TextStyle::body, dimmed ? Tone::secondary : Tone::primary);
  m_symbol->setTone(dimmed ? Tone::secondary : Tone::accent);
}

void BrowseRow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    Q_EMIT activated(m_route);
  }
}

void BrowseRow::keyPressEvent(QKeyEvent* event) {
  if (!isActivationKey(event)) {
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
  Q_EMIT activated(m_route);
}

void BrowseRow::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void BrowseRow::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void BrowseRow::paintEvent(QPaintEvent*) {
  const QRect area = rect().adjusted(kRowMargin - 2, 0, -kRowMargin + 2, 0);
  if (m_selected) {
    paintSelection(this, area);
  }
  if (hasFocus()) {
    paintFocusRing(this, area);
  }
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
    for (const Group& group : household.groups) {
      const QString key = householdKey + u'\n' + qs(group.id);
      const bool focused = !nowPlaying && selected == group.coordinatorId;
      GroupRow* row = m_rows.take(key);
      if (row == nullptr) {
        row = new GroupRow(m_model, m_settings, household, group, focused, m_content);
        connect(row, &GroupRow::activated, this, [this](const std::string& coordinatorId) {
          selectSidebarItem(m_model, SidebarItem::group(coordinatorId));
        });
        row->installEventFilter(this);
      }
      row->update(household, group, focused, gaveUp);
      rows.insert(key, row);
      order.append(row);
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
  }
  syncSelection();
}

bool SidebarView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_scroll && event->type() == QEvent::KeyPress) {
    // The list itself has the focus (as when the window opens): the arrows go into its rows,
    // starting at the selected one.
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End) {
      QWidget* start = nullptr;
      for (GroupRow* row : std::as_const(m_rows)) {
        if (row->isSelected()) {
          start = row;
        }
      }
      for (BrowseRow* row : std::as_const(m_browseRows)) {
        if (row->isSelected()) {
          start = row;
        }
      }
      if (start != nullptr && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        start->setFocus(Qt::OtherFocusReason);
      } else {
        moveFocus(nullptr, key == Qt::Key_Up ? Qt::Key_Home : key);
      }
      return true;
    }
    return QWidget::eventFilter(watched, event);
  }
  auto* row = qobject_cast<QWidget*>(watched);
  if (row == nullptr || !m_order.contains(row)) {
    return QWidget::eventFilter(watched, event);
  }
  if (event->type() == QEvent::FocusIn) {
    m_scroll->ensureWidgetVisible(row, 0, 0);
  } else if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End) {
      moveFocus(row, key);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void SidebarView::moveFocus(QWidget* from, int key) {
  QList<QWidget*> rows;
  for (QWidget* w : std::as_const(m_order)) {
    if (w->focusPolicy() != Qt::NoFocus && w->isVisibleTo(this)) {
      rows.append(w);
    }
  }
  if (rows.isEmpty()) {
    return;
  }
  const qsizetype at = rows.indexOf(from);
  qsizetype to = at;
  if (at < 0) {
    to = 0;
  } else if (key == Qt::Key_Home) {
    to = 0;
  } else if (key == Qt::Key_End) {
    to = rows.size() - 1;
  } else if (key == Qt::Key_Up) {
    to = std::max<qsizetype>(0, at - 1);
  } else {
    to = std::min<qsizetype>(rows.size() - 1, at + 1);
  }
  rows.at(to)->setFocus(Qt::OtherFocusReason);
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
