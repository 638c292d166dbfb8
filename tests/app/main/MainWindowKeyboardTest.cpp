// The main window as the application composes it, from the keyboard alone: where Tab goes, and
// that every stop shows the focus.

#include "content/AlarmEditor.h"
#include "content/AlarmRow.h"
#include "content/AlarmsView.h"
#include "content/ToggleSwitch.h"
#include "main/AppWindows.h"
#include "main/RouteScreenFactories.h"
#include "shell/AppDelegate.h"
#include "views/ContentView.h"
#include "views/GroupRow.h"
#include "views/SidebarView.h"

#include "app/content/ContentViewsFixture.h"
#include "app/main/AppWindowFixture.h"
#include "app/views/Palettes.h"
#include "app/views/Screenshots.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <functional>

using namespace Qt::StringLiterals;
using ombrix::ItemKind;
using ombrix::Route;

namespace contenttest {
namespace {

class MainWindowKeyboardTest : public ContentViewsTest {
 protected:
  void SetUp() override {
    ombrix::QueuePage next;
    next.start = 4;
    next.total = 9;
    for (int i = 0; i < 3; ++i) {
      ombrix::QueueItem item;
      item.position = static_cast<uint32_t>(5 + i);
      item.title = "Next track " + std::to_string(i + 1);
      item.artist = "The Lanterns";
      item.durationMs = 200000;
      next.items.push_back(item);
    }
    containers->setResult("queue", next);
    containers->setContainer("FV:2", {item("FV:2/1", "Meridian", ItemKind::radio, true, false),
                                      item("FV:2/2", "Night Drives", ItemKind::album),
                                      item("FV:2/3", "Harvest Moon", ItemKind::track)});
    startWithHousehold();
  }

  static QString describe(QWidget* w) {
    QString name = w->accessibleName();
    if (name.isEmpty()) {
      if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w)) {
        name = a->text(QAccessible::Name);
      }
    }
    return name.isEmpty() ? u"<"_s + QString::fromLatin1(w->metaObject()->className()) + u" "_s +
                                w->objectName() + u">"_s
                          : name;
  }

  // The names of the stops Tab visits from `start` until it comes back (at most `limit`).
  static QList<QWidget*> tabStops(QWidget* start, int limit = 80) {
    QList<QWidget*> stops;
    QWidget* at = start;
    for (int i = 0; i < limit; ++i) {
      stops.append(at);
      QTest::keyClick(at, Qt::Key_Tab);
      at = QApplication::focusWidget();
      if (at == nullptr || at == start) {
        break;
      }
    }
    return stops;
  }
};

// The window as it opens: on what the selected group plays, the focus where Qt puts it first.
class LaunchedWindow {
 public:
  LaunchedWindow(ombrix::AppModel& model, ombrix::AppSettings& settings)
      : window(model, settings, routeScreenFactories()) {
    window.resize(ContentView::kDefaultSize);
    // As the application opens it: the first focus in the sidebar's list, not the search field.
    window.sidebar()->takeFirstFocus(Qt::ActiveWindowFocusReason);
    window.show();
    window.activateWindow();
  }
  ContentView window;
};

// Where the focus shows: the stop and a little around it, as the window draws it.
QImage around(ContentView& window, QWidget* stop) {
  const QRect r(stop->mapTo(&window, QPoint(0, 0)), stop->size());
  return window.grab(r.adjusted(-4, -4, 4, 4)).toImage();
}

