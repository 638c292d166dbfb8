// The sidebar's sections, rows, menus and drops, and the grouping sheet, over FakeCore.

#include "model/ArtImages.h"
#include "views/ContentView.h"
#include "views/GroupingSheet.h"
#include "views/SidebarView.h"
#include "views/StatusViews.h"
#include "widgets/ElidedLabel.h"
#include "widgets/OutsideText.h"

#include "app/views/MainWindowFixture.h"
#include "app/views/Palettes.h"
#include "app/views/Screenshots.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using ombrix::Household;
using ombrix::Route;
using ombrix::TransportState;

namespace viewtest {
namespace {

// Separators become "-", so that one comparison covers the entries, their order and their
// grouping.
QStringList actionTexts(QMenu* menu) {
  QStringList texts;
  for (QAction* action : menu->actions()) {
    texts.append(action->isSeparator() ? u"-"_s : action->text());
  }
  return texts;
}

// Matches the exact text, with ellipsis and doubled ampersands as the menu holds them, and looks
// only at the menu's own actions, not into submenus. Null when nothing matches.
QAction* action(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions()) {
    if (a->text() == text) {
      return a;
    }
  }
  return nullptr;
}

// Searches all descendants, hidden ones included, but not `root` itself. With duplicate names the
// first one found wins; null when there is none.
template <class W>
W* byAccessibleName(QWidget* root, const QString& name) {
  for (W* w : root->findChildren<W*>()) {
    if (w->accessibleName() == name) {
      return w;
    }
  }
  return nullptr;
}

// Tests that build a sidebar over the fixture's model and settings. Those that expect calls to the
// fake core start it themselves with startCore().
class SidebarViewTest : public ViewsFixture {
 protected:
  // The two households with Den's group playing and selected, in a shown, active sidebar.
  std::unique_ptr<SidebarView> shownOnDen() {
    model->setHouseholds(twoHouseholds());
    model->setSelectedCoordinatorId(std::string("p-den"));
    model->navigate(Route::nowPlaying);
    auto sidebar = std::make_unique<SidebarView>(*model, *settings);
    sidebar->resize(270, 420);
    sidebar->show();
    // Only asks for activation. The callers wait until the window is active or exposed before they
    // send keys or read the screen.
    sidebar->activateWindow();
    return sidebar;
  }
};

TEST_F(SidebarViewTest, SectionTitlesNameEachHouseholdsRooms) {
  // No players at all: there is no room to name the section after, so the title falls back to
  // "Household".
  Household empty;
  empty.id = "hh-empty";
  empty.generation = ombrix::SonosGen::s2;
  Household single = twoHouseholds()[1];
  // Hidden players don't count in the title: with the second one hidden, "Office & 1 more" becomes
  // "Office".
  single.players[1].isVisible = false;
  // One household alone is titled "Rooms". As soon as there are two, each is named by its first
  // room and the number of its other visible ones: four rooms in the first give "Den & 3 more".
  const struct {
    const char* name;
    std::vector<Household> households;
    QStringList titles;
  } cases[] = {
      {"one household", {twoHouseholds()[0]}, {u"Rooms"_s, u"Browse"_s}},
      {"two households", twoHouseholds(), {u"Den & 3 more"_s, u"Office & 1 more"_s, u"Browse"_s}},
      {"no visible room and a single room",
       {twoHouseholds()[0], single, empty},
       {u"Den & 3 more"_s, u"Office"_s, u"Household"_s, u"Browse"_s}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model->setHouseholds(c.households);
    SidebarView sidebar(*model, *settings);
    EXPECT_EQ(sidebar.sectionTitles(), c.titles);
  }
}

TEST_F(SidebarViewTest, S1GroupsAreListedApartAndCannotBeSelected) {
  auto households = twoHouseholds();
  // One supported household is left, so its section is called "Rooms" again, as if the S1 one were
  // not there. The S1 section comes last, after Browse.
  households[1].generation = ombrix::SonosGen::s1;
  model->setHouseholds(households);
  SidebarView sidebar(*model, *settings);
  EXPECT_EQ(sidebar.sectionTitles(), (QStringList{u"Rooms"_s, u"Browse"_s, u"Unsupported (S1)"_s}));
  // The lookup by coordinator covers selectable rows only, so an S1 group is not found by it
  // although it is listed.
  EXPECT_EQ(sidebar.groupRowForCoordinator("p-office"), nullptr);
  const QList<QWidget*> s1 = sidebar.unsupportedRows();
  ASSERT_EQ(s1.size(), 2);
  EXPECT_EQ(s1[0]->accessibleName(), u"Office"_s);
  EXPECT_EQ(s1[0]->toolTip(), u"S1 systems aren't supported in this version of Ombrix."_s);
  // The policy a QWidget starts with: the row has not been set up for a custom menu, unlike a
  // group that can be controlled.
  EXPECT_EQ(s1[0]->contextMenuPolicy(), Qt::DefaultContextMenu);
  // Without any supported group there is nothing to browse.
  households[0].generation = ombrix::SonosGen::s1;
  // The sidebar built above has to follow the change: its Rooms and Browse sections go away
  // without a new sidebar.
  model->setHouseholds(households);
  EXPECT_EQ(sidebar.sectionTitles(), (QStringList{u"Unsupported (S1)"_s}));
}

TEST_F(SidebarViewTest, ContextMenuFollowsTheGroup) {
  auto households = twoHouseholds();
  // A group that is still changing over counts as playing here: its menu offers Pause, not Play.
  households[0].groups[0].transport = TransportState::transitioning;
  households[0].groups[0].groupMuted = true;
  households[0].players[3].online = false;  // Study
  model->setHouseholds(households);
  SidebarView sidebar(*model, *settings);
  // An entry that doesn't apply stays in the menu and is disabled, so the three lists differ only
  // in Pause or Play and Unmute or Mute. Den's group has three rooms, which makes Ungroup
  // possible; Study and Patio are alone. Study is also offline, which takes away its Sleep Timer
  // and replaces its status line.
  const struct {
    std::string coordinator;
    QStringList texts;
    bool ungroup;
    bool sleep;
    QString status;
  } cases[] = {
      {"p-den",
       {u"Group with…"_s, u"Ungroup"_s, u"-"_s, u"Pause"_s, u"Unmute"_s, u"Sleep Timer"_s,
        u"Inputs"_s, u"-"_s, u"Save Group as Preset"_s},
       true,
       true,
       u"Harvest Moon — The Lanterns"_s},
      {"p-study",
       {u"Group with…"_s, u"Ungroup"_s, u"-"_s, u"Play"_s, u"Mute"_s, u"Sleep Timer"_s, u"Inputs"_s,
        u"-"_s, u"Save Group as Preset"_s},
       false,
       false,
       u"Offline"_s},
      {"p-patio",
       {u"Group with…"_s, u"Ungroup"_s, u"-"_s, u"Play"_s, u"Mute"_s, u"Sleep Timer"_s, u"Inputs"_s,
        u"-"_s, u"Save Group as Preset"_s},
       false,
       true,
       u"Nothing playing"_s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.coordinator);
    GroupRow* row = sidebar.groupRowForCoordinator(c.coordinator);
    ASSERT_NE(row, nullptr);
    // Built without a parent, so the test owns the menu and deletes it. It is never popped up: its
    // actions can be read and triggered as they are.
    std::unique_ptr<QMenu> menu(row->buildContextMenu(nullptr));
    EXPECT_EQ(actionTexts(menu.get()), c.texts);
    EXPECT_EQ(action(menu.get(), u"Ungroup"_s)->isEnabled(), c.ungroup);
    EXPECT_EQ(action(menu.get(), u"Sleep Timer"_s)->isEnabled(), c.sleep);
    EXPECT_EQ(row->statusLine(), c.status);
  }
  // "Save Group as Preset" stores the group with every member, coordinator first.
  std::unique_ptr<QMenu> menu(sidebar.groupRowForCoordinator("p-den")->buildContextMenu(nullptr));
  // trigger() runs the connected code directly, so the preset is in the settings by the next line.
  action(menu.get(), u"Save Group as Preset"_s)->trigger();
  ASSERT_EQ(settings->presets().size(), 1);
  EXPECT_EQ(settings->presets()[0].householdId, u"hh-home"_s);
  EXPECT_EQ(settings->presets()[0].memberIds,
            (QStringList{u"p-den"_s, u"p-hall"_s, u"p-kitchen"_s}));
}

TEST_F(SidebarViewTest, DropsJoinOnlyRoomsOfTheRowsHousehold) {
  // A drop ends in a "join" call to the core, so the core has to run for the calls to be counted.
  startCore();
  model->setHouseholds(twoHouseholds());
  SidebarView sidebar(*model, *settings);
  GroupRow* den = sidebar.groupRowForCoordinator("p-den");
  ASSERT_NE(den, nullptr);
  // Another household's room, a text that names no room, the row's own coordinator and a member.
  den->dropTexts({u"p-office"_s, u"hello"_s, u"p-den"_s, u"p-hall"_s});
  // That no call was made can only be checked once queued work has had its chance to run; without
  // this the count would be zero in any case.
  settle();
  EXPECT_EQ(core->callCount("join"), 0U);
  EXPECT_TRUE(model->pendingPlayers().empty());
  // Study is the one room of this household that is not in Den's group yet, so this drop has
  // something to do.
  den->dropTexts({u"p-study"_s});
  // The call arrives with a delay, so the test waits for it instead of reading the count at once.
  ASSERT_TRUE(core->waitForCallCount("join", 1));
  EXPECT_EQ(model->pendingPlayers(), (ombrix::AppModel::IdSet{"p-study"}));
  // The group still holding the moving room shows the spinner.
  EXPECT_TRUE(sidebar.groupRowForCoordinator("p-study")
                  ->findChild<QWidget*>(u"pendingSpinner"_s)
                  ->isVisibleTo(&sidebar));
}

// Rows have to be updated, not replaced. The test keeps pointers to a row and to a slider inside
// it and compares them after the change, because a rebuilt row could look the same and still have
// lost its expansion or a drag in progress.
TEST_F(SidebarViewTest, DeltasUpdateRowsInPlace) {
  model->setHouseholds(twoHouseholds());
  SidebarView sidebar(*model, *settings);
  GroupRow* den = sidebar.groupRowForCoordinator("p-den");
  ASSERT_NE(den, nullptr);
  auto* chevron = byAccessibleName<QToolButton>(den, u"Show rooms in Den + 2"_s);
  ASSERT_NE(chevron, nullptr);
  // The row is opened through its button, whose accessible name then changes from "Show" to
  // "Hide". The room sliders are looked up after that.
  chevron->click();
  ASSERT_TRUE(den->isExpanded());
  EXPECT_EQ(chevron->accessibleName(), u"Hide rooms in Den + 2"_s);
  QSlider* hallSlider = byAccessibleName<QSlider>(den, u"Hall volume"_s);
  ASSERT_NE(hallSlider, nullptr);

  // One change touches three places: the group's volume label, its status line and the slider of a
  // member that is not the coordinator.
  model->modifyHouseholds([](std::vector<Household>& households) {
    households[0].groups[0].groupVolume = 61;
    households[0].groups[0].nowPlaying->title = "Next Song";
    households[0].players[1].volume = 77;
  });
  EXPECT_EQ(sidebar.groupRowForCoordinator("p-den"), den);
  EXPECT_TRUE(den->isExpanded());
  EXPECT_EQ(byAccessibleName<QSlider>(den, u"Hall volume"_s), hallSlider);
  EXPECT_EQ(hallSlider->value(), 77);
  // The label shows the bare number, while its accessible name spells it out as a percentage; both
  // have to follow the volume.
  EXPECT_EQ(byAccessibleName<QLabel>(den, u"Volume 61 percent"_s)->text(), u"61"_s);
  EXPECT_EQ(den->statusLine(), u"Next Song — The Lanterns"_s);

  // A slider the user holds is not moved by the model.
  hallSlider->setSliderDown(true);
  model->modifyHouseholds(
      [](std::vector<Household>& households) { households[0].players[1].volume = 12; });
  // Still the 77 of the earlier change, although the model holds 12 by now.
  EXPECT_EQ(hallSlider->value(), 77);
  hallSlider->setSliderDown(false);
}

// A delta of one player or one group reaches the rows that show it (a member's as well as a
// coordinator's) and the household's title when a room is renamed; a group the sidebar does not
// list yet gets its row.
TEST_F(SidebarViewTest, OneRecordsDeltaReachesItsRowsAndTitle) {
  using ombrix::StateDelta;
  model->setHouseholds(twoHouseholds());
  SidebarView sidebar(*model, *settings);
  GroupRow* den = sidebar.groupRowForCoordinator("p-den");
  GroupRow* study = sidebar.groupRowForCoordinator("p-study");
  GroupRow* office = sidebar.groupRowForCoordinator("p-office");
  ASSERT_TRUE(den != nullptr && study != nullptr && office != nullptr);
  // Opened so that the members' sliders can be looked up: Hall is a member of this group and has
  // no row of its own.
  den->setExpanded(true);
  ASSERT_EQ(sidebar.sectionTitles().value(0), u"Den & 3 more"_s);

  // The event carries a whole player record, so it starts from the fixture's Hall and changes two
  // fields; a fresh record would blank out the others.
  ombrix::Player hall = twoHouseholds()[0].players[1];
  hall.roomName = "Atrium";
  hall.volume = 64;
  model->applyEvent(StateDelta(StateDelta::PlayerUpdated{"hh-home", hall}));
  QSlider* atrium = byAccessibleName<QSlider>(den, u"Atrium volume"_s);
  ASSERT_NE(atrium, nullptr) << "a member's change reaches its group's row";
  EXPECT_EQ(atrium->value(), 64);
  // Atrium comes before Den in the alphabet, so the renamed room takes the lead of the title. The
  // number of other rooms stays at three.
  EXPECT_EQ(sidebar.sectionTitles().value(0), u"Atrium & 3 more"_s);

  ombrix::Group reading = twoHouseholds()[0].groups[1];
  reading.displayName = "Reading Room";
  reading.groupVolume = 9;
  model->applyEvent(StateDelta(StateDelta::GroupUpdated{"hh-home", reading}));
  // Rows are found by coordinator id, so a new display name leaves the row where it is.
  EXPECT_EQ(sidebar.groupRowForCoordinator("p-study"), study);
  EXPECT_NE(byAccessibleName<ElidedLabel>(study, u"Reading Room"_s), nullptr);
  QLabel* volume = byAccessibleName<QLabel>(study, u"Volume 9 percent"_s);
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->text(), u"9"_s);

  // No group with this coordinator is in the model yet, so the update has to add one instead of
  // changing one.
  model->applyEvent(StateDelta(StateDelta::GroupUpdated{
      "hh-studio", group("p-annex", {"p-annex"}, "Annex", TransportState::stopped)}));
  EXPECT_NE(sidebar.groupRowForCoordinator("p-annex"), nullptr);
  // Adding a row must not rebuild its neighbours, neither in the same household nor in the other
  // one.
  EXPECT_EQ(sidebar.groupRowForCoordinator("p-office"), office);
  EXPECT_EQ(sidebar.groupRowForCoordinator("p-den"), den);
}

TEST_F(SidebarViewTest, SelectionFollowsTheRouteAndTheFocusMarkerTheSelectedGroup) {
  model->setHouseholds(twoHouseholds());
  SidebarView sidebar(*model, *settings);
  GroupRow* den = sidebar.groupRowForCoordinator("p-den");
  QWidget* marker = den->findChild<QWidget*>(u"focusMarkerImage"_s);
  // Choosing a group does two things in the model: it selects the coordinator and switches the
  // route to Now Playing.
  selectSidebarItem(*model, SidebarItem::group("p-den"));
  EXPECT_EQ(model->route(), Route::nowPlaying);
  EXPECT_TRUE(den->isSelected());
  // The selected row needs no marker. isVisibleTo() is used because the sidebar is not shown in
  // this test, so isVisible() would be false for its widgets whatever their own state.
  EXPECT_FALSE(marker->isVisibleTo(den));
  selectSidebarItem(*model, SidebarItem::browse(Route::favourites));
  // Choosing a destination changes the route only. Den remains the group that is controlled, and
  // since its row is no longer highlighted, the marker takes over showing that.
  EXPECT_EQ(model->selectedCoordinatorId(), std::optional<std::string>("p-den"));
  EXPECT_FALSE(den->isSelected());
  EXPECT_TRUE(sidebar.browseRow(Route::favourites)->isSelected());
  EXPECT_TRUE(marker->isVisibleTo(den));
  model->setRoute(Route::search);
  // Search has no row in the sidebar, so the route maps to no item and the highlight goes away.
  EXPECT_EQ(sidebarSelection(*model), std::nullopt);
  EXPECT_FALSE(sidebar.browseRow(Route::favourites)->isSelected());
  // The library is dimmed only when known to be missing.
  model->setLibraryAvailable({{"hh-home", false}});
  EXPECT_TRUE(sidebar.browseRow(Route::library)->isDimmed());
  // An empty map holds no answer for hh-home, which is not the same as the answer false.
  model->setLibraryAvailable({});
  EXPECT_FALSE(sidebar.browseRow(Route::library)->isDimmed());
}

// The row shows the album art the model holds for its group, under the key the model files it
// by, and the placeholder while there is none.
TEST_F(SidebarViewTest, RowsShowTheirGroupsAlbumArt) {
  model->setHouseholds(twoHouseholds());
  SidebarView sidebar(*model, *settings);
  sidebar.resize(270, 400);
  sidebar.show();
  GroupRow* den = sidebar.groupRowForCoordinator("p-den");
  ASSERT_NE(den, nullptr);
  const QColor red(250, 0, 0);
  // Counts exact matches only. Blended pixels at the rounded corners don't count, which is why the
  // later check asks for less than the full square.
  const auto redPixels = [den, red] {
    const QImage picture = den->grab().toImage();
    int count = 0;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        count += picture.pixelColor(x, y) == red ? 1 : 0;
      }
    }
    return count;
  };
  // The baseline: nothing else in the row has this colour, so red pixels found later can only come
  // from the cover.
  EXPECT_EQ(redPixels(), 0);
  QImage art(96, 96, QImage::Format_RGB32);
  // A cover of one plain colour stays that colour when it is scaled from 96 pixels down to the
  // row's 28 points. That gives at most 784 red pixels at a device ratio of 1, of which more than
  // 400 have to be found.
  art.fill(red);
  model->setArtImages({{ombrix::artImageKey(96, u"art-harvest"_s), art}});
  settle();
  // Most of the 28-point square, whatever its rounded corners take.
  EXPECT_GT(redPixels(), 20 * 20);
}

