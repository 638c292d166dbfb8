// The content screens over the real model and a FakeCore serving containers: favourites, radio,
// playlists, the browse list with its jump bar, the library browser.

#include <QAbstractItemModel>
#include <QAction>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>

#include <algorithm>
#include <vector>

#include "ContentViewsFixture.h"
#include "bindings/WexoCore.h"
#include "content/BrowseListView.h"
#include "content/FavouritesView.h"
#include "content/ItemListView.h"
#include "content/JumpBar.h"
#include "content/LibraryView.h"
#include "content/PlaylistsView.h"
#include "content/RadioView.h"
#include "model/ArtImages.h"
#include "widgets/BrowseItemDelegate.h"
#include "widgets/BrowseItems.h"
#include "widgets/BrowseItemsModel.h"
#include "widgets/ContentMessage.h"
#include "widgets/ElidedLabel.h"

using namespace Qt::StringLiterals;

namespace contenttest {
namespace {

using ombrix::BrowseItem;
using ombrix::ItemKind;
using ombrix::PlayAction;
using ombrix::WexoError;

// Flattens a menu to its labels in action order, with "-" for each separator, so that one equality
// checks the entries, their order and their grouping. Open, a separator and Play Now become
// {"Open", "-", "Play Now"}.
QStringList menuTexts(QMenu* menu) {
  QStringList texts;
  for (QAction* action : menu->actions()) {
    texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
  }
  return texts;
}

QStringList texts(std::initializer_list<const char*> list) {
  QStringList result;
  for (const char* text : list) {
    result << QString::fromUtf8(text);
  }
  return result;
}

// The point is in viewport coordinates, which is what the mouse events sent to viewport() and the
// contextMenuAt calls below take. The row must be scrolled into view first: for a row out of sight
// the centre lies outside the viewport and a click there would miss it.
QPoint centreOf(QListView* view, int row) {
  return view->visualRect(view->model()->index(row, 0)).center();
}

// A double-click as a mouse makes it: a press and release, then the second press.
void doubleClick(QListView* view, int row) {
  // Both events go to the viewport, because in a scroll area that child widget, not the view
  // itself, receives the mouse.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centreOf(view, row));
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centreOf(view, row));
}

class ContentScreens : public ContentViewsTest {
 protected:
  // Starts with the household, whose library the model finds by the share list it probes.
  void startWithLibrary() {
    // The share list is in place before the household starts, so that the probe finds an entry.
    // The wait below then makes sure that no library test begins while the answer is still open.
    containers->setContainer(
        "S:", {item("S://nas/music", "//nas/music", ItemKind::folder, false, false, true)});
    startWithHousehold();
    ASSERT_TRUE(waitFor([&] { return model->currentLibraryAvailable() == true; }));
  }

  // A shown list of `rows` tracks of container `id`, its first page loaded.
  struct ShownList {
    // Members are destroyed in reverse order, so the spy goes before the view it listens to. Keep
    // the view declared first.
    std::unique_ptr<BrowseListView> view;
    std::unique_ptr<QSignalSpy> loaded;
  };
  // The two flags passed to the view are alphabetical (true) and numbered (false). The list
  // therefore has no track numbers, and with more than 100 rows it also gets the jump bar.
  ShownList showTracks(const std::string& id, int rows) {
    containers->setContainer(id, tracks(id, rows));
    ShownList shown{
        std::make_unique<BrowseListView>(*model, id, true, false, [](const BrowseItem&) {}),
        nullptr};
    shown.view->resize(600, 400);
    // The spy is attached before show(), so the first loadFinished is counted even if it comes at
    // once.
    shown.loaded = std::make_unique<QSignalSpy>(shown.view.get(), &BrowseListView::loadFinished);
    shown.view->show();
    // EXPECT rather than ASSERT, because the ASSERT macros need a function that returns void and
    // this one returns the list. A caller gets its ShownList even after the wait has timed out.
    EXPECT_TRUE(waitFor([&] { return !shown.loaded->isEmpty(); }));
    return shown;
  }

  // The playItem calls the core got: item id and action.
  std::vector<std::pair<std::string, PlayAction>> plays() const {
    std::vector<std::pair<std::string, PlayAction>> result;
    for (const ombrix::FakeCall& call : containers->callsTo("playItem")) {
      // Argument 1 of a recorded call is the item and argument 2 the action. The calls keep the
      // order in which the fake lists them, so the tests read back() for the latest play and
      // front() where only one is expected.
      result.emplace_back(call.argument<BrowseItem>(1).id, call.argument<PlayAction>(2));
    }
    return result;
  }
};

// ---- favourites

TEST_F(ContentScreens, FavouritesShowTheFirstThousandInGridAndList) {
  startWithHousehold();
  // 250 more than the view shows. Reading has to stop after ten pages of 100, so the starts 1000,
  // 1100 and 1200 must not turn up among the browse calls.
  const auto shown = showFavourites(1250);
  FavouritesView& view = *shown;
  EXPECT_EQ(view.currentContent(), view.grid());
  EXPECT_EQ(view.grid()->model()->rowCount(), 1000);
  // Ten pages of 100, one after the other.
  EXPECT_EQ(containers->browseStarts("FV:2"),
            (std::vector<uint32_t>{0, 100, 200, 300, 400, 500, 600, 700, 800, 900}));
  // No wait follows the click: the choice is stored, the content switched and the list already
  // filled with the same 1000 rows by the time click() returns.
  view.listButton()->click();
  EXPECT_FALSE(settings->favouritesAsGrid());
  EXPECT_EQ(view.currentContent(), view.list());
  EXPECT_EQ(view.list()->model()->rowCount(), 1000);
}

TEST_F(ContentScreens, TheGridsPaddingScrollsWithItsTiles) {
  startWithHousehold();
  const auto shown = showFavourites(40);
  ItemListView* grid = shown->grid();
  const int padding = designPixels(20);
  // No frame around the scrolling area: the tiles run to its edges, their padding inside it.
  EXPECT_EQ(grid->viewport()->geometry().top(), 0);
  // The frame is counted twice, for the top and the bottom edge. If anything else took height from
  // the viewport, such as a margin around it, the sum would fall short of the grid's height.
  EXPECT_EQ(grid->viewport()->height() + grid->frameWidth() * 2, grid->height());
  const QModelIndex first = grid->model()->index(0, 0);
  const QModelIndex last = grid->model()->index(39, 0);
  EXPECT_EQ(grid->visualRect(first).top(), padding);
  // Asks the way back from a point to a tile, so that the place where a tile is drawn and the
  // place where it is clicked agree with the padding included. The last tile gets the same check
  // after scrolling.
  EXPECT_EQ(grid->indexAt(grid->visualRect(first).center()), first);
  QScrollBar* bar = grid->verticalScrollBar();
  bar->setValue(bar->maximum());
  // QRect::bottom() is the last pixel inside the rectangle, hence the + 1: a tile at top 100 with
  // height 50 has bottom 149 and ends at 150. The space left below must equal the padding above
  // the first tile.
  EXPECT_EQ(grid->visualRect(last).bottom() + 1, grid->viewport()->height() - padding);
  EXPECT_EQ(grid->indexAt(grid->visualRect(last).center()), last);
  // Scrolled to a tile, it shows whole.
  bar->setValue(0);
  // scrollTo starts from the top again, so it has to cover the whole distance and cannot profit
  // from the scroll bar having been at its end.
  grid->scrollTo(last);
  EXPECT_TRUE(grid->viewport()->rect().contains(grid->visualRect(last)));
}

TEST_F(ContentScreens, FavouriteMenusFollowWhatTheFavouriteIs) {
  startWithHousehold();
  // The three favourites differ in the trailing flags of item(): the stream has only the first
  // set, the closed one has none, and the album has all three. The menus below follow from these
  // flags alone, as the kind is the same for all.
  BrowseItem stream = item("FV:2/1", "Station", ItemKind::favourite, true, false);
  BrowseItem closed = item("FV:2/2", "Closed", ItemKind::favourite, false, false);
  BrowseItem album = item("FV:2/3", "Album", ItemKind::favourite, true, true, true);
  containers->setContainer("FV:2", {stream, closed, album});
  // Set before the view is made, so that it opens on the list and no switch is needed.
  settings->setFavouritesAsGrid(false);
  FavouritesView view(*model, *settings);
  view.resize(900, 600);
  QSignalSpy loaded(&view, &FavouritesView::loadFinished);
  view.show();
  ASSERT_TRUE(waitFor([&] { return !loaded.isEmpty(); }));
  ASSERT_EQ(view.currentContent(), view.list());

  // contextMenuAt hands over a new menu that the caller owns, so it goes straight into a
  // unique_ptr. It can be null, which is why each use is guarded by an ASSERT.
  std::unique_ptr<QMenu> menu(view.list()->contextMenuAt(centreOf(view.list(), 0)));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menuTexts(menu.get()), QStringList{QStringLiteral("Play Now")});

