// The main window's lists as the application composes them (the delegate with its Space-bar
// monitor, the window with its menus, over FakeCore), driven through the window as a person
// drives it: what a double-click, Return or the menu key does where it replaces the screen or
// the list it came from, and which row the keys act on in each kind of list.

#include "app/main/AppWindowFixture.h"
#include "app/views/Palettes.h"
#include "app/views/Screenshots.h"

#include "content/AlarmList.h"
#include "content/AlarmRow.h"
#include "content/PlaylistsView.h"
#include "content/ToggleSwitch.h"
#include "views/SidebarView.h"
#include "widgets/ItemViewKeys.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <QPointer>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;
using ombrix::ItemKind;
using ombrix::Route;

namespace contenttest {
namespace {

class MainWindowListsTest : public AppWindowFixture {};

// Opening something from a list replaces the screen the list is on (a search result opens in the
// library) or the list itself (a playlist, an artist, a breadcrumb): the widget whose handler
// asked is still at work when the change comes.
TEST_F(MainWindowListsTest, OpeningFromAListReplacesTheScreenItWasOn) {
  const auto libraryPath = [&] {
    QStringList titles;
    for (const ombrix::BrowseItem& i : model().libraryPath()) {
      titles << QString::fromStdString(i.title);
    }
    return titles.join(u" > "_s).toStdString();
  };
  const struct Case {
    const char* name;
    std::function<void()> act;
    Route route;
    std::string path;
  } cases[] = {
      {"double-click on an artist found",
       [&] {
         QListView* results = search(u"amber"_s);
         ASSERT_NE(results, nullptr);
         QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, rowPoint(results, 1));
       },
       Route::library, "Amber Avenue"},
      {"Return on an album found",
       [&] {
         QListView* results = search(u"amber"_s);
         ASSERT_NE(results, nullptr);
         QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, rowPoint(results, 3));
         key(Qt::Key_Return);
       },
       Route::library, "Amber Light"},
      {"Open in the menu of an artist found",
       [&] {
         QListView* results = search(u"amber"_s);
         ASSERT_NE(results, nullptr);
         QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, rowPoint(results, 1));
         key(Qt::Key_Menu);
         ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
         // "Open" is the menu's first entry.
         key(Qt::Key_Down);
         key(Qt::Key_Return);
       },
       Route::library, "Amber Avenue"},
      {"double-click on an artist in the library",
       [&] {
         model().navigate(Route::library);
         QListView* artists = listWithRows(u"browseList"_s, 3);
         ASSERT_NE(artists, nullptr);
         QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, rowPoint(artists, 0));
       },
       Route::library, "Amber Avenue"},
      {"the segment in the path bar",
       [&] {
         model().setLibraryPath({container("A:ARTIST/Amber", "Amber Avenue", ItemKind::artist)});
         model().navigate(Route::library);
         QToolButton* root = nullptr;
         ASSERT_TRUE(waitUntil([&] { return (root = shown<QToolButton>(u"pathRoot"_s)); }));
         QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                           root->mapTo(window, root->rect().center()));
       },
       Route::library, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model().setLibraryPath({});
    model().navigate(Route::nowPlaying);
    waitUntil([] { return false; }, 20ms);
    c.act();
    waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(model().route(), c.route);
    EXPECT_EQ(libraryPath(), c.path);
    EXPECT_TRUE(waitUntil([&] { return shown<QListView>(u"browseList"_s) != nullptr; }));
  }

  // A playlist opens in place of the list of playlists.
  model().navigate(Route::playlists);
  QListView* playlists = listWithRows(u"browseList"_s, 3);
  ASSERT_NE(playlists, nullptr);
  QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, rowPoint(playlists, 0));
  EXPECT_TRUE(waitUntil([&] { return shown<QWidget>(u"playlistHeader"_s) != nullptr; }));
  EXPECT_NE(listWithRows(u"browseList"_s, 3), playlists);
}

