// The position scrubber and its slider.

#include "views/PlaybackControls.h"

#include "views/ControlParts.h"

#include <algorithm>
#include <chrono>
#include <functional>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include "model/AppModel.h"
#include "model/Lookups.h"
#include "widgets/AccessibleWidgets.h"
#include "widgets/PeriodicTicker.h"
#include "widgets/Typography.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using controlparts::px;
using ombrix::Group;
using ombrix::SourceKind;

namespace {

// The scrubber's slider: steps a person means and one seek per gesture (see Scrubber). Keys and
// the wheel report steps; a press on the groove jumps there and drags from there.
class PositionSlider final : public QSlider {
 public:
  PositionSlider(std::function<void(double)> step, std::function<void(double)> stepTo,
                 QWidget* parent)
      : QSlider(Qt::Horizontal, parent), m_step(std::move(step)), m_stepTo(std::move(stepTo)) {}

  // Moves the handle to `position` without a new value: assistive tools hear of every new value
  // at once, and a playing track's position is not to be read aloud every second. They read
  // the handle's place when they ask.
  void showPosition(int position) {
    // With tracking off, setSliderPosition moves the handle but leaves value() behind and emits no
    // valueChanged, so a refresh is not taken for a step. Tracking goes back on at once, because a
    // drag relies on it to report its position as it moves.
    setTracking(false);
    setSliderPosition(position);
    setTracking(true);
  }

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
        // QWidget's handler rather than QSlider's: the slider's own key steps are left out, and
        // the unaccepted event can travel on to the parent.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
  }

  // Small deltas add up in m_wheel until they make a whole notch of 120. Three deltas of 50 give
  // 150: one notch is stepped and 30 is kept for the next event. Division truncates towards zero,
  // so -150 gives one notch back and keeps -30.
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
    // A gesture starts from where the handle is shown; the slider lets go of a handle that
    // stands elsewhere than its value by moving the value there, which would be a seek.
    if (value() != sliderPosition()) {
      // Unblocked, valueChanged would reach Scrubber::sliderMoved before the slider is down and
      // count as a step.
      const QSignalBlocker quiet(this);
      setValue(sliderPosition());
    }
    if (event->button() != Qt::LeftButton || handleRect().contains(event->position().toPoint())) {
      QSlider::mousePressEvent(event);
      return;
    }
    m_grooveDrag = true;
    // The slider must be down before the handle moves: sliderMoved then takes the new value as a
    // drag to preview, not as a step that starts the settle timer.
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
    // Letting go of another button does not end the drag. Clearing the slider's down state emits
    // sliderReleased, which makes the Scrubber seek.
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

  // Gives the value that puts the handle's centre under the pointer. With a groove at x 10, 200
  // wide, and a handle 20 wide, the span is 180; a press at 110 gives 110 - 10 - 10 = 90, the
  // middle of the range. Positions beyond either end give the minimum or maximum.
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

  // Takes a signed change in milliseconds; m_stepTo takes a position from the start of the track.
  std::function<void(double)> m_step;
  std::function<void(double)> m_stepTo;
  // Wheel delta not yet spent on a whole notch, with its sign.
  int m_wheel = 0;
  // True from a left press on the groove until the left button is released; meanwhile QSlider's
  // own move and release handling is bypassed.
  bool m_grooveDrag = false;
};
}  // namespace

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
  // Room for the usual digits is reserved on both sides, so the slider does not shift as the time
  // changes.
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
  // A run of steps still waiting to settle is dropped, not sent as a seek.
  m_settle.cancel();
}

// A duration of zero counts as unknown, so such a track cannot be sought.
bool Scrubber::isSeekable(const Group& group) {
  return (group.source == SourceKind::queue || group.source == SourceKind::other) &&
         group.nowPlaying && group.nowPlaying->durationMs.value_or(0) != 0;
}

void Scrubber::setGroup(const Group& group) {
  m_group = group;
  refresh();
}

void Scrubber::refresh() {
  redraw(AccessibleWidgets::Tell::whenAsked);
}

