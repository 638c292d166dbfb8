#include "views/PlaybackControls.h"

#include <algorithm>
#include <chrono>
#include <functional>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDrag>
#include <QFontInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QProgressBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QWheelEvent>

#include "model/AppModel.h"
#include "model/Lookups.h"
#include "widgets/ElidedLabel.h"
#include "widgets/OutsideText.h"
#include "widgets/PeriodicTicker.h"
#include "widgets/Symbol.h"
#include "widgets/SymbolNames.h"
#include "widgets/Typography.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using ombrix::Group;
using ombrix::Player;
using ombrix::RepeatMode;
using ombrix::SourceKind;
using ombrix::TransportState;

namespace {

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

int px(double points) {
  return pointsToPixels(points);
}

QToolButton* borderlessButton(const QString& objectName, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(objectName);
  button->setAutoRaise(true);
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button->setFocusPolicy(Qt::TabFocus);
  return button;
}

QAbstractScrollArea* scrollAreaAround(const QWidget* widget) {
  for (QWidget* w = widget->parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
      return area;
    }
  }
  return nullptr;
}

// Hands the wheel over an unfocused slider to the scroll area around it.
class ListWheelFilter final : public QObject {
 public:
  explicit ListWheelFilter(QSlider* slider) : QObject(slider) { slider->installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* slider = static_cast<QSlider*>(watched);
    if (event->type() != QEvent::Wheel || slider->hasFocus()) {
      return false;
    }
    QAbstractScrollArea* area = scrollAreaAround(slider);
    if (area == nullptr) {
      return false;
    }
    const auto* wheel = static_cast<QWheelEvent*>(event);
    QWidget* viewport = area->viewport();
    QWheelEvent forwarded(viewport->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                          wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                          wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source(),
                          wheel->pointingDevice());
    QCoreApplication::sendEvent(viewport, &forwarded);
    return true;
  }
};

// A volume slider that can fill its own background with the flat colour its parents paint behind
// it. Then it is opaque: a change of value repaints the slider alone, not every widget under it.
class VolumeSlider final : public QSlider {
 public:
  explicit VolumeSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

  void setBackdrop(std::function<QColor()> backdrop) {
    m_backdrop = std::move(backdrop);
    setAttribute(Qt::WA_OpaquePaintEvent, static_cast<bool>(m_backdrop));
    update();
  }

 protected:
  bool event(QEvent* event) override {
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
      painter.fillRect(event->rect(), m_backdrop());
    }
    QSlider::paintEvent(event);
  }

 private:
  std::function<QColor()> m_backdrop;
};

QSlider* volumeSlider(const QString& objectName, QWidget* parent) {
  auto* slider = new VolumeSlider(parent);
  slider->setObjectName(objectName);
  slider->setRange(0, 100);
  scrollListsOverSlider(slider);
  return slider;
}

// The scrubber's slider: steps a person means and one seek per gesture (see Scrubber). Keys and
// the wheel report steps; a press on the groove jumps there and drags from there.
class PositionSlider final : public QSlider {
 public:
  PositionSlider(std::function<void(double)> step, std::function<void(double)> stepTo,
                 QWidget* parent)
      : QSlider(Qt::Horizontal, parent), m_step(std::move(step)), m_stepTo(std::move(stepTo)) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const auto stepMs = static_cast<double>(Scrubber::kStep.count());
    const auto pageMs = static_cast<double>(Scrubber::kPageStep.count());
    switch (event->key()) {
      case Qt::Key_Left:
      case Qt::Key_Down:
        m_step(-stepMs);
        break;
      case Qt::Key_Right:
      case Qt::Key_Up:
        m_step(stepMs);
        break;
      case Qt::Key_PageDown:
        m_step(-pageMs);
        break;
      case Qt::Key_PageUp:
        m_step(pageMs);
        break;
      case Qt::Key_Home:
        m_stepTo(0);
        break;
      case Qt::Key_End:
        // The end of the track is Next's job; a seek there only cuts the track off.
        break;
      default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
  }