// Return on a found artist opens it in the library, and the keyboard goes on in its list: the
// list has the focus, shows the row the keys act on, and Return opens that row.
TEST_F(MainWindowListsTest, TheScreenOpenedFromAListTakesTheKeyboard) {
  QListView* results = search(u"amber"_s);
  ASSERT_NE(results, nullptr);
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, rowPoint(results, 1));
  key(Qt::Key_Return);
  QListView* albums = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    albums = shown<QListView>(u"browseList"_s);
    return albums != nullptr && albums->hasFocus() && albums->currentIndex().isValid();
  }));
  ASSERT_EQ(model().route(), Route::library);
  EXPECT_EQ(albums->currentIndex().row(), 0);
  EXPECT_TRUE(albums->selectionModel()->isRowSelected(0, {}));
  key(Qt::Key_Return);
  EXPECT_TRUE(waitUntil([&] {
    return model().libraryPath().size() == 2 && model().libraryPath().back().title == "Amber Light";
  }));
}

// Opening a playlist with Return and going back with Return on its back button replace the
// screen's list: the keyboard goes on in the new list, at its first row.
TEST_F(MainWindowListsTest, APlaylistOpenedOrLeftKeepsTheKeyboardInTheScreensList) {
  model().navigate(Route::playlists);
  QPointer<QListView> playlists = listWithRows(u"browseList"_s, 3);
  ASSERT_NE(playlists, nullptr);
  ASSERT_TRUE(tabTo(playlists));
  // The screen's list, once it has the keyboard and shows its place.
  const auto focusedList = [&]() -> QListView* {
    QListView* list = shown<QListView>(u"browseList"_s);
    return list != nullptr && list->hasFocus() && list->currentIndex().isValid() ? list : nullptr;
  };
  key(Qt::Key_Return);
  QListView* tracks = nullptr;
  ASSERT_TRUE(
      waitUntil([&] { return playlists == nullptr && (tracks = focusedList()) != nullptr; }));
  EXPECT_EQ(tracks->currentIndex().row(), 0);
  key(Qt::Key_Down);
  EXPECT_EQ(tracks->currentIndex().row(), 1);

  auto* back = shown<QToolButton>(u"playlistsBackButton"_s);
  ASSERT_NE(back, nullptr);
  ASSERT_TRUE(tabTo(back));
  key(Qt::Key_Return);
  QListView* again = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    return shown<QWidget>(u"playlistHeader"_s) == nullptr && (again = focusedList()) != nullptr;
  }));
  EXPECT_EQ(again->currentIndex().row(), 0);
}