TEST_F(MainWindowKeyboardTest, TabAndArrowsGoThroughTheWindowAsItIsDrawn) {
  LaunchedWindow launched(*model, *settings);
  ContentView& window = launched.window;
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  settle(200ms);
  ASSERT_EQ(model->route(), ombrix::Route::nowPlaying);
  // The first focus is on the selected room's row, which shows it.
  QWidget* start = QApplication::focusWidget();
  ASSERT_EQ(start, window.sidebar()->groupRowForCoordinator("p-den"));
  QStringList names;
  for (QWidget* w : tabStops(start)) {
    names.append(describe(w));
  }
  // The sidebar (rooms first, each with its disclosure button), what plays with its next tracks,
  // the player bar, then round to the toolbar; containers are never a stop.
  const QStringList drawn = {
      u"Den + 2, Harvest Moon — The Lanterns"_s, u"Show rooms in Den + 2"_s,
      u"Study, Nothing playing"_s, u"Show rooms in Study"_s, u"Office, Morning Jazz"_s,
      u"Show rooms in Office"_s, u"Patio, Nothing playing"_s, u"Show rooms in Patio"_s,
      u"Favourites"_s, u"Playlists"_s, u"Radio"_s, u"Library"_s, u"Alarms"_s,
      // Now playing.
      u"Position"_s, u"Shuffle"_s, u"Repeat"_s, u"Crossfade"_s, u"Previous"_s, u"Pause"_s,
      u"Next"_s, u"Mute"_s, u"Group volume"_s, u"Show room volumes"_s, u"Show Queue"_s,
      u"Next track 1"_s, u"Next track 2"_s, u"Next track 3"_s,
      // The player bar.
      u"Previous"_s, u"Pause"_s, u"Next"_s, u"Position"_s, u"Shuffle"_s, u"Repeat"_s, u"Mute"_s,
      u"Group volume"_s, u"Show queue"_s, u"Group rooms"_s, u"Sleep timer"_s,
      // The toolbar.
      u"Search library"_s};
  EXPECT_EQ(names.join(u"\n"_s).toStdString(), drawn.join(u"\n"_s).toStdString());

  // From the first room the arrows go down to Favourites; Return opens it, and Tab goes on down
  // the sidebar, then to the screen's header and its grid, then to the player bar.
  ASSERT_EQ(QApplication::focusWidget(), start) << "Tab came round";
  // Shift+Tab goes back the same way.
  QTest::keyClick(start, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(describe(QApplication::focusWidget()), u"Search library"_s);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(describe(QApplication::focusWidget()), u"Sleep timer"_s);
  start->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 4; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  }
  ASSERT_EQ(QApplication::focusWidget(), window.sidebar()->browseRow(ombrix::Route::favourites));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_EQ(model->route(), ombrix::Route::favourites);
  ASSERT_TRUE(waitFor([&] {
    return window.findChild<QAbstractItemView*>(u"favouritesGrid"_s) &&
           window.findChild<QAbstractItemView*>(u"favouritesGrid"_s)->isVisibleTo(&window);
  }));
  QStringList after;
  for (int i = 0; i < 7; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    after.append(describe(QApplication::focusWidget()) + u" "_s +
                 QApplication::focusWidget()->objectName());
  }
  EXPECT_EQ(after.join(u", "_s).toStdString(),
            "Playlists browseRow, Radio browseRow, Library browseRow, Alarms browseRow, "
            "Grid gridButton, Favourites favouritesGrid, Previous previousButton");
}

// Every stop Tab reaches draws the focus where it lies, and says what it is.
TEST_F(MainWindowKeyboardTest, EveryStopShowsTheFocus) {
  LaunchedWindow launched(*model, *settings);
  ContentView& window = launched.window;
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  settle(200ms);
  for (const ombrix::Route route : {ombrix::Route::nowPlaying, ombrix::Route::favourites}) {
    SCOPED_TRACE(static_cast<int>(route));
    model->navigate(route);
    settle(200ms);
    QWidget* search = window.findChild<QWidget*>(u"searchLineEdit"_s);
    search->setFocus(Qt::TabFocusReason);
    const QList<QWidget*> stops = tabStops(search);
    ASSERT_GT(stops.size(), 10);
    for (QWidget* stop : stops) {
      // Reached with Tab, as a person would: the window then shows the keyboard's focus.
      stop->setFocus(Qt::TabFocusReason);
      settle(5ms);
      const QImage focused = around(window, stop);
      (stop == search ? stops.at(1) : search)->setFocus(Qt::TabFocusReason);
      settle(5ms);
      const QImage unfocused = around(window, stop);
      EXPECT_NE(focused, unfocused) << describe(stop).toStdString() << " shows no focus";
      EXPECT_FALSE(describe(stop).startsWith(u'<')) << describe(stop).toStdString();
    }
    // Nothing else takes the focus, by a click either, without saying what it is; scrolling
    // containers (the sidebar's, the now playing column) take none: what they hold does.
    for (QWidget* w : window.findChildren<QWidget*>()) {
      if (!w->isVisible() || w->focusPolicy() == Qt::NoFocus) {
        continue;
      }
      EXPECT_FALSE(describe(w).startsWith(u'<')) << describe(w).toStdString();
      EXPECT_FALSE(qobject_cast<QAbstractScrollArea*>(w) != nullptr &&
                   qobject_cast<QAbstractItemView*>(w) == nullptr)
          << describe(w).toStdString() << " is a container";
    }
  }
}

