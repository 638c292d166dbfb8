// The Retro window's menus over the model (FakeCore) and a stand-in controller: the context menu
// as it stands when built and what its items do, the favourites menu, and the confirmation before
// the queue is cleared.

#include "retro/RetroMenus.h"

#include <QCursor>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/retro/FakeRetroControls.h"
#include "app/views/MainWindowFixture.h"
#include "app/views/Palettes.h"
#include "app/views/Screenshots.h"

using namespace Qt::StringLiterals;

namespace retrotest {
namespace {

using ombrix::RetroMenu;
using ombrix::RetroMenuEntry;
using ombrix::SourceKind;
using ombrix::TransportState;
using ombrix::WexoError;

// "-" stands for a separator.
QStringList titles(const std::vector<RetroMenuEntry>& entries) {
  QStringList out;
  for (const RetroMenuEntry& e : entries) {
    out.append(e.kind == RetroMenuEntry::Kind::separator ? u"-"_s : e.title);
  }
  return out;
}

// Returns a reference into the given vector, so the menu must outlive its use; the tests keep it
// in a local variable for that reason. When the title is missing, the failure is recorded and an
// empty static entry stands in, which has no children.
const RetroMenuEntry& entry(const std::vector<RetroMenuEntry>& entries, const QString& title) {
  for (const RetroMenuEntry& e : entries) {
    if (e.title == title) {
      return e;
    }
  }
  ADD_FAILURE() << "no entry " << title.toStdString();
  static const RetroMenuEntry none;
  return none;
}

// The titles whose check mark is on.
QStringList checkedTitles(const std::vector<RetroMenuEntry>& entries) {
  QStringList out;
  for (const RetroMenuEntry& e : entries) {
    if (e.checked) {
      out.append(e.title);
    }
  }
  return out;
}

// Titles are compared as the menu stores them, so one with an ampersand has to be looked up with
// it doubled. Only the menu's own items are searched; for an item in a submenu, take that submenu
// first.
QAction* action(QMenu* menu, const QString& title) {
  for (QAction* a : menu->actions()) {
    if (a->text() == title) {
      return a;
    }
  }
  ADD_FAILURE() << "no item " << title.toStdString();
  return nullptr;
}

// Shared by all the menu tests. The model, settings and core come from the base fixture, and the
// controller is a fake that records what the menus ask of it.
class RetroMenusTest : public viewtest::ViewsFixture {
 protected:
  // The fake holds on to settings, which the base fixture's constructor must already have made by
  // this point.
  RetroMenusTest() { controls = std::make_unique<FakeRetroControls>(*settings); }

  // The defaults are the same as those of a contextMenu command sent without flags: the equalizer
  // hidden, the playlist and the room list shown.
  RetroMenu contextMenu(bool equalizer = false, bool playlist = true, bool rooms = true) {
    return ombrix::retroContextMenu(*controls, *model, *settings, equalizer, playlist, rooms);
  }