// Every kind of list, entered with Tab: the row the list shows it is in is the row the keys act on,
// Down goes on to the next row, and Space still plays and pauses.
TEST_F(MainWindowListsTest, TheKeysActOnTheRowThatShowsTheFocus) {
  containers->setContainer("A:ALBUM", {container("A:ALBUM/Amber", "Amber Light", ItemKind::album),
                                       container("A:ALBUM/Basalt", "Basalt Hours", ItemKind::album),
                                       container("A:ALBUM/Cedar", "Cedar Rings", ItemKind::album)});
  const auto titleOf = [](QListView* list, int row) {
    return list->model()->index(row, 0).data(Qt::DisplayRole).toString().toStdString();
  };
  const auto played = [&](const std::string& title) {
    return waitUntil([&] { return lastPlayed() == title; }, 10s);
  };
  const auto playedAt = [&](uint32_t position) {
    return waitUntil(
        [&] {
          const auto calls = containers->callsTo("queuePlayAt");
          return !calls.empty() && calls.back().argument<uint32_t>(1) == position;
        },
        10s);
  };
  const auto libraryOpened = [&](const std::string& title) {
    return waitUntil([&] {
      return !model().libraryPath().empty() && model().libraryPath().back().title == title;
    });
  };
  const struct Kind {
    const char* name;
    std::function<QListView*()> open;
    int first;
    // The menu entry that acts on the row, and what it did.
    QString entry;
    std::function<bool(int, const std::string&)> entryDid;
    std::function<bool(int, const std::string&)> returnDid;
  } kinds[] = {
      {"library",
       [&] {
         model().setLibrarySegment(ombrix::LibrarySegment::albums);
         model().navigate(Route::library);
         return listWithRows(u"browseList"_s, 3);
       },
       0, u"Play Now"_s, [&](int, const std::string& title) { return played(title); },
       [&](int, const std::string& title) { return libraryOpened(title); }},
      {"playlists",
       [&] {
         model().navigate(Route::playlists);
         return listWithRows(u"browseList"_s, 3);
       },
       0, u"Play Now"_s, [&](int, const std::string& title) { return played(title); },
       [&](int, const std::string& title) {
         return waitUntil([&] {
           auto* playlists = shown<PlaylistsView>(u"playlistsView"_s);
           return playlists != nullptr && playlists->title() == QString::fromStdString(title);
         });
       }},
      {"radio",
       [&] {
         model().navigate(Route::radio);
         return listWithRows(u"radioList"_s, 3);
       },
       0, u"Play Now"_s, [&](int, const std::string& title) { return played(title); },
       [&](int, const std::string& title) { return played(title); }},
      {"search results", [&] { return search(u"amber"_s); },
       // The first row is the section's title.
       1, u"Play Now"_s, [&](int, const std::string& title) { return played(title); },
       [&](int, const std::string& title) { return libraryOpened(title); }},
      {"queue",
       [&] {
         model().setShowQueue(true);
         return listWithRows(u"queueListView"_s, 5);
       },
       0, u"Play from Here"_s,
       [&](int row, const std::string&) { return playedAt(static_cast<uint32_t>(row + 1)); },
       [&](int row, const std::string&) { return playedAt(static_cast<uint32_t>(row + 1)); }},
      {"favourites grid",
       [&] {
         model().navigate(Route::favourites);
         return listWithRows(u"favouritesGrid"_s, 12);
       },
       0, u"Play Now"_s, [&](int, const std::string& title) { return played(title); },
       [&](int, const std::string& title) { return played(title); }},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    model().setShowQueue(false);
    model().setLibraryPath({});
    model().navigate(Route::nowPlaying);
    waitUntil([] { return false; }, 20ms);
    window->sidebar()->browseRow(Route::favourites)->setFocus(Qt::TabFocusReason);
    QListView* list = k.open();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(tabTo(list));
    waitUntil([] { return false; }, 20ms);
    // Entering shows the row the keys act on.
    EXPECT_EQ(list->currentIndex().row(), k.first);
    EXPECT_EQ(selectedRows(list), std::vector<int>{k.first});
    // Down goes to the next row (in a grid, the next row of tiles).
    key(Qt::Key_Down);
    const int next = list->currentIndex().row();
    const std::string title = titleOf(list, next);
    EXPECT_GT(next, k.first);
    EXPECT_EQ(selectedRows(list), std::vector<int>{next});
    // Space plays or pauses, and leaves the rows as they are.
    const size_t toggles = containers->callCount("pause") + containers->callCount("play");
    // A press of its own, not one of a flood: the model's transport lane is free.
    time->advance(ombrix::CommandLane::kDefaultInterval);
    key(Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] {
      return containers->callCount("pause") + containers->callCount("play") == toggles + 1;
    }));
    EXPECT_EQ(selectedRows(list), std::vector<int>{next});
    // The menu key opens that row's menu where the row is.
    key(Qt::Key_Menu);
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }));
    const QRect row = list->visualRect(list->currentIndex())
                          .translated(list->viewport()->mapToGlobal(QPoint(0, 0)));
    EXPECT_GE(menu->geometry().top(), row.top());
    EXPECT_LE(menu->geometry().top(), row.bottom());
    QAction* entry = nullptr;
    for (QAction* a : menu->actions()) {
      if (a->text() == k.entry) {
        entry = a;
      }
    }
    ASSERT_NE(entry, nullptr);
    menu->setActiveAction(entry);
    key(Qt::Key_Return);
    EXPECT_TRUE(k.entryDid(next, title));
    ASSERT_EQ(QApplication::focusWidget(), list);
    // Return acts on it too.
    key(Qt::Key_Return);
    EXPECT_TRUE(k.returnDid(next, title));
    waitUntil([] { return false; }, 20ms);
  }
}

