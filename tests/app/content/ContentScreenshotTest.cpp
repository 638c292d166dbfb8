// The content screens in the main window, light and dark, at its default and minimum size:
// build/<preset>/screenshots/content-*.png, for people to look at.

#include <QListView>
#include <QScrollBar>
#include <QToolButton>

#include "ContentViewsFixture.h"
#include "app/views/Palettes.h"
#include "app/views/Screenshots.h"
#include "content/BrowseListView.h"
#include "content/FavouritesView.h"
#include "content/ItemListView.h"
#include "content/LibraryView.h"
#include "content/PlaylistsView.h"
#include "content/QueueView.h"
#include "content/RadioView.h"
#include "model/ArtImages.h"
#include "views/ContentView.h"
#include "views/RouteScreens.h"
#include "widgets/BrowseItemDelegate.h"

using namespace Qt::StringLiterals;

namespace contenttest {
namespace {

using ombrix::BrowseItem;
using ombrix::ItemKind;
using ombrix::Route;

// Builds ContentView windows over canned speaker data and saves a picture of each screen per
// palette and size. SetUp fills the containers and art, each test picks a route and a prepare
// step, and shoot navigates, resizes, runs that step, lets the window settle and saves. The
// factory here supplies the browse screens by route, with a plain widget for other routes. Several
// tests also check layout or loaded content, so a run can fail without anyone looking at the
// pictures.
RouteScreens contentScreens() {
  RouteScreens screens;
  screens.browse = [](Route route, ombrix::AppModel& model, ombrix::AppSettings& settings,
                      QWidget* parent) -> QWidget* {
    switch (route) {
      case Route::favourites:
        return new FavouritesView(model, settings, parent);
      case Route::radio:
        return new RadioView(model, parent);
      case Route::playlists:
        return new PlaylistsView(model, parent);
      case Route::library:
        return new LibraryView(model, parent);
      default:
        return new QWidget(parent);
    }
  };
  return screens;
}

class ContentScreenshots : public ContentViewsTest {
 protected:
  void SetUp() override {
    // The model finds the library by the share list it probes.
    containers->setContainer(
        "S:", {item("S://nas/music", "//nas/music", ItemKind::folder, false, false, true)});
    startWithHousehold();
    // The availability is found asynchronously, so the library tests would otherwise start before
    // the model knows there is a library.
    ASSERT_TRUE(waitFor([&] { return model->currentLibraryAvailable() == true; }));
    // Right-to-left titles long enough for two lines, and one with a line break in it.
    const char* names[] = {"Harbour Lights", "Northern Wires", "Copper Garden & Co", "Night Market",
                           "Salt and Rope",
                           "\u0623\u063a\u0627\u0646\u064a \u0627\u0644\u0637\u0631\u064a\u0642 "
                           "\u0627\u0644\u0637\u0648\u064a\u0644 \u0639\u0628\u0631 "
                           "\u0627\u0644\u062c\u0628\u0627\u0644 "
                           "\u0648\u0627\u0644\u0628\u062d\u064a\u0631\u0627\u062a",
                           // Right-to-left with a left-to-right run in brackets.
                           ("\u0645\u0648\u0633\u064a\u0642\u0649 \u0639\u0631\u0628\u064a\u0629 "
                            "(Arabic music) 2024"),
                           "Static\nBloom", "Blue Awning"};
    std::vector<BrowseItem> favourites;
    // The moduli mix the variants: entries 1, 4 and 7 are subtitled as radio stations, while even
    // entries get art-0 or art-2 in turn. Odd entries have no art key, so the pictures show tiles
    // with and without art side by side.
    for (int i = 0; i < 9; ++i) {
      BrowseItem fav =
          item("FV:2/" + std::to_string(i), names[i], ItemKind::favourite, true, i % 3 != 1);
      fav.subtitle = i % 3 == 1 ? "Radio station" : "The Tidewater Band";
      if (i % 2 == 0) {
        fav.artKey = "art-" + std::to_string(i % 4);
      }
      favourites.push_back(fav);
    }
    BrowseItem closed = item("FV:2/9", "Discover Weekly Mix", ItemKind::favourite, false, false);
    favourites.push_back(closed);
    containers->setContainer("FV:2", favourites);
    containers->setContainer("R:0/0",
                             {item("R:0/0/0", "Radio Meridian", ItemKind::radio, true, false),
                              item("R:0/0/1", "Coastline FM", ItemKind::radio, true, false)});
    BrowseItem mix = item("SQ:1", "Dinner Party", ItemKind::playlist, true, true, true);
    mix.artKey = "art-1";
    containers->setContainer(
        "SQ:", {mix, item("SQ:2", "Morning Run", ItemKind::playlist, true, true, true)});
    std::vector<BrowseItem> artists;
    // Ten artists per initial: i / 10 runs from 0 to 25, so the names go from "Artist 0" through
    // "Brtist 10" to "Zrtist 259". More than 260 entries would run past 'Z'.
    for (int i = 0; i < 260; ++i) {
      BrowseItem artist =
          item("A:ARTIST/" + std::to_string(i),
               std::string(1, static_cast<char>('A' + i / 10)) + "rtist " + std::to_string(i),
               ItemKind::artist, true, true, true);
      artists.push_back(artist);
    }
    containers->setContainer("A:ARTIST", artists);
    std::vector<BrowseItem> album = tracks("A:ALBUM/Copper", 12);
    for (BrowseItem& t : album) {
      t.subtitle = "Ada and the Quiet Hours \u2022 Copper Garden";
      t.artKey = "art-2";
    }
    containers->setContainer("A:ALBUM/Copper", album);

    ombrix::AppModel::ArtImages images;
    for (int a = 0; a < 4; ++a) {
      // One picture turned by 0, 90, 180 and 270 degrees gives four covers that can be told apart.
      const QImage art = screenshots::albumArt(256).transformed(QTransform().rotate(90 * a));
      // The same 256-pixel image is stored under each size key, so a lookup at any of these three
      // sizes finds it. The art-0 to art-3 names have to match the artKey values given to the
      // items above.
      for (int px : {96, 256, 640}) {
        images.insert(ombrix::artImageKey(px, u"art-%1"_s.arg(a)), art);
      }
    }
    model->setArtImages(images);
  }

