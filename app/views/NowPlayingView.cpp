/*
 * Shows the selected group as one scrolling column and keeps it current. The constructor builds
 * the fixed widgets once and calls sync, which runs again whenever the households or the selection
 * change. sync looks the group up, compares it with the copy in m_group and passes it to the
 * labels and controls when it differs. Room volumes are compared separately in syncRooms, because
 * a player can change while its group stays equal. If the selected group can't be found after the
 * first sync, the last one stays on show.
 */
#include "views/NowPlayingView.h"

#include <algorithm>

#include <QApplication>
#include <QFontInfo>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "model/AppModel.h"
#include "model/Lookups.h"
#include "views/PlaybackControls.h"
#include "widgets/AccessibleWidgets.h"
#include "widgets/ArtworkView.h"
#include "widgets/ClampedText.h"
#include "widgets/PlaceholderScreen.h"
#include "widgets/Symbol.h"
#include "widgets/SymbolNames.h"
#include "widgets/Typography.h"

using namespace Qt::StringLiterals;
using ombrix::Group;
using ombrix::SourceKind;

namespace {

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

int px(double points) {
  return pointsToPixels(points);
}

// A line of outside text, centred: wrapped to at most two lines and cut with an ellipsis (the
// whole text in its tooltip), so that a long title, file name or album name never widens the
// column.
ClampedLabel* textLabel(const QString& objectName, QWidget* parent) {
  auto* label = new ClampedLabel(2, parent);
  label->setObjectName(objectName);
  label->setAlignment(Qt::AlignHCenter);
  return label;
}

// `widget` as wide as the stack up to its maximum width, centred beyond it.
QHBoxLayout* centred(QWidget* widget) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  // The huge stretch gives the widget practically the whole row until it reaches its maximum
  // width; what is left is then shared by the two stretches. A maximum of 520 in a row of 720
  // leaves 100 on each side.
  row->addWidget(widget, 1000000);
  row->addStretch(1);
  return row;
}

}  // namespace

// The kind of source in a small capsule: its symbol and its name.
class SourceCapsule final : public QWidget {
 public:
  // The fixed policy ties the capsule to its size hint, which is measured in the font set here.
  explicit SourceCapsule(QWidget* parent) : QWidget(parent) {
    setObjectName(u"sourceCapsule"_s);
    setFont(Typography::font(TextStyle::caption));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

  // There is no default label, so that a compiler can warn about a kind added later. "other", and
  // a value outside the list, end at "Stream".
  void setSource(SourceKind source) {
    switch (source) {
      case SourceKind::queue:
        show(u"Queue"_s, SymbolName::musicNoteList);
        return;
      case SourceKind::radio:
        show(u"Radio"_s, SymbolName::dotRadiowavesLeftAndRight);
        return;
      case SourceKind::lineIn:
        show(u"Line-In"_s, SymbolName::cableConnector);
        return;
      case SourceKind::tv:
        show(u"TV"_s, SymbolName::tv);
        return;
      case SourceKind::other:
        break;
    }
    show(u"Stream"_s, SymbolName::waveform);
  }

  QString text() const { return m_text; }
  QString symbol() const { return m_symbol; }

  // Padding, symbol, gap, text and padding again, with the same distances as paintEvent, which
  // must change together with these. At one pixel a point, a symbol of 12 and a text 40 wide and
  // 16 high give 10 + 12 + 4 + 40 + 10 = 76 by 4 + 16 + 4 = 24.
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    const int side = Typography::symbolExtent(font());
    return {px(10) * 2 + side + px(4) + metrics.horizontalAdvance(m_text),
            px(4) * 2 + std::max(side, metrics.height())};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.1F);
    QPainterPath capsule;
    const QRectF frame = QRectF(rect());
    // A radius of half the height makes the ends full half circles.
    capsule.addRoundedRect(frame, frame.height() / 2, frame.height() / 2);
    painter.fillPath(capsule, fill);
    const int side = Typography::symbolExtent(font());
    const int left = px(10);
    Symbol::icon(m_symbol, Tone::primary)
        .paint(&painter, QRect(left, (height() - side) / 2, side, side));
    painter.setPen(palette().color(QPalette::WindowText));
    // The rectangle runs on past the right edge. The text is left-aligned and the size hint has
    // made room for it, so it ends before the padding.
    painter.drawText(QRect(left + side + px(4), 0, width(), height()),
                     Qt::AlignVCenter | Qt::AlignLeft, m_text);
  }

 private:
  // Each text goes with one symbol, so comparing the text is enough. The first call gets through
  // because m_text starts empty. A new text changes the width, so the layout is told as well as
  // the painter.
  void show(const QString& text, const QString& symbol) {
    if (text == m_text) {
      return;
    }
    m_text = text;
    m_symbol = symbol;
    setAccessibleName(u"Source: "_s + text);
    updateGeometry();
    update();
  }

  QString m_text;
  QString m_symbol;
};