  menu.reset(view.list()->contextMenuAt(centreOf(view.list(), 1)));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menuTexts(menu.get()),
            QStringList{QStringLiteral("Open this favourite in the Sonos app")});
  // The sole entry is a hint and not a command, so it has to be disabled.
  EXPECT_FALSE(menu->actions().first()->isEnabled());
  // Dimmed, and saying why, in the row and for assistive technology.
  const QModelIndex closedRow = view.items()->index(1);
  EXPECT_EQ(closedRow.data(Qt::AccessibleDescriptionRole).toString(),
            QStringLiteral("Can only be played from the Sonos app"));
  EXPECT_EQ(closedRow.data(Qt::AccessibleTextRole).toString(),
            QStringLiteral("Closed, Open in the Sonos app"));

  // A browsable favourite is played, never opened: no "Open", and a double-click plays it.
  menu.reset(view.list()->contextMenuAt(centreOf(view.list(), 2)));
  ASSERT_NE(menu, nullptr);
  // Only the first label is compared, because an "Open" entry would stand there, as it does for
  // the album in the browse list test further down.
  EXPECT_EQ(menuTexts(menu.get()).first(), QStringLiteral("Play Now"));
  doubleClick(view.list(), 2);
  ASSERT_TRUE(containers->waitForCallCount("playItem", 1));
  EXPECT_EQ(plays().front(), std::make_pair(std::string("FV:2/3"), PlayAction::replaceQueue));
}