// Delete removes the row in focus: the selected one, and once a removal has left nothing selected,
// the row the list then shows its focus on.
TEST_F(MainWindowListsTest, DeleteInTheQueueRemovesTheRowInFocus) {
  model().setShowQueue(true);
  QListView* queue = listWithRows(u"queueListView"_s, 5);
  ASSERT_NE(queue, nullptr);
  ASSERT_TRUE(tabTo(queue));
  key(Qt::Key_Down);
  const auto removed = [&] {
    std::vector<uint32_t> positions;
    for (const ombrix::FakeCall& call : containers->callsTo("queueRemove")) {
      positions.push_back(call.argument<uint32_t>(1));
    }
    return positions;
  };
  key(Qt::Key_Delete);
  ASSERT_TRUE(waitUntil([&] { return removed().size() == 1; }));
  EXPECT_EQ(removed(), std::vector<uint32_t>{2});
  EXPECT_TRUE(selectedRows(queue).empty());
  ASSERT_TRUE(queue->currentIndex().isValid());
  // The place stays where the row stood, on the row that moved up into it.
  EXPECT_EQ(queue->currentIndex().row(), 1);
  const auto shownAt = static_cast<uint32_t>(queue->currentIndex().row() + 1);
  key(Qt::Key_Delete);
  ASSERT_TRUE(waitUntil([&] { return removed().size() == 2; }));
  EXPECT_EQ(removed(), (std::vector<uint32_t>{2, shownAt}));
}

// The windowing system reports the menu key as a menu asked for at the pointer, wherever the
// pointer is: the menu is still the one of the row in focus.
TEST_F(MainWindowListsTest, TheMenuKeyFromTheWindowingSystemActsOnTheRowInFocus) {
  model().setShowQueue(true);
  QListView* queue = listWithRows(u"queueListView"_s, 5);
  ASSERT_NE(queue, nullptr);
  ASSERT_TRUE(tabTo(queue));
  key(Qt::Key_Down);
  key(Qt::Key_Down);
  ASSERT_EQ(queue->currentIndex().row(), 2);
  // Over the first row, as the pointer may be.
  const QPoint pointer = queue->visualRect(queue->model()->index(0, 0)).center();
  QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, pointer, queue->mapToGlobal(pointer));
  QApplication::sendEvent(queue, &menuKey);
  QMenu* menu = nullptr;
  ASSERT_TRUE(
      waitUntil([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }));
  menu->setActiveAction(menu->actions().value(0));
  ASSERT_EQ(menu->activeAction()->text(), u"Play from Here"_s);
  key(Qt::Key_Return);
  EXPECT_TRUE(waitUntil(
      [&] {
        const auto calls = containers->callsTo("queuePlayAt");
        return !calls.empty() && calls.back().argument<uint32_t>(1) == 3;
      },
      10s));
}