// The fixed widgets are created from top to bottom as they are drawn, which is also the order Qt's
// Tab key follows by default.
NowPlayingView::NowPlayingView(ombrix::AppModel& model, ombrix::AppSettings& settings,
                               QWidget* parent)
    : QScrollArea(parent), m_model(model), m_settings(settings) {
  setObjectName(u"nowPlayingView"_s);
  setAccessibleName(u"Now Playing"_s);
  // A container: the controls in it take the focus and show it.
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  auto* content = new QWidget(this);
  content->setObjectName(u"nowPlayingContent"_s);
  content->setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(px(32), px(24), px(32), 0);
  stack->setSpacing(px(16));

  // A starting size for a view 500 points high, 0.38 * 500 = 190, that holds until the first
  // resizeEvent sets the real one.
  m_artwork = new ArtworkView(model, artworkSide(500), 12, content);
  auto* shadow = new QGraphicsDropShadowEffect(m_artwork);
  QColor shade(0, 0, 0);
  shade.setAlphaF(0.33F);
  shadow->setColor(shade);
  shadow->setBlurRadius(px(24));
  shadow->setOffset(0, px(6));
  m_artwork->setGraphicsEffect(shadow);
  stack->addWidget(m_artwork, 0, Qt::AlignHCenter);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(px(4));
  m_title = textLabel(u"titleLabel"_s, content);
  Typography::apply(m_title, TextStyle::title2, QFont::Bold);
  m_artist = textLabel(u"artistLabel"_s, content);
  Typography::apply(m_artist, TextStyle::title3, Tone::secondary);
  m_album = textLabel(u"albumLabel"_s, content);
  Typography::apply(m_album, TextStyle::body, Tone::secondary);
  m_station = textLabel(u"stationLabel"_s, content);
  Typography::apply(m_station, TextStyle::body, Tone::secondary);
  for (ClampedLabel* label : {m_title, m_artist, m_album, m_station}) {
    texts->addWidget(label);
  }
  stack->addLayout(texts);

  m_source = new SourceCapsule(content);
  stack->addWidget(m_source, 0, Qt::AlignHCenter);

  m_scrubber = new Scrubber(model, false, content);
  m_scrubber->setMaximumWidth(px(520));
  stack->addLayout(centred(m_scrubber));

  auto* controls = new QHBoxLayout;
  // Gaps of 32 points that give way in a narrow column before anything is clipped.
  controls->setSpacing(px(8));
  // The layout puts its own 8 once between two widgets and doesn't count spacers as neighbours, so
  // a spacer of 24 makes up the 32. Its Preferred policy lets it shrink to nothing, which leaves
  // the 8.
  const auto gap = [&] {
    controls->addSpacerItem(
        new QSpacerItem(px(32 - 8), 0, QSizePolicy::Preferred, QSizePolicy::Minimum));
  };
  m_playModes = new PlayModeButtons(model, true, content);
  m_transport = new TransportButtons(model, true, content);
  m_volume = new GroupVolumeControl(model, 150, content);
  // Nothing between the window and the controls paints: they lie on the window's colour.
  m_volume->setSliderBackdrop([this] { return window()->palette().color(QPalette::Window); });
  controls->addStretch(1);
  controls->addWidget(m_playModes, 0, Qt::AlignVCenter);
  gap();
  controls->addWidget(m_transport, 0, Qt::AlignVCenter);
  gap();
  controls->addWidget(m_volume, 0, Qt::AlignVCenter);
  controls->addStretch(1);
  stack->addLayout(controls);

  auto* rooms = new QWidget(content);
  rooms->setObjectName(u"roomVolumes"_s);
  rooms->setMaximumWidth(px(520));
  auto* roomsStack = new QVBoxLayout(rooms);
  roomsStack->setContentsMargins(0, 0, 0, 0);
  roomsStack->setSpacing(0);
  m_roomsToggle = new QToolButton(rooms);
  AccessibleWidgets::markDisclosure(m_roomsToggle, u"Show room volumes"_s, u"Hide room volumes"_s);
  m_roomsToggle->setObjectName(u"roomVolumesToolButton"_s);
  m_roomsToggle->setText(u"Room volumes"_s);
  m_roomsToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  m_roomsToggle->setAutoRaise(true);
  m_roomsToggle->setArrowType(Qt::RightArrow);
  // The button isn't checkable; the state is kept in m_showRoomVolumes, and each click asks for
  // its opposite.
  connect(m_roomsToggle, &QToolButton::clicked, this,
          [this] { setShowRoomVolumes(!m_showRoomVolumes); });
  roomsStack->addWidget(m_roomsToggle, 0, Qt::AlignLeft);
  m_roomsBox = new QWidget(rooms);
  m_roomsBox->setObjectName(u"roomVolumeRows"_s);
  m_roomsLayout = new QVBoxLayout(m_roomsBox);
  m_roomsLayout->setContentsMargins(0, px(6), 0, 0);
  m_roomsLayout->setSpacing(px(6));
  // Starts closed, in step with the right-pointing arrow above. From here on setShowRoomVolumes
  // changes the flag, the arrow and the box together.
  m_roomsBox->hide();
  roomsStack->addWidget(m_roomsBox);
  stack->addLayout(centred(rooms));

  // The queue's next items come with the queue views; a labelled stand-in keeps their place.
  // A stand-in until the application hands over the up-next view (setUpNextView).
  auto* upNext = new PlaceholderScreen(u"Up Next"_s, content);
  upNext->setObjectName(u"upNextView"_s);
  upNext->setMinimumHeight(px(120));
  m_upNext = upNext;
  stack->addWidget(m_upNext);
  stack->addSpacing(px(24));
  // In a window taller than the column, the stretch takes the spare height and keeps the contents
  // at the top.
  stack->addStretch(1);
  setWidget(content);

  connect(&m_model, &ombrix::AppModel::householdsChanged, this, &NowPlayingView::sync);
  connect(&m_model, &ombrix::AppModel::selectedCoordinatorIdChanged, this, &NowPlayingView::sync);
  // Last, because sync writes to widgets created throughout the constructor.
  sync();
}