// Pictures of the focus where the style drew none: "Show Queue", an Up Next row and the first
// favourites tile, light and dark.
TEST_F(MainWindowKeyboardTest, PicturesOfTheKeyboardFocus) {
  for (const auto& p : testpalettes::kBoth) {
    const QPalette palette = p.palette();
    screenshots::Look look(&palette);
    model->navigate(ombrix::Route::nowPlaying);
    LaunchedWindow launched(*model, *settings);
    ContentView& window = launched.window;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* upNext = window.findChild<QWidget*>(u"upNextView"_s);
    ASSERT_TRUE(waitFor([&] { return upNext->findChild<QWidget*>(u"upNextRowButton"_s); }));
    const auto picture = [&](QWidget* focus, QWidget* area, const char16_t* name) {
      focus->setFocus(Qt::TabFocusReason);
      settle(20ms);
      const QRect r(area->mapTo(&window, QPoint(0, 0)), area->size());
      const QString file =
          u"focus-%1-%2"_s.arg(QString::fromUtf16(name), QString::fromUtf16(p.name));
      EXPECT_TRUE(window.grab(r.adjusted(-8, -8, 8, 8)).save(screenshots::path(file)))
          << file.toStdString();
    };
    picture(upNext->findChild<QWidget*>(u"showQueueButton"_s), upNext, u"show-queue");
    picture(upNext->findChild<QWidget*>(u"upNextRowButton"_s), upNext, u"up-next-row");
    model->navigate(ombrix::Route::favourites);
    ASSERT_TRUE(waitFor([&] {
      auto* grid = window.findChild<QAbstractItemView*>(u"favouritesGrid"_s);
      return grid != nullptr && grid->isVisibleTo(&window) && grid->model()->rowCount() > 0;
    }));
    auto* grid = window.findChild<QAbstractItemView*>(u"favouritesGrid"_s);
    picture(grid, grid, u"favourites-tile");
  }
}

// The application's own main window, opened as a launch opens it, over a delegate whose Space-bar
// monitor is installed: the application-wide filters see every key first, as they do for a user.
class AppWindowKeyboardTest : public AppWindowFixture {
 protected:
  // Two alarms in the den (one off), one in the kitchen.
  static std::vector<ombrix::Alarm> threeAlarms() {
    return {alarm("A", "p-den", "06:30:00", true), alarm("B", "p-den", "07:15:00", false),
            alarm("C", "p-kitchen", "08:00:00", true)};
  }

  // The window on the alarms screen, once its rows show.
  ContentView* openOnAlarms() {
    model().navigate(ombrix::Route::alarms);
    EXPECT_TRUE(waitUntil([&] {
      auto* view = window->findChild<AlarmsView*>();
      return view != nullptr && view->isVisible() && view->list()->isVisible() &&
             !view->findChildren<AlarmRow*>().isEmpty();
    }));
    return window;
  }

