#include "views/PlayerBar.h"

#include <QApplication>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "model/AppModel.h"
#include "model/Lookups.h"
#include "views/PlaybackControls.h"
#include "views/SleepTimerMenus.h"
#include "widgets/ArtworkView.h"
#include "widgets/ElidedLabel.h"
#include "widgets/PlatformText.h"
#include "widgets/Symbol.h"
#include "widgets/SymbolNames.h"
#include "widgets/Typography.h"

using namespace Qt::StringLiterals;
using ombrix::Group;

namespace {

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

int px(double points) {
  return pointsToPixels(points);
}

constexpr int kSpacing = 14;
constexpr int kSummaryWidth = 180;
// The summary gives up width (its texts elide, down to the artwork and an ellipsis) only when
// even the narrowest row does not fit.
constexpr int kSummaryMinimum = 72;

// The now-playing summary asks for its full frame whatever its texts hold: the controls after it
// stand still when the title changes, so a second click on Next lands where the first did.
class SummaryFrame final : public QWidget {
 public:
  using QWidget::QWidget;

  QSize sizeHint() const override { return {px(kSummaryWidth), QWidget::sizeHint().height()}; }
};

}  // namespace

PlayerBar::PlayerBar(ombrix::AppModel& model, ombrix::AppSettings&, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_row(new QHBoxLayout(this)),
      m_summary(new SummaryFrame(this)),
      m_artwork(new ArtworkView(model, 44, 6, m_summary)),
      m_title(new ElidedLabel(m_summary)),
      m_subtitle(new ElidedLabel(m_summary)),
      m_transport(new TransportButtons(model, false, this)),
      m_scrubber(new Scrubber(model, true, this)),
      m_playModes(new PlayModeButtons(model, false, this)),
      m_volume(new GroupVolumeControl(model, 100, this)),
      m_queue(new QToolButton(this)),
      m_rooms(new QToolButton(this)),
      m_sleep(new SleepTimerButton(model, this)) {
  setObjectName(u"playerBar"_s);
  m_volume->setSliderBackdrop([this] { return palette().color(QPalette::Window); });
  setAccessibleName(u"Player"_s);
  // The bar's minimum is its narrowest row: the column around it never gets narrower, so the
  // controls never lie over each other.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

  auto* summary = new QHBoxLayout(m_summary);
  summary->setContentsMargins(0, 0, 0, 0);
  summary->setSpacing(px(10));
  summary->addWidget(m_artwork, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(px(2));
  m_title->setObjectName(u"titleLabel"_s);
  Typography::apply(m_title, TextStyle::headline);
  m_subtitle->setObjectName(u"subtitleLabel"_s);
  Typography::apply(m_subtitle, TextStyle::subheadline, Tone::secondary);
  texts->addStretch(1);
  texts->addWidget(m_title);
  texts->addWidget(m_subtitle);
  texts->addStretch(1);
  summary->addLayout(texts, 1);
  m_summary->setObjectName(u"nowPlayingSummary"_s);
  m_summary->setMinimumWidth(px(kSummaryMinimum));
  m_summary->setMaximumWidth(px(kSummaryWidth));
  m_summary->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

  m_scrubber->setFixedWidth(px(280));

  const int side = Typography::symbolExtent(Typography::font(TextStyle::body));
  m_queue->setObjectName(u"queueButton"_s);
  m_queue->setAutoRaise(true);
  m_queue->setIconSize(QSize(side, side));
  m_queue->setIcon(Symbol::icon(SymbolName::listBullet, Tone::primary));
  m_queue->setToolTip(PlatformText::withShortcut(u"Queue"_s, PlatformText::Command::toggleQueue));
  connect(m_queue, &QToolButton::clicked, this,
          [this] { m_model.setShowQueue(!m_model.showQueue()); });
  m_rooms->setObjectName(u"roomsButton"_s);
  m_rooms->setAutoRaise(true);
  m_rooms->setIconSize(QSize(side, side));
  m_rooms->setIcon(Symbol::icon(SymbolName::hifispeaker2, Tone::primary));
  m_rooms->setToolTip(PlatformText::withShortcut(u"Rooms"_s, PlatformText::Command::groupRooms));
  m_rooms->setAccessibleName(u"Group rooms"_s);
  connect(m_rooms, &QToolButton::clicked, this, [this] { m_model.setShowGroupingSheet(true); });

  m_row->setContentsMargins(px(16), px(10), px(16), px(10));
  m_row->setSpacing(px(kSpacing));
  m_row->addStretch(1);  // centres the row
  m_row->addWidget(m_summary, 0, Qt::AlignVCenter);
  m_row->addWidget(m_transport, 0, Qt::AlignVCenter);
  m_row->addWidget(m_scrubber, 0, Qt::AlignVCenter);
  m_row->addStretch(0);  // stands in for the scrubber in the narrowest row
  m_row->addWidget(m_playModes, 0, Qt::AlignVCenter);
  m_row->addWidget(m_volume, 0, Qt::AlignVCenter);
  m_row->addWidget(m_queue, 0, Qt::AlignVCenter);
  m_row->addWidget(m_rooms, 0, Qt::AlignVCenter);
  m_row->addWidget(m_sleep, 0, Qt::AlignVCenter);
  m_row->addStretch(1);

  connect(&m_model, &ombrix::AppModel::householdsChanged, this, &PlayerBar::sync);
  connect(&m_model, &ombrix::AppModel::selectedCoordinatorIdChanged, this, &PlayerBar::sync);
  connect(&m_model, &ombrix::AppModel::showQueueChanged, this, &PlayerBar::sync);
  sync();
  chooseLayout();
}

PlayerBar::~PlayerBar() = default;

void PlayerBar::sync() {
  // Read in place: most changes of the households (another room's volume) leave the selected
  // group as it was, and then the bar has nothing to do.
  const Group* selected = nullptr;
  if (const auto& coordinator = m_model.selectedCoordinatorId()) {
    for (const ombrix::Household& household : m_model.households()) {
      if ((selected = ombrix::findGroup(household, *coordinator)) != nullptr) {
        break;
      }
    }
  }
  const bool showQueue = m_model.showQueue();
  if (m_synced && (selected == nullptr || *selected == m_group) && showQueue == m_showQueue) {
    return;
  }
  m_synced = true;
  m_showQueue = showQueue;
  if (selected != nullptr) {
    m_group = *selected;
  }
  const Group& g = m_group;
  const QString name = qs(g.displayName);
  m_artwork->setArt(g.nowPlaying ? g.nowPlaying->artKey : std::nullopt, g.source);
  m_title->setText(g.nowPlaying ? qs(g.nowPlaying->title) : name);
  m_subtitle->setText(g.nowPlaying && g.nowPlaying->artist ? qs(*g.nowPlaying->artist) : name);
  m_transport->setGroup(g);
  m_scrubber->setGroup(g);
  m_playModes->setGroup(g);
  m_volume->setGroup(g);
  m_sleep->setGroup(g);
  setAccessibleNameIfChanged(m_queue, showQueue ? u"Hide queue"_s : u"Show queue"_s);
}

int PlayerBar::idealWidth(Layout layout) const {
  QList<QWidget*> items{m_transport, m_volume, m_queue, m_rooms, m_sleep};
  if (layout != Layout::withoutScrubber) {
    items.append(m_scrubber);
  }
  if (layout == Layout::full) {
    items.append(m_playModes);
  }
  int width = px(kSummaryWidth) + px(kSpacing) * static_cast<int>(items.size());
  for (QWidget* item : items) {
    width += std::max(item->sizeHint().width(), item->minimumWidth());
  }
  const QMargins margins = m_row->contentsMargins();
  return width + margins.left() + margins.right();
}

bool PlayerBar::chooseLayout() {
  Layout chosen = Layout::withoutScrubber;
  for (const Layout candidate : {Layout::full, Layout::withoutPlayModes}) {
    if (idealWidth(candidate) <= width()) {
      chosen = candidate;
      break;
    }
  }
  const bool changed = chosen != m_layout;
  m_layout = chosen;
  m_scrubber->setVisible(chosen != Layout::withoutScrubber);
  m_playModes->setVisible(chosen == Layout::full);
  // Every row keeps its ideal width, centred: the spacer standing in for the scrubber has no
  // ideal width of its own, so it leaves no gap in the middle.
  return changed;
}

QSize PlayerBar::sizeHint() const {
  return {idealWidth(Layout::full), m_row->sizeHint().height()};
}

QSize PlayerBar::minimumSizeHint() const {
  return {idealWidth(Layout::withoutScrubber) - px(kSummaryWidth - kSummaryMinimum),
          m_row->minimumSize().height()};
}

bool PlayerBar::event(QEvent* event) {
  // The row has just been laid out as it was chosen before; another choice is laid out at once,
  // not a frame later.
  if (event->type() == QEvent::LayoutRequest && chooseLayout()) {
    m_row->activate();
  }
  return QWidget::event(event);
}

void PlayerBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The row has been laid out for the new width as it was chosen for the old one: another choice
  // is laid out at once, before the frame is painted.
  if (chooseLayout()) {
    m_row->activate();
  }
}

void PlayerBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& p = palette();
  // A bar set off from the content above: the window colour with a hairline along its top.
  painter.fillRect(rect(), p.color(QPalette::Window));
  QColor line = p.color(QPalette::WindowText);
  line.setAlphaF(0.15F);
  painter.fillRect(QRect(0, 0, width(), 1), line);
}