// ---- the grouping sheet

class GroupingSheetTest : public ViewsFixture {
 protected:
  // The sheet works on the selected group and sends its result to the core, so both are set up
  // before a test builds one.
  void SetUp() override {
    startCore();
    model->setHouseholds(twoHouseholds());
    model->setSelectedCoordinatorId(std::string("p-den"));
  }
};

TEST_F(GroupingSheetTest, ClearThenDoneSendsTheCoordinatorAloneAndNoChangeSendsNothing) {
  {
    GroupingSheet sheet(*model, *settings);
    // The sheet starts from the group's present members, which is what Done compares with to see
    // whether anything changed.
    EXPECT_EQ(sheet.selected(), (std::set<std::string>{"p-den", "p-hall", "p-kitchen"}));
    byAccessibleName<QPushButton>(&sheet, u"Done"_s)->click();
    // Gives a call that should not be made the time to arrive before the count is checked.
    settle();
    EXPECT_EQ(core->callCount("setGroupMembers"), 0U);
    // Done without a change still closes the sheet as accepted, not as cancelled.
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
  }
  GroupingSheet sheet(*model, *settings);
  // Clear unticks the other rooms but keeps the coordinator, whose box is locked. The result is a
  // group of one, never an empty list.
  byAccessibleName<QPushButton>(&sheet, u"Clear"_s)->click();
  byAccessibleName<QPushButton>(&sheet, u"Done"_s)->click();
  ASSERT_TRUE(core->waitForCallCount("setGroupMembers", 1));
  // The wait above ends with the first call; this leaves time for a second one, so that the exact
  // count below means something.
  settle();
  const auto calls = core->callsTo("setGroupMembers");
  ASSERT_EQ(calls.size(), 1U);
  EXPECT_EQ(calls[0].argument<std::string>(0), "p-den");
  EXPECT_EQ(calls[0].argument<std::vector<std::string>>(1), (std::vector<std::string>{"p-den"}));
  // The rooms that leave the group are pending. Den stays where it is and is not.
  EXPECT_EQ(model->pendingPlayers(), (ombrix::AppModel::IdSet{"p-hall", "p-kitchen"}));
}