  void wheelEvent(QWheelEvent* event) override {
    const QPoint delta = event->angleDelta();
    m_wheel += delta.y() != 0 ? delta.y() : -delta.x();
    const int notches = m_wheel / QWheelEvent::DefaultDeltasPerStep;
    m_wheel -= notches * QWheelEvent::DefaultDeltasPerStep;
    if (notches != 0) {
      m_step(static_cast<double>(notches) * static_cast<double>(Scrubber::kStep.count()));
    }
    event->accept();
  }

  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || handleRect().contains(event->position().toPoint())) {
      QSlider::mousePressEvent(event);
      return;
    }
    m_grooveDrag = true;
    setSliderDown(true);
    setSliderPosition(valueAt(event->position().toPoint()));
    event->accept();
  }

  void mouseMoveEvent(QMouseEvent* event) override {
    if (!m_grooveDrag) {
      QSlider::mouseMoveEvent(event);
      return;
    }
    setSliderPosition(valueAt(event->position().toPoint()));
    event->accept();
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    if (!m_grooveDrag) {
      QSlider::mouseReleaseEvent(event);
      return;
    }
    if (event->button() == Qt::LeftButton) {
      m_grooveDrag = false;
      setSliderDown(false);
    }
    event->accept();
  }

 private:
  QRect handleRect() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  }

  int valueAt(QPoint at) const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = handleRect();
    const int span = groove.width() - handle.width();
    const int x = at.x() - groove.x() - handle.width() / 2;
    return QStyle::sliderValueFromPosition(minimum(), maximum(), x, span, option.upsideDown);
  }

  std::function<void(double)> m_step;
  std::function<void(double)> m_stepTo;
  int m_wheel = 0;
  bool m_grooveDrag = false;
};

// Sets a slider's value from the model unless the user holds it; no change signal either way.
void showValue(QSlider* slider, int value) {
  if (slider->isSliderDown()) {
    return;
  }
  const QSignalBlocker blocker(slider);
  slider->setValue(value);
}

QString percent(int volume) {
  return QString::number(volume) + u" percent"_s;
}

bool isPlaying(const Group& group) {
  return group.transport == TransportState::playing ||
         group.transport == TransportState::transitioning;
}

}  // namespace

void scrollListsOverSlider(QSlider* slider) {
  new ListWheelFilter(slider);
}

int pointsToPixels(double points) {
  return qRound(points * QFontInfo(QApplication::font()).pixelSize() / 13.0);
}

void setAccessibleNameIfChanged(QWidget* widget, const QString& name) {
  if (widget->accessibleName() != name) {
    widget->setAccessibleName(name);
  }
}

void setAccessibleDescriptionIfChanged(QWidget* widget, const QString& description) {
  if (widget->accessibleDescription() != description) {
    widget->setAccessibleDescription(description);
  }
}

// ---- Scrubber

Scrubber::Scrubber(ombrix::AppModel& model, bool compact, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_elapsed(new QLabel(this)),
      m_slider(new PositionSlider([this](double delta) { step(delta); },
                                  [this](double to) { stepTo(to); }, this)),
      m_remaining(new QLabel(this)),
      m_ticker(new PeriodicTicker(this, 500ms)) {
  setObjectName(u"scrubber"_s);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);

  for (QLabel* label : {m_elapsed, m_remaining}) {
    label->setTextFormat(Qt::PlainText);
    Typography::apply(label, TextStyle::caption, Tone::secondary);
  }
  m_elapsed->setObjectName(u"elapsedLabel"_s);
  m_elapsed->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_elapsed->setMinimumWidth(
      std::max(px(38), Typography::digitsWidth(Typography::font(TextStyle::caption), u"00:00")));
  m_remaining->setObjectName(u"remainingLabel"_s);
  m_remaining->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_remaining->setMinimumWidth(
      std::max(px(44), Typography::digitsWidth(Typography::font(TextStyle::caption), u"-00:00")));

  m_slider->setObjectName(u"positionSlider"_s);
  m_slider->setAccessibleName(u"Position"_s);
  m_slider->setRange(0, 1);
  if (compact) {
    m_slider->setAttribute(Qt::WA_MacSmallSize);
  }
  m_slider->setFocusPolicy(Qt::StrongFocus);
  scrollListsOverSlider(m_slider);
  connect(m_slider, &QSlider::valueChanged, this, &Scrubber::sliderMoved);
  connect(m_slider, &QSlider::sliderReleased, this, &Scrubber::editingEnded);

  row->addWidget(m_elapsed);
  row->addWidget(m_slider, 1);
  row->addWidget(m_remaining);
  connect(m_ticker, &PeriodicTicker::tick, this, &Scrubber::refresh);
  refresh();
}