NowPlayingView::~NowPlayingView() = default;

// 38 percent of the height, held between 120 and 300 points: a height of 500 gives 190, 200 gives
// 76 and so 120, and 900 gives 342 and so 300.
double NowPlayingView::artworkSide(double availableHeight) {
  return std::clamp(0.38 * availableHeight, 120.0, 300.0);
}

// The rows are kept up to date while hidden too, as syncRooms doesn't look at this flag, so
// opening the box needs no refresh.
void NowPlayingView::setShowRoomVolumes(bool show) {
  m_showRoomVolumes = show;
  AccessibleWidgets::setExpanded(m_roomsToggle, show);
  m_roomsToggle->setArrowType(show ? Qt::DownArrow : Qt::RightArrow);
  m_roomsBox->setVisible(show);
}

QList<PlayerVolumeRow*> NowPlayingView::roomRows() const {
  return {m_rows.begin(), m_rows.end()};
}

// There is no horizontal scroll bar, so a view narrower than its content would cut it off. The
// vertical bar's width is included even while the bar is hidden, so that its appearing doesn't
// squeeze the column.
QSize NowPlayingView::minimumSizeHint() const {
  const int content = widget() != nullptr ? widget()->minimumSizeHint().width() : 0;
  return {content + verticalScrollBar()->sizeHint().width() + 2 * frameWidth(),
          QScrollArea::minimumSizeHint().height()};
}