  // A pointer, so that a test can destroy the controller while a menu made from it still exists.
  std::unique_ptr<FakeRetroControls> controls;
};

// Builds the entries without making a QMenu, so order, marks and enabled state are checked as
// plain data.
TEST_F(RetroMenusTest, TheContextMenuListsItsItemsInOrder) {
  const RetroMenu menu = contextMenu(true, false, true);
  EXPECT_EQ(menu.title, u"Retro Mode"_s);
  EXPECT_EQ(titles(menu.entries),
            (QStringList{u"Rooms"_s, u"-"_s, u"Equalizer"_s, u"Playlist"_s, u"Room List"_s, u"-"_s,
                         u"Always on Top"_s, u"Size"_s, u"Playback"_s, u"-"_s, u"Open Ombrix"_s,
                         u"Close Retro Mode"_s}));
  // Covers the top level only. The mark on the size in use sits among the children of Size and
  // does not appear here.
  EXPECT_EQ(checkedTitles(menu.entries), (QStringList{u"Equalizer"_s, u"Room List"_s}));
  // No group exists in this test, and still every top-level entry is enabled, separators included.
  // What cannot be used is disabled inside the submenus.
  for (const RetroMenuEntry& e : menu.entries) {
    EXPECT_TRUE(e.enabled) << e.title.toStdString();
  }
  EXPECT_EQ(titles(entry(menu.entries, u"Size"_s).children),
            (QStringList{u"1\u00D7"_s, u"2\u00D7"_s, u"3\u00D7"_s}));
}

TEST_F(RetroMenusTest, RoomsShowEveryGroupWithTheSelectedOneChecked) {
  {
    // Before any household is set, the submenu holds one disabled line instead of being empty.
    const RetroMenu menu = contextMenu();
    const auto& rooms = entry(menu.entries, u"Rooms"_s).children;
    ASSERT_EQ(titles(rooms), QStringList{u"No rooms found"_s});
    EXPECT_FALSE(rooms[0].enabled);
    EXPECT_FALSE(rooms[0].checked);
  }
  auto households = viewtest::twoHouseholds();
  households[0].groups[0].displayName = "Den & Hall";
  model->setHouseholds(households);
  model->setSelectedCoordinatorId("p-office");
  const RetroMenu menu = contextMenu();
  const auto& rooms = entry(menu.entries, u"Rooms"_s).children;
  // "&" is doubled so that the menu shows it.
  EXPECT_EQ(titles(rooms), (QStringList{u"Den && Hall"_s, u"Study"_s, u"Office"_s, u"Patio"_s}));
  EXPECT_EQ(checkedTitles(rooms), QStringList{u"Office"_s});
  // Choosing a room changes the selection in the model. No core is started in this test, so this
  // part needs none.
  entry(rooms, u"Study"_s).run();
  EXPECT_EQ(model->selectedCoordinatorId(), std::optional<std::string>("p-study"));
}

// The first item names what a press would do, so playing and transitioning both give Pause. Next
// and Previous need a queue as the source: a radio station that plays can be paused but not
// skipped.
TEST_F(RetroMenusTest, PlaybackFollowsTheSelectedGroup) {
  struct Case {
    const char* name;
    std::optional<SourceKind> source;  // none: nothing selected
    TransportState transport;
    QString first;
    bool nextEnabled;
  };
  const Case cases[] = {
      {"queue, playing", SourceKind::queue, TransportState::playing, u"Pause"_s, true},
      {"queue, transitioning", SourceKind::queue, TransportState::transitioning, u"Pause"_s, true},
      {"queue, stopped", SourceKind::queue, TransportState::stopped, u"Play"_s, true},
      {"queue, paused", SourceKind::queue, TransportState::pausedPlayback, u"Play"_s, true},
      {"TV, playing", SourceKind::tv, TransportState::playing, u"Pause"_s, false},
      {"line-in, paused", SourceKind::lineIn, TransportState::pausedPlayback, u"Play"_s, false},
      {"radio, playing", SourceKind::radio, TransportState::playing, u"Pause"_s, false},
      {"nothing selected", std::nullopt, TransportState::playing, u"Play"_s, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken fresh for every case, because the transport and source are overwritten below and must
    // not leak into the next case.
    auto households = viewtest::twoHouseholds();
    households[0].groups[0].transport = c.transport;
    if (c.source) {
      households[0].groups[0].source = *c.source;
    }
    model->setHouseholds(households);
    // An empty value also clears the selection that the case before left behind. The first group
    // is still playing then, yet the menu has to say Play and disable it.
    model->setSelectedCoordinatorId(c.source ? std::optional<std::string>("p-den") : std::nullopt);
    const RetroMenu menu = contextMenu();
    const auto& playback = entry(menu.entries, u"Playback"_s).children;
    ASSERT_EQ(titles(playback), (QStringList{c.first, u"Next"_s, u"Previous"_s}));
    EXPECT_EQ(playback[0].enabled, c.source.has_value());
    EXPECT_EQ(playback[1].enabled, c.nextEnabled);
    EXPECT_EQ(playback[2].enabled, c.nextEnabled);
  }
}

// A setting of 0 follows the screen's pixel ratio, but only up to 2: a ratio of 3.0 checks the 2×
// item. Any other setting is taken as it is, so 3 stays 3× on a screen with ratio 1.0.
TEST_F(RetroMenusTest, SizeIsCheckedAtTheScaleInUse) {
  struct Case {
    int setting;
    double devicePixelRatio;
    QString checked;
  };
  for (const Case& c :
       {Case{0, 2.0, u"2\u00D7"_s}, Case{0, 1.0, u"1\u00D7"_s}, Case{0, 3.0, u"2\u00D7"_s},
        Case{3, 1.0, u"3\u00D7"_s}, Case{1, 2.0, u"1\u00D7"_s}}) {
    SCOPED_TRACE(c.setting);
    settings->setRetroScale(c.setting);
    // The fake answers with this ratio, so the result does not depend on the real screen.
    controls->devicePixelRatio = c.devicePixelRatio;
    const RetroMenu menu = contextMenu();
    EXPECT_EQ(checkedTitles(entry(menu.entries, u"Size"_s).children), QStringList{c.checked});
  }
}

TEST_F(RetroMenusTest, ChosenItemsReachTheControllerAndTheModel) {
  startCore();
  model->setHouseholds(viewtest::twoHouseholds());
  model->setSelectedCoordinatorId("p-den");
  QWidget parent;
  // The QPointer turns null when the menu is deleted, which the end of this test waits for.
  QPointer<QMenu> menu =
      ombrix::makeRetroContextMenu(*controls, *model, *settings, false, true, true, &parent);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->title(), u"Retro Mode"_s);
  EXPECT_TRUE(menu->testAttribute(Qt::WA_DeleteOnClose));
  // None of the menu's own items may carry a shortcut.
  for (QAction* a : menu->actions()) {
    EXPECT_TRUE(a->shortcut().isEmpty()) << a->text().toStdString();
  }
  EXPECT_TRUE(action(menu, u"Playlist"_s)->isChecked());

  // Always on Top, twice: the setting as it stands when chosen decides the message.
  action(menu, u"Always on Top"_s)->trigger();
  action(menu, u"Always on Top"_s)->trigger();
  // Both presses go through the same menu. The second message carries false only because the first
  // one has already changed the setting; a value fixed when the menu was built would have sent
  // true twice.
  ASSERT_EQ(controls->handled.size(), 2);
  EXPECT_EQ(controls->handled[0],
            (QJsonObject{{u"cmd"_s, u"setAlwaysOnTop"_s}, {u"value"_s, true}}));
  EXPECT_EQ(controls->handled[1],
            (QJsonObject{{u"cmd"_s, u"setAlwaysOnTop"_s}, {u"value"_s, false}}));
  EXPECT_FALSE(settings->retroAlwaysOnTop());

  // Size is itself an item of the menu, and the three scales are found in the submenu that it
  // opens.
  action(action(menu, u"Size"_s)->menu(), u"3\u00D7"_s)->trigger();
  EXPECT_EQ(controls->handled.last(), (QJsonObject{{u"cmd"_s, u"setScale"_s}, {u"value"_s, 3}}));
  action(menu, u"Equalizer"_s)->trigger();
  action(menu, u"Room List"_s)->trigger();
  // The two panels are toggled by name through the controller and not sent as command messages.
  EXPECT_EQ(controls->toggled, (QStringList{u"equalizer"_s, u"rooms"_s}));

  QMenu* playback = action(menu, u"Playback"_s)->menu();
  action(playback, u"Next"_s)->trigger();
  // The call to the core arrives later than the press, so it is waited for before its arguments
  // are read.
  ASSERT_TRUE(core->waitForCallCount("next", 1));
  EXPECT_EQ(core->callsTo("next")[0].argument<std::string>(0), "p-den");
  // The item acts on the group selected when it is chosen.
  model->setSelectedCoordinatorId("p-study");
  // The label is still the one built for p-den. What is sent follows the group selected now, and
  // p-study is not playing, so the item that reads Pause sends play.
  action(playback, u"Pause"_s)->trigger();
  ASSERT_TRUE(core->waitForCallCount("play", 1));
  EXPECT_EQ(core->callsTo("play")[0].argument<std::string>(0), "p-study");

  action(menu, u"Close Retro Mode"_s)->trigger();
  EXPECT_EQ(controls->calls, QStringList{u"close"_s});

  // Gone once it closes.
  menu->popup(QPoint(0, 0));
  // The menu has to be really open before it is closed, since deletion on close is what is tested
  // here.
  QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 30000);
  menu->close();
  // Qt deletes the closed menu from the event loop, so the pointer does not turn null at once.
  QTRY_VERIFY_WITH_TIMEOUT(menu == nullptr, 30000);
}

// A menu can outlive the controller that it was made for. Its items must then do nothing instead
// of using an object that no longer exists.
TEST_F(RetroMenusTest, ItemsDoNothingOnceTheControllerIsGone) {
  QWidget parent;
  QPointer<QMenu> menu =
      ombrix::makeRetroContextMenu(*controls, *model, *settings, false, true, true, &parent);
  // Destroys the controller between building the menu and choosing from it; the menu belongs to
  // parent and stays.
  controls.reset();
  action(menu, u"Always on Top"_s)->trigger();
  action(menu, u"Close Retro Mode"_s)->trigger();
  action(menu, u"Playlist"_s)->trigger();
  EXPECT_FALSE(settings->retroAlwaysOnTop());
}

// build/<preset>/screenshots/retro-*-menu-*.png: the context menu, its Rooms and Playback
// submenus and the favourites menu, light and dark.
TEST_F(RetroMenusTest, Screenshots) {
  model->setHouseholds(viewtest::twoHouseholds());
  model->setSelectedCoordinatorId("p-den");
  settings->setRetroAlwaysOnTop(true);
  // With no scale set, this ratio puts the mark on 2× in the picture of the Size submenu.
  controls->devicePixelRatio = 2.0;
  std::vector<ombrix::BrowseItem> favourites;
  for (const char* title : {"Morning Jazz", "Harvest Moon", "Radio Meridian", "Night Drives"}) {
    ombrix::BrowseItem item;
    item.title = title;
    // One favourite that cannot be played, so that the picture also shows a disabled line.
    item.playable = std::string(title) != "Night Drives";
    favourites.push_back(item);
  }
  for (const auto& p : testpalettes::kBoth) {
    const QPalette palette = p.palette();
    // Declared before parent, so the parent and the menus that it owns are destroyed first, while
    // the look is still in place.
    screenshots::Look look(&palette);
    const QString suffix = u"-"_s + QString::fromUtf16(p.name);
    QWidget parent;
    QMenu* menu =
        ombrix::makeRetroContextMenu(*controls, *model, *settings, true, true, false, &parent);
    EXPECT_TRUE(screenshots::save(*menu, u"retro-context-menu"_s + suffix));
    for (const QString& title : {u"Rooms"_s, u"Size"_s, u"Playback"_s}) {
      QMenu* sub = action(menu, title)->menu();
      EXPECT_TRUE(screenshots::save(*sub, u"retro-context-menu-"_s + title.toLower() + suffix));
      // Hides each submenu before the next one is taken.
      sub->hide();
    }
    menu->close();
    // Rendered straight from the list above, without loading anything from a core.
    QMenu* list = ombrix::renderRetroMenu(ombrix::retroFavouritesMenu(*model, favourites), &parent);
    EXPECT_TRUE(screenshots::save(*list, u"retro-favourites-menu"_s + suffix));
    list->close();
  }
}

// ---- favourites

ombrix::BrowseItem favourite(const std::string& title, bool playable) {
  ombrix::BrowseItem item;
  // The id is the container's id and the title, so "Morning Jazz" becomes "FV:2/Morning Jazz" and
  // differs for each title.
  item.id = "FV:2/" + title;
  item.parentId = "FV:2";
  item.title = title;
  item.playable = playable;
  item.queueable = playable;
  item.kind = ombrix::ItemKind::favourite;
  return item;
}

// Adds the wait that favourites need: unlike the context menu, this list is loaded first and opens
// later.
class RetroFavouritesTest : public RetroMenusTest {
 protected:
  // Asks for the menu and waits for it to open.
  QMenu* openFavourites() {
    ombrix::showRetroFavouritesMenu(*controls, *model);
    QMenu* menu = nullptr;
    const bool opened = QTest::qWaitFor(
        [&] {
          // Looked up by object name among the window's children, and null until the load has
          // finished. An earlier menu that is closed but not yet deleted could be found as well,
          // so a test that asks twice waits for the first to go.
          menu = controls->window()->findChild<QMenu*>(u"retroFavouritesMenu"_s);
          return menu != nullptr && menu->isVisible();
        },
        30000);
    EXPECT_TRUE(opened);
    // Null after a timeout, so a menu that was made but never became visible is not handed to the
    // test.
    return opened ? menu : nullptr;
  }
};

TEST_F(RetroFavouritesTest, ListsTheHouseholdsFavouritesWithUnplayableOnesDisabled) {
  startCore();
  controls->makeWindow()->show();
  model->setHouseholds(viewtest::twoHouseholds());
  model->setSelectedCoordinatorId("p-office");
  ombrix::BrowsePage page;
  page.items = {favourite("Morning Jazz", true), favourite("Closed & Locked", false),
                favourite("Harvest Moon", true)};
  page.total = 3;
  core->setResult("browse", page);

  QMenu* menu = openFavourites();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->title(), u"Favourites"_s);
  const auto browse = core->callsTo("browse");
  ASSERT_EQ(browse.size(), 1U);
  // p-office belongs to the second household, so the favourites must come from there and not from
  // the first in the list.
  EXPECT_EQ(browse[0].argument<std::string>(0), "hh-studio");
  EXPECT_EQ(browse[0].argument<std::string>(1), "FV:2");
  EXPECT_EQ(browse[0].argument<uint32_t>(2), 0U);
  EXPECT_EQ(browse[0].argument<uint32_t>(3), 200U);
  QStringList shown;
  QList<bool> enabled;
  for (QAction* a : menu->actions()) {
    shown.append(a->text());
    enabled.append(a->isEnabled());
  }
  // The item that cannot be played keeps its place in the list and is only disabled. Its ampersand
  // is doubled, as in the Rooms submenu.
  EXPECT_EQ(shown, (QStringList{u"Morning Jazz"_s, u"Closed && Locked"_s, u"Harvest Moon"_s}));
  EXPECT_EQ(enabled, (QList<bool>{true, false, true}));
  // The menu opens with no line highlighted.
  EXPECT_EQ(menu->activeAction(), nullptr);