TEST_F(ContentScreens, FavouritesGridKeepsTheSelectionAcrossTheSwitchAndPlaysOnReturn) {
  startWithHousehold();
  containers->setContainer("FV:2", favourites(5));
  settings->setFavouritesAsGrid(false);
  FavouritesView view(*model, *settings);
  view.resize(900, 600);
  QSignalSpy loaded(&view, &FavouritesView::loadFinished);
  view.show();
  ASSERT_TRUE(waitFor([&] { return !loaded.isEmpty(); }));
  EXPECT_EQ(view.currentContent(), view.list());
  // Ids count from 0 like rows, so clicking row 3 selects FV:2/3.
  QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {}, centreOf(view.list(), 3));
  EXPECT_EQ(view.selectedId(), QStringLiteral("FV:2/3"));

  view.gridButton()->click();
  ASSERT_EQ(view.currentContent(), view.grid());
  // The grid must have taken over the selection by id as part of the switch, as nothing is waited
  // for between the click and this check.
  ASSERT_TRUE(view.grid()->selectedItem());
  EXPECT_EQ(view.grid()->selectedItem()->id, "FV:2/3");

  // Return plays the selected tile; with no tile selected nor in focus the key is left to others.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // sendEvent delivers at once and leaves the event with the test, so its accepted flag can be
  // read afterwards. QTest::keyClick would send the key but hide that flag.
  QApplication::sendEvent(view.grid(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  ASSERT_TRUE(containers->waitForCallCount("playItem", 1));
  EXPECT_EQ(plays().front().first, "FV:2/3");
  view.grid()->selectionModel()->clearSelection();
  // clearSelection() leaves the current index where it was, and Return could still act on that
  // tile. NoUpdate clears the current index without selecting anything again.
  view.grid()->selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
  QKeyEvent again(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(view.grid(), &again);
  // An unaccepted key event travels on to the parent widget, which is how another handler gets the
  // Return.
  EXPECT_FALSE(again.isAccepted());
}

TEST_F(ContentScreens, FavouritesSayWhenTheyCannotLoadOrThereAreNone) {
  startWithHousehold();
  // Every browse fails while this script is set, whichever container is asked for. It stays until
  // clearScript() below.
  containers->setError("browse", WexoError(WexoError::Timeout{}));
  {
    FavouritesView view(*model, *settings);
    QSignalSpy loaded(&view, &FavouritesView::loadFinished);
    view.show();
    // loadFinished also comes after a failed load. That lets the tests wait for an error message
    // in the same way as for rows.
    ASSERT_TRUE(waitFor([&] { return !loaded.isEmpty(); }));
    EXPECT_EQ(view.currentContent(), view.message());
    EXPECT_EQ(view.message()->title(), QStringLiteral("Couldn't load favourites"));
    // The expected text comes from wexoErrorMessage itself, so the test checks that the error is
    // passed through and does not break when its wording changes.
    EXPECT_EQ(view.message()->message(),
              QString::fromStdString(ombrix::wexoErrorMessage(WexoError(WexoError::Timeout{}))));
  }
  // The failure has to go before the second view loads, since that one must see a container that
  // answers with no entries instead of an error.
  containers->clearScript("browse");
  containers->setContainer("FV:2", {});
  FavouritesView view(*model, *settings);
  QSignalSpy loaded(&view, &FavouritesView::loadFinished);
  view.show();
  ASSERT_TRUE(waitFor([&] { return !loaded.isEmpty(); }));
  EXPECT_EQ(view.message()->title(), QStringLiteral("No Sonos Favourites"));
  EXPECT_EQ(view.message()->message(), QStringLiteral("Add favourites in the Sonos phone app."));
}

// ---- radio

TEST_F(ContentScreens, RadioListsStationsThenStreamFavourites) {
  startWithHousehold();
  containers->setContainer("R:0/0", {item("R:0/0/1", "Meridian", ItemKind::radio, true, false)});
  // Both favourites are playable and differ in the second flag. Jazz has it unset and is listed
  // after the station, while Album has it set and is left out.
  containers->setContainer("FV:2", {item("FV:2/1", "Jazz", ItemKind::favourite, true, false),
                                    item("FV:2/2", "Album", ItemKind::favourite, true, true)});
  RadioView view(*model);
  QSignalSpy loaded(&view, &RadioView::loadFinished);
  view.show();
  ASSERT_TRUE(waitFor([&] { return !loaded.isEmpty(); }));
  ASSERT_EQ(view.currentContent(), view.list());
  ASSERT_EQ(view.items()->rowCount(), 2);
  EXPECT_EQ(view.items()->item(0)->id, "R:0/0/1");
  EXPECT_EQ(view.items()->item(1)->id, "FV:2/1");

  // No stations and no stream favourites: the message.
  containers->setContainer("R:0/0", {});
  containers->setContainer("FV:2", {item("FV:2/2", "Album", ItemKind::favourite, true, true)});
  // Only the stations are reported as changed, yet the favourites must be read again too: Jazz was
  // loaded before and has to vanish for the message to appear.
  contentChanged("R:0/0");
  ASSERT_TRUE(waitFor([&] { return loaded.size() >= 2; }));
  EXPECT_EQ(view.currentContent(), view.message());
  EXPECT_EQ(view.message()->title(), QStringLiteral("No radio stations"));
}

// ---- the browse list

TEST_F(ContentScreens, BrowseListPlaysOrOpensOnDoubleClickAndReturn) {
  startWithHousehold();
  // Three tracks take rows 0 to 2 and the album is appended as row 3, so one list holds both
  // entries that are played and one that is opened.
  std::vector<BrowseItem> list = tracks("A:ALBUM/X", 3);
  list.push_back(item("A:ALBUM/Y", "Another album", ItemKind::album, true, true, true));
  containers->setContainer("A:ALBUM/X", list);
  std::vector<std::string> opened;
  // The flags are alphabetical false and numbered true. The callback stands in for navigation: the
  // list only reports what is to be opened and goes nowhere itself.
  BrowseListView view(*model, "A:ALBUM/X", false, true,
                      [&](const BrowseItem& it) { opened.push_back(it.id); });
  view.resize(600, 400);
  QSignalSpy loaded(&view, &BrowseListView::loadFinished);
  view.show();
  ASSERT_TRUE(waitFor([&] { return !loaded.isEmpty(); }));
  QListView* rows = view.listView();
  // Numbers count from 1 while rows count from 0, so row 0 shows 1.
  EXPECT_EQ(rows->model()->index(0, 0).data(BrowseItems::NumberRole).toInt(), 1);

  doubleClick(rows, 1);
  ASSERT_TRUE(containers->waitForCallCount("playItem", 1));
  EXPECT_EQ(plays().back(), std::make_pair(std::string("A:ALBUM/X/1"), PlayAction::replaceQueue));

  rows->setFocus();
  // Return acts on the current row. It is set through the selection model and not by a click, so
  // that the mouse plays no part in this step.
  rows->selectionModel()->setCurrentIndex(rows->model()->index(2, 0),
                                          QItemSelectionModel::ClearAndSelect);
  QTest::keyClick(rows, Qt::Key_Return);
  ASSERT_TRUE(containers->waitForCallCount("playItem", 2));
  EXPECT_EQ(plays().back().first, "A:ALBUM/X/2");

  doubleClick(rows, 3);
  EXPECT_EQ(opened, std::vector<std::string>{"A:ALBUM/Y"});
  // Still the two earlier plays: opening the album must not play it as well.
  EXPECT_EQ(containers->callCount("playItem"), 2u);

  // The menu of an album offers opening it first.
  std::unique_ptr<QMenu> menu(view.contextMenuAt(centreOf(rows, 3)));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menuTexts(menu.get()),
            texts({"Open", "-", "Play Now", "Play Next", "Add to End of Queue", "Replace Queue"}));
}

TEST_F(ContentScreens, BrowseListShowsWhyItIsEmpty) {
  startWithHousehold();
  containers->setContainer("A:GENRE", {});
  BrowseListView empty(*model, "A:GENRE", true, false, [](const BrowseItem&) {});
  QSignalSpy loaded(&empty, &BrowseListView::loadFinished);
  empty.show();
  ASSERT_TRUE(waitFor([&] { return !loaded.isEmpty(); }));
  EXPECT_EQ(empty.currentContent(), empty.message());
  EXPECT_EQ(empty.message()->symbol(), QStringLiteral("tray"));
  EXPECT_EQ(empty.message()->title(), QStringLiteral("Nothing here"));
  // An empty container is no error, so the title stands alone without an explanation.
  EXPECT_EQ(empty.message()->message(), QString());

  // The error is queued before the next view exists, so that view's first browse is the call that
  // receives it.
  containers->pushError("browse", WexoError(WexoError::Timeout{}));
  BrowseListView failed(*model, "A:COMPOSER", true, false, [](const BrowseItem&) {});
  QSignalSpy failedLoad(&failed, &BrowseListView::loadFinished);
  failed.show();
  ASSERT_TRUE(waitFor([&] { return !failedLoad.isEmpty(); }));
  EXPECT_EQ(failed.currentContent(), failed.message());
  EXPECT_EQ(failed.message()->title(), QStringLiteral("Couldn't load"));
  EXPECT_EQ(failed.message()->message(),
            QString::fromStdString(ombrix::wexoErrorMessage(WexoError(WexoError::Timeout{}))));
}

TEST_F(ContentScreens, RevisionKeysShareReloadsAcrossTheLibraryAndThePlaylists) {
  // A list reloads when its key is reported as changed. SQ:12 maps to SQ:, and both A: and S: ids
  // map to A:, so contentChanged("A:") also reaches an open share folder. FV:2 and R:0/0 are their
  // own keys.
  EXPECT_EQ(BrowseListView::revisionKey("SQ:"), "SQ:");
  EXPECT_EQ(BrowseListView::revisionKey("SQ:12"), "SQ:");
  EXPECT_EQ(BrowseListView::revisionKey("A:ALBUM/X"), "A:");
  EXPECT_EQ(BrowseListView::revisionKey("S://server/share"), "A:");
  EXPECT_EQ(BrowseListView::revisionKey("FV:2"), "FV:2");
  EXPECT_EQ(BrowseListView::revisionKey("R:0/0"), "R:0/0");
}

TEST_F(ContentScreens, ALibraryChangeReloadsADrillDownInPlace) {
  startWithHousehold();
  containers->setContainer("A:ALBUM/X", tracks("A:ALBUM/X", 400));
  BrowseListView view(*model, "A:ALBUM/X", false, true, [](const BrowseItem&) {});
  view.resize(600, 400);
  QSignalSpy loaded(&view, &BrowseListView::loadFinished);
  view.show();
  ASSERT_TRUE(waitFor([&] { return !loaded.isEmpty(); }));
  QListView* rows = view.listView();
  // All 400 rows exist after the first load, although later pages are fetched only when they are
  // scrolled to. Without that, row 250 could not be reached below.
  ASSERT_EQ(rows->model()->rowCount(), 400);

  // Scrolled to row 250 and selected there: its page loads as it comes into view.
  rows->scrollTo(rows->model()->index(250, 0), QAbstractItemView::PositionAtTop);
  rows->selectionModel()->setCurrentIndex(rows->model()->index(250, 0),
                                          QItemSelectionModel::ClearAndSelect);
  // items() is keyed by row and holds loaded rows only, so a row that exists but is still blank is
  // absent from it. Row 250 arrives with the page that starts at 200.
  ASSERT_TRUE(waitFor([&] { return view.list()->items().contains(250); }));
  const int scrolled = rows->verticalScrollBar()->value();
  // Created after the first load and the scrolling, so that it counts resets caused by the reload
  // alone.
  QSignalSpy resets(rows->model(), &QAbstractItemModel::modelReset);

  std::vector<BrowseItem> changed = tracks("A:ALBUM/X", 400);
  // Row 0 is far above the visible rows. Its new title can only show up if the reload reads the
  // first page again and not just the page in view.
  changed[0].title = "Renamed";
  containers->setContainer("A:ALBUM/X", changed);
  // The number of browses so far is also the index of the next one. With 2 calls made, at(2) is
  // the first call of the reload, and it must start at 0.
  const std::size_t before = containers->browseStarts("A:ALBUM/X").size();
  contentChanged("A:");
  ASSERT_TRUE(waitFor([&] { return loaded.size() >= 2; }));
  EXPECT_EQ(containers->browseStarts("A:ALBUM/X").at(before), 0u);
  EXPECT_EQ(view.list()->items().at(0).title, "Renamed");
  // A model reset would clear the selection and could move the scroll position, so the rows must
  // be updated without one. The next two checks show the result for the user.
  EXPECT_EQ(resets.size(), 0);
  EXPECT_EQ(rows->verticalScrollBar()->value(), scrolled);
  EXPECT_EQ(rows->selectionModel()->selectedRows(), QModelIndexList{rows->model()->index(250, 0)});
  // A change elsewhere leaves the list alone.
  contentChanged("FV:2");
  QApplication::processEvents();
  // Two loads: the first one and the one for A:. Events were processed first, so a reload wrongly
  // started by FV:2 would have been counted.
  EXPECT_EQ(view.loadCount(), 2);
}

TEST_F(ContentScreens, ARestoredWindowKeepsEveryLoadedPage) {
  startWithHousehold();
  const ShownList shown = showTracks("A:TRACKS", 400);
  BrowseListView& view = *shown.view;
  QSignalSpy& loaded = *shown.loaded;
  QScrollBar* bar = view.listView()->verticalScrollBar();
  bar->setValue(bar->maximum());
  // Row 399 comes with the last page. Having it loaded before the window is minimized gives the
  // test something to lose if a restore were to start over.
  ASSERT_TRUE(waitFor([&] { return view.list()->items().contains(399); }));
  const std::size_t browses = containers->browseStarts("A:TRACKS").size();
  const int scrolled = bar->value();

  view.setWindowState(Qt::WindowMinimized);
  view.setWindowState(Qt::WindowNoState);
  QApplication::processEvents();
  // Becoming visible again is not a reason to load. The load count, the number of browse calls,
  // the last page and the scroll position are each checked, since a reload would disturb at least
  // one of them.
  EXPECT_EQ(view.loadCount(), 1);
  EXPECT_EQ(containers->browseStarts("A:TRACKS").size(), browses);
  EXPECT_TRUE(view.list()->items().contains(399));
  EXPECT_EQ(bar->value(), scrolled);

  // What changed while the window was away loads when it comes back.
  view.setWindowState(Qt::WindowMinimized);
  // Reported while minimized, so the view has to remember the change until it is restored. The
  // wait comes after the restore for that reason.
  contentChanged("A:");
  view.setWindowState(Qt::WindowNoState);
  ASSERT_TRUE(waitFor([&] { return loaded.size() >= 2; }));
  EXPECT_EQ(view.loadCount(), 2);
}

TEST_F(ContentScreens, ScrollingLoadsEachPageOnce) {
  startWithHousehold();
  const ShownList shown = showTracks("A:TRACKS", 1000);
  BrowseListView& view = *shown.view;
  QScrollBar* bar = view.listView()->verticalScrollBar();
  // One page step at a time brings the rows past the viewport without gaps. Events run at each
  // stop so that the view can ask for what it shows there.
  for (int value = 0; value <= bar->maximum(); value += bar->pageStep()) {
    bar->setValue(value);
    QApplication::processEvents();
  }
  // The loop can end short of the end. With a maximum of 950 and a step of 400 it visits 0, 400
  // and 800, and this line adds 950.
  bar->setValue(bar->maximum());
  ASSERT_TRUE(waitFor([&] { return view.list()->items().size() == 1000; }));
  // Pages asked for close together are read side by side and may reach the core in any order.
  std::vector<uint32_t> starts = containers->browseStarts("A:TRACKS");
  std::sort(starts.begin(), starts.end());
  // Comparing the whole sorted list catches both errors: a page read twice would make it longer
  // and a page never read would make it shorter.
  EXPECT_EQ(starts, (std::vector<uint32_t>{0, 100, 200, 300, 400, 500, 600, 700, 800, 900}));
}

// A container claiming millions of entries: rows for the first ones only, a note saying so, and
// scrolling to the end fetches the last shown page and nothing past it.
TEST_F(ContentScreens, AClaimedHugeListShowsItsFirstRowsAndSaysSo) {
  startWithHousehold();
  ombrix::BrowsePage claimed;
  claimed.total = 5'000'000;
  claimed.items = tracks("A:TRACKS", 100);
  // The same page answers every browse, whatever start is asked for. Only the requested starts
  // therefore tell which pages the view wanted.
  containers->setResult("browse", claimed);
  BrowseListView view(*model, "A:TRACKS", false, false, [](const BrowseItem&) {});
  view.resize(600, 400);
  QSignalSpy loaded(&view, &BrowseListView::loadFinished);
  view.show();
  ASSERT_TRUE(waitFor([&] { return !loaded.isEmpty(); }));
  // The expected values are derived from the limit itself, so they follow when it is changed.
  const int cap = ombrix::PagedListBase::kMaxRows;
  EXPECT_EQ(view.listView()->model()->rowCount(), cap);
  auto* note = view.findChild<QLabel*>(QStringLiteral("truncationNote"));
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->isVisible());

  view.listView()->scrollToBottom();
  // Waits for the page that holds the last shown rows, which starts 100 before the cap. The browse
  // calls are copied anew on each try because the list grows meanwhile.
  ASSERT_TRUE(waitFor([&] {
    const std::vector<uint32_t> starts = containers->browseStarts("A:TRACKS");
    return !starts.empty() && starts.back() == uint32_t(cap - 100);
  }));
  const std::vector<uint32_t> starts = containers->browseStarts("A:TRACKS");
  // The wait looked at the latest request only. The maximum over all of them shows that no earlier
  // one went past the cap.
  EXPECT_EQ(*std::max_element(starts.begin(), starts.end()), uint32_t(cap - 100));
}