// Up next is a short list of buttons: Tab reaches its first track, Down the next one, and Return
// plays the one in focus as a click does.
TEST_F(MainWindowListsTest, UpNextTakesTheArrowsAndReturn) {
  QWidget* upNext = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    upNext = shown<QWidget>(u"upNextView"_s);
    return upNext != nullptr &&
           upNext->findChildren<QPushButton*>(u"upNextRowButton"_s).size() >= 3;
  }));
  const QList<QPushButton*> rows = upNext->findChildren<QPushButton*>(u"upNextRowButton"_s);
  ASSERT_TRUE(tabTo(rows.at(0)));
  key(Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), rows.at(1));
  key(Qt::Key_Return);
  EXPECT_TRUE(waitUntil(
      [&] {
        const auto calls = containers->callsTo("queuePlayAt");
        return !calls.empty() && calls.back().argument<uint32_t>(1) == 2;
      },
      10s));
  // The queue changes (the track played): the rows are made anew, and the focus stays on the
  // second one.
  QSignalSpy loaded(upNext, SIGNAL(loaded()));
  model().setQueueRevision({{"p-den", 1}});
  ASSERT_TRUE(waitUntil([&] { return !loaded.isEmpty(); }));
  const QList<QPushButton*> again = upNext->findChildren<QPushButton*>(u"upNextRowButton"_s);
  ASSERT_GE(again.size(), 2);
  EXPECT_EQ(QApplication::focusWidget(), again.at(1));
  key(Qt::Key_Up);
  EXPECT_EQ(QApplication::focusWidget(), again.at(0));
}

// Home and End go to the first and the last item of a list whose rows include section titles
// (search results, alarms by room), past a title at either end.
TEST_F(MainWindowListsTest, HomeAndEndGoToTheFirstAndTheLastItem) {
  containers->setResult("alarms", std::vector<ombrix::Alarm>{alarm("A", "p-den", "06:30:00"),
                                                             alarm("B", "p-den", "07:15:00"),
                                                             alarm("C", "p-kitchen", "08:00:00")});
  const struct {
    const char* name;
    std::function<QListView*()> open;
    int first;
    int last;
  } lists[] = {
      // Artists, Albums and Tracks, one item each under its title.
      {"search results", [&] { return search(u"amber"_s); }, 1, 5},
      // Den's two alarms, then Kitchen's.
      {"alarms",
       [&]() -> QListView* {
         model().navigate(Route::alarms);
         return listWithRows(u"alarmsListWidget"_s, 5);
       },
       1, 4},
  };
  for (const auto& l : lists) {
    SCOPED_TRACE(l.name);
    window->sidebar()->browseRow(Route::favourites)->setFocus(Qt::TabFocusReason);
    QListView* list = l.open();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(tabTo(list));
    waitUntil([] { return false; }, 20ms);
    key(Qt::Key_End);
    EXPECT_EQ(list->currentIndex().row(), l.last);
    key(Qt::Key_Home);
    EXPECT_EQ(list->currentIndex().row(), l.first);
    EXPECT_EQ(selectedRows(list), std::vector<int>{l.first});
    window->searchField()->clear();
  }
}

// Thirty alarms, ten in each of three rooms, from 06:00 on every quarter hour.
std::vector<ombrix::Alarm> thirtyAlarms() {
  std::vector<ombrix::Alarm> alarms;
  const char* rooms[] = {"p-den", "p-kitchen", "p-study"};
  for (int i = 0; i < 30; ++i) {
    const int minutes = 6 * 60 + 15 * i;
    alarms.push_back(alarm("A" + std::to_string(i), rooms[i / 10],
                           QStringLiteral("%1:%2:00")
                               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                               .arg(minutes % 60, 2, 10, QLatin1Char('0'))
                               .toStdString()));
  }
  return alarms;
}