  // Triggers an enabled item on purpose, as a disabled action ignores trigger(). The whole item
  // reaches playItem, and its title shows which one it was.
  menu->actions().constLast()->trigger();
  ASSERT_TRUE(core->waitForCallCount("playItem", 1));
  EXPECT_EQ(core->callsTo("playItem")[0].argument<ombrix::BrowseItem>(1).title, "Harvest Moon");
  menu->close();
}

// The position is kept relative to the window. Leaving aside a frame, the mouse is at (140, 130)
// on the screen when asked; once the window has moved from (100, 100) to (160, 120), the same spot
// is (200, 150), and there the menu opens.
TEST_F(RetroFavouritesTest, TheMenuOpensWhereTheMouseWasInTheWindowWhenAskedFor) {
  startCore();
  QWidget* window = controls->makeWindow();
  window->move(100, 100);
  window->show();
  model->setHouseholds(viewtest::twoHouseholds());
  // Holds the browse call until the gate opens, which gives the test time to move things while the
  // list is still loading.
  const std::shared_ptr<ombrix::FakeGate> gate = core->holdCalls("browse");
  QCursor::setPos(window->mapToGlobal(QPoint(40, 30)));
  ombrix::showRetroFavouritesMenu(*controls, *model);
  // Once the call has arrived at the gate the request is under way, so the moves below fall
  // between asking and opening.
  ASSERT_TRUE(gate->waitForArrivals(1));
  // The window and the mouse move while the list loads.
  window->move(160, 120);
  // Puts the mouse far from the window, so a menu that read the cursor on opening would appear in
  // a different place.
  QCursor::setPos(QPoint(5, 5));
  gate->open();
  QMenu* menu = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        menu = window->findChild<QMenu*>(u"retroFavouritesMenu"_s);
        return menu != nullptr && menu->isVisible();
      },
      30000));
  EXPECT_EQ(menu->pos(), window->mapToGlobal(QPoint(40, 30)));
  menu->close();
}