// Art that another view loads can arrive between a row's paint and its delegate's request for it.
// The row is painted again with it at once, not at the next click.
TEST_F(ContentScreens, ArtArrivingBeforeARowsRequestIsPaintedWithoutInteraction) {
  startWithHousehold();
  const std::string key = "http://10.0.0.2:1400/getaa?u=album";
  std::vector<BrowseItem> items = tracks("A:ALBUM/Copper", 3);
  containers->setContainer("A:ALBUM/Copper", items);
  BrowseListView view(*model, "A:ALBUM/Copper", false, false, [](const BrowseItem&) {});
  view.resize(600, 400);
  QSignalSpy loaded(&view, &BrowseListView::loadFinished);
  view.show();
  ASSERT_TRUE(waitFor([&] { return !loaded.isEmpty(); }));
  // Lets the paints that follow the first show run out, as any later paint is taken for the row's
  // answer to its image.
  settle(200ms);

  // The first row gains its art in a reload, unseen until the list is painted at once. Right after
  // that paint, which draws the row without its image and asks for it once the paint is over, the
  // image arrives. The list is otherwise idle: any later paint is the row's.
  QWidget* rows = view.listView()->viewport();
  // With updates off the reload cannot paint the row. The first paint that knows the new art key
  // is then the repaint() below, at a moment the test chooses.
  rows->setUpdatesEnabled(false);
  items[0].artKey = key;
  containers->setContainer("A:ALBUM/Copper", items);
  contentChanged("A:");
  ASSERT_TRUE(waitFor([&] {
    const auto& loadedItems = view.list()->items();
    return !loadedItems.empty() && loadedItems.begin()->second.artKey == key;
  }));
  rows->setUpdatesEnabled(true);
  // repaint() paints before it returns, unlike update(). No event runs between it and
  // setArtImages(), so the image arrives after the paint and before the row's deferred request.
  rows->repaint();
  QImage cover(96, 96, QImage::Format_RGB32);
  cover.fill(Qt::red);
  // Images are filed under size and art key together. The size has to match the 96 pixels of the
  // cover for the row to find it.
  model->setArtImages({{ombrix::artImageKey(96, QString::fromStdString(key)), cover}});

  struct PaintCount : QObject {
    int paints = 0;
    // Returns false so that each event still reaches the viewport: the filter only counts and must
    // not swallow the paint it waits for.
    bool eventFilter(QObject*, QEvent* event) override {
      paints += event->type() == QEvent::Paint ? 1 : 0;
      return false;
    }
  } count;
  // Installed after the forced repaint, which would otherwise be counted and satisfy the wait by
  // itself. The filter is declared after the view and so is destroyed first, and Qt then removes
  // it from the viewport.
  rows->installEventFilter(&count);
  ASSERT_TRUE(waitFor([&] { return count.paints > 0; }, 2s));
  // The image was already in the model when the row asked, so nothing may be fetched from the
  // core.
  EXPECT_EQ(containers->callCount("fetchArt"), 0U);
}