TEST_F(GroupingSheetTest, RoomRowsCaptionLockAndPresetsTick) {
  model->modifyHouseholds([](std::vector<Household>& households) {
    auto& home = households[0];
    // Offline is the other reason for a locked box: Kitchen stays ticked but can't be changed, and
    // its volume can't be set.
    home.players[2].online = false;                   // Kitchen, a member
    // Study is online, so its box works, but a fixed volume disables its slider.
    home.players[3].capabilities.fixedVolume = true;  // Study
    // Hall leaves to lead a group of two with Study.
    home.groups[0].memberIds = {"p-den", "p-kitchen"};
    // Takes the place of Study's own group, so each room is still in exactly one group after Hall
    // has left Den's.
    home.groups[1] = group("p-hall", {"p-hall", "p-study"}, "Hall + 1", TransportState::stopped);
  });
  GroupingSheet sheet(*model, *settings);
  // Den's box is locked as the coordinator's and Kitchen's as an offline room's. Hall and Study
  // can be ticked although another group holds them, and their caption names that group.
  const struct {
    QString room;
    bool checked;
    bool checkable;
    QString caption;
    bool slider;
  } rows[] = {
      {u"Den"_s, true, false, u"Coordinator"_s, true},
      {u"Hall"_s, false, true, u"in Hall + 1"_s, true},
      {u"Kitchen"_s, true, false, u""_s, false},
      {u"Study"_s, false, true, u"in Hall + 1"_s, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.room.toStdString());
    auto* check = byAccessibleName<QCheckBox>(&sheet, r.room);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->isChecked(), r.checked);
    EXPECT_EQ(check->isEnabled(), r.checkable);
    auto* caption = check->parentWidget()->findChild<ElidedLabel*>(u"roomCaptionLabel"_s);
    // A hidden caption label counts as an empty caption, whatever text it still holds.
    EXPECT_EQ(caption->isVisibleTo(&sheet) ? caption->text() : QString(), r.caption);
    EXPECT_EQ(byAccessibleName<QSlider>(&sheet, r.room + u" volume"_s)->isEnabled(), r.slider);
  }
  sheet.selectAll();
  // Kitchen is offline and drops out of the selection, although it was a member when the sheet
  // opened.
  EXPECT_EQ(sheet.selected(), (std::set<std::string>{"p-den", "p-hall", "p-study"}));

  // A preset of another coordinator with a room the household no longer has.
  ombrix::GroupPreset preset;
  preset.id = QUuid::createUuid();
  preset.name = u"Downstairs"_s;
  preset.householdId = u"hh-home"_s;
  preset.coordinatorId = u"p-hall"_s;
  preset.memberIds = {u"p-hall"_s, u"p-gone"_s};
  // The same preset in the other household. The sheet offers only presets of the selected group's
  // household, so this one gets no button.
  ombrix::GroupPreset elsewhere = preset;
  elsewhere.id = QUuid::createUuid();
  elsewhere.name = u"Studio"_s;
  elsewhere.householdId = u"hh-studio"_s;
  // Set while the sheet exists, so its buttons have to follow the settings.
  settings->setPresets({preset, elsewhere});
  ASSERT_EQ(byAccessibleName<QPushButton>(&sheet, u"Studio"_s), nullptr);
  byAccessibleName<QPushButton>(&sheet, u"Downstairs"_s)->click();
  // The preset replaces the ticks: Study, ticked by Select All, goes. Den stays in as the sheet's
  // coordinator although the preset names Hall, and the id that matches no room is ignored.
  EXPECT_EQ(sheet.selected(), (std::set<std::string>{"p-den", "p-hall"}));
  EXPECT_TRUE(byAccessibleName<QCheckBox>(&sheet, u"Hall"_s)->isChecked());

  // Saving: blank names are ignored, others trimmed; the field is emptied either way.
  sheet.setPresetName(u"  \u00a0 "_s);
  // A no-break space counts as blank too, so nothing is stored and the two presets from above
  // remain.
  sheet.savePreset();
  EXPECT_EQ(settings->presets().size(), 2);
  sheet.setPresetName(u"  Evening\t"_s);
  sheet.savePreset();
  ASSERT_EQ(settings->presets().size(), 3);
  EXPECT_EQ(settings->presets().last().name, u"Evening"_s);
  // A saved preset takes the coordinator of the group being edited, not that of the preset clicked
  // before.
  EXPECT_EQ(settings->presets().last().coordinatorId, u"p-den"_s);
  EXPECT_EQ(sheet.presetName(), QString());
  sheet.deletePreset(preset);
  EXPECT_EQ(byAccessibleName<QPushButton>(&sheet, u"Downstairs"_s), nullptr);
}