// Draws the labels and the handle from m_dragValue while a position is being chosen, else from the
// live position. At 61000 of 245000 ms they read 1:01 and -3:04. With Tell::now the slider gets a
// real new value; otherwise just the handle moves.
void Scrubber::redraw(AccessibleWidgets::Tell tell) {
  const bool seekable = isSeekable(m_group);
  const double duration =
      m_group.nowPlaying ? static_cast<double>(m_group.nowPlaying->durationMs.value_or(0)) : 0;
  const double live =
      static_cast<double>(ombrix::livePositionMs(m_group, m_model.clock().wallNow()));
  const double shown = seekable ? m_dragValue.value_or(live) : 0;
  // At least 1, so the slider's range is never empty when the duration is unknown.
  const double upper = std::max(duration, 1.0);

  m_elapsed->setText(ombrix::formatTime(static_cast<uint64_t>(m_dragValue.value_or(live))));
  m_remaining->setText(
      seekable ? u"-"_s + ombrix::formatTime(static_cast<uint64_t>(std::max(0.0, duration - shown)))
               : u"--:--"_s);
  m_slider->setEnabled(seekable);
  // During a drag the handle belongs to the pointer; a tick must not pull it back to the playing
  // position.
  if (!m_slider->isSliderDown()) {
    // setRange and setValue can both change the value, and an unblocked valueChanged would come
    // back through sliderMoved as a step and end in a seek.
    const QSignalBlocker blocker(m_slider);
    m_slider->setRange(0, static_cast<int>(std::min(upper, 2147483647.0)));
    const int position = static_cast<int>(std::min(shown, upper));
    if (tell == AccessibleWidgets::Tell::now) {
      m_slider->setValue(position);
    } else {
      static_cast<PositionSlider*>(m_slider)->showPosition(position);
    }
  }
  // Read as "1:01 of 4:05", not as milliseconds; the playing position only as it enters another
  // step.
  const auto step = [](double ms) {
    // Whole spoken steps passed so far. Were kSpokenStep ten seconds, 61000 and 69999 would both
    // give 6 and stay quiet, and 70000 would give 7 and renew the text.
    return static_cast<int64_t>(ms / static_cast<double>(kSpokenStep.count()));
  };
  if (tell == AccessibleWidgets::Tell::now || !m_spokenPosition || duration != m_spokenDuration ||
      step(shown) != step(*m_spokenPosition)) {
    m_spokenPosition = shown;
    m_spokenDuration = duration;
    AccessibleWidgets::setValueText(m_slider,
                                    ombrix::formatTime(static_cast<uint64_t>(shown)) + u" of "_s +
                                        ombrix::formatTime(static_cast<uint64_t>(duration)));
  }
}

void Scrubber::sliderMoved(int value) {
  if (m_slider->isSliderDown()) {
    // A drag takes over from a run of steps, whose timer would otherwise seek in the middle of it.
    m_settle.cancel();
    m_dragValue = value;
    redraw(AccessibleWidgets::Tell::now);
    return;
  }
  // Any other change of the value (an assistive tool's increment) is a step like a key's.
  stepTo(value);
}

// Steps build on the position already chosen, not on the playing one, so quick presses add up:
// from 60000, two steps of 5000 give 65000 and then 70000, with one seek at the end.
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
  // The slider is enabled only for a seekable group, so the duration is not zero here; steps past
  // either end stop there.
  m_dragValue = std::clamp(positionMs, 0.0, duration);
  redraw(AccessibleWidgets::Tell::now);
  // The run of steps ends when none has come for a moment; then it seeks once.
  m_settle.cancel();
  m_settle = m_model.scheduler().singleShot(kSettle, this, [this] { editingEnded(); });
}

// Reached from the slider's release and from the settle timer. Without a chosen position, as after
// a press that moved nothing, there is nothing to seek.
void Scrubber::editingEnded() {
  m_settle.cancel();
  if (!m_dragValue) {
    return;
  }
  const auto position = static_cast<uint64_t>(*m_dragValue);
  // Cleared before the refresh, which then shows the live position again.
  m_dragValue.reset();
  m_model.seek(position);
  refresh();
}