TEST_F(ContentScreens, JumpBarShowsForLongAlphabeticalListsAndSelectsTheClampedRow) {
  startWithHousehold();
  struct Case {
    int rows;
    bool alphabetical;
    bool bar;
  };
  // The bar needs more than 100 rows and alphabetical order: 100 rows are one too few, 101 are
  // enough, and 5000 unsorted rows get none. Each case builds its own view, so no state carries
  // over.
  for (const Case& c : {Case{100, true, false}, Case{101, true, true}, Case{5000, false, false}}) {
    containers->setContainer("A:ARTIST", tracks("A:ARTIST", c.rows));
    BrowseListView view(*model, "A:ARTIST", c.alphabetical, false, [](const BrowseItem&) {});
    view.resize(600, 500);
    QSignalSpy loaded(&view, &BrowseListView::loadFinished);
    view.show();
    ASSERT_TRUE(waitFor([&] { return !loaded.isEmpty(); }));
    EXPECT_EQ(view.jumpBar()->isVisible(), c.bar) << c.rows;
  }

  containers->setContainer("A:ARTIST", tracks("A:ARTIST", 240));
  BrowseListView view(*model, "A:ARTIST", true, false, [](const BrowseItem&) {});
  view.resize(600, 500);
  QSignalSpy loaded(&view, &BrowseListView::loadFinished);
  view.show();
  ASSERT_TRUE(waitFor([&] { return !loaded.isEmpty(); }));
  ASSERT_TRUE(view.jumpBar()->isVisible());
  // The bar covers the list's trailing column from top to bottom, just past the rows and clear
  // of the scroll bar: nothing of the list shows around it.
  {
    QListView* list = view.listView();
    // Guards the last check of this block: a hidden scroll bar has no meaningful position to
    // compare with.
    ASSERT_TRUE(list->verticalScrollBar()->isVisible());
    const QRect bar = view.jumpBar()->geometry();
    EXPECT_EQ(bar.top(), list->geometry().top());
    EXPECT_EQ(bar.height(), list->geometry().height());
    const QWidget* page = view.jumpBar()->parentWidget();
    // The point at x = width() is the first one past the viewport, whose last pixel is width() -
    // 1. It is mapped to the bar's parent because the two positions are otherwise in different
    // coordinates.
    EXPECT_EQ(bar.left(), list->viewport()->mapTo(page, QPoint(list->viewport()->width(), 0)).x());
    EXPECT_LE(bar.right(), list->verticalScrollBar()->mapTo(page, QPoint(0, 0)).x());
  }
  // The 26 letters and "#", which stands for names that begin with a number.
  EXPECT_EQ(JumpBar::letters().size(), 27);
  EXPECT_EQ(view.jumpBar()->button(QStringLiteral("#"))->accessibleName(),
            QStringLiteral("Jump to numbers"));
  EXPECT_EQ(view.jumpBar()->button(QStringLiteral("Q"))->accessibleName(),
            QStringLiteral("Jump to Q"));

  // Holds the lookup inside the core until open(), so the state during a jump can be checked
  // without depending on timing.
  auto gate = containers->holdCalls("browseLetterIndex");
  // Ten past the end of a list of 240 rows. The view has to clamp it to the last row, 239, as no
  // row 250 exists to be selected.
  containers->setResult<uint32_t>("browseLetterIndex", 250);
  QSignalSpy jumped(&view, &BrowseListView::jumpFinished);
  view.jumpBar()->button(QStringLiteral("T"))->click();
  ASSERT_TRUE(gate->waitForArrivals(1));
  // While the lookup runs the bar does not respond.
  EXPECT_TRUE(view.isJumping());
  EXPECT_FALSE(view.jumpBar()->isEnabled());
  // A second jump while the first is running must be dropped and not queued. The call count of 1
  // after the gate opens proves it.
  view.jumpToLetter(QStringLiteral("B"));
  gate->open();
  ASSERT_TRUE(waitFor([&] { return !jumped.isEmpty(); }));
  EXPECT_EQ(containers->callCount("browseLetterIndex"), 1u);
  EXPECT_TRUE(view.jumpBar()->isEnabled());
  QListView* rows = view.listView();
  EXPECT_EQ(rows->selectionModel()->selectedRows(), QModelIndexList{rows->model()->index(239, 0)});
  // Scrolled so that the row shows (the last row cannot reach the top).
  EXPECT_TRUE(rows->viewport()->rect().intersects(rows->visualRect(rows->model()->index(239, 0))));

  // A failed lookup leaves the selection where it was.
  containers->setError("browseLetterIndex", WexoError(WexoError::Timeout{}));
  view.jumpBar()->button(QStringLiteral("C"))->click();
  // jumpFinished also comes after a failure, so the second signal marks the end of the failed
  // lookup and the selection can be compared.
  ASSERT_TRUE(waitFor([&] { return jumped.size() >= 2; }));
  EXPECT_EQ(rows->selectionModel()->selectedRows(), QModelIndexList{rows->model()->index(239, 0)});
}