TEST_F(GroupingSheetTest, WithoutASelectedGroupOnlyClose) {
  // The sheet reads the selection when it is built, so the one made in SetUp() is cleared first.
  model->setSelectedCoordinatorId(std::nullopt);
  GroupingSheet sheet(*model, *settings);
  sheet.show();
  EXPECT_TRUE(byAccessibleName<QPushButton>(&sheet, u"Close"_s)->isVisible());
  // Done is hidden, not missing: the lookup finds hidden buttons as well.
  EXPECT_FALSE(byAccessibleName<QPushButton>(&sheet, u"Done"_s)->isVisible());
}

TEST_F(GroupingSheetTest, TheModelsFlagOpensTheSheetAndHearsItClose) {
  ContentView window(*model, *settings);
  // Nobody creates the sheet by hand here: the window watches the flag and opens its own.
  model->setShowGroupingSheet(true);
  ASSERT_NE(window.groupingSheet(), nullptr);
  // Closes the dialog from its own side, without going through the model, so the flag is cleared
  // only if the window listens to the dialog.
  window.groupingSheet()->reject();  // Escape, or the window manager's close
  EXPECT_FALSE(model->showGroupingSheet());
}

TEST_F(GroupingSheetTest, StoredPresetsShowWholeAndSurviveHouseholdChanges) {
  ombrix::GroupPreset preset;
  preset.id = QUuid::createUuid();
  preset.name = u"Downstairs"_s;
  preset.householdId = u"hh-home"_s;
  preset.coordinatorId = u"p-den"_s;
  preset.memberIds = {u"p-den"_s, u"p-study"_s};
  settings->setPresets({preset});
  GroupingSheet sheet(*model, *settings);
  sheet.show();
  // Heights and positions mean something only after the window has been laid out and exposed.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  const int sheetHeight = sheet.height();

  // Checks that the button has the height it asks for and lies inside the strip's viewport, and
  // that the sheet has not shrunk. It runs before and after the changes, with `when` telling the
  // two apart in a failure.
  const auto expectWhole = [&](const char* when) {
    SCOPED_TRACE(when);
    auto* button = byAccessibleName<QPushButton>(&sheet, u"Downstairs"_s);
    ASSERT_NE(button, nullptr);
    EXPECT_GE(button->height(), button->sizeHint().height());
    auto* strip = sheet.findChild<QScrollArea*>(u"presetsScrollArea"_s);
    // Taken in the viewport's coordinates, because the viewport is what clips the button.
    const QRect inStrip(button->mapTo(strip->viewport(), QPoint(0, 0)), button->size());
    EXPECT_TRUE(strip->viewport()->rect().contains(inStrip));
    EXPECT_GE(sheet.height(), sheetHeight) << "the sheet keeps its size";
  };
  expectWhole("opened");
  // A QPointer turns null when its widget is deleted, so a replacement that happened to get the
  // same address could not pass for the old button.
  QPointer<QPushButton> button = byAccessibleName<QPushButton>(&sheet, u"Downstairs"_s);

  // Another controller turns a volume: the button is the same widget, still whole.
  for (int volume : {20, 21, 22}) {
    // Three changes with a pause after each, so that they are handled one by one and not merged
    // into a single update.
    model->modifyHouseholds([&](auto& households) { households[0].players[1].volume = volume; });
    settle(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(byAccessibleName<QPushButton>(&sheet, u"Downstairs"_s), button.data());
  expectWhole("after household changes");
  button->click();
  // The click still works: Hall and Kitchen, ticked when the sheet opened, give way to the
  // preset's rooms.
  EXPECT_EQ(sheet.selected(), (std::set<std::string>{"p-den", "p-study"}));
}

TEST_F(GroupingSheetTest, PicturesOfALongNameAndAPreset) {
  model->modifyHouseholds([&](auto& households) {
    // Far wider than the column for the names, so the picture shows how the sheet cuts it.
    households[0].players[1].roomName =
        "Hall by the stairs, next to the coat rack and the old grandfather clock";
  });
  ombrix::GroupPreset preset;
  preset.id = QUuid::createUuid();
  preset.name = u"Downstairs"_s;
  preset.householdId = u"hh-home"_s;
  preset.memberIds = {u"p-den"_s, u"p-hall"_s};
  settings->setPresets({preset});
  for (const auto& p : testpalettes::kBoth) {
    const QPalette palette = p.palette();
    // Declared before the sheet: the sheet is built in this style and palette, and it is destroyed
    // before they are put back.
    screenshots::Look look(&palette);
    GroupingSheet sheet(*model, *settings);
    // The palette's name goes into the file name; otherwise the second picture would overwrite the
    // first.
    ASSERT_TRUE(screenshots::save(sheet, u"grouping-sheet-%1"_s.arg(QString::fromUtf16(p.name))));
  }
}

TEST_F(SidebarViewTest, PictureOfTheKeyboardFocus) {
  model->setHouseholds(twoHouseholds());
  model->setSelectedCoordinatorId(std::string("p-den"));
  for (const auto& p : testpalettes::kBoth) {
    const QPalette palette = p.palette();
    screenshots::Look look(&palette);
    SidebarView sidebar(*model, *settings);
    sidebar.resize(270, 420);
    sidebar.show();
    sidebar.activateWindow();
    // A widget has the keyboard focus only while its window is active, so without this wait the
    // picture could lack the focus frame.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sidebar));
    // The Tab reason marks the focus as coming from the keyboard, which can decide whether a focus
    // frame is drawn.
    sidebar.groupRowForCoordinator("p-study")->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(
        screenshots::save(sidebar, u"sidebar-keyboard-focus-%1"_s.arg(QString::fromUtf16(p.name))));
    // Tab on to the row's disclosure button.
    QTest::keyClick(sidebar.groupRowForCoordinator("p-study"), Qt::Key_Tab);
    ASSERT_TRUE(screenshots::save(
        sidebar, u"sidebar-disclosure-focus-%1"_s.arg(QString::fromUtf16(p.name))));
  }
}

// The rows are separate layouts, so nothing lines them up by itself: a caption, or a longer name,
// could push a box or a slider out of the column.
TEST_F(GroupingSheetTest, EveryRowShowsItsRoomNameInLineWithTheOthers) {
  // Den carries the caption "Coordinator"; Hall, Kitchen and Study have none.
  GroupingSheet sheet(*model, *settings);
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  // Exposure can come before the last layout pass, so the positions are read a little later.
  settle(std::chrono::milliseconds(20));
  const QList<QCheckBox*> checks = sheet.findChildren<QCheckBox*>(u"roomCheckBox"_s);
  ASSERT_EQ(checks.size(), 4);
  QStringList shown;
  for (QCheckBox* check : checks) {
    shown.append(check->text());
  }
  // The order of findChildren() is not the point here, only that the four names are shown, and
  // shown whole: text() would hold an ellipsis if one were cut.
  shown.sort();
  EXPECT_EQ(shown.join(u", "_s).toStdString(), "Den, Hall, Kitchen, Study");
  // Mapped to the sheet, because the boxes sit in different rows and their own x values can't be
  // compared with each other.
  const int left = checks.first()->mapTo(&sheet, QPoint(0, 0)).x();
  for (QCheckBox* check : checks) {
    EXPECT_EQ(check->mapTo(&sheet, QPoint(0, 0)).x(), left) << check->text().toStdString();
  }
  const QList<QSlider*> sliders = sheet.findChildren<QSlider*>(u"roomVolumeSlider"_s);
  ASSERT_EQ(sliders.size(), 4);
  // The sliders are compared by their right edge, where x is the slider's own width.
  const int right = sliders.first()->mapTo(&sheet, QPoint(sliders.first()->width(), 0)).x();
  for (QSlider* slider : sliders) {
    EXPECT_EQ(slider->mapTo(&sheet, QPoint(slider->width(), 0)).x(), right)
        << slider->accessibleName().toStdString();
  }
}

// What a keyboard and a screen reader meet: the focus starts on the first room, Tab goes down
// the rooms as drawn, values read as percentages, descriptions hold no markup, Escape closes.
TEST_F(GroupingSheetTest, TheKeyboardAndAScreenReaderGoThroughTheRoomsInOrder) {
  ContentView window(*model, *settings);
  window.show();
  model->setShowGroupingSheet(true);
  GroupingSheet* sheet = window.groupingSheet();
  ASSERT_NE(sheet, nullptr);
  sheet->show();
  sheet->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
  // Den coordinates, so its box is disabled: its slider comes first.
  QStringList stops;
  // Twelve stops, one for each name expected below: seven in the room rows and five buttons. The
  // name is noted before Tab is pressed, so the first entry is where the focus starts.
  for (int i = 0; i < 12; ++i) {
    stops.append(QApplication::focusWidget()->accessibleName());
    // Sent to whatever has the focus, as a real key press would be.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  EXPECT_EQ(stops.join(u", "_s).toStdString(),
            "Den volume, Hall, Hall volume, Kitchen, Kitchen volume, Study, Study volume, "
            "Select All, Clear, Save as Preset…, Cancel, Done");

  auto* hall = byAccessibleName<QSlider>(sheet, u"Hall volume"_s);
  QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(hall);
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->text(QAccessible::Value), u"28 percent"_s);
  hall->setValue(31);
  // The same interface is asked again, so the value read out has to follow the slider and not be a
  // text stored once.
  EXPECT_EQ(slider->text(QAccessible::Value), u"31 percent"_s);
  for (QCheckBox* check : sheet->findChildren<QCheckBox*>(u"roomCheckBox"_s)) {
    const QString description =
        QAccessible::queryAccessibleInterface(check)->text(QAccessible::Description);
    // Descriptions are read out as they are, so a tag left in from a tooltip would be heard.
    EXPECT_FALSE(description.contains(u'<')) << description.toStdString();
  }
  EXPECT_EQ(QAccessible::queryAccessibleInterface(byAccessibleName<QCheckBox>(sheet, u"Den"_s))
                ->text(QAccessible::Description),
            u"Coordinator"_s);

  // Escape goes to the focused widget and has to reach the sheet from there; the window then
  // clears the flag.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(model->showGroupingSheet());
}

TEST_F(GroupingSheetTest, ALongRoomNameKeepsEverySliderInsideTheSheet) {
  // Ten letters, a space and 59 more letters. W is wide, and the one space is the only place where
  // the name could wrap.
  const QString longName = QString(70, u'W').replace(10, 1, u' ');
  model->modifyHouseholds(
      [&](auto& households) { households[0].players[1].roomName = longName.toStdString(); });
  GroupingSheet sheet(*model, *settings);
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  settle(std::chrono::milliseconds(20));
  for (QSlider* slider : sheet.findChildren<QSlider*>(u"roomVolumeSlider"_s)) {
    // The whole slider, not just its corner, has to lie inside the sheet.
    const QRect r(slider->mapTo(&sheet, QPoint(0, 0)), slider->size());
    EXPECT_TRUE(sheet.rect().contains(r)) << slider->accessibleName().toStdString();
    // The name gives way and not the slider, which keeps its full 140.
    EXPECT_EQ(slider->width(), 140);
  }
  // The accessible name keeps the whole room name, although the text shown is cut with an
  // ellipsis.
  auto* check = byAccessibleName<QCheckBox>(&sheet, longName);
  ASSERT_NE(check, nullptr);
  EXPECT_TRUE(check->text().endsWith(u"\u2026"_s)) << check->text().toStdString();
  EXPECT_TRUE(check->toolTip().contains(longName.left(10)));
  for (auto* button : sheet.findChildren<QPushButton*>()) {
    // A hidden button gets no place in the layout, so its width says nothing.
    if (button->isVisible()) {
      EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
    }
  }
}

// ---- the keyboard

TEST_F(SidebarViewTest, ArrowsMoveThroughTheRowsAndReturnSelects) {
  auto households = twoHouseholds();
  // A household of twelve rooms: those past the ninth too are reached from the keyboard.
  for (int i = 0; i < 10; ++i) {
    const std::string id = "p-extra" + std::to_string(i);
    // Each extra room gets both a player and a group of its own, so that it becomes one more row.
    households[1].players.push_back(room(id, "Extra " + std::to_string(i)));
    households[1].groups.push_back(
        group(id, {id}, "Extra " + std::to_string(i), TransportState::stopped));
  }
  model->setHouseholds(households);
  SidebarView sidebar(*model, *settings);
  // Too low on purpose: fourteen group rows with 28-point covers need at least 392, so the last
  // ones have to be scrolled to.
  sidebar.resize(270, 300);
  sidebar.show();
  sidebar.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&sidebar));

  GroupRow* first = sidebar.groupRowForCoordinator("p-den");
  first->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(first->hasFocus());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  // Den's group is closed, so its members are no stops in between: one press leads to the next
  // group.
  EXPECT_EQ(QApplication::focusWidget(), sidebar.groupRowForCoordinator("p-study"));
  // Down to the last extra room, each press one row.
  for (int i = 0; i < 2 + 10; ++i) {
    // Twelve presses: Office, Patio and then the ten extra rooms. The title between the two
    // households takes no press.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  }
  GroupRow* last = sidebar.groupRowForCoordinator("p-extra9");
  EXPECT_EQ(QApplication::focusWidget(), last);
  EXPECT_TRUE(last->visibleRegion().boundingRect().height() > 0) << "scrolled into view";
  // Moving the focus selects nothing by itself; Return does, and it opens Now Playing as a click
  // on the row would.
  QTest::keyClick(last, Qt::Key_Return);
  EXPECT_EQ(model->selectedCoordinatorId(), std::optional<std::string>("p-extra9"));
  EXPECT_EQ(model->route(), Route::nowPlaying);

  // Right shows the rooms, Left hides them.
  QTest::keyClick(last, Qt::Key_Right);
  EXPECT_TRUE(last->isExpanded());
  QTest::keyClick(last, Qt::Key_Left);
  EXPECT_FALSE(last->isExpanded());

  // On past the groups to the destinations; Enter selects one.
  QTest::keyClick(last, Qt::Key_Down);
  auto* favourites = sidebar.browseRow(Route::favourites);
  EXPECT_EQ(QApplication::focusWidget(), favourites);
  // Key_Enter is the key on the number pad, a different code from Key_Return above; both have to
  // select.
  QTest::keyClick(favourites, Qt::Key_Enter);
  EXPECT_EQ(model->route(), Route::favourites);
  // Home leads to the first row of the whole list, across sections.
  QTest::keyClick(favourites, Qt::Key_Home);
  EXPECT_EQ(QApplication::focusWidget(), first);

  // With the focus on the list itself (as a new window has it), the arrows enter the rows at
  // the selected one.
  auto* list = sidebar.findChild<QScrollArea*>(u"sidebarScrollArea"_s);
  list->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(list, Qt::Key_Down);
  // The route is still the one chosen with Enter above, so Favourites is the selected row and the
  // first one entered.
  EXPECT_EQ(QApplication::focusWidget(), favourites);

  // The menu key opens the row's menu.
  QTest::keyClick(first, Qt::Key_Menu);
  // Polls for the popup, because it may open only after events have been handled.
  QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  EXPECT_EQ(menu->objectName(), u"groupContextMenu"_s);
  // An open popup takes the keyboard and the mouse, so it must not be left behind for the next
  // test.
  menu->close();
}

