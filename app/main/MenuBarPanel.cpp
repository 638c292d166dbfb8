/*
 * Builds every child widget once in the constructor, then refreshes those same widgets from the
 * model whenever its households or selection change. sync() drives each refresh: it chooses
 * between the group section and the placeholder, stores the selected group in m_group and hands it
 * to the child controls. syncPicker() and syncRooms() read m_group, so they run only after it is
 * stored. The user's choice travels the other way: the picker writes the selection to the model,
 * whose change signal leads back to sync(). Closing is left to the host, asked through
 * dismissRequested.
 */
#include "main/MenuBarPanel.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "model/AppModel.h"
#include "shell/AppDelegate.h"
#include "views/PlaybackControls.h"
#include "views/SleepTimerMenus.h"
#include "widgets/AccessibleWidgets.h"
#include "widgets/ArtworkView.h"
#include "widgets/ClampedText.h"
#include "widgets/ElidedLabel.h"
#include "widgets/Typography.h"

using namespace Qt::StringLiterals;

namespace ombrix {

namespace {

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

int px(double points) {
  return pointsToPixels(points);
}

// In points, like the constants in the header. Spacing and text width go through px(), while
// ArtworkView is given the side and radius unconverted.
constexpr int kArtSide = 64;
constexpr int kArtRadius = 6;
constexpr int kRowSpacing = 12;

// A hairline between the panel's content and its footer.
class Divider final : public QWidget {
 public:
  explicit Divider(QWidget* parent) : QWidget(parent) {
    setObjectName(u"divider"_s);
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Read at paint time, so the line follows a palette change; a faint tint of the text colour
    // shows on light and dark backgrounds alike.
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.15F);
    painter.fillRect(rect(), line);
  }
};

}  // namespace

// ---- MenuBarPanel