// ---- playlists

TEST_F(ContentScreens, PlaylistOpensNumberedPlaysAndReloadsOnAChange) {
  startWithHousehold();
  BrowseItem mix = item("SQ:3", "Mix", ItemKind::playlist, true, true, true);
  containers->setContainer("SQ:", {mix});
  containers->setContainer("SQ:3", tracks("SQ:3", 4));
  PlaylistsView view(*model);
  view.resize(700, 500);
  view.show();
  // Waits for rows and not for a signal, because the view makes its own list and may have begun
  // loading before a spy could be attached to it.
  ASSERT_TRUE(waitFor([&] { return view.browseList()->listView()->model()->rowCount() == 1; }));
  EXPECT_EQ(view.title(), QStringLiteral("Sonos Playlists"));
  // Belongs to the list of playlists. After the double-click the code asks browseList() again each
  // time, as it then returns the list for the opened one.
  QListView* rows = view.browseList()->listView();
  doubleClick(rows, 0);
  ASSERT_TRUE(waitFor([&] { return view.openPlaylist().has_value(); }));
  EXPECT_EQ(view.title(), QStringLiteral("Mix"));
  ASSERT_NE(view.header(), nullptr);
  EXPECT_EQ(view.backButton()->text(), QStringLiteral("Playlists"));
  EXPECT_EQ(view.playButton()->text(), QStringLiteral("Play"));
  EXPECT_EQ(view.moreButton()->text(), QStringLiteral("More"));
  ASSERT_TRUE(waitFor([&] { return view.browseList()->listView()->model()->rowCount() == 4; }));
  EXPECT_EQ(view.browseList()->objectId(), "SQ:3");
  EXPECT_EQ(view.browseList()->listView()->model()->index(0, 0).data(BrowseItems::NumberRole),
            QVariant(1));

  view.playButton()->click();
  ASSERT_TRUE(containers->waitForCallCount("playItem", 1));
  // Play sends the playlist as one item, not its four tracks, and replaces the queue.
  EXPECT_EQ(plays().back(), std::make_pair(std::string("SQ:3"), PlayAction::replaceQueue));

  const std::size_t before = containers->browseStarts("SQ:3").size();
  // The change is reported for SQ: and the open list is SQ:3. It reloads because revisionKey()
  // maps both to the same key.
  contentChanged("SQ:");
  ASSERT_TRUE(waitFor([&] { return containers->browseStarts("SQ:3").size() > before; }));

  view.backButton()->click();
  ASSERT_TRUE(waitFor([&] { return !view.openPlaylist().has_value(); }));
  EXPECT_EQ(view.browseList()->objectId(), "SQ:");
}