TEST_F(RetroFavouritesTest, AFailedOrEmptyLoadSaysThereAreNoFavourites) {
  startCore();
  controls->makeWindow()->show();
  model->setHouseholds(viewtest::twoHouseholds());
  // Nothing selected: the first household's favourites.
  core->pushError("browse", WexoError::Timeout{});
  core->pushResult("browse", ombrix::BrowsePage{});
  for (const char* what : {"failed", "empty"}) {
    SCOPED_TRACE(what);
    QPointer<QMenu> menu = openFavourites();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), u"No Sonos Favourites"_s);
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    menu->close();
    // Without this wait the second round could find the menu of the first, which is still a child
    // of the window until the event loop deletes it.
    QTRY_VERIFY_WITH_TIMEOUT(menu == nullptr, 30000);
  }
  EXPECT_EQ(core->callsTo("browse")[0].argument<std::string>(0), "hh-home");
}

TEST_F(RetroFavouritesTest, NothingLoadsWithoutAWindowOrAHousehold) {
  startCore();
  model->setHouseholds(viewtest::twoHouseholds());
  // There is a household but no window to open the menu in.
  ombrix::showRetroFavouritesMenu(*controls, *model);
  controls->makeWindow();
  // Now there is a window, but no household to ask for favourites.
  model->setHouseholds({});
  ombrix::showRetroFavouritesMenu(*controls, *model);
  // Gives a load that was started by mistake time to show up, since a count taken at once could
  // miss it.
  settle();
  EXPECT_EQ(core->callCount("browse"), 0U);
  EXPECT_EQ(controls->window()->findChild<QMenu*>(), nullptr);
}

