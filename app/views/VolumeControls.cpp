// The group's volume control and one room's volume row.

#include "views/PlaybackControls.h"

#include "views/ControlParts.h"

#include <algorithm>
#include <functional>

#include <QApplication>
#include <QDrag>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QProgressBar>
#include <QSlider>
#include <QToolButton>

#include "model/AppModel.h"
#include "widgets/AccessibleWidgets.h"
#include "widgets/ElidedLabel.h"
#include "widgets/OutsideText.h"
#include "widgets/Symbol.h"
#include "widgets/SymbolNames.h"
#include "widgets/Typography.h"

using namespace Qt::StringLiterals;
using controlparts::borderlessButton;
using controlparts::px;
using ombrix::Group;
using ombrix::Player;

namespace {

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}
// A volume slider that can fill its own background with the flat colour its parents paint behind
// it. Then it is opaque: a change of value repaints the slider alone, not every widget under it.
class VolumeSlider final : public QSlider {
 public:
  explicit VolumeSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

  // The colour comes from a function called at every paint, so it can follow the parents. An empty
  // function switches the fill off and the attribute with it: the attribute promises Qt that
  // paintEvent covers every pixel, which holds only with a backdrop.
  void setBackdrop(std::function<QColor()> backdrop) {
    m_backdrop = std::move(backdrop);
    setAttribute(Qt::WA_OpaquePaintEvent, static_cast<bool>(m_backdrop));
    update();
  }

 protected:
  bool event(QEvent* event) override {
    // The base class goes first because the polish happens inside it; an attribute set before this
    // call would be cleared again.
    const bool handled = QSlider::event(event);
    // The style's polish clears the attribute of every widget it polishes.
    if ((event->type() == QEvent::Polish || event->type() == QEvent::StyleChange) && m_backdrop) {
      setAttribute(Qt::WA_OpaquePaintEvent);
    }
    return handled;
  }

  void paintEvent(QPaintEvent* event) override {
    if (m_backdrop) {
      QPainter painter(this);
      // Only the part being repainted is filled, and before the slider is drawn on top of it.
      painter.fillRect(event->rect(), m_backdrop());
    }
    QSlider::paintEvent(event);
  }

 private:
  std::function<QColor()> m_backdrop;
};

// The result is a VolumeSlider behind a QSlider pointer, and both setSliderBackdrop methods cast
// it back without a check. A slider made any other way would break them.
QSlider* volumeSlider(const QString& objectName, QWidget* parent) {
  auto* slider = new VolumeSlider(parent);
  slider->setObjectName(objectName);
  // Values outside the range are clamped by the slider: a volume of 120 would show as 100.
  slider->setRange(0, 100);
  scrollListsOverSlider(slider);
  return slider;
}
// Sets a slider's value from the model unless the user holds it; no change signal either way.
void showValue(QSlider* slider, int value) {
  if (slider->isSliderDown()) {
    return;
  }
  // Without the blocker, valueChanged would send the model's own value back to it as if the user
  // had chosen it. The handlers that refresh the spoken value are silenced too, so callers do that
  // themselves afterwards.
  const QSignalBlocker blocker(slider);
  slider->setValue(value);
}

}  // namespace

void readVolumeAsPercent(QSlider* slider) {
  // Reads the slider rather than the model, so during a drag the text follows the user's hand: at
  // 35 it says "35 percent".
  const QString text = QString::number(slider->value()) + u" percent"_s;
  AccessibleWidgets::setValueText(slider, text);
  setAccessibleDescriptionIfChanged(slider, text);
}

// ---- GroupVolumeControl

GroupVolumeControl::GroupVolumeControl(ombrix::AppModel& model, std::optional<int> width,
                                       QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_mute(borderlessButton(u"groupMuteButton"_s, this)),
      m_slider(volumeSlider(u"groupVolumeSlider"_s, this)) {
  setObjectName(u"groupVolumeControl"_s);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(px(6));
  m_mute->setMinimumWidth(px(20));
  m_slider->setAccessibleName(u"Group volume"_s);
  if (width) {
    m_slider->setFixedWidth(px(*width));
  }
  // The coordinator is looked up at the moment of the click, so this one connection keeps working
  // when setGroup moves the control to another group.
  connect(m_mute, &QToolButton::clicked, this,
          [this] { m_model.toggleGroupMute(m_coordinatorId); });
  connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
    // Runs for each step of a change made on the slider itself; values coming from the model are
    // set with signals blocked and don't arrive here.
    readVolumeAsPercent(m_slider);
    m_model.setGroupVolume(m_coordinatorId, value);
  });
  row->addWidget(m_mute);
  row->addWidget(m_slider, width ? 0 : 1);
  // Comes last because setGroup uses both child widgets. The control then has a consistent state
  // before the first real group arrives.
  setGroup(Group{});
}