// PageUp and PageDown go a page at a time over the sections' titles of a list longer than the
// screen (search results by kind, alarms by room): every press lands on an item further on, from
// the last to the first and back, in a few presses.
TEST_F(MainWindowListsTest, PageUpAndPageDownGoOverSectionTitles) {
  containers->setResult("alarms", thirtyAlarms());
  ombrix::SearchResults many;
  for (int i = 1; i <= 12; ++i) {
    const std::string n = std::to_string(i);
    many.artists.push_back(
        container("A:ARTIST/Amber" + n, "Amber Artist " + n, ombrix::ItemKind::artist));
    many.albums.push_back(
        container("A:ALBUM/Amber" + n, "Amber Album " + n, ombrix::ItemKind::album));
    many.tracks.push_back(item("T:" + n, "Amber Track " + n, ombrix::ItemKind::track));
  }
  containers->setResult("searchLibrary", many);
  const struct {
    const char* name;
    std::function<QListView*()> open;
  } lists[] = {
      {"search results", [&] { return search(u"amber"_s); }},
      {"alarms",
       [&]() -> QListView* {
         model().navigate(Route::alarms);
         return listWithRows(u"alarmsListWidget"_s, 33);
       }},
  };
  for (const auto& l : lists) {
    SCOPED_TRACE(l.name);
    QListView* list = enter(l.open);
    ASSERT_NE(list, nullptr);
    const int first = ItemViewKeys::endRow(list, false).row();
    const int last = ItemViewKeys::endRow(list, true).row();
    ASSERT_GT(list->visualRect(list->model()->index(last, 0)).bottom() -
                  list->visualRect(list->model()->index(first, 0)).top(),
              2 * list->viewport()->height());
    key(Qt::Key_End);
    for (const Qt::Key page : {Qt::Key_PageUp, Qt::Key_PageDown}) {
      const int goal = page == Qt::Key_PageUp ? first : last;
      int presses = 0;
      while (list->currentIndex().row() != goal && presses < 10) {
        const int from = list->currentIndex().row();
        key(page);
        ++presses;
        const QModelIndex now = list->currentIndex();
        EXPECT_EQ(now.row() < from, page == Qt::Key_PageUp) << from << " to " << now.row();
        EXPECT_NE(now.row(), from);
        EXPECT_TRUE(now.flags().testFlag(Qt::ItemIsSelectable)) << "a title: " << now.row();
        EXPECT_EQ(selectedRows(list), std::vector<int>{now.row()});
      }
      EXPECT_EQ(list->currentIndex().row(), goal);
      EXPECT_LE(presses, 5);
    }
    window->searchField()->clear();
  }
}

// Tab into a row scrolled out of view: the part that takes the focus (the last row's Edit button,
// then its switch) is scrolled into view, also where its row was the current one already.
TEST_F(MainWindowListsTest, TabIntoARowScrolledOutOfViewShowsThePart) {
  containers->setResult("alarms", thirtyAlarms());
  model().navigate(Route::alarms);
  auto* list = qobject_cast<AlarmList*>(listWithRows(u"alarmsListWidget"_s, 33));
  ASSERT_NE(list, nullptr);
  window->sidebar()->browseRow(Route::alarms)->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(tabTo(list));
  key(Qt::Key_End);
  AlarmRow* lastRow = list->currentRow();
  ASSERT_NE(lastRow, nullptr);
  ASSERT_EQ(lastRow->alarm().id, "A29");
  // The wheel takes the list back to its top.
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->minimum());
  const auto inView = [&](QWidget* part) {
    const QRect at(part->mapTo(list->viewport(), QPoint(0, 0)), part->size());
    return list->viewport()->rect().contains(at);
  };
  ASSERT_FALSE(inView(lastRow->editButton()));
  key(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), lastRow->editButton());
  EXPECT_TRUE(inView(lastRow->editButton()));
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->minimum());
  key(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), lastRow->toggle());
  EXPECT_TRUE(inView(lastRow->toggle()));
  waitUntil([] { return false; }, 30ms);
  const QRect r(list->mapTo(window, QPoint(0, 0)), list->size());
  EXPECT_TRUE(window->grab(r).save(screenshots::path(u"list-alarms-tab-into-scrolled-row"_s)));
}