  // Escape in the alarm editor: it closes, and the window comes back with the keyboard where it
  // was, as the desktop hands it back.
  void closeEditor() {
    auto* view = window->findChild<AlarmsView*>();
    ASSERT_NE(view->editor(), nullptr);
    QTest::keyClick(view->editor(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return view->editor() == nullptr; }));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  }

  // The library two levels down (an artist, one of its albums), and its Back button.
  QWidget* libraryBack() {
    model().setLibraryPath({container("A:ARTIST/Amber", "Amber Avenue", ItemKind::artist),
                            container("A:ALBUM/Amber", "Amber Light", ItemKind::album)});
    model().navigate(Route::library);
    QWidget* back = nullptr;
    waitUntil([&] { return (back = shown<QWidget>(u"libraryBackButton"_s)) != nullptr; });
    return back;
  }
};

// Into the alarms list with Tab: its current row shows selected and is the one a screen reader
// hears of; Down goes to the next row; Return, Delete and the Menu key act on the row shown; Space
// plays and pauses, as in every list of the window, and leaves the alarm as it was.
TEST_F(AppWindowKeyboardTest, TheAlarmsListsKeysActOnTheRowThatShowsTheFocus) {
  containers->setResult("alarms", threeAlarms());
  ContentView* window = openOnAlarms();
  auto* view = window->findChild<AlarmsView*>();
  AlarmList* list = view->list();
  window->sidebar()->browseRow(ombrix::Route::alarms)->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(tabTo(list));
  ASSERT_EQ(list->currentRow(), rowFor(*view, "A"));
  EXPECT_EQ(view->selected(), std::optional<std::string>("A"));
  EXPECT_TRUE(rowFor(*view, "A")->isSelected());
  // What a screen reader finds focused in the list is that row.
  QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(list);
  ASSERT_NE(reader->focusChild(), nullptr);
  EXPECT_EQ(reader->focusChild()->object(), rowFor(*view, "A"));
  EXPECT_TRUE(reader->focusChild()->state().focused);

  key(Qt::Key_Return);
  ASSERT_NE(view->editor(), nullptr);
  EXPECT_EQ(view->editing()->id, "A");
  view->editor()->reject();
  ASSERT_TRUE(waitUntil([&] { return view->editor() == nullptr; }));
  list->setFocus(Qt::OtherFocusReason);

  key(Qt::Key_Down);
  EXPECT_EQ(view->selected(), std::optional<std::string>("B"));
  EXPECT_EQ(list->currentRow(), rowFor(*view, "B"));
  key(Qt::Key_Delete);
  ASSERT_NE(view->deleteDialog(), nullptr);
  EXPECT_EQ(view->confirmDelete()->id, "B");
  view->deleteDialog()->reject();
  ASSERT_TRUE(waitUntil([&] { return view->deleteDialog() == nullptr; }));
  list->setFocus(Qt::OtherFocusReason);

  for (const auto& [menuKey, modifiers] :
       {std::pair{Qt::Key_Menu, Qt::NoModifier}, std::pair{Qt::Key_F10, Qt::ShiftModifier}}) {
    key(menuKey, modifiers);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << menuKey;
    EXPECT_EQ(menu->actions().at(1)->text(), u"Turn On"_s);  // B is off
    // At the row, not where the pointer is.
    const QRect row(rowFor(*view, "B")->mapToGlobal(QPoint(0, 0)), rowFor(*view, "B")->size());
    EXPECT_TRUE(row.adjusted(0, 0, 0, 4).contains(menu->pos())) << menuKey;
    menu->close();
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    list->setFocus(Qt::OtherFocusReason);
  }

  const auto toggles = [&] {
    return containers->callCount("play") + containers->callCount("pause");
  };
  const size_t before = toggles();
  key(Qt::Key_Space);
  model().next();  // commands reach the core in order: once Next has, the toggle has too
  ASSERT_TRUE(containers->waitForCallCount("next", 1));
  EXPECT_EQ(toggles(), before + 1);
  EXPECT_EQ(containers->callCount("alarmUpsert"), 0U);
  EXPECT_FALSE(view->alarms()->at(1).enabled);
}