// What a screen reader reads: each row one list item named by its name and status line, with its
// selected state; the disclosure button a stop of its own, named by what it does.
TEST_F(SidebarViewTest, RowsReadAsSelectableListItemsWithALabelledDisclosure) {
  const std::unique_ptr<SidebarView> shown = shownOnDen();
  SidebarView& sidebar = *shown;
  ASSERT_TRUE(QTest::qWaitForWindowActive(&sidebar));

  GroupRow* den = sidebar.groupRowForCoordinator("p-den");
  GroupRow* study = sidebar.groupRowForCoordinator("p-study");
  // Qt owns the interface, so it is not deleted here. It is kept and asked again below, after the
  // selection and the focus have changed.
  QAccessibleInterface* row = QAccessible::queryAccessibleInterface(den);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->role(), QAccessible::ListItem);
  // The name joins the group's name and its status line. What is playing and how loud goes into
  // the description, so the name stays short.
  EXPECT_EQ(row->text(QAccessible::Name), u"Den + 2, Harvest Moon — The Lanterns"_s);
  EXPECT_EQ(row->text(QAccessible::Description), u"Playing, Volume 38 percent"_s);
  EXPECT_TRUE(row->state().focusable);
  EXPECT_TRUE(row->state().selectable);
  EXPECT_TRUE(row->state().selected);
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(study)->state().selected);
  // The body's texts are the row's: not read a second time as a child.
  QStringList children;
  for (int i = 0; i < row->childCount(); ++i) {
    children.append(row->child(i)->text(QAccessible::Name));
  }
  // Two children: the disclosure button and one without a name, whose empty text leaves the
  // trailing separator. A label of the body read as a child would add its text here.
  EXPECT_EQ(children.join(u" | "_s).toStdString(), "Show rooms in Den + 2 | ");
  QAccessibleInterface* favourites =
      QAccessible::queryAccessibleInterface(sidebar.browseRow(Route::favourites));
  EXPECT_EQ(favourites->role(), QAccessible::ListItem);
  EXPECT_EQ(favourites->text(QAccessible::Name), u"Favourites"_s);
  EXPECT_FALSE(favourites->state().selected);

  // Another row selected: the states follow.
  QTest::keyClick(sidebar.browseRow(Route::favourites), Qt::Key_Return);
  // Den is still the group being controlled, but selected means the highlighted row, and that is
  // Favourites now.
  EXPECT_FALSE(row->state().selected);
  EXPECT_TRUE(favourites->state().selected);

  // Tab goes from a row to its disclosure button; Space shows the rooms.
  den->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(row->state().focused);
  QTest::keyClick(den, Qt::Key_Tab);
  auto* chevron = qobject_cast<QToolButton*>(QApplication::focusWidget());
  ASSERT_NE(chevron, nullptr);
  EXPECT_EQ(chevron->accessibleName(), u"Show rooms in Den + 2"_s);
  // Space presses the button. Its name changes with the state, since it says what the next press
  // will do.
  QTest::keyClick(chevron, Qt::Key_Space);
  EXPECT_TRUE(den->isExpanded());
  EXPECT_EQ(chevron->accessibleName(), u"Hide rooms in Den + 2"_s);
  // The focus left the row: it no longer reads as focused.
  EXPECT_FALSE(row->state().focused);
  settle(std::chrono::milliseconds(5));  // the rooms show once the layout has placed them
  QTest::keyClick(chevron, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget()->accessibleName(), u"Mute Den"_s) << "then its rooms";
}