GroupVolumeControl::~GroupVolumeControl() = default;

void GroupVolumeControl::setGroup(const Group& group) {
  m_coordinatorId = group.coordinatorId;
  // A new icon lays the whole window out again: it is set only when the mute state changed.
  if (m_shownMuted != group.groupMuted) {
    m_shownMuted = group.groupMuted;
    m_mute->setIcon(
        Symbol::icon(group.groupMuted ? SymbolName::speakerSlashFill : SymbolName::speakerWave2Fill,
                     Tone::primary));
    m_mute->setAccessibleName(group.groupMuted ? u"Unmute"_s : u"Mute"_s);
    m_mute->setToolTip(m_mute->accessibleName());
  }
  showValue(m_slider, group.groupVolume);
  readVolumeAsPercent(m_slider);
}

void GroupVolumeControl::setSliderBackdrop(std::function<QColor()> backdrop) {
  static_cast<VolumeSlider*>(m_slider)->setBackdrop(std::move(backdrop));
}

// ---- PlayerVolumeRow

PlayerVolumeRow::PlayerVolumeRow(ombrix::AppModel& model, bool compact, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_compact(compact),
      m_name(new ElidedLabel(this)),
      m_pending(new QProgressBar(this)),
      m_mute(borderlessButton(u"playerMuteButton"_s, this)),
      m_slider(volumeSlider(u"playerVolumeSlider"_s, this)),
      m_remove(borderlessButton(u"removeFromGroupButton"_s, this)) {
  setObjectName(u"playerVolumeRow"_s);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(px(compact ? 4 : 8));

  m_name->setObjectName(u"roomNameLabel"_s);
  m_name->setMinimumWidth(px(compact ? 40 : 90));
  m_name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  row->addWidget(m_name);

  m_pending->setObjectName(u"pendingProgressBar"_s);
  m_pending->setAccessibleName(u"Waiting for regrouping"_s);
  m_pending->setRange(0, 0);
  m_pending->setTextVisible(false);
  m_pending->setFixedSize(px(28), px(6));
  m_pending->hide();
  row->addWidget(m_pending);

  if (!compact) {
    row->addSpacing(px(4));
    // The empty stretch weighs 1 and the slider below 2, so the slider gets the larger share until
    // it reaches its maximum width; the stretch takes what is left.
    row->addStretch(1);
  }

  connect(m_mute, &QToolButton::clicked, this, [this] { m_model.togglePlayerMute(m_player.id); });
  row->addWidget(m_mute);

  m_slider->setMinimumWidth(px(compact ? 50 : 90));
  m_slider->setMaximumWidth(px(160));
  if (compact) {
    // The name gets its whole width before the slider grows past its minimum.
    m_slider->setSizePolicy(QSizePolicy::Ignored, m_slider->sizePolicy().verticalPolicy());
  }
  connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
    readVolumeAsPercent(m_slider);
    m_model.setPlayerVolume(m_player.id, value);
  });
  row->addWidget(m_slider, compact ? 1 : 2);

  m_remove->setIcon(Symbol::icon(SymbolName::minusCircle, Tone::secondary));
  m_remove->setToolTip(u"Remove from group"_s);
  connect(m_remove, &QToolButton::clicked, this, [this] { m_model.leave(m_player.id); });
  row->addWidget(m_remove);

  // The signal doesn't say which player it concerns, so each row looks up its own id when it
  // arrives.
  connect(&m_model, &ombrix::AppModel::pendingPlayersChanged, this,
          &PlayerVolumeRow::refreshPending);
}

PlayerVolumeRow::~PlayerVolumeRow() = default;

