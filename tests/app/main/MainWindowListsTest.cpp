// The main window's lists as the application composes them (the delegate with its Space-bar
// monitor, the window with its menus, over FakeCore), driven through the window as a person
// drives it: what a double-click or Return does where it replaces the screen or the list it came
// from.

#include "app/main/AppWindowFixture.h"
#include "app/views/Palettes.h"
#include "app/views/Screenshots.h"

#include "content/PlaylistsView.h"
#include "views/SidebarView.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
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

}  // namespace
}  // namespace contenttest