void NowPlayingView::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  // The height is turned into points, sized, and turned back into pixels. At 1.25 pixels a point,
  // 750 pixels are 750 * 100 / 125 = 600 points, the side is 228 points and the artwork 285
  // pixels. Asking for 100 points at once keeps rounding small: a single point in whole pixels
  // would count as 1.
  m_artwork->setArtSize(px(artworkSide(height() * 100.0 / pointsToPixels(100))));
}

void NowPlayingView::sync() {
  // Read in place: a change elsewhere in the households leaves the group as it was; then only
  // the rooms' rows may have something to show.
  const Group* selected = nullptr;
  // The selection is just a coordinator id, so the households are searched in turn until one has
  // its group. The pointer leads into the model's list and is used no further than the copy into
  // m_group.
  if (const auto& coordinator = m_model.selectedCoordinatorId()) {
    for (const ombrix::Household& household : m_model.households()) {
      if ((selected = ombrix::findGroup(household, *coordinator)) != nullptr) {
        break;
      }
    }
  }
  if (m_synced && (selected == nullptr || *selected == m_group)) {
    syncRooms(false);
    return;
  }
  // The first run gets here even without a selection, so that the labels and controls are filled
  // from m_group as it was constructed and show that nothing is playing.
  m_synced = true;
  if (selected != nullptr) {
    m_group = *selected;
  }
  const Group& g = m_group;
  const auto& item = g.nowPlaying;
  m_artwork->setArt(item ? item->artKey : std::nullopt, g.source);
  // A speaker's texts may hold line breaks and tabs; each label shows them as one line that
  // wraps only where the label is too narrow.
  m_title->setText(item ? qs(item->title) : u"Nothing playing"_s);
  // An absent artist, album or station hides its label as well as emptying it, so no blank line is
  // left in the column.
  m_artist->setText(item && item->artist ? qs(*item->artist) : QString());
  m_artist->setVisible(item && item->artist);
  m_album->setText(item && item->album ? qs(*item->album) : QString());
  m_album->setVisible(item && item->album);
  // A stream may carry the station's name as its title; with both reading "Morning Jazz" the
  // station line is left out.
  const bool station = item && item->station && *item->station != item->title;
  m_station->setText(station ? qs(*item->station) : QString());
  m_station->setVisible(station);
  m_source->setSource(g.source);
  m_scrubber->setGroup(g);
  m_playModes->setGroup(g);
  m_transport->setGroup(g);
  m_volume->setGroup(g);
  // The rows are given the group as well as the players, so they are redone for a new group even
  // when the players are equal.
  syncRooms(true);

  const QString title = qs(g.displayName);
  // The signal goes out just when the name differs, not for each change of track or volume in the
  // group. The window title doubles as the memory of the last name sent.
  if (title != windowTitle()) {
    setWindowTitle(title);
    Q_EMIT navigationTitleChanged(title);
  }
}

// The members are read from the model on each call and compared with those last shown. This runs
// for changes anywhere in the households, and the comparison spares the rows when none of it
// concerns them.
void NowPlayingView::syncRooms(bool groupChanged) {
  std::vector<ombrix::Player> players = m_model.memberPlayers(m_group);
  if (!groupChanged && players == m_shownPlayers) {
    return;
  }
  m_shownPlayers = std::move(players);
  syncPlayerVolumeRows(m_model, false, m_shownPlayers, m_group, m_roomsLayout, m_rows);
}

// The view takes ownership of the new widget and deletes the old one, so a caller mustn't keep a
// pointer to the one it replaces. Null is ignored; so is the view already in place, which would
// otherwise be deleted at the end.
void NowPlayingView::setUpNextView(QWidget* view) {
  if (view == nullptr || view == m_upNext) {
    return;
  }
  QWidget* old = m_upNext;
  // The layout hands back the item that held the old view; it is ours to delete.
  delete old->parentWidget()->layout()->replaceWidget(old, view);
  m_upNext = view;
  // Deleted after the swap, since the layout finds the place for the new view by the old one.
  delete old;
}