// Tab from the list goes on into the row it shows as its place, so its switch is that alarm's.
TEST_F(AppWindowKeyboardTest, TabFromTheAlarmsListGoesIntoTheRowItShows) {
  containers->setResult("alarms", threeAlarms());
  ContentView* window = openOnAlarms();
  auto* view = window->findChild<AlarmsView*>();
  ASSERT_TRUE(tabTo(view->list()));
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  ASSERT_EQ(view->list()->currentRow(), rowFor(*view, "C"));
  key(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), rowFor(*view, "C")->editButton());
  key(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), rowFor(*view, "C")->toggle());
  key(Qt::Key_Space);
  ASSERT_TRUE(containers->waitForCallCount("alarmUpsert", 1));
  const ombrix::Alarm sent = containers->callsTo("alarmUpsert").front().argument<ombrix::Alarm>(1);
  EXPECT_EQ(sent.id, "C");
  EXPECT_FALSE(sent.enabled);
}

// Tab to a row's switch and Space: the alarm switches, the focus stays on that switch, and no row
// is made again (a screen reader hears of no new rows and no other focus).
TEST_F(AppWindowKeyboardTest, SwitchingAnAlarmKeepsTheFocusOnItsSwitch) {
  const std::vector<ombrix::Alarm> alarms = threeAlarms();
  containers->setResult("alarms", alarms);
  ContentView* window = openOnAlarms();
  auto* view = window->findChild<AlarmsView*>();
  std::vector<QPointer<AlarmRow>> rows;
  for (const char* id : {"A", "B", "C"}) {
    rows.emplace_back(rowFor(*view, id));
  }
  view->list()->setFocus(Qt::TabFocusReason);
  // From the list through the rows' parts, in the order they are drawn.
  key(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), rowFor(*view, "A")->editButton());
  QWidget* toggle = rowFor(*view, "B")->toggle();
  ASSERT_TRUE(tabTo(toggle));

  std::vector<ombrix::Alarm> switched = alarms;
  switched[1].enabled = true;
  containers->setResult("alarms", switched);
  key(Qt::Key_Space);
  ASSERT_TRUE(containers->waitForCallCount("alarmUpsert", 1));
  EXPECT_TRUE(containers->callsTo("alarmUpsert").front().argument<ombrix::Alarm>(1).enabled);
  // The speakers tell of the change; the list loads again.
  const size_t loads = containers->callCount("alarms");
  containers->emitDelta(ombrix::StateDelta::AlarmsChanged{"hh-home"});
  ASSERT_TRUE(waitUntil([&] {
    return containers->callCount("speakerClock") > 0 && containers->callCount("alarms") > loads;
  }));
  ASSERT_TRUE(waitUntil([&] { return rowFor(*view, "B")->accessibleName().endsWith(u", on"_s); }));
  waitUntil([] { return false; }, 50ms);

  EXPECT_EQ(QApplication::focusWidget(), toggle);
  EXPECT_TRUE(static_cast<ToggleSwitch*>(toggle)->isChecked());
  for (const QPointer<AlarmRow>& row : rows) {
    EXPECT_FALSE(row.isNull());
  }
  EXPECT_EQ(view->findChildren<AlarmRow*>().size(), 3);
}