TEST_F(ContentScreens, PlaylistDeleteAsksFirstAndCancelDeletesNothing) {
  startWithHousehold();
  BrowseItem mix = item("SQ:3", "Mix", ItemKind::playlist, true, true, true);
  containers->setContainer("SQ:", {mix});
  PlaylistsView view(*model);
  view.resize(700, 500);
  view.show();
  ASSERT_TRUE(waitFor([&] { return view.browseList()->listView()->model()->rowCount() == 1; }));
  QListView* rows = view.browseList()->listView();
  std::unique_ptr<QMenu> menu(view.browseList()->contextMenuAt(centreOf(rows, 0)));
  ASSERT_NE(menu, nullptr);
  // Takes the last two labels only, so the play entries before them can change without touching
  // this test.
  EXPECT_EQ(menuTexts(menu.get()).mid(menuTexts(menu.get()).size() - 2),
            texts({"-", "Delete Playlist\u2026"}));
  menu->actions().last()->trigger();
  // Control comes back from trigger() with the alert open, so the question does not block in a
  // loop of its own and the test can act on it.
  ASSERT_NE(view.deleteAlert(), nullptr);
  // The item waits in confirmDelete() while the question is open and is cleared with it. It must
  // be the whole item, since both its title and its id are needed later.
  EXPECT_EQ(view.confirmDelete(), mix);
  EXPECT_EQ(view.deleteAlert()->text(), QStringLiteral("Delete \u201CMix\u201D?"));
  EXPECT_EQ(view.deleteAlert()->informativeText(),
            QStringLiteral("The playlist is removed from your Sonos system for everyone."));
  // Escape has to count as Cancel. The alert is removed a little later, hence the wait before the
  // pending item is checked.
  QTest::keyClick(view.deleteAlert(), Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return view.deleteAlert() == nullptr; }));
  EXPECT_FALSE(view.confirmDelete().has_value());

  view.askDelete(mix);
  view.deleteAlert()->button(QMessageBox::Cancel)->click();
  ASSERT_TRUE(waitFor([&] { return view.deleteAlert() == nullptr; }));
  // Gives a deletion that was wrongly queued the chance to reach the core before the calls are
  // counted. The zero covers both ways of cancelling.
  QApplication::processEvents();
  EXPECT_EQ(containers->callCount("deletePlaylist"), 0u);

  view.askDelete(mix);
  view.deleteAlert()->findChild<QPushButton*>(QStringLiteral("deleteButton"))->click();
  ASSERT_TRUE(containers->waitForCallCount("deletePlaylist", 1));
  EXPECT_EQ(containers->callsTo("deletePlaylist").front().argument<std::string>(1), "SQ:3");
  // Still listed until the speakers report the change.
  EXPECT_EQ(rows->model()->rowCount(), 1);
}

// ---- long names

// A name as long as a speaker will store, with spaces or none.
std::string longName(int length, bool spaces) {
  std::string name;
  // Repeats the phrase until it is long enough, then cuts it to the exact length. With spaces 13
  // times 35 characters make 455, without them 74 times 6 make 444, and both are cut to 440.
  while (static_cast<int>(name.size()) < length) {
    name += spaces ? "Sonata for Piano and Strings No. 4 " : "Sonata";
  }
  name.resize(static_cast<std::size_t>(length));
  return name;
}

TEST_F(ContentScreens, LongNamesAreCutAndNeverWidenTheScreen) {
  startWithLibrary();
  const std::string name = longName(440, true);

  // A screen needs no more width for a long name than for a short one.
  PlaylistsView playlists(*model);
  playlists.resize(900, 500);
  playlists.show();
  playlists.open(item("SQ:1", "Mix", ItemKind::playlist, true, true, true));
  // The minimum width with a short name is the yardstick. Comparing against it avoids a fixed
  // pixel number that would depend on font and style.
  const int shortPlaylist = playlists.minimumSizeHint().width();
  // Both forms are needed: a name with spaces could be wrapped, while one without offers no place
  // to break and would push a plain label wide.
  for (const bool spaces : {true, false}) {
    const std::string title = longName(440, spaces);
    playlists.open(item("SQ:2", title, ItemKind::playlist, true, true, true));
    EXPECT_LE(playlists.minimumSizeHint().width(), shortPlaylist) << spaces;
    auto* shown = playlists.header()->findChild<ElidedLabel*>(u"playlistTitle"_s);
    ASSERT_NE(shown, nullptr);
    // Lets the pending layout run, so the label knows its width when it is asked whether it had to
    // cut the text.
    QApplication::processEvents();
    EXPECT_TRUE(shown->isElided());
    // As the tooltip shows it: the places it may wrap a long run at show nothing.
    EXPECT_TRUE(shown->toolTip()
                    .remove(QChar(0x200B))
                    .contains(QString::fromStdString(title.substr(0, 30))));
    // Play and More stay inside the screen.
    EXPECT_LE(
        playlists.moreButton()->mapTo(&playlists, QPoint(playlists.moreButton()->width(), 0)).x(),
        playlists.width());
  }

  // The library's title and breadcrumb, a few levels deep, with short and with long names.
  LibraryView library(*model);
  library.resize(900, 600);
  library.show();
  // Five levels with the same title, so that only the length of the names differs between the two
  // measurements and not the number of crumbs.
  auto path = [](const std::string& title) {
    std::vector<BrowseItem> items;
    for (int i = 0; i < 5; ++i) {
      items.push_back(
          item("A:ALBUM/" + std::to_string(i), title, ItemKind::album, true, true, true));
    }
    return items;
  };
  model->setLibraryPath(path("Disc"));
  QApplication::processEvents();
  const int shortLibrary = library.minimumSizeHint().width();
  // Short names show whole: no crumb is cut (a cut one has the whole name as its tooltip).
  for (const QToolButton* crumb : library.pathBar()->findChildren<QToolButton*>()) {
    // The bar is searched for tool buttons of any purpose. Only those named pathRoot or pathItem_
    // with an index are crumbs.
    if (crumb->objectName().startsWith(u"path"_s)) {
      EXPECT_TRUE(crumb->toolTip().isEmpty()) << crumb->objectName().toStdString();
    }
  }
  model->setLibraryPath(path(name));
  QApplication::processEvents();
  EXPECT_LE(library.minimumSizeHint().width(), shortLibrary);
  auto* title = library.findChild<ElidedLabel*>(u"screenTitle"_s);
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(title->isElided());
  // Only the first 30 characters are looked for, which is enough to show that the tooltip starts
  // from the full name.
  EXPECT_TRUE(title->toolTip().contains(QString::fromStdString(name.substr(0, 30))));
  ASSERT_NE(library.moreButton(), nullptr);
  EXPECT_LE(library.moreButton()->mapTo(&library, QPoint(library.moreButton()->width(), 0)).x(),
            library.width());
}

// ---- library