Scrubber::~Scrubber() {
  m_settle.cancel();
}

bool Scrubber::isSeekable(const Group& group) {
  return (group.source == SourceKind::queue || group.source == SourceKind::other) &&
         group.nowPlaying && group.nowPlaying->durationMs.value_or(0) != 0;
}

void Scrubber::setGroup(const Group& group) {
  m_group = group;
  refresh();
}

void Scrubber::refresh() {
  const bool seekable = isSeekable(m_group);
  const double duration =
      m_group.nowPlaying ? static_cast<double>(m_group.nowPlaying->durationMs.value_or(0)) : 0;
  const double live =
      static_cast<double>(ombrix::livePositionMs(m_group, m_model.clock().wallNow()));
  const double shown = seekable ? m_dragValue.value_or(live) : 0;
  const double upper = std::max(duration, 1.0);

  m_elapsed->setText(ombrix::formatTime(static_cast<uint64_t>(m_dragValue.value_or(live))));
  m_remaining->setText(
      seekable ? u"-"_s + ombrix::formatTime(static_cast<uint64_t>(std::max(0.0, duration - shown)))
               : u"--:--"_s);
  m_slider->setEnabled(seekable);
  if (!m_slider->isSliderDown()) {
    const QSignalBlocker blocker(m_slider);
    m_slider->setRange(0, static_cast<int>(std::min(upper, 2147483647.0)));
    m_slider->setValue(static_cast<int>(std::min(shown, upper)));
  }
  setAccessibleDescriptionIfChanged(m_slider,
                                    ombrix::formatTime(static_cast<uint64_t>(shown)) + u" of "_s +
                                        ombrix::formatTime(static_cast<uint64_t>(duration)));
}

void Scrubber::sliderMoved(int value) {
  if (m_slider->isSliderDown()) {
    m_settle.cancel();
    m_dragValue = value;
    refresh();
    return;
  }
  // Any other change of the value (an assistive tool's increment) is a step like a key's.
  stepTo(value);
}

void Scrubber::step(double deltaMs) {
  if (!m_slider->isEnabled() || m_slider->isSliderDown()) {
    return;
  }
  const double live =
      static_cast<double>(ombrix::livePositionMs(m_group, m_model.clock().wallNow()));
  stepTo(m_dragValue.value_or(live) + deltaMs);
}

void Scrubber::stepTo(double positionMs) {
  if (!m_slider->isEnabled() || m_slider->isSliderDown()) {
    return;
  }
  const double duration =
      m_group.nowPlaying ? static_cast<double>(m_group.nowPlaying->durationMs.value_or(0)) : 0;
  m_dragValue = std::clamp(positionMs, 0.0, duration);
  refresh();
  // The run of steps ends when none has come for a moment; then it seeks once.
  m_settle.cancel();
  m_settle = m_model.scheduler().singleShot(kSettle, this, [this] { editingEnded(); });
}

void Scrubber::editingEnded() {
  m_settle.cancel();
  if (!m_dragValue) {
    return;
  }
  const auto position = static_cast<uint64_t>(*m_dragValue);
  m_dragValue.reset();
  m_model.seek(position);
  refresh();
}

// ---- TransportButtons