// A click on a button or a switch of the window leaves the keyboard where it was, whichever screen
// made the button: Space then plays or pauses, as the Playback menu says, instead of pressing the
// button again.
TEST_F(AppWindowKeyboardTest, SpaceAfterAClickOnAnyButtonPlaysOrPauses) {
  containers->setResult("alarms", threeAlarms());
  const auto alarmsView = [&] { return openOnAlarms()->findChild<AlarmsView*>(); };
  const auto calls = [&](const char* method) {
    return static_cast<int>(containers->callCount(method));
  };
  const auto editorsOpen = [&] {
    auto* view = window->findChild<AlarmsView*>();
    return view != nullptr && view->editor() != nullptr ? 1 : 0;
  };
  const std::function<void()> closeEditor = [this] { this->closeEditor(); };
  const struct Kind {
    const char* name;
    // Shows the button; null when it is not there.
    std::function<QWidget*()> open;
    // How often it has acted, or what it opened: a click adds one, and Space must not.
    std::function<int()> acted;
    // Closes what the click opened.
    std::function<void()> close;
  } kinds[] = {
      {"a playlist's Play",
       [&]() -> QWidget* {
         model().navigate(Route::playlists);
         QListView* playlists = listWithRows(u"browseList"_s, 3);
         if (playlists == nullptr) {
           return nullptr;
         }
         QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, rowPoint(playlists, 0));
         QWidget* play = nullptr;
         waitUntil([&] { return (play = shown<QWidget>(u"playlistPlayButton"_s)) != nullptr; });
         return play;
       },
       [&] { return calls("playItem"); },
       {}},
      {"an Up Next row",
       [&]() -> QWidget* {
         model().navigate(Route::nowPlaying);
         QWidget* row = nullptr;
         waitUntil([&] { return (row = shown<QWidget>(u"upNextRowButton"_s)) != nullptr; });
         return row;
       },
       [&] { return calls("queuePlayAt"); },
       {}},
      {"Show Queue",
       [&]() -> QWidget* {
         model().setShowQueue(false);
         model().navigate(Route::nowPlaying);
         QWidget* button = nullptr;
         waitUntil([&] { return (button = shown<QWidget>(u"showQueueButton"_s)) != nullptr; });
         return button;
       },
       [&] { return model().showQueue() ? 1 : 0; },
       {}},
      {"an alarm's Edit", [&]() -> QWidget* { return rowFor(*alarmsView(), "C")->editButton(); },
       editorsOpen, closeEditor},
      {"an alarm's switch",
       [&]() -> QWidget* { return rowFor(*alarmsView(), "C")->toggle(); },
       [&] { return calls("alarmUpsert"); },
       {}},
      {"New Alarm", [&]() -> QWidget* { return alarmsView()->newAlarmButton(); }, editorsOpen,
       closeEditor},
      {"the library's Back",
       [&] { return libraryBack(); },
       [&] { return 2 - static_cast<int>(model().libraryPath().size()); },
       {}},
      {"a room's disclosure button",
       [&]() -> QWidget* {
         return window->sidebar()->groupRowForCoordinator("p-study")->findChild<QWidget*>(
             u"disclosureToolButton"_s);
       },
       [&] { return window->sidebar()->groupRowForCoordinator("p-study")->isExpanded() ? 1 : 0; },
       {}},
      {"the player bar's Next",
       [&]() -> QWidget* {
         model().navigate(Route::radio);
         QWidget* bar = nullptr;
         waitUntil([&] { return (bar = shown<QWidget>(u"playerBar"_s)) != nullptr; });
         return bar != nullptr ? bar->findChild<QWidget*>(u"nextButton"_s) : nullptr;
       },
       [&] { return calls("next"); },
       {}},
      {"the player bar's Mute",
       [&]() -> QWidget* {
         return shown<QWidget>(u"playerBar"_s)->findChild<QWidget*>(u"groupMuteButton"_s);
       },
       [&] { return calls("setGroupMute"); },
       {}},
  };
  const auto toggles = [&] { return calls("play") + calls("pause"); };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    QWidget* button = k.open();
    ASSERT_NE(button, nullptr);
    waitUntil([] { return false; }, 20ms);
    const int before = k.acted();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      button->mapTo(window, button->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return k.acted() == before + 1; }, 10s));
    if (k.close) {
      k.close();
    }
    const int settled = k.acted();
    EXPECT_NE(QApplication::focusWidget(), button);
    const int played = toggles();
    // A press of its own, not one of a flood: the model's transport lane is free.
    time->advance(ombrix::CommandLane::kDefaultInterval);
    key(Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] { return toggles() == played + 1; }, 10s));
    EXPECT_EQ(k.acted(), settled);
  }
}