TEST_F(ContentScreens, LibraryBreadcrumbAndBack) {
  startWithLibrary();
  BrowseItem artist = item("A:ARTIST/Ada", "Ada", ItemKind::artist, true, true, true);
  BrowseItem album =
      item("A:ARTIST/Ada/Copper", "Copper Garden", ItemKind::album, true, true, true);
  // The first flag is unset, so this level can be entered but not played. That is what makes the
  // play button disappear once it is open.
  BrowseItem folder =
      item("A:ARTIST/Ada/Copper/Disc", "Disc 1", ItemKind::folder, false, false, true);
  containers->setContainer("A:ARTIST", {artist});
  containers->setContainer(artist.id, {album});
  containers->setContainer(album.id, tracks(album.id, 3));
  LibraryView view(*model);
  view.resize(800, 600);
  view.show();
  EXPECT_EQ(view.title(), QStringLiteral("Library"));
  EXPECT_FALSE(view.backAction()->isEnabled());
  EXPECT_FALSE(view.pathBar()->isVisible());
  ASSERT_TRUE(waitFor([&] { return view.browseList()->listView()->model()->rowCount() == 1; }));

  // Drill down by double-click: the artist, then the album (numbered tracks).
  QListView* rows = view.browseList()->listView();
  doubleClick(rows, 0);
  ASSERT_TRUE(waitFor([&] { return model->libraryPath().size() == 1; }));
  EXPECT_EQ(view.browseList()->objectId(), artist.id);
  EXPECT_FALSE(view.browseList()->isNumbered());
  EXPECT_FALSE(view.browseList()->isAlphabetical());
  // Sets the path straight in the model. The view must follow it without a wait, just as it does
  // for its own double-clicks, because the model is the only keeper of the path.
  model->setLibraryPath({artist, album, folder});
  EXPECT_EQ(view.title(), QStringLiteral("Disc 1"));
  EXPECT_TRUE(view.pathBar()->isVisible());
  EXPECT_EQ(view.playButton(), nullptr);  // the folder cannot be played

  // Crumbs count from 0 after the root, so pathItem_1 is the album. Clicking it cuts the path from
  // three levels to two.
  view.pathBar()->findChild<QToolButton*>(QStringLiteral("pathItem_1"))->click();
  ASSERT_TRUE(waitFor([&] { return model->libraryPath().size() == 2; }));
  EXPECT_TRUE(view.isNumbered());
  ASSERT_NE(view.playButton(), nullptr);
  view.playButton()->click();
  ASSERT_TRUE(containers->waitForCallCount("playItem", 1));
  EXPECT_EQ(plays().back().first, album.id);

  view.backAction()->trigger();
  EXPECT_EQ(model->libraryPath(), std::vector<BrowseItem>{artist});
  view.pathBar()->findChild<QToolButton*>(QStringLiteral("pathRoot"))->click();
  ASSERT_TRUE(waitFor([&] { return model->libraryPath().empty(); }));
  EXPECT_FALSE(view.backAction()->isEnabled());
  // With an empty path Back has nothing to remove and must do nothing. It is called directly
  // because the disabled action would not pass a trigger on.
  view.back();
  EXPECT_TRUE(model->libraryPath().empty());

  // A segment pick empties the path, also when it is the stored segment.
  model->setLibraryPath({artist});
  view.segments()->button(0)->click();
  EXPECT_TRUE(model->libraryPath().empty());
  model->setLibraryPath({artist});
  // The segment is a choice in the model and decides the container shown: button 6 gives folders,
  // and with it the share list S: and a list without alphabetical order.
  view.segments()->button(6)->click();
  EXPECT_EQ(model->librarySegment(), ombrix::LibrarySegment::folders);
  EXPECT_TRUE(model->libraryPath().empty());
  EXPECT_EQ(view.shownObjectId(), "S:");
  EXPECT_FALSE(view.isAlphabetical());

  // Without a library the message shows and the path stays in the model.
  model->setLibraryPath({artist});
  // The library can go away while a path is open. The path is kept so that the place is not lost,
  // and Back stays enabled because it depends on the path and not on the library.
  model->setLibraryAvailable({{"hh-home", false}});
  EXPECT_EQ(view.currentContent(), view.message());
  EXPECT_EQ(view.message()->title(), QStringLiteral("No music library configured"));
  EXPECT_EQ(model->libraryPath().size(), 1u);
  EXPECT_TRUE(view.backAction()->isEnabled());
}

TEST_F(ContentScreens, BackWorksWhereverTheFocusIsAndTheNewListTakesTheFocus) {
  startWithLibrary();
  BrowseItem artist = item("A:ARTIST/Ada", "Ada", ItemKind::artist, true, true, true);
  BrowseItem album =
      item("A:ARTIST/Ada/Copper", "Copper Garden", ItemKind::album, true, true, true);
  containers->setContainer("A:ARTIST", {artist});
  containers->setContainer(artist.id, {album});
  containers->setContainer(album.id, tracks(album.id, 3));

  // The library beside a stand-in for the sidebar, in one window.
  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  auto* sidebar = new QListWidget(&window);
  sidebar->addItem(u"Den"_s);
  layout->addWidget(sidebar);
  auto* view = new LibraryView(*model, &window);
  layout->addWidget(view, 1);
  window.resize(1000, 600);
  window.show();
  window.activateWindow();
  // Focus exists only in an active window. Without this wait focusWidget() could be null and the
  // key presses would have no target.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // Both conditions are needed: the list can already carry the new id while its rows are still
  // loading. browseList() is asked on each try, so a list replaced meanwhile is not used.
  auto listShows = [&](const std::string& id, int rows) {
    return waitFor([&] {
      return view->browseList()->objectId() == id &&
             view->browseList()->listView()->model()->rowCount() == rows;
    });
  };
  // Sends the shortcut to whichever widget has the focus, so it works only if the whole window
  // answers to it and not just the library's list.
  auto back = [] {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_BracketLeft, Qt::ControlModifier);
  };
  ASSERT_TRUE(listShows("A:ARTIST", 1));

  // Two drill-downs by double-click: each list that held the focus hands it to the next.
  doubleClick(view->browseList()->listView(), 0);
  ASSERT_TRUE(listShows(artist.id, 1));
  EXPECT_EQ(QApplication::focusWidget(), view->browseList()->listView());
  doubleClick(view->browseList()->listView(), 0);
  ASSERT_TRUE(listShows(album.id, 3));
  EXPECT_EQ(QApplication::focusWidget(), view->browseList()->listView());
  back();
  ASSERT_TRUE(listShows(artist.id, 1));
  EXPECT_EQ(QApplication::focusWidget(), view->browseList()->listView());

  // From the sidebar: Back works and the focus lands on the list it opens.
  model->setLibraryPath({artist, album});
  sidebar->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), sidebar);
  back();
  ASSERT_TRUE(listShows(artist.id, 1));
  EXPECT_EQ(QApplication::focusWidget(), view->browseList()->listView());

  // After a breadcrumb click.
  model->setLibraryPath({artist, album});
  sidebar->setFocus();
  // The focus is in the sidebar when the crumb is clicked. It must still land on the new list,
  // because navigation within the library takes the focus along, unlike a change made in the
  // model.
  view->pathBar()->findChild<QToolButton*>(u"pathItem_0"_s)->click();
  ASSERT_TRUE(listShows(artist.id, 1));
  EXPECT_EQ(QApplication::focusWidget(), view->browseList()->listView());
  back();
  ASSERT_TRUE(listShows("A:ARTIST", 1));
  EXPECT_TRUE(model->libraryPath().empty());

  // A path changed elsewhere (the search's "show in library") leaves the focus where it is.
  sidebar->setFocus();
  // The same call as before, but now nothing in the library follows it. The focus is checked after
  // the new list has loaded, when a late grab would have happened.
  model->setLibraryPath({artist});
  ASSERT_TRUE(listShows(artist.id, 1));
  EXPECT_EQ(QApplication::focusWidget(), sidebar);
}

}  // namespace
}  // namespace contenttest
