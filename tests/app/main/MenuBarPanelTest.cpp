// The tray's panel over the model (its states, the picker, in-place updates) and the tray item's
// own rules (shown with the settings on a desktop with a tray, the panel's toggle and place).

#include "main/MenuBarPanel.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolButton>

#include "app/views/MainWindowFixture.h"
#include "main/MenuBarExtra.h"
#include "shell/AppDelegate.h"
#include "views/PlaybackControls.h"
#include "views/SleepTimerMenus.h"
#include "widgets/ArtworkView.h"
#include "widgets/ClampedText.h"
#include "widgets/ElidedLabel.h"

using namespace Qt::StringLiterals;

namespace viewtest {
namespace {

using ombrix::MenuBarExtra;
using ombrix::MenuBarPanel;

QStringList rowNames(const MenuBarPanel& panel) {
  QStringList names;
  for (PlayerVolumeRow* row : panel.roomRows()) {
    names.append(row->nameLabel()->text());
  }
  return names;
}

QStringList pickerNames(const QComboBox& picker) {
  QStringList names;
  for (int i = 0; i < picker.count(); ++i) {
    names.append(picker.itemText(i));
  }
  return names;
}

using MenuBarPanelTest = ViewsFixture;

TEST_F(MenuBarPanelTest, StatesFollowTheModel) {
  struct Case {
    const char* name;
    bool speakers;
    std::optional<std::string> selected;
    // Without a group: the placeholder's text.
    const char* placeholder;
    // With a group: the picker's text, the title, the second line (null: none) and the rooms.
    const char* room;
    const char* title;
    const char* subtitle;
    int rooms;
  };
  const Case cases[] = {
      {"no speakers", false, std::nullopt, "Looking for speakers\u2026", "", "", nullptr, 0},
      {"no selection", true, std::nullopt, "Choose a room", "", "", nullptr, 0},
      {"a coordinator nobody has", true, "p-gone", "Choose a room", "", "", nullptr, 0},
      {"queue with artist, three rooms", true, "p-den", nullptr, "Den + 2", "Harvest Moon",
       "The Lanterns", 3},
      {"nothing loaded, one room", true, "p-study", nullptr, "Study", "Nothing playing", nullptr,
       1},
      {"station without artist", true, "p-office", nullptr, "Office", "Morning Jazz",
       "Radio Meridian", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model->setHouseholds(c.speakers ? twoHouseholds() : std::vector<ombrix::Household>{});
    model->setSelectedCoordinatorId(c.selected);
    MenuBarPanel panel(*model);
    panel.show();
    EXPECT_EQ(panel.width(), pointsToPixels(MenuBarPanel::kWidth));
    // Divider and footer are always there; the sleep timer only for a group.
    EXPECT_TRUE(panel.divider()->isVisible());
    EXPECT_TRUE(panel.openButton()->isVisible());
    EXPECT_TRUE(panel.quitButton()->isVisible());
    EXPECT_EQ(panel.openButton()->text(), u"Open Ombrix"_s);
    EXPECT_EQ(panel.quitButton()->text(), u"Quit"_s);
    EXPECT_EQ(panel.sleepButton()->isVisible(), c.placeholder == nullptr);
    EXPECT_EQ(panel.showsGroup(), c.placeholder == nullptr);
    EXPECT_EQ(panel.placeholder()->isVisible(), c.placeholder != nullptr);
    if (c.placeholder != nullptr) {
      EXPECT_EQ(panel.placeholder()->text(), QString::fromUtf8(c.placeholder));
      EXPECT_EQ(panel.placeholder()->textFormat(), Qt::PlainText);
      EXPECT_GE(panel.placeholder()->height(), pointsToPixels(60));
      continue;
    }
    EXPECT_EQ(panel.roomPicker()->accessibleName(), u"Room"_s);
    EXPECT_EQ(panel.roomPicker()->currentText(), QString::fromUtf8(c.room));
    EXPECT_EQ(pickerNames(*panel.roomPicker()),
              (QStringList{u"Den + 2"_s, u"Study"_s, u"Office"_s, u"Patio"_s}));
    EXPECT_EQ(panel.titleLabel()->text(), QString::fromUtf8(c.title));
    EXPECT_EQ(panel.subtitleLabel()->isVisible(), c.subtitle != nullptr);
    if (c.subtitle != nullptr) {
      EXPECT_EQ(panel.subtitleLabel()->text(), QString::fromUtf8(c.subtitle));
    }
    EXPECT_EQ(panel.artwork()->artSize(), 64);
    EXPECT_FALSE(panel.transport()->playPauseSymbol().isEmpty());
    // "Room volumes" only for a group of several rooms, collapsed when the panel is made.
    EXPECT_EQ(panel.roomsSection()->isVisible(), c.rooms >= 2);
    EXPECT_FALSE(panel.showRooms());
    EXPECT_EQ(panel.roomRows().size(), c.rooms);
    if (c.rooms >= 2) {
      EXPECT_FALSE(panel.roomRows().front()->isVisible());
      panel.roomsToggle()->click();
      EXPECT_TRUE(panel.showRooms());
      EXPECT_EQ(rowNames(panel), (QStringList{u"Den"_s, u"Hall"_s, u"Kitchen"_s}));
      for (PlayerVolumeRow* row : panel.roomRows()) {
        EXPECT_TRUE(row->isVisible());
        EXPECT_FALSE(row->pendingIndicator()->isVisible());
      }
      panel.roomsToggle()->click();
      EXPECT_FALSE(panel.roomRows().front()->isVisible());
    }
  }
}

TEST_F(MenuBarPanelTest, ASelectionMadeElsewhereFillsTheOpenPanel) {
  model->setHouseholds({});
  MenuBarPanel panel(*model);
  panel.show();
  EXPECT_EQ(panel.placeholder()->text(), u"Looking for speakers\u2026"_s);
  model->setHouseholds(twoHouseholds());
  EXPECT_EQ(panel.placeholder()->text(), u"Choose a room"_s);
  EXPECT_FALSE(panel.sleepButton()->isVisible());
  // The Rooms menu or the sidebar picks a room: the same panel now shows it.
  model->selectGroupAt(0);
  EXPECT_TRUE(panel.showsGroup());
  EXPECT_FALSE(panel.placeholder()->isVisible());
  EXPECT_TRUE(panel.sleepButton()->isVisible());
  EXPECT_EQ(panel.roomPicker()->currentText(), u"Den + 2"_s);
  EXPECT_EQ(panel.titleLabel()->text(), u"Harvest Moon"_s);
  // The last speaker goes away: back to looking.
  model->setHouseholds({});
  EXPECT_FALSE(panel.showsGroup());
  EXPECT_EQ(panel.placeholder()->text(), u"Looking for speakers\u2026"_s);
}

TEST_F(MenuBarPanelTest, ThePickerChangesTheSelectionEverySurfaceShows) {
  model->setHouseholds(twoHouseholds());
  model->setSelectedCoordinatorId(std::string("p-study"));
  MenuBarPanel panel(*model);
  panel.show();
  QComboBox* picker = panel.roomPicker();
  ASSERT_EQ(picker->currentText(), u"Study"_s);
  // Choosing with the keyboard, as a user does in a closed picker.
  picker->setFocus();
  QTest::keyClick(picker, Qt::Key_Down);
  EXPECT_EQ(model->selectedCoordinatorId(), std::optional<std::string>("p-office"));
  EXPECT_EQ(panel.titleLabel()->text(), u"Morning Jazz"_s);
  QTest::keyClick(picker, Qt::Key_Up);
  QTest::keyClick(picker, Qt::Key_Up);
  EXPECT_EQ(model->selectedCoordinatorId(), std::optional<std::string>("p-den"));
  EXPECT_EQ(panel.roomRows().size(), 3);
  // A selection made elsewhere moves the picker without choosing anything itself.
  model->setSelectedCoordinatorId(std::string("p-patio"));
  EXPECT_EQ(picker->currentText(), u"Patio"_s);
  EXPECT_EQ(model->selectedCoordinatorId(), std::optional<std::string>("p-patio"));
}

TEST_F(MenuBarPanelTest, DeltasUpdateInPlace) {
  auto households = twoHouseholds();
  model->setHouseholds(households);
  model->setSelectedCoordinatorId(std::string("p-den"));
  MenuBarPanel panel(*model);
  // "Room volumes" reads as collapsed or expanded, named by what pressing it does.
  QAccessibleInterface* disclosure = QAccessible::queryAccessibleInterface(
      panel.findChild<QToolButton*>(u"roomVolumesToolButton"_s));
  EXPECT_TRUE(disclosure->state().expandable);
  EXPECT_TRUE(disclosure->state().collapsed);
  EXPECT_EQ(disclosure->text(QAccessible::Name), u"Show room volumes"_s);
  panel.setShowRooms(true);
  EXPECT_TRUE(disclosure->state().expanded);
  EXPECT_FALSE(disclosure->state().collapsed);
  EXPECT_EQ(disclosure->text(QAccessible::Name), u"Hide room volumes"_s);
  panel.show();
  const QList<PlayerVolumeRow*> before = panel.roomRows();
  ASSERT_EQ(before.size(), 3);

  // A volume, a track and a group name change: the same rows and items show the new values.
  households[0].players[1].volume = 77;
  households[0].groups[0].nowPlaying->title = "Second Song";
  households[0].groups[0].nowPlaying->artist.reset();
  households[0].groups[0].displayName = "Den & Hall + 1";
  model->setHouseholds(households);
  EXPECT_EQ(panel.roomRows(), before);
  EXPECT_EQ(before[1]->slider()->value(), 77);
  EXPECT_EQ(panel.titleLabel()->text(), u"Second Song"_s);
  EXPECT_FALSE(panel.subtitleLabel()->isVisible());
  EXPECT_EQ(panel.roomPicker()->currentText(), u"Den & Hall + 1"_s);
  EXPECT_TRUE(panel.showRooms());

  // Kitchen leaves the group: its row goes, the others stay; alone, the section goes.
  households[0].groups[0].memberIds = {"p-den", "p-hall"};
  model->setHouseholds(households);
  EXPECT_EQ(panel.roomRows(), (QList<PlayerVolumeRow*>{before[0], before[1]}));
  EXPECT_TRUE(panel.roomsSection()->isVisible());
  households[0].groups[0].memberIds = {"p-den"};
  model->setHouseholds(households);
  EXPECT_FALSE(panel.roomsSection()->isVisible());
}

TEST_F(MenuBarPanelTest, ALongTitleTakesTwoLinesAtMost) {
  auto households = twoHouseholds();
  households[0].groups[0].nowPlaying->title =
      "A very long title of a live recording that goes on and on well past two lines of this "
      "narrow panel\nwith a line break of its own";
  model->setHouseholds(households);
  model->setSelectedCoordinatorId(std::string("p-den"));
  MenuBarPanel panel(*model);
  panel.show();
  const QStringList lines = panel.titleLabel()->lines();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].startsWith(u"A very long"_s));
  EXPECT_TRUE(lines[1].endsWith(u"\u2026"_s));
  EXPECT_EQ(panel.titleLabel()->height(), 2 * panel.titleLabel()->fontMetrics().lineSpacing());
  EXPECT_TRUE(panel.titleLabel()->toolTip().contains(u"narrow panel"_s));
  // A short title is one line and the panel does not keep the room of a second.
  households[0].groups[0].nowPlaying->title = "Short";
  model->setHouseholds(households);
  EXPECT_EQ(panel.titleLabel()->lines(), QStringList{u"Short"_s});
  EXPECT_TRUE(panel.titleLabel()->toolTip().isEmpty());
  // Outside text is never markup.
  households[0].groups[0].nowPlaying->title = "<b>Bold</b> & more";
  model->setHouseholds(households);
  EXPECT_EQ(panel.titleLabel()->lines(), QStringList{u"<b>Bold</b> & more"_s});
}

// ---- the tray item

TEST_F(MenuBarPanelTest, TheTrayItemFollowsTheSettingsOnlyWhereATrayExists) {
  bool tray = true;
  MenuBarExtra extra(*model, *settings, [&tray] { return tray; });
  struct Case {
    bool menuBarExtra;
    bool menuBarOnly;
    bool tray;
    bool shown;
  };
  const Case cases[] = {
      {true, false, true, true}, {false, false, true, false}, {false, true, true, true},
      {true, true, true, true},  {true, false, false, false}, {false, true, false, false},
      {true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.menuBarExtra << c.menuBarOnly << c.tray);
    tray = c.tray;
    // Each flip runs through the change signals, as the settings window would.
    settings->setMenuBarExtra(!c.menuBarExtra);
    settings->setMenuBarExtra(c.menuBarExtra);
    settings->setMenuBarOnly(c.menuBarOnly);
    EXPECT_EQ(extra.isShown(), c.shown);
    if (c.shown) {
      ASSERT_NE(extra.trayIcon(), nullptr);
      EXPECT_EQ(extra.trayIcon()->toolTip(), u"Ombrix"_s);
      EXPECT_FALSE(extra.trayIcon()->icon().isNull());
    }
  }
  ASSERT_NE(extra.contextMenu(), nullptr);
  QStringList items;
  for (QAction* action : extra.contextMenu()->actions()) {
    items.append(action->text());
  }
  EXPECT_EQ(items, (QStringList{u"Open Ombrix"_s, u"Quit"_s}));
}

TEST_F(MenuBarPanelTest, AClickTogglesAFreshPanelThatClosesWhenTheFocusLeaves) {
  model->setHouseholds(twoHouseholds());
  model->setSelectedCoordinatorId(std::string("p-den"));
  MenuBarExtra extra(*model, *settings, [] { return true; });
  ASSERT_TRUE(extra.isShown());
  Q_EMIT extra.trayIcon()->activated(QSystemTrayIcon::Trigger);
  QPointer<MenuBarPanel> first = extra.panel();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_TRUE(first->windowFlags().testFlag(Qt::FramelessWindowHint));
  // The panel is no main window.
  EXPECT_FALSE(ombrix::isMainWindowVisible());
  first->setShowRooms(true);
  Q_EMIT extra.trayIcon()->activated(QSystemTrayIcon::Trigger);
  EXPECT_EQ(extra.panel(), nullptr);
  settle();
  EXPECT_EQ(first, nullptr);  // closed and gone
  // Made anew: the rooms are collapsed again.
  Q_EMIT extra.trayIcon()->activated(QSystemTrayIcon::Trigger);
  ASSERT_NE(extra.panel(), nullptr);
  EXPECT_FALSE(extra.panel()->showRooms());
  // Other reasons do not touch it.
  Q_EMIT extra.trayIcon()->activated(QSystemTrayIcon::MiddleClick);
  Q_EMIT extra.trayIcon()->activated(QSystemTrayIcon::Context);
  EXPECT_NE(extra.panel(), nullptr);

  // The focus goes to another window: the panel closes. The click on the icon that took the
  // focus arrives right after and does not open it again; a later click does.
  QApplication::setActiveWindow(extra.panel());
  QWidget other;
  other.show();
  QApplication::setActiveWindow(&other);
  settle();
  EXPECT_EQ(extra.panel(), nullptr);
  time->advance(std::chrono::milliseconds(100));
  extra.togglePanel();
  EXPECT_EQ(extra.panel(), nullptr);
  time->advance(std::chrono::seconds(1));
  extra.togglePanel();
  EXPECT_NE(extra.panel(), nullptr);

  // Escape closes it, as it closes any popup.
  QTest::keyClick(extra.panel()->openButton(), Qt::Key_Escape);
  EXPECT_EQ(extra.panel(), nullptr);
  extra.showPanel();
  ASSERT_NE(extra.panel(), nullptr);

  // Switched off in the settings: item and panel go.
  settings->setMenuBarExtra(false);
  settings->setMenuBarOnly(false);
  EXPECT_FALSE(extra.isShown());
  EXPECT_EQ(extra.panel(), nullptr);
}

TEST_F(MenuBarPanelTest, ThePanelStandsBesideTheIconInsideTheScreen) {
  const QSize panel(300, 400);
  const QRect screen(0, 0, 1920, 1080);
  struct Case {
    const char* name;
    QRect anchor;
    QPoint at;
  };
  const Case cases[] = {
      {"top bar, middle", QRect(1000, 0, 24, 24), QPoint(861, 24)},
      {"top bar, right edge", QRect(1890, 0, 24, 24), QPoint(1620, 24)},
      {"bottom panel, left edge", QRect(4, 1050, 24, 30), QPoint(0, 650)},
      {"pointer only, bottom right", QRect(1900, 1070, 1, 1), QPoint(1620, 670)},
      {"pointer only, upper half", QRect(500, 300, 1, 1), QPoint(350, 301)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QPoint at = MenuBarExtra::placePanel(panel, c.anchor, screen);
    EXPECT_EQ(at, c.at);
    EXPECT_TRUE(screen.contains(QRect(at, panel)));
  }
  // A second screen to the right: kept on that screen.
  const QRect right(1920, 0, 1280, 1024);
  EXPECT_EQ(MenuBarExtra::placePanel(panel, QRect(3190, 0, 10, 24), right), QPoint(2900, 24));
}

}  // namespace
}  // namespace viewtest