// Return presses the button that has the focus, as Space does, whatever kind of button it is; the
// row, list or screen around the button does not take the key.
TEST_F(AppWindowKeyboardTest, ReturnPressesTheFocusedButton) {
  containers->setResult("alarms", threeAlarms());
  const auto editing = [&]() -> std::optional<std::string> {
    auto* view = window->findChild<AlarmsView*>();
    if (view == nullptr || view->editor() == nullptr || !view->editing()) {
      return std::nullopt;
    }
    return view->editing()->id;
  };
  const std::function<void()> closeEditor = [this] { this->closeEditor(); };
  const auto studyRow = [&] { return window->sidebar()->groupRowForCoordinator("p-study"); };
  const struct Kind {
    const char* name;
    // Shows the button; null when it is not there.
    std::function<QWidget*()> open;
    std::function<bool()> pressed;
    std::function<void()> close;
  } kinds[] = {
      {"New Alarm",
       [&]() -> QWidget* { return openOnAlarms()->findChild<AlarmsView*>()->newAlarmButton(); },
       [&] { return editing() == std::optional<std::string>(""); }, closeEditor},
      // The list stands on the first alarm; the keyboard went on to the last one's button.
      {"an alarm's Edit",
       [&]() -> QWidget* {
         AlarmsView* view = openOnAlarms()->findChild<AlarmsView*>();
         window->sidebar()->browseRow(Route::alarms)->setFocus(Qt::TabFocusReason);
         return tabTo(view->list()) ? rowFor(*view, "C")->editButton() : nullptr;
       },
       [&] { return editing() == std::optional<std::string>("C"); }, closeEditor},
      {"Sleep timer", [&]() -> QWidget* { return shown<QWidget>(u"sleepTimerButton"_s); },
       [&] {
         QWidget* popup = QApplication::activePopupWidget();
         return popup != nullptr && popup->objectName() == u"sleepTimerMenu"_s;
       },
       [&] {
         QApplication::activePopupWidget()->close();
         ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
       }},
      // Not the row's Return, which would select the room.
      {"a room's disclosure button",
       [&]() -> QWidget* { return studyRow()->findChild<QWidget*>(u"disclosureToolButton"_s); },
       [&] {
         return studyRow()->isExpanded() &&
                model().selectedCoordinatorId() == std::optional<std::string>("p-den");
       },
       {}},
      {"the library's Back",
       [&] { return libraryBack(); },
       [&] { return model().libraryPath().size() == 1; },
       {}},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    QWidget* button = k.open();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(tabTo(button));
    key(Qt::Key_Return);
    EXPECT_TRUE(waitUntil(k.pressed, 10s));
    if (k.close && k.pressed()) {
      k.close();
    }
  }
}

// A click on a row's Edit button or switch leaves the keyboard in the list, on that row: Delete
// then asks about the alarm clicked, not about the row the list stood on before.
TEST_F(AppWindowKeyboardTest, AfterAClickOnARowsPartTheListsKeysActOnThatRow) {
  containers->setResult("alarms", threeAlarms());
  ContentView* window = openOnAlarms();
  auto* view = window->findChild<AlarmsView*>();
  const auto click = [&](QWidget* w) {
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      w->mapTo(window, w->rect().center()));
  };
  for (const char* part : {"Edit", "switch"}) {
    SCOPED_TRACE(part);
    window->sidebar()->browseRow(ombrix::Route::alarms)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(tabTo(view->list()));
    key(Qt::Key_Home);
    ASSERT_EQ(view->selected(), std::optional<std::string>("A"));
    AlarmRow* row = rowFor(*view, "C");
    if (part == std::string("Edit")) {
      click(row->editButton());
      closeEditor();
    } else {
      click(row->toggle());
      ASSERT_TRUE(containers->waitForCallCount("alarmUpsert", 1));
    }
    EXPECT_EQ(QApplication::focusWidget(), view->list());
    EXPECT_EQ(view->selected(), std::optional<std::string>("C"));
    key(Qt::Key_Delete);
    ASSERT_NE(view->deleteDialog(), nullptr);
    EXPECT_EQ(view->confirmDelete()->id, "C");
    view->deleteDialog()->reject();
    ASSERT_TRUE(waitUntil([&] { return view->deleteDialog() == nullptr; }));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  }
}

}  // namespace
}  // namespace contenttest