// A room's mute button in an open group row: Return and Enter mute and unmute the room; the row
// around it does not take them to select its group.
TEST_F(SidebarViewTest, ReturnOnARoomsMuteButtonMutesTheRoom) {
  startCore();
  const std::unique_ptr<SidebarView> shown = shownOnDen();
  ASSERT_TRUE(QTest::qWaitForWindowActive(shown.get()));
  // Another group is selected on purpose: if Den's row took the key as well, the selection would
  // move to p-den and the check at the end would see it.
  model->setSelectedCoordinatorId(std::string("p-study"));
  GroupRow* den = shown->groupRowForCoordinator("p-den");
  den->setExpanded(true);
  settle(std::chrono::milliseconds(5));
  auto* mute = byAccessibleName<QToolButton>(den, u"Mute Hall"_s);
  ASSERT_NE(mute, nullptr);
  mute->setFocus(Qt::TabFocusReason);
  QTest::keyClick(mute, Qt::Key_Return);
  // Enter as the number pad sends it, with the keypad modifier, which a plain comparison of
  // modifiers would miss.
  QTest::keyClick(mute, Qt::Key_Enter, Qt::KeypadModifier);
  ASSERT_TRUE(core->waitForCallCount("setPlayerMute", 2));
  const std::vector<ombrix::FakeCall> calls = core->callsTo("setPlayerMute");
  EXPECT_EQ(calls[0].argument<std::string>(0), "p-hall");
  EXPECT_TRUE(calls[0].argument<bool>(1));
  // The second press sends the opposite of the first, so the button goes by the state the first
  // press left behind.
  EXPECT_FALSE(calls[1].argument<bool>(1));
  EXPECT_EQ(model->selectedCoordinatorId(), std::optional<std::string>("p-study"));
  // The focus stays on the button through both presses, so the next key reaches it again.
  EXPECT_EQ(QApplication::focusWidget(), mute);
}