// ---- clearing the queue

class RetroClearQueueTest : public RetroMenusTest {
 protected:
  // The alert is a child of the window, so there is none to find before a window exists.
  QMessageBox* alert() const {
    return controls->window() == nullptr
               ? nullptr
               : controls->window()->findChild<QMessageBox*>(u"retroClearQueueMessageBox"_s);
  }
  // Returns without waiting for the answer, which is why the tests can go on and press the alert's
  // buttons themselves.
  void clear() { ombrix::confirmAndClearRetroQueue(*controls, *model, *settings); }
};

// The page may already show its queue as cleared when the question comes, so Cancel has to make
// the controller send the queue again, and nothing may reach the core.
TEST_F(RetroClearQueueTest, CancellingSendsThePageItsQueueAgain) {
  startCore();
  controls->makeWindow()->show();
  model->setHouseholds(viewtest::twoHouseholds());
  model->setSelectedCoordinatorId("p-den");
  clear();
  QPointer<QMessageBox> box = alert();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), u"Clear the queue?"_s);
  EXPECT_EQ(box->informativeText(), u"This removes every track from Den + 2's queue."_s);
  EXPECT_EQ(box->windowModality(), Qt::WindowModal);
  {
    screenshots::Look look;
    EXPECT_TRUE(screenshots::save(*box, u"retro-clear-queue-alert"_s));
  }
  // A second request brings the same alert forward.
  clear();
  // Counts every message box in the window, so a second one under another name would be noticed
  // too.
  EXPECT_EQ(controls->window()->findChildren<QMessageBox*>().size(), 1);
  box->button(QMessageBox::Cancel)->click();
  // The resync follows the press directly; only the deletion of the alert takes a turn of the
  // event loop.
  EXPECT_EQ(controls->resyncs, 1);
  QTRY_VERIFY_WITH_TIMEOUT(box == nullptr, 30000);
  settle();
  EXPECT_EQ(core->callCount("queueClear"), 0U);
}