TransportButtons::TransportButtons(ombrix::AppModel& model, bool large, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_large(large),
      m_previous(borderlessButton(u"previousButton"_s, this)),
      m_playPause(borderlessButton(u"playPauseButton"_s, this)),
      m_next(borderlessButton(u"nextButton"_s, this)) {
  setObjectName(u"transportButtons"_s);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(px(large ? 28 : 14));

  const int stepSide =
      Typography::symbolExtent(Typography::font(large ? TextStyle::title : TextStyle::title3));
  for (QToolButton* button : {m_previous, m_next}) {
    button->setIconSize(QSize(stepSide, stepSide));
  }
  m_previous->setIcon(Symbol::icon(SymbolName::backwardFill, Tone::primary));
  m_previous->setAccessibleName(u"Previous"_s);
  m_previous->setToolTip(u"Previous"_s);
  m_next->setIcon(Symbol::icon(SymbolName::forwardFill, Tone::primary));
  m_next->setAccessibleName(u"Next"_s);
  m_next->setToolTip(u"Next"_s);

  const int playSide = large ? Typography::symbolExtent(Typography::scaledFont(34))
                             : Typography::symbolExtent(Typography::font(TextStyle::title2));
  m_playPause->setIconSize(QSize(playSide, playSide));
  m_playPause->setMinimumWidth(std::max(px(large ? 44 : 26), playSide + 4));

  connect(m_previous, &QToolButton::clicked, this, [this] { m_model.previous(); });
  connect(m_playPause, &QToolButton::clicked, this, [this] { m_model.togglePlayPause(); });
  connect(m_next, &QToolButton::clicked, this, [this] { m_model.next(); });

  row->addWidget(m_previous, 0, Qt::AlignVCenter);
  row->addWidget(m_playPause, 0, Qt::AlignVCenter);
  row->addWidget(m_next, 0, Qt::AlignVCenter);
  setGroup(Group{});
}

TransportButtons::~TransportButtons() = default;

void TransportButtons::setGroup(const Group& group) {
  const bool playing = isPlaying(group);
  const QString symbol = playing ? QString(SymbolName::pauseFill) : QString(SymbolName::playFill);
  if (symbol != m_playPauseSymbol) {
    m_playPauseSymbol = symbol;
    m_playPause->setIcon(Symbol::icon(symbol, Tone::primary));
  }
  const QString action = playing ? u"Pause"_s : u"Play"_s;
  if (m_playPause->accessibleName() != action) {
    m_playPause->setAccessibleName(action);
    m_playPause->setToolTip(action);
  }
  const bool queue = group.source == SourceKind::queue;
  m_previous->setEnabled(queue);
  m_next->setEnabled(queue);
}

// ---- PlayModeButtons

PlayModeButtons::PlayModeButtons(ombrix::AppModel& model, bool showCrossfade, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_shuffle(borderlessButton(u"shuffleButton"_s, this)),
      m_repeat(borderlessButton(u"repeatButton"_s, this)) {
  setObjectName(u"playModeButtons"_s);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(px(12));

  m_shuffle->setCheckable(true);
  m_shuffle->setIcon(Symbol::icon(SymbolName::shuffle, Tone::primary));
  m_shuffle->setAccessibleName(u"Shuffle"_s);
  m_shuffle->setToolTip(u"Shuffle"_s);
  connect(m_shuffle, &QToolButton::clicked, this, [this](bool on) { m_model.setShuffle(on); });
  row->addWidget(m_shuffle);

  m_repeat->setAccessibleName(u"Repeat"_s);
  connect(m_repeat, &QToolButton::clicked, this, [this] { m_model.cycleRepeat(); });
  row->addWidget(m_repeat);

  if (showCrossfade) {
    m_crossfade = borderlessButton(u"crossfadeButton"_s, this);
    m_crossfade->setCheckable(true);
    m_crossfade->setIcon(Symbol::icon(SymbolName::arrowTriangleMerge, Tone::primary));
    m_crossfade->setAccessibleName(u"Crossfade"_s);
    m_crossfade->setToolTip(u"Crossfade"_s);
    connect(m_crossfade, &QToolButton::clicked, this,
            [this](bool on) { m_model.setCrossfade(on); });
    row->addWidget(m_crossfade);
  }
  setGroup(Group{});
}

PlayModeButtons::~PlayModeButtons() = default;

void PlayModeButtons::setGroup(const Group& group) {
  setEnabled(group.source == SourceKind::queue);
  m_shuffle->setChecked(group.playMode.shuffle);
  setAccessibleDescriptionIfChanged(m_shuffle, group.playMode.shuffle ? u"On"_s : u"Off"_s);

  QString word = u"Off"_s;
  if (group.playMode.repeat == RepeatMode::all) {
    word = u"All"_s;
  } else if (group.playMode.repeat == RepeatMode::one) {
    word = u"One"_s;
  }
  const QString symbol = group.playMode.repeat == RepeatMode::one ? QString(SymbolName::repeat1)
                                                                  : QString(SymbolName::repeat);
  const Tone tone = group.playMode.repeat == RepeatMode::off ? Tone::secondary : Tone::accent;
  if (m_repeat->property("symbol").toString() != symbol ||
      m_repeat->property("tone").toInt() != static_cast<int>(tone)) {
    m_repeat->setIcon(Symbol::icon(symbol, tone));
    m_repeat->setProperty("symbol", symbol);
    m_repeat->setProperty("tone", static_cast<int>(tone));
  }
  if (m_repeat->accessibleDescription() != word) {
    m_repeat->setAccessibleDescription(word);
    m_repeat->setToolTip(u"Repeat: "_s + word);
  }

  if (m_crossfade != nullptr) {
    m_crossfade->setChecked(group.crossfade);
  }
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
  connect(m_mute, &QToolButton::clicked, this,
          [this] { m_model.toggleGroupMute(m_coordinatorId); });
  connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
    m_slider->setAccessibleDescription(percent(value));
    m_model.setGroupVolume(m_coordinatorId, value);
  });
  row->addWidget(m_mute);
  row->addWidget(m_slider, width ? 0 : 1);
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
  setAccessibleDescriptionIfChanged(m_slider, percent(m_slider->value()));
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
    m_slider->setAccessibleDescription(percent(value));
    m_model.setPlayerVolume(m_player.id, value);
  });
  row->addWidget(m_slider, compact ? 1 : 2);

  m_remove->setIcon(Symbol::icon(SymbolName::minusCircle, Tone::secondary));
  m_remove->setToolTip(u"Remove from group"_s);
  connect(m_remove, &QToolButton::clicked, this, [this] { m_model.leave(m_player.id); });
  row->addWidget(m_remove);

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
    m_mute->setIcon(Symbol::icon(
        player.muted ? SymbolName::speakerSlash : SymbolName::speakerWave1, Tone::primary));
  }
  if (muteChanged || roomChanged) {
    m_mute->setAccessibleName((player.muted ? u"Unmute "_s : u"Mute "_s) + room);
    m_mute->setToolTip(OutsideText::forTooltip(m_mute->accessibleName()));
  }
  if (onlineChanged || fixedChanged) {
    m_slider->setEnabled(player.online && !player.capabilities.fixedVolume);
    m_slider->setToolTip(player.capabilities.fixedVolume ? u"Fixed volume"_s : QString());
  }
  showValue(m_slider, player.volume);
  setAccessibleDescriptionIfChanged(m_slider, percent(m_slider->value()));

  m_remove->setVisible(group.memberIds.size() >= 2);

  if (player.online) {
    setGraphicsEffect(nullptr);
  } else if (graphicsEffect() == nullptr) {
    auto* dim = new QGraphicsOpacityEffect(this);
    dim->setOpacity(0.5);
    setGraphicsEffect(dim);
  }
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
  if ((event->buttons() & Qt::LeftButton) == 0 ||
      (event->position().toPoint() - m_pressAt).manhattanLength() <
          QApplication::startDragDistance()) {
    QWidget::mouseMoveEvent(event);
    return;
  }
  auto* drag = new QDrag(this);
  auto* payload = new QMimeData;
  payload->setText(qs(m_player.id));
  drag->setMimeData(payload);
  drag->exec(Qt::MoveAction);
}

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
    if (layout->indexOf(rows[i]) != static_cast<int>(i)) {
      layout->removeWidget(rows[i]);
      layout->insertWidget(static_cast<int>(i), rows[i]);
    }
  }
}