// A screen reader finds the row in focus only in the list that has the focus, and every list
// says what it is.
TEST_F(MainWindowListsTest, OnlyTheListWithTheFocusHasAFocusedRow) {
  model().navigate(Route::radio);
  QListView* radio = listWithRows(u"radioList"_s, 3);
  ASSERT_NE(radio, nullptr);
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(radio);
  const auto focusedRows = [&] {
    QStringList rows;
    for (int i = 0; i < list->childCount(); ++i) {
      if (QAccessibleInterface* row = list->child(i); row != nullptr && row->state().focused) {
        rows << row->text(QAccessible::Name);
      }
    }
    return rows.join(u", "_s).toStdString();
  };
  ASSERT_TRUE(tabTo(radio));
  key(Qt::Key_Down);
  EXPECT_EQ(focusedRows(), "Harbour FM");
  key(Qt::Key_Tab);
  ASSERT_NE(QApplication::focusWidget(), radio);
  EXPECT_EQ(focusedRows(), "");
  // Back in the list, the row it was on.
  key(Qt::Key_Backtab);
  ASSERT_EQ(QApplication::focusWidget(), radio);
  EXPECT_EQ(focusedRows(), "Harbour FM");
  EXPECT_EQ(selectedRows(radio), std::vector<int>{1});
  // Made current by the program while the focus is elsewhere (a reload keeping its place), a row
  // is not in focus either.
  window->searchField()->setFocus(Qt::MouseFocusReason);
  radio->selectionModel()->setCurrentIndex(radio->model()->index(2, 0),
                                           QItemSelectionModel::ClearAndSelect);
  waitUntil([] { return false; }, 20ms);
  EXPECT_EQ(focusedRows(), "");

  QListView* results = search(u"amber"_s);
  ASSERT_NE(results, nullptr);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(results)->text(QAccessible::Name).toStdString(),
            "Search results");
}

// Pictures of lists as the keyboard finds them, light and dark: entered with Tab (the row it
// lands on), a row in focus that is not selected (Ctrl+Space in the library), and the queue once
// a removal has left nothing selected.
TEST_F(MainWindowListsTest, PicturesOfTheRowInFocus) {
  for (const auto& p : testpalettes::kBoth) {
    const QPalette palette = p.palette();
    screenshots::Look look(&palette);
    // A window made in this look, as one opened in it is.
    delete window;
    window = windows->openMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    model().setShowQueue(false);
    const auto picture = [&](QWidget* area, const char16_t* name) {
      waitUntil([] { return false; }, 30ms);
      const QRect r(area->mapTo(window, QPoint(0, 0)), area->size());
      const QString file =
          u"list-%1-%2"_s.arg(QString::fromUtf16(name), QString::fromUtf16(p.name));
      EXPECT_TRUE(window->grab(r.adjusted(-4, -4, 4, 4)).save(screenshots::path(file)))
          << file.toStdString();
    };
    const auto enter = [&](QListView* list) {
      ASSERT_NE(list, nullptr);
      window->searchField()->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(tabTo(list));
    };
    model().navigate(Route::favourites);
    QListView* grid = listWithRows(u"favouritesGrid"_s, 12);
    enter(grid);
    picture(grid, u"favourites-entered");

    model().navigate(Route::library);
    QListView* artists = listWithRows(u"browseList"_s, 3);
    enter(artists);
    picture(artists, u"library-entered");
    key(Qt::Key_Down);
    key(Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(selectedRows(artists).empty());
    picture(artists, u"library-focus-unselected");

    window->searchField()->clear();
    QListView* results = search(u"amber"_s);
    enter(results);
    picture(results, u"search-entered");
    window->searchField()->clear();

    model().setShowQueue(true);
    QListView* queue = listWithRows(u"queueListView"_s, 5);
    enter(queue);
    picture(queue, u"queue-entered");
    key(Qt::Key_Down);
    key(Qt::Key_Delete);
    picture(queue, u"queue-after-removal");
    containers->setResult("queue", queueOf(5));
    model().setQueueRevision({{"p-den", model().queueRevision().size() + 1}});
  }
}

}  // namespace
}  // namespace contenttest