// The answer and not the question decides the group: the alert opens for p-den, the selection
// moves to p-study, and p-study's queue is the one cleared.
TEST_F(RetroClearQueueTest, ClearingClearsTheSelectedQueueAndResendsItWhenThatFails) {
  startCore();
  controls->makeWindow()->show();
  model->setHouseholds(viewtest::twoHouseholds());
  model->setSelectedCoordinatorId("p-den");
  clear();
  ASSERT_NE(alert(), nullptr);
  // The queue of the group selected when the answer comes.
  model->setSelectedCoordinatorId("p-study");
  // Set up before the press, so that this very call fails.
  core->pushError("queueClear", WexoError::Timeout{});
  alert()->findChild<QPushButton*>(u"clearQueueButton"_s)->click();
  ASSERT_TRUE(core->waitForCallCount("queueClear", 1));
  EXPECT_EQ(core->callsTo("queueClear")[0].argument<std::string>(0), "p-study");
  // A failed clear leaves the speaker's queue as it was, so the page gets it again. The user is
  // told through a toast, which the next line waits for.
  QTRY_COMPARE_WITH_TIMEOUT(controls->resyncs, 1, 30000);
  QTRY_VERIFY_WITH_TIMEOUT(model->toast().has_value(), 30000);
}

TEST_F(RetroClearQueueTest, WithoutConfirmationTheQueueIsClearedAtOnce) {
  startCore();
  settings->setConfirmClearQueue(false);
  model->setHouseholds(viewtest::twoHouseholds());
  clear();  // nothing selected: nothing to clear
  model->setSelectedCoordinatorId("p-den");
  clear();
  // The first clear() had no group and must not have called the core. If it had, the first
  // recorded call would not name p-den.
  ASSERT_TRUE(core->waitForCallCount("queueClear", 1));
  EXPECT_EQ(core->callsTo("queueClear")[0].argument<std::string>(0), "p-den");
  EXPECT_EQ(alert(), nullptr);
}

