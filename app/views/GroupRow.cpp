#include "views/GroupRow.h"

#include "views/PlaybackControls.h"
#include "views/SidebarParts.h"

#include "widgets/AccessibleWidgets.h"
#include "widgets/ArtworkView.h"

#include "model/AppModel.h"
#include "model/Lookups.h"
#include "widgets/ElidedLabel.h"
#include "widgets/ItemViewKeys.h"
#include "widgets/Symbol.h"
#include "widgets/SymbolImage.h"
#include "widgets/SymbolNames.h"
#include "widgets/Typography.h"

#include <algorithm>

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;
using namespace sidebarparts;
using ombrix::AppModel;
using ombrix::Group;
using ombrix::Household;
using ombrix::Player;

namespace {

constexpr int kArtSize = 28;
constexpr qreal kOfflineOpacity = 0.45;
constexpr QSize kChevronSize{10, 10};

// The chevron alone, without a button's frame or padding in any state: every row has one, and a
// style sheet of its own would cost each row a styled polish.
class DisclosureButton final : public QToolButton {
 public:
  explicit DisclosureButton(QWidget* parent) : QToolButton(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QRect square(QPoint(), iconSize());
    square.moveCenter(rect().center());
    icon().paint(&painter, square, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
  }
};

// The chevron, pointing right or (rotated a quarter turn) down, in the secondary tone: made once
// per direction, colour and pixel ratio, not once per row.
QIcon chevronIcon(bool expanded, const QColor& tone, qreal ratio) {
  static QHash<QString, QIcon> made;
  const QString key = QString::number(tone.rgba()) + u'/' + QString::number(ratio) +
                      (expanded ? u"/down"_s : u"/right"_s);
  auto it = made.find(key);
  if (it == made.end()) {
    const QPixmap base = Symbol::icon(SymbolName::chevronRight, tone).pixmap(kChevronSize, ratio);
    QPixmap turned = base;
    if (expanded) {
      turned = base.transformed(QTransform().rotate(90), Qt::SmoothTransformation);
      turned.setDevicePixelRatio(base.devicePixelRatio());
    }
    it = made.insert(key, QIcon(turned));
  }
  return *it;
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

// ---- GroupRow

GroupRow::GroupRow(AppModel& model, ombrix::AppSettings& settings, const Household& household,
                   const Group& group, bool focused, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_settings(settings),
      m_slice(sliceOf(household, group, false)),
      m_group(group),
      m_focused(focused),
      m_chevron(new DisclosureButton(this)),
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
  // Read as one list item: its name and status line, with the markers as its description.
  AccessibleWidgets::markListItem(this);
  AccessibleWidgets::mergeIntoParent(m_body);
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
  m_chevron->setIconSize(kChevronSize);
  // Tab reaches it after its row (whose Right and Left keys do its job too).
  m_chevron->setFocusPolicy(Qt::TabFocus);
  m_chevron->installEventFilter(this);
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
  const bool anyPending = std::any_of(m_group.memberIds.begin(), m_group.memberIds.end(),
                                      [&](const std::string& id) { return pending.contains(id); });
  m_spinner->setVisible(anyPending);
  // What the markers say, as the body would read them, for the row that stands for them.
  QStringList markers;
  if (m_focused) {
    markers.append(m_focusMarker->accessibleName());
  }
  if (anyPending) {
    markers.append(m_spinner->accessibleName());
  }
  markers << m_transport->accessibleName() << m_volume->accessibleName();
  setAccessibleDescriptionIfChanged(this, markers.join(u", "_s));
}

void GroupRow::setSelected(bool selected) {
  if (selected != m_selected) {
    m_selected = selected;
    AccessibleWidgets::setSelected(this, selected);
    QWidget::update();
    // The number is opaque and paints the selection behind it itself: the row's repaint leaves
    // it as it was.
    m_volume->update();
  }
}

void GroupRow::setExpanded(bool expanded) {
  if (expanded == m_expanded) {
    return;
  }
  m_expanded = expanded;
  refresh();
  Q_EMIT tabStopsChanged();
}

QList<QWidget*> GroupRow::tabStops() const {
  QList<QWidget*> stops{const_cast<GroupRow*>(this), m_chevron};
  if (m_expanded) {
    for (PlayerVolumeRow* room : m_memberRows) {
      stops << room->muteButton() << static_cast<QWidget*>(room->slider()) << room->removeButton();
    }
  }
  return stops;
}

void GroupRow::refresh() {
  const QString name = qs(m_group.displayName);
  m_name->setText(name);
  m_status->setText(statusLine());
  const bool live = isLive();
  setAccessibleNameIfChanged(this, name + u", "_s + m_status->text());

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
    m_chevron->setIcon(chevronIcon(m_expanded, Typography::color(Tone::secondary, palette()),
                                   devicePixelRatioF()));
  }
  setAccessibleNameIfChanged(m_chevron,
                             (m_expanded ? u"Hide rooms in "_s : u"Show rooms in "_s) + name);

  m_focusMarker->setVisible(m_focused);
  const bool playing = isPlaying(m_group);
  m_transport->setSymbol(playing ? SymbolName::speakerWave2Fill : SymbolName::pause);
  setAccessibleNameIfChanged(m_transport, playing ? u"Playing"_s : u"Not playing"_s);
  const QString volume = QString::number(m_group.groupVolume);
  m_volume->setText(volume);
  setAccessibleNameIfChanged(m_volume, u"Volume "_s + volume + u" percent"_s);
  refreshPending();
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

void GroupRow::keyPressEvent(QKeyEvent* event) {
  if (isActivationKey(event)) {
    Q_EMIT activated(m_group.coordinatorId);
  } else if (ItemViewKeys::isMenuKey(event)) {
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
void GroupRow::paintEvent(QPaintEvent*) {
  const QRect header = m_chevron->geometry().united(m_body->geometry()).adjusted(-4, -3, 4, 3);
  if (m_selected) {
    paintSelection(this, header);
  }
  if (hasFocus()) {
    paintFocusRing(this, header);
  }
  if (m_chevron->hasFocus()) {
    paintFocusRing(this, m_chevron->geometry().adjusted(-2, -1, 2, 1));
  }
}
