/*
 * Builds the rows of transport and play-mode buttons, plus helpers for volume sliders, lengths and
 * accessible texts. Control runs in a loop: a click calls the model, and the host later hands the
 * newer group to setGroup, which brings icons, checked states, enabled states and accessible texts
 * into line with it. Both constructors end with a setGroup call on an empty group, so a row has a
 * complete look before its first real record. The setters compare icons and accessible texts with
 * what is shown and write only differences, since they run on every update.
 */
#include "views/PlaybackControls.h"

#include "views/ControlParts.h"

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
#include <QPaintEvent>
#include <QPainter>
#include <QProgressBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QWheelEvent>

#include "model/AppModel.h"
#include "model/Lookups.h"
#include "widgets/ElidedLabel.h"
#include "widgets/FocusRing.h"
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

using controlparts::borderlessButton;
using controlparts::px;

namespace {
// Starts at the parent, so a widget that is itself a scroll area is not its own answer. With
// nested areas the innermost wins; null means there is none.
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
  // The slider is the filter's parent and deletes it, so no caller has to keep or free it.
  explicit ListWheelFilter(QSlider* slider) : QObject(slider) { slider->installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The cast holds because the constructor installs the filter on a slider and nowhere else.
    auto* slider = static_cast<QSlider*>(watched);
    if (event->type() != QEvent::Wheel || slider->hasFocus()) {
      // False passes the event on: a focused slider still turns with the wheel, and so does one
      // outside any scroll area.
      return false;
    }
    QAbstractScrollArea* area = scrollAreaAround(slider);
    if (area == nullptr) {
      return false;
    }
    const auto* wheel = static_cast<QWheelEvent*>(event);
    QWidget* viewport = area->viewport();
    // A new event is built because the local position must be in the viewport's coordinates, not
    // the slider's. It can live on the stack, as sendEvent returns only after delivery.
    QWheelEvent forwarded(viewport->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                          wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                          wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source(),
                          wheel->pointingDevice());
    QCoreApplication::sendEvent(viewport, &forwarded);
    // True keeps the wheel from the slider; otherwise one notch would scroll the list and change
    // the value too.
    return true;
  }
};

// An icon button the Tab key reaches: Return and Enter press it, as Space does. (Left to the row
// around it, they would act on the row: in the sidebar, select the room's group.)
class BorderlessButton final : public QToolButton {
 public:
  using QToolButton::QToolButton;

 protected:
  // Keys that pressOnReturn does not take go to QToolButton, which keeps Space working.
  void keyPressEvent(QKeyEvent* event) override {
    if (!FocusRing::pressOnReturn(*this, event)) {
      QToolButton::keyPressEvent(event);
    }
  }
};

// A group in transition counts as playing, so the button offers Pause during it.
bool isPlaying(const Group& group) {
  return group.transport == TransportState::playing ||
         group.transport == TransportState::transitioning;
}

}  // namespace

QToolButton* controlparts::borderlessButton(const QString& objectName, QWidget* parent) {
  auto* button = new BorderlessButton(parent);
  button->setObjectName(objectName);
  button->setAutoRaise(true);
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // Tab reaches the button but a click does not focus it, so the keyboard focus stays where it
  // was.
  button->setFocusPolicy(Qt::TabFocus);
  return button;
}

void scrollListsOverSlider(QSlider* slider) {
  new ListWheelFilter(slider);
}

int pointsToPixels(double points) {
  // The application font's pixel size is measured against 13: at 16 pixels, 28 points give 28 * 16
  // / 13 = 34.46, rounded to 34.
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
  // The larger of the two widths leaves room for the icon: against a design width of 44, an icon
  // of 42 needs 46, and 46 is used.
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

// Only Play/Pause changes its look here; the model is not called.
void TransportButtons::setGroup(const Group& group) {
  const bool playing = isPlaying(group);
  const QString symbol = playing ? QString(SymbolName::pauseFill) : QString(SymbolName::playFill);
  if (symbol != m_playPauseSymbol) {
    m_playPauseSymbol = symbol;
    m_playPause->setIcon(Symbol::icon(symbol, Tone::primary));
  }
  const QString action = playing ? u"Pause"_s : u"Play"_s;
  // The tooltip is written together with the name, so comparing the name covers both.
  if (m_playPause->accessibleName() != action) {
    m_playPause->setAccessibleName(action);
    m_playPause->setToolTip(action);
  }
  // Only a queue can be stepped through; Play/Pause stays enabled for every source.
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
  // Listens to clicked, not toggled: setChecked in setGroup emits toggled, which would send the
  // model's own value back to it as a new command.
  connect(m_shuffle, &QToolButton::clicked, this, [this](bool on) { m_model.setShuffle(on); });
  row->addWidget(m_shuffle);

  m_repeat->setAccessibleName(u"Repeat"_s);
  // Repeat has three states, so it is not checkable; setGroup shows the state by symbol, tone and
  // tooltip.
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
  // Must come after the buttons are made, and it gives Repeat its first icon and tooltip.
  setGroup(Group{});
}

PlayModeButtons::~PlayModeButtons() = default;

void PlayModeButtons::setGroup(const Group& group) {
  // Disabling the row disables its buttons with it.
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
  // Off gives the plain symbol in the secondary tone, all the same symbol in the accent tone, and
  // one its own symbol in the accent tone.
  const Tone tone = group.playMode.repeat == RepeatMode::off ? Tone::secondary : Tone::accent;
  // The button's properties record what its icon was drawn from. Both are compared because off and
  // all differ in tone alone. On the first call no symbol is recorded, so the icon is set.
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

  // Null when the row was built without the crossfade toggle.
  if (m_crossfade != nullptr) {
    m_crossfade->setChecked(group.crossfade);
  }
}