// The confirmation setting is left at its default. With nowhere to ask the question, the queue
// must stay untouched instead of being cleared without an answer.
TEST_F(RetroClearQueueTest, WithConfirmationButNoWindowNothingHappens) {
  startCore();
  model->setHouseholds(viewtest::twoHouseholds());
  model->setSelectedCoordinatorId("p-den");
  clear();
  settle();
  EXPECT_EQ(core->callCount("queueClear"), 0U);
  EXPECT_EQ(controls->resyncs, 0);
  // alert() gives null whenever there is no window, so it would prove nothing here. The search
  // covers the application's top-level widgets for a box that opened without a parent.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    EXPECT_EQ(qobject_cast<QMessageBox*>(w), nullptr);
  }
}

TEST_F(RetroClearQueueTest, WithoutASelectedGroupTheAlertNamesThisRoom) {
  controls->makeWindow()->show();
  model->setHouseholds(viewtest::twoHouseholds());
  // Nothing is selected, yet the question is still asked, with "this room" in place of a group's
  // name. Without confirmation the same state does nothing at all.
  clear();
  ASSERT_NE(alert(), nullptr);
  EXPECT_EQ(alert()->informativeText(), u"This removes every track from this room's queue."_s);
  alert()->button(QMessageBox::Cancel)->click();
}

}  // namespace
}  // namespace retrotest