  // Shows `route` in a window of each size and palette and saves it as content-<name>-….
  template <class Prepare>
  void shoot(Route route, const QString& name, Prepare prepare) {
    // Two palettes and two sizes make four pictures per call, with a new window for each palette.
    for (const auto& p : testpalettes::kBoth) {
      const QPalette palette = p.palette();
      // Declared before the window, so the look is in place while the window is built and outlives
      // it.
      screenshots::Look look(&palette);
      ContentView window(*model, *settings, contentScreens());
      model->navigate(route);
      // Both sizes use the same window, so whatever prepare did at the default size is still in
      // effect at the minimum size.
      for (const QSize size : {ContentView::kDefaultSize, ContentView::kMinimumSize}) {
        window.resize(size);
        window.show();
        // Runs once per size and therefore must be repeatable. A failed ASSERT inside it leaves
        // only the prepare step: the failure is recorded and the picture is still attempted.
        prepare(window);
        settle(std::chrono::milliseconds(100));
        // For example, the radio route at the default size gives content-radio-default- followed
        // by the palette's name.
        const QString file = u"content-%1-%2-%3"_s.arg(
            name, size == ContentView::kDefaultSize ? u"default"_s : u"minimum"_s,
            QString::fromUtf16(p.name));
        ASSERT_TRUE(screenshots::save(window, file)) << file.toStdString();
      }
    }
  }
};

TEST_F(ContentScreenshots, FavouritesGridAndList) {
  settings->setFavouritesAsGrid(true);
  shoot(Route::favourites, u"favourites-grid"_s, [&](ContentView& window) {
    auto* view = window.findChild<FavouritesView*>();
    ASSERT_NE(view, nullptr);
    // The grid becomes the current content only once the favourites are in, so selecting a tile
    // has to wait for it.
    ASSERT_TRUE(
        waitFor([&] { return view->currentContent() == static_cast<QWidget*>(view->grid()); }));
    view->grid()->setCurrentIndex(view->grid()->model()->index(2, 0));
  });
  // The default window with the queue open: the grid's columns fill the narrower screen.
  model->setShowQueue(true);
  for (const auto& p : testpalettes::kBoth) {
    const QPalette palette = p.palette();
    screenshots::Look look(&palette);
    // shoot always uses the plain set of screens, so this part builds its own windows with a queue
    // factory added.
    RouteScreens screens = contentScreens();
    screens.queue = [](ombrix::AppModel& m, ombrix::AppSettings& s, QWidget* parent) -> QWidget* {
      return new QueueView(m, s, "p-den", parent);
    };
    ContentView window(*model, *settings, screens);
    model->navigate(Route::favourites);
    window.resize(ContentView::kDefaultSize);
    window.show();
    auto* view = window.findChild<FavouritesView*>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(
        waitFor([&] { return view->currentContent() == static_cast<QWidget*>(view->grid()); }));
    settle(std::chrono::milliseconds(100));
    const auto tiles = firstRowTiles(view->grid());
    // Guards front() and back() below, which need at least one tile.
    ASSERT_FALSE(tiles.empty());
    // The space left over after the last tile, to be compared with the space before the first. One
    // pixel of difference is allowed because an odd remainder cannot be split evenly: margins of
    // 20 and 21 pass, 20 and 22 do not.
    const int right = view->grid()->viewport()->width() - tiles.back().second;
    EXPECT_LE(std::abs(tiles.front().first - right), 1)
        << "left " << tiles.front().first << " right " << right;
    const QString file =
        u"content-favourites-grid-queue-default-%1"_s.arg(QString::fromUtf16(p.name));
    ASSERT_TRUE(screenshots::save(window, file)) << file.toStdString();
  }
  // The model and settings live on through the test, so the queue is closed again before the list
  // is pictured.
  model->setShowQueue(false);
  settings->setFavouritesAsGrid(false);
  shoot(Route::favourites, u"favourites-list"_s, [&](ContentView& window) {
    auto* view = window.findChild<FavouritesView*>();
    ASSERT_TRUE(
        waitFor([&] { return view->currentContent() == static_cast<QWidget*>(view->list()); }));
  });
}

TEST_F(ContentScreenshots, RadioAndPlaylists) {
  shoot(Route::radio, u"radio"_s, [&](ContentView& window) {
    auto* view = window.findChild<RadioView*>();
    ASSERT_TRUE(
        waitFor([&] { return view->currentContent() == static_cast<QWidget*>(view->list()); }));
  });
  shoot(Route::playlists, u"playlists"_s, [&](ContentView& window) {
    auto* view = window.findChild<PlaylistsView*>();
    // Two rows are the two playlists SetUp put under "SQ:".
    ASSERT_TRUE(waitFor([&] { return view->browseList()->listView()->model()->rowCount() == 2; }));
  });
}

TEST_F(ContentScreenshots, APlaylistWithAVeryLongNameKeepsTheWindowsSize) {
  std::string name;
  // The phrase is 67 characters long, so seven rounds reach 469 and the resize below cuts the name
  // to exactly 440. It is plain ASCII, so the cut cannot split a character.
  while (name.size() < 440) {
    name += "Songs for the long drive north through the mountains and the lakes ";
  }
  name.resize(440);
  BrowseItem playlist = item("SQ:9", name, ItemKind::playlist, true, true, true);
  containers->setContainer("SQ:9", tracks("SQ:9", 6));
  shoot(Route::playlists, u"playlist-long-name"_s, [&](ContentView& window) {
    auto* view = window.findChild<PlaylistsView*>();
    ASSERT_NE(view, nullptr);
    // Taken before the playlist opens, so that the long title is the only thing that could make
    // the window grow.
    const QSize size = window.size();
    view->open(playlist);
    ASSERT_TRUE(waitFor([&] { return view->browseList()->listView()->model()->rowCount() == 6; }));
    // Gives pending layout work a chance to resize the window before the size is compared.
    QApplication::processEvents();
    EXPECT_EQ(window.size(), size);
    // A layout that asked for more than the minimum width would keep the window from shrinking to
    // it, even if its current size had not changed.
    EXPECT_LE(window.minimumSizeHint().width(), ContentView::kMinimumSize.width());
    // Play and More stay in the window.
    EXPECT_LE(view->moreButton()->mapTo(&window, QPoint(view->moreButton()->width(), 0)).x(),
              window.width());
  });
}

TEST_F(ContentScreenshots, LibraryWithJumpBarAndAnAlbum) {
  model->setLibraryPath({});
  shoot(Route::library, u"library-artists"_s, [&](ContentView& window) {
    auto* view = window.findChild<LibraryView*>();
    // The list object may not exist yet just after navigating, so both pointers are tested on each
    // poll. A hundred of the 260 artists are enough for the picture; the rest need not have
    // arrived.
    ASSERT_TRUE(waitFor([&] {
      return view->browseList() != nullptr && view->browseList()->list() != nullptr &&
             view->browseList()->list()->items().size() >= 100;
    }));
    // A selected row: its placeholder art has to stand out from the selection.
    QListView* list = view->browseList()->listView();
    list->setCurrentIndex(list->model()->index(2, 0));
  });
  BrowseItem artist =
      item("A:ARTIST/Ada", "Ada and the Quiet Hours", ItemKind::artist, true, true, true);
  BrowseItem album = item("A:ALBUM/Copper", "Copper Garden", ItemKind::album, true, true, true);
  // Sets the path directly instead of clicking down to the album. The album's id matches the
  // container filled in SetUp, whose twelve tracks are what the wait below counts.
  model->setLibraryPath({artist, album});
  shoot(Route::library, u"library-album"_s, [&](ContentView& window) {
    auto* view = window.findChild<LibraryView*>();
    ASSERT_TRUE(waitFor([&] {
      return view->browseList() != nullptr && view->browseList()->list() != nullptr &&
             view->browseList()->list()->items().size() == 12;
    }));
  });
}

// A list whose speaker claims more entries than a list shows: the note under it.
TEST_F(ContentScreenshots, AListClaimingMoreThanItShows) {
  ombrix::BrowsePage claimed;
  // The largest value an unsigned 32-bit total can hold, set against only 100 items actually
  // supplied.
  claimed.total = 4'294'967'295U;
  claimed.items = tracks("A:ALBUM/Endless", 100);
  // Set as a whole page instead of a container, so that the claimed total can differ from the
  // number of items.
  containers->setResult("browse", claimed);
  BrowseItem artist =
      item("A:ARTIST/Ada", "Ada and the Quiet Hours", ItemKind::artist, true, true, true);
  BrowseItem album = item("A:ALBUM/Endless", "Endless", ItemKind::album, true, true, true);
  model->setLibraryPath({artist, album});
  shoot(Route::library, u"library-truncated"_s, [&](ContentView& window) {
    auto* view = window.findChild<LibraryView*>();
    // Waits for the truncated state itself and not for a number of rows, since the note is what
    // the picture has to show.
    ASSERT_TRUE(waitFor([&] {
      return view->browseList() != nullptr && view->browseList()->list() != nullptr &&
             view->browseList()->list()->truncated();
    }));
  });
}

}  // namespace
}  // namespace contenttest