void PlayerVolumeRow::setPlayer(const Player& player, const Group& group) {
  // Most calls change one number (a volume): the name's style, the icons and the texts are set
  // again only when what they show changed.
  const bool first = !m_shown;
  const bool roomChanged = first || player.roomName != m_player.roomName;
  const bool onlineChanged = first || player.online != m_player.online;
  const bool muteChanged = first || player.muted != m_player.muted;
  const bool fixedChanged =
      first || player.capabilities.fixedVolume != m_player.capabilities.fixedVolume;
  m_shown = true;
  // Replaced only after the comparisons above, which need the player shown until now.
  m_player = player;
  const QString room = qs(player.roomName);
  if (roomChanged) {
    m_name->setText(room);
    m_slider->setAccessibleName(room + u" volume"_s);
    m_remove->setAccessibleName(u"Remove "_s + room + u" from group"_s);
  }
  if (onlineChanged) {
    Typography::apply(m_name, m_compact ? TextStyle::callout : TextStyle::body,
                      player.online ? Tone::primary : Tone::secondary);
  }
  if (muteChanged) {
    m_mute->setIcon(Symbol::icon(player.muted ? SymbolName::speakerSlash : SymbolName::speakerWave1,
                                 Tone::primary));
  }
  // This text holds both the action and the room, so a change of either one renews it.
  if (muteChanged || roomChanged) {
    m_mute->setAccessibleName((player.muted ? u"Unmute "_s : u"Mute "_s) + room);
    OutsideText::setToolTip(m_mute, m_mute->accessibleName());
  }
  if (onlineChanged || fixedChanged) {
    m_slider->setEnabled(player.online && !player.capabilities.fixedVolume);
    m_slider->setToolTip(player.capabilities.fixedVolume ? u"Fixed volume"_s : QString());
  }
  showValue(m_slider, player.volume);
  // Needed even though the value was just set, because showValue keeps the change handler from
  // running.
  readVolumeAsPercent(m_slider);

  // A group with a single member has nothing to be removed from.
  m_remove->setVisible(group.memberIds.size() >= 2);

  if (player.online) {
    // Passing null deletes the effect that was installed. The test in the other branch keeps the
    // existing effect, so an offline row doesn't build a new one at every update.
    setGraphicsEffect(nullptr);
  } else if (graphicsEffect() == nullptr) {
    auto* dim = new QGraphicsOpacityEffect(this);
    dim->setOpacity(0.5);
    setGraphicsEffect(dim);
  }
  // The row may now stand for another player, whose pending state no signal has announced to it.
  refreshPending();
}

void PlayerVolumeRow::setSliderBackdrop(std::function<QColor()> backdrop) {
  static_cast<VolumeSlider*>(m_slider)->setBackdrop(std::move(backdrop));
}

void PlayerVolumeRow::refreshPending() {
  m_pending->setVisible(m_model.pendingPlayers().contains(m_player.id));
}

void PlayerVolumeRow::mousePressEvent(QMouseEvent* event) {
  m_pressAt = event->position().toPoint();
  QWidget::mousePressEvent(event);
}

void PlayerVolumeRow::mouseMoveEvent(QMouseEvent* event) {
  // A move event carries no button of its own, so the held ones are asked. The distance is the sum
  // of both axes: from (10, 10) to (14, 13) it is 4 + 3 = 7, which a start distance of 10 still
  // treats as a click.
  if ((event->buttons() & Qt::LeftButton) == 0 ||
      (event->position().toPoint() - m_pressAt).manhattanLength() <
          QApplication::startDragDistance()) {
    QWidget::mouseMoveEvent(event);
    return;
  }
  auto* drag = new QDrag(this);
  auto* payload = new QMimeData;
  // The payload is the player's id as plain text, which is what a drop target has to read.
  payload->setText(qs(m_player.id));
  drag->setMimeData(payload);
  drag->exec(Qt::MoveAction);
}

// Matches rows to players by id, so a row keeps its widget, and a drag on its slider, across
// updates. With rows A, B, C and players C, A, D, the rows C and A are reused, D is created and B
// deleted. The layout must already belong to a widget, and its first places are reserved for these
// rows.
void syncPlayerVolumeRows(ombrix::AppModel& model, bool compact, const std::vector<Player>& players,
                          const Group& group, QBoxLayout* layout,
                          std::vector<PlayerVolumeRow*>& rows,
                          const std::function<QColor()>& backdrop) {
  std::vector<PlayerVolumeRow*> kept;
  kept.reserve(players.size());
  for (const Player& p : players) {
    auto found = std::find_if(rows.begin(), rows.end(),
                              [&](PlayerVolumeRow* row) { return row->playerId() == p.id; });
    PlayerVolumeRow* row = nullptr;
    if (found != rows.end()) {
      row = *found;
      // Taking the row out leaves in `rows` just those without a player, and a repeated id gets a
      // row of its own instead of the same one twice.
      rows.erase(found);
    } else {
      row = new PlayerVolumeRow(model, compact, layout->parentWidget());
      if (backdrop) {
        row->setSliderBackdrop(backdrop);
      }
    }
    row->setPlayer(p, group);
    kept.push_back(row);
  }
  for (PlayerVolumeRow* gone : rows) {
    delete gone;
  }
  rows = std::move(kept);
  // Rows move, never rebuilt.
  for (size_t i = 0; i < rows.size(); ++i) {
    // Places before i are already right, so a mismatch is cured by moving one row. A new row has
    // index -1 and is inserted. With A, C in the layout and C, A, D wanted, C moves to 0, A is
    // then found at 1, and D goes in at 2.
    if (layout->indexOf(rows[i]) != static_cast<int>(i)) {
      layout->removeWidget(rows[i]);
      layout->insertWidget(static_cast<int>(i), rows[i]);
    }
  }
}