MenuBarPanel::MenuBarPanel(AppModel& model, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_groupSection(new QWidget(this)),
      m_picker(new QComboBox(m_groupSection)),
      m_nowPlaying(new QWidget(m_groupSection)),
      m_artwork(new ArtworkView(model, kArtSide, kArtRadius, m_nowPlaying)),
      m_title(new ClampedLabel(2, m_nowPlaying)),
      m_subtitle(new ElidedLabel(m_nowPlaying)),
      m_transport(new TransportButtons(model, false, m_groupSection)),
      m_volume(new GroupVolumeControl(model, std::nullopt, m_groupSection)),
      m_roomsSection(new QWidget(m_groupSection)),
      m_roomsToggle(new QToolButton(m_roomsSection)),
      m_roomsBox(new QWidget(m_roomsSection)),
      m_roomsLayout(new QVBoxLayout(m_roomsBox)),
      m_placeholder(new QLabel(this)),
      m_divider(new Divider(this)),
      m_sleep(new SleepTimerButton(model, this)),
      m_open(new QPushButton(u"Open Ombrix"_s, this)),
      m_quit(new QPushButton(u"Quit"_s, this)) {
  // The initialisers above run in the order the class declares the members, and many take an
  // earlier member as parent (m_picker needs m_groupSection, m_roomsLayout needs m_roomsBox), so a
  // parent must stay declared before its children.
  setObjectName(u"menuBarPanel"_s);
  setAccessibleName(u"Ombrix"_s);
  setFixedWidth(px(kWidth));

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(px(kPadding), px(kPadding), px(kPadding), px(kPadding));
  stack->setSpacing(px(kSpacing));

  // The selected group: picker, what plays, transport, volume and the rooms one by one.
  m_groupSection->setObjectName(u"groupSection"_s);
  auto* section = new QVBoxLayout(m_groupSection);
  section->setContentsMargins(0, 0, 0, 0);
  section->setSpacing(px(kSpacing));

  m_picker->setObjectName(u"roomComboBox"_s);
  m_picker->setAccessibleName(u"Room"_s);
  // Sizes the box by the minimum length below instead of its longest entry, so a long room name
  // cannot push against the panel's fixed width.
  m_picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  m_picker->setMinimumContentsLength(8);
  m_picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // activated comes only from the user's choice, not from setCurrentIndex(), so syncPicker()
  // cannot write the selection back to the model. The index is looked up in m_pickerIds, which
  // runs parallel to the box's items.
  connect(m_picker, &QComboBox::activated, this, [this](int index) {
    if (index >= 0 && index < m_pickerIds.size()) {
      m_model.setSelectedCoordinatorId(m_pickerIds[index].toStdString());
    }
  });
  section->addWidget(m_picker);

  m_nowPlaying->setObjectName(u"nowPlayingRow"_s);
  auto* row = new QHBoxLayout(m_nowPlaying);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(px(kRowSpacing));
  row->addWidget(m_artwork, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(px(2));
  // The texts have the row's width left beside the art; fixing it lets the title wrap before the
  // panel grows.
  const int textWidth = px(kWidth - 2 * kPadding - kArtSide - kRowSpacing);
  // With the present constants textWidth is 300 - 2 * 14 - 64 - 12 = 196 points, converted to
  // pixels after the subtraction.
  m_title->setObjectName(u"titleLabel"_s);
  m_title->setFixedWidth(textWidth);
  Typography::apply(m_title, TextStyle::headline);
  m_subtitle->setObjectName(u"subtitleLabel"_s);
  m_subtitle->setFixedWidth(textWidth);
  Typography::apply(m_subtitle, TextStyle::callout, Tone::secondary);
  // Equal stretches above and below keep the texts centred beside the art, also when the subtitle
  // is hidden.
  texts->addStretch(1);
  texts->addWidget(m_title);
  texts->addWidget(m_subtitle);
  texts->addStretch(1);
  row->addLayout(texts, 1);
  section->addWidget(m_nowPlaying);

  auto* transportRow = new QHBoxLayout;
  transportRow->setContentsMargins(0, 0, 0, 0);
  transportRow->addStretch(1);
  transportRow->addWidget(m_transport);
  transportRow->addStretch(1);
  section->addLayout(transportRow);

  section->addWidget(m_volume);

  m_roomsSection->setObjectName(u"roomVolumes"_s);
  auto* rooms = new QVBoxLayout(m_roomsSection);
  rooms->setContentsMargins(0, 0, 0, 0);
  rooms->setSpacing(0);
  AccessibleWidgets::markDisclosure(m_roomsToggle, u"Show room volumes"_s, u"Hide room volumes"_s);
  m_roomsToggle->setObjectName(u"roomVolumesToolButton"_s);
  m_roomsToggle->setText(u"Room volumes"_s);
  m_roomsToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  m_roomsToggle->setAutoRaise(true);
  connect(m_roomsToggle, &QToolButton::clicked, this, [this] { setShowRooms(!m_showRooms); });
  rooms->addWidget(m_roomsToggle, 0, Qt::AlignLeft);
  m_roomsBox->setObjectName(u"roomVolumeRows"_s);
  m_roomsLayout->setContentsMargins(0, px(4), 0, 0);
  m_roomsLayout->setSpacing(px(4));
  rooms->addWidget(m_roomsBox);
  section->addWidget(m_roomsSection);
  stack->addWidget(m_groupSection);

  // Without a selected group: what the user can do about it.
  m_placeholder->setObjectName(u"placeholderLabel"_s);
  m_placeholder->setTextFormat(Qt::PlainText);
  m_placeholder->setAlignment(Qt::AlignCenter);
  m_placeholder->setWordWrap(true);
  m_placeholder->setMinimumHeight(px(60));
  Typography::apply(m_placeholder, TextStyle::body, Tone::secondary);
  stack->addWidget(m_placeholder);

  stack->addWidget(m_divider);

  // The footer in the small control size.
  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(0, 0, 0, 0);
  footer->setSpacing(px(8));
  footer->addWidget(m_sleep, 0, Qt::AlignVCenter);
  footer->addStretch(1);
  for (QPushButton* button : {m_open, m_quit}) {
    Typography::apply(button, TextStyle::callout);
    button->setAutoDefault(false);
    footer->addWidget(button, 0, Qt::AlignVCenter);
  }
  m_open->setObjectName(u"openPushButton"_s);
  m_quit->setObjectName(u"quitPushButton"_s);
  // The host closes the panel during the emit, and closing deletes it. That deletion waits for the
  // event loop, so the handler can finish, but nothing after the emit may rely on the panel
  // staying open.
  connect(m_open, &QPushButton::clicked, this, [this] {
    Q_EMIT dismissRequested();
    AppDelegate::showMainWindow();
  });
  connect(m_quit, &QPushButton::clicked, this, [this] {
    Q_EMIT dismissRequested();
    QApplication::quit();
  });
  stack->addLayout(footer);

  // m_showRooms is already false; the call brings the arrow, the accessible state and the box into
  // line with it.
  setShowRooms(false);
  connect(&m_model, &AppModel::householdsChanged, this, &MenuBarPanel::sync);
  connect(&m_model, &AppModel::selectedCoordinatorIdChanged, this, &MenuBarPanel::sync);
  sync();
}

MenuBarPanel::~MenuBarPanel() = default;

bool MenuBarPanel::showsGroup() const {
  // isHidden() reflects the explicit setting made in sync(), so the answer is right even before
  // the panel itself is on screen, when isVisible() would be false.
  return !m_groupSection->isHidden();
}

// Sole writer of m_showRooms after construction, which keeps the flag, arrow, accessible state and
// box in step.
void MenuBarPanel::setShowRooms(bool show) {
  m_showRooms = show;
  m_roomsToggle->setArrowType(show ? Qt::DownArrow : Qt::RightArrow);
  AccessibleWidgets::setExpanded(m_roomsToggle, show);
  m_roomsBox->setVisible(show);
}

QList<PlayerVolumeRow*> MenuBarPanel::roomRows() const {
  return {m_rows.begin(), m_rows.end()};
}

void MenuBarPanel::sync() {
  std::optional<Group> selected = m_model.selectedGroup();
  const bool hasGroup = selected.has_value();
  m_groupSection->setVisible(hasGroup);
  m_placeholder->setVisible(!hasGroup);
  m_sleep->setVisible(hasGroup);
  // m_group and the hidden controls keep the last group's values here, so group() is current only
  // while showsGroup() is true.
  if (!hasGroup) {
    m_placeholder->setText(m_model.hasGroups() ? u"Choose a room"_s
                                               : u"Looking for speakers\u2026"_s);
    return;
  }
  m_group = std::move(*selected);
  const Group& g = m_group;
  const auto& item = g.nowPlaying;
  syncPicker();
  m_artwork->setArt(item ? item->artKey : std::nullopt, g.source);
  m_title->setText(item ? qs(item->title) : u"Nothing playing"_s);
  std::optional<std::string> second;
  if (item) {
    // The artist wins and the station stands in when there is none; with neither, the subtitle is
    // hidden and the title is read alone.
    second = item->artist ? item->artist : item->station;
  }
  m_subtitle->setText(second ? qs(*second) : QString());
  m_subtitle->setVisible(second.has_value());
  // Read by accessibility as one element.
  m_nowPlaying->setAccessibleName(second ? m_title->text() + u", "_s + m_subtitle->text()
                                         : m_title->text());
  m_transport->setGroup(g);
  m_volume->setGroup(g);
  m_sleep->setGroup(g);
  syncRooms();
}

void MenuBarPanel::syncPicker() {
  QStringList ids;
  QStringList names;
  for (const Group& g : m_model.allGroups()) {
    ids.append(qs(g.coordinatorId));
    names.append(qs(g.displayName));
  }
  // Held to the end of the method, so neither the rewritten items nor the new current index emit
  // the box's signals.
  const QSignalBlocker block(m_picker);
  // Both lists count: a renamed room keeps its id, and two rooms may share a name.
  if (ids != m_pickerIds || names != m_pickerNames) {
    // Written in place so that an open list keeps its rows where they are.
    for (int i = 0; i < names.size(); ++i) {
      if (i < m_picker->count()) {
        m_picker->setItemText(i, names[i]);
      } else {
        m_picker->addItem(names[i]);
      }
    }
    // Trims from the end, so the rows already rewritten keep their indices: going from three rooms
    // to two rewrites rows 0 and 1 and removes row 2.
    while (m_picker->count() > names.size()) {
      m_picker->removeItem(m_picker->count() - 1);
    }
    m_pickerIds = ids;
    m_pickerNames = names;
  }
  // Runs even when the lists are unchanged, since the selection may have moved alone. Without an
  // explicit selection the shown group's coordinator is used; an id missing from the list gives
  // -1, which leaves the box with no current item.
  const QString current = qs(m_model.selectedCoordinatorId().value_or(m_group.coordinatorId));
  m_picker->setCurrentIndex(static_cast<int>(m_pickerIds.indexOf(current)));
}

void MenuBarPanel::syncRooms() {
  const std::vector<Player> players = m_model.memberPlayers(m_group);
  // One room alone needs no separate slider beside the group's volume. This hides the whole
  // section and leaves m_showRooms untouched, so an expanded list is still expanded when a second
  // room joins.
  m_roomsSection->setVisible(players.size() >= 2);
  syncPlayerVolumeRows(m_model, true, players, m_group, m_roomsLayout, m_rows);
}

void MenuBarPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  if (isWindow()) {
    // A frameless window: a hairline edge sets it off from what lies beneath.
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlphaF(0.25F);
    painter.setPen(edge);
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so without the
    // -1 the right and bottom edges would fall outside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

}  // namespace ombrix