// The volume number fills its own background: it follows the row's selection on screen, not only
// in a fresh rendering of the row.
TEST_F(SidebarViewTest, TheVolumeNumberTakesTheBackgroundOfTheRowsSelection) {
  const std::unique_ptr<SidebarView> shown = shownOnDen();
  SidebarView& sidebar = *shown;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
  // Returns two colours as they stand on screen: one from inside the number's label and one from
  // the row right beside it. If the label kept an old background, the two would differ.
  const auto onScreen = [&](GroupRow* row) {
    settle(std::chrono::milliseconds(30));
    auto* number = row->findChild<QLabel*>(u"groupVolumeLabel"_s);
    // Reads the screen's own pixels. Grabbing the widget would paint it anew and hide a label that
    // had not been repainted.
    const QImage shown = sidebar.screen()->grabWindow(sidebar.winId()).toImage();
    // One pixel in from the left edge at half height, where the label shows background and no
    // digit.
    const QPoint inNumber = number->mapTo(&sidebar, QPoint(1, number->height() / 2));
    // Just left of the number: the row's own background, between the symbol and the number.
    const QPoint beside = number->mapTo(&sidebar, QPoint(-3, number->height() / 2));
    return std::pair(shown.pixelColor(inNumber).name(), shown.pixelColor(beside).name());
  };
  GroupRow* den = sidebar.groupRowForCoordinator("p-den");
  GroupRow* study = sidebar.groupRowForCoordinator("p-study");
  // There and back, so each of the two rows is seen both gaining and losing the selection.
  for (const char* step : {"den", "study", "den"}) {
    SCOPED_TRACE(step);
    model->setSelectedCoordinatorId(std::string(step == std::string("den") ? "p-den" : "p-study"));
    for (GroupRow* row : {den, study}) {
      const auto [number, beside] = onScreen(row);
      EXPECT_EQ(number.toStdString(), beside.toStdString()) << row->group().displayName;
    }
  }
}

// ---- speakers that stopped answering

TEST_F(SidebarViewTest, ASilentHouseholdShowsOfflineAndRecoversByItself) {
  model->setStatus(ombrix::CoreStatus::Ready{});
  // The half minute of waiting is counted from here, on the test's own clock.
  model->setDiscoveryStartedAt(time->wallNow());
  // Sets every player and household alike. `stale` tells cached records, which may still be
  // confirmed, from what the core has really found out.
  const auto setOnline = [&](bool online, bool stale) {
    model->modifyHouseholds([&](auto& households) {
      for (auto& household : households) {
        household.stale = stale;
        for (auto& player : household.players) {
          player.online = online;
        }
      }
    });
  };
  auto households = twoHouseholds();
  // One household only, so that no speaker of the other one keeps the column from reporting that
  // none is left.
  households.resize(1);
  model->setHouseholds(households);
  model->setSelectedCoordinatorId(std::string("p-den"));
  // Listed from the cache: stale, every player offline until it answers.
  setOnline(false, true);
  ContentView window(*model, *settings);
  GroupRow* den = window.sidebar()->groupRowForCoordinator("p-den");
  // Offline and stale together read as still connecting while the wait lasts, and the column keeps
  // its page.
  EXPECT_EQ(den->statusLine(), u"Connecting…"_s);
  EXPECT_EQ(window.detail()->page(), DetailView::Page::routed);

  // Nobody answers: within the half minute the rows and the column say so.
  time->advance(std::chrono::seconds(31));
  // The clock was moved by 31 seconds without waiting; this lets the work that became due run.
  settle(std::chrono::milliseconds(5));
  EXPECT_EQ(den->statusLine(), u"Offline"_s);
  EXPECT_FALSE(den->isLive());
  EXPECT_EQ(window.detail()->page(), DetailView::Page::noSpeakers);

  // The speakers answer: the rows and the column come back without a click.
  setOnline(true, false);
  // The same row object as before: it has to change its own text back.
  EXPECT_EQ(den->statusLine(), u"Harvest Moon — The Lanterns"_s);
  EXPECT_EQ(window.detail()->page(), DetailView::Page::routed);

  // Confirmed speakers that the core marks offline show at once.
  setOnline(false, false);
  // The clock has not moved: without `stale` there is no time of grace, and "Connecting…" is
  // skipped.
  EXPECT_EQ(den->statusLine(), u"Offline"_s);
  EXPECT_EQ(window.detail()->page(), DetailView::Page::noSpeakers);
  // One of them back is enough for the column.
  model->modifyHouseholds([&](auto& hh) { hh[0].players[3].online = true; });
  // Study alone is online, and it is not even in the selected group: the column asks for one
  // reachable speaker, not for Den.
  EXPECT_EQ(window.detail()->page(), DetailView::Page::routed);
}

// ---- the sidebar's width

TEST_F(SidebarViewTest, TheWidthTheUserChoseOutlastsResizes) {
  model->setHouseholds(twoHouseholds());
  ContentView window(*model, *settings);
  window.resize(ContentView::kDefaultSize);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  settle(std::chrono::milliseconds(20));
  auto* split = window.findChild<QSplitter*>(u"mainSplitter"_s);
  // The starting width, checked exactly because the drag is measured against it.
  ASSERT_EQ(split->sizes().value(0), 270);
  // The user drags the handle 40 px to the left.
  QSplitterHandle* handle = split->handle(1);
  const QPoint grip(handle->width() / 2, handle->height() / 2);
  // A full press, move and release on the handle, because only a user's drag counts as choosing a
  // width; setting the sizes from code would not go this way.
  QTest::mousePress(handle, Qt::LeftButton, {}, grip);
  QTest::mouseMove(handle, grip - QPoint(40, 0));
  QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(40, 0));
  settle(std::chrono::milliseconds(20));
  const int chosen = split->sizes().value(0);
  // 40 less than 270 would be 230. The limit of 260 leaves room for rounding in the drag but still
  // proves that the handle moved.
  ASSERT_LT(chosen, 260);
  // Two larger windows and then the default size again: the extra width goes to the column beside
  // the sidebar.
  for (const QSize size : {QSize(1100, 760), QSize(1300, 800), ContentView::kDefaultSize}) {
    window.resize(size);
    settle(std::chrono::milliseconds(20));
    EXPECT_EQ(split->sizes().value(0), chosen) << size.width();
  }
  // A window too narrow for it takes the room from the sidebar, and gives it back after.
  window.resize(ContentView::kMinimumSize);
  settle(std::chrono::milliseconds(20));
  // At most the chosen width, not strictly less, since it may still fit.
  EXPECT_LE(split->sizes().value(0), chosen);
  window.resize(ContentView::kDefaultSize);
  settle(std::chrono::milliseconds(20));
  // The squeezed width must not have replaced the chosen one.
  EXPECT_EQ(split->sizes().value(0), chosen);
}

// ---- outside text

TEST_F(SidebarViewTest, MarkupInARoomNameShowsLiterally) {
  // Holds both a tag and an ampersand, the two things that Qt's texts may interpret instead of
  // show.
  const std::string raw = "<b>Den & Hall</b>";
  const QString name = QString::fromStdString(raw);
  auto households = twoHouseholds();
  households[0].players[0].roomName = raw;
  // A line-in gives the Inputs menu an entry that carries the room's name, which is checked
  // further down.
  households[0].players[0].capabilities.lineIn = true;
  households[0].groups[0].displayName = raw;
  model->setHouseholds(households);
  model->setSelectedCoordinatorId(std::string("p-den"));
  ContentView window(*model, *settings);
  SidebarView* sidebar = window.sidebar();

  // Section title, group name and room name: plain text.
  EXPECT_EQ(sidebar->sectionTitles().first(), name + u" & 3 more"_s);
  // A QLabel left at its default guesses the format from the text and would turn the tag into bold
  // type, so each label showing the name has to be set to plain text.
  for (QLabel* label : window.findChildren<QLabel*>()) {
    if (label->text().contains(u"<b>"_s)) {
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
  }
  GroupRow* den = sidebar->groupRowForCoordinator("p-den");
  auto* nameLabel = den->findChild<ElidedLabel*>(u"groupNameLabel"_s);
  EXPECT_EQ(nameLabel->text(), name);
  den->setExpanded(true);
  auto* roomLabel = den->findChild<ElidedLabel*>(u"roomNameLabel"_s);
  EXPECT_EQ(roomLabel->text(), name);
  window.resize(ContentView::kMinimumSize);
  window.show();
  QApplication::processEvents();
  // An elided name carries the whole name, escaped, as its tooltip.
  for (ElidedLabel* label : {nameLabel, roomLabel}) {
    if (label->isElided()) {
      // Tooltips guess the format too, so the name is escaped before it is used as one.
      EXPECT_EQ(label->toolTip(), OutsideText::forTooltip(name));
    }
  }
  EXPECT_NE(byAccessibleName<QToolButton>(den, u"Hide rooms in "_s + name), nullptr);

  // Menus: "&" doubled, so no mnemonic eats it.
  std::unique_ptr<QMenu> menu(den->buildContextMenu(nullptr));
  QMenu* inputs = action(menu.get(), u"Inputs"_s)->menu();
  // first() on an empty list is not allowed, so the test stops here if the menu has no entry.
  ASSERT_FALSE(inputs->actions().isEmpty());
  EXPECT_TRUE(inputs->actions().first()->text().contains(u"<b>Den && Hall</b>"_s))
      << inputs->actions().first()->text().toStdString();

  // The grouping sheet's check box and its preset button.
  ombrix::GroupPreset preset;
  preset.id = QUuid::createUuid();
  preset.name = name;
  preset.householdId = u"hh-home"_s;
  preset.memberIds = {u"p-den"_s};
  settings->setPresets({preset});
  GroupingSheet sheet(*model, *settings);
  // Laid out: the check box shows as much of the name as its width allows.
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  // The accessible name is looked up with a single ampersand, while the text on the box holds two:
  // there one alone would mark a shortcut letter and vanish.
  auto* check = byAccessibleName<QCheckBox>(&sheet, name);
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->text(), u"<b>Den && Hall</b>"_s);
  // Shown whole: no tooltip (a cut name gets its whole name, escaped, as one).
  EXPECT_EQ(check->toolTip(), QString());
  auto* presetButton = byAccessibleName<QPushButton>(&sheet, name);
  ASSERT_NE(presetButton, nullptr);
  EXPECT_EQ(presetButton->text(), u"<b>Den && Hall</b>"_s);
  // Unlike the check box, the preset button has its tooltip even when the name is shown whole.
  EXPECT_EQ(presetButton->toolTip(), OutsideText::forTooltip(name));
}

}  // namespace
}  // namespace viewtest
