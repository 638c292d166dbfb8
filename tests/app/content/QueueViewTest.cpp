// The queue view and up next: optimistic edits and the jobs they send, in order and to the group
// the rows came from; the move positions; failures that reload; the header, the save prompt and
// the current track; the three tracks after the current one.

#include "content/QueueView.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "ContentFixture.h"
#include "content/QueueListModel.h"
#include "content/UpNextView.h"
#include "widgets/ContentMessage.h"
#include "widgets/ElidedLabel.h"

using namespace Qt::StringLiterals;

namespace contenttest {
namespace {

using ombrix::QueueItem;
using ombrix::QueuePage;
using ombrix::WexoError;

// `start` is the row counted from 0, and the positions and titles count from 1: page(100, 300,
// 400) holds positions 301 to 400. A `total` of 0 stands for "as many as `count`", so a page that
// has tracks cannot announce a total of 0.
QueuePage page(uint32_t count, uint32_t start = 0, uint32_t total = 0) {
  QueuePage p;
  p.start = start;
  p.total = total == 0 ? count : total;
  for (uint32_t i = 0; i < count; ++i) {
    QueueItem item;
    item.position = start + i + 1;
    item.title = "Track " + std::to_string(start + i + 1);
    item.artist = "Artist";
    item.album = "Album";
    item.durationMs = 180000;
    p.items.push_back(item);
  }
  return p;
}

// The arguments are a row and the gap it is dropped into, both from 0; the result is the old and
// the new position, both from 1. The gap is counted with the dragged row still in place, which is
// why moves down and up differ.
TEST(QueueMovePositions, DownUpAndInPlace) {
  using queuerows::queueMovePositions;
  using Positions = std::optional<std::pair<uint32_t, uint32_t>>;
  // Row 2 is position 3. Once it is taken out, the gap before row 5 is row 4, so it lands at
  // position 5.
  EXPECT_EQ(queueMovePositions(2, 5), Positions({3, 5}));
  // Going up, nothing before the gap shifts: row 5 is position 6 and the gap before row 2 is
  // position 3.
  EXPECT_EQ(queueMovePositions(5, 2), Positions({6, 3}));
  EXPECT_EQ(queueMovePositions(0, 10), Positions({1, 10}));
  // The gaps just before and just after a row both leave it where it is, so neither 3 nor 4 is a
  // move for row 3.
  EXPECT_EQ(queueMovePositions(3, 3), std::nullopt);
  EXPECT_EQ(queueMovePositions(3, 4), std::nullopt);
  EXPECT_EQ(queueMovePositions(-1, 4), std::nullopt);
  EXPECT_EQ(queueMovePositions(0, 0), std::nullopt);
}

class QueueViewTest : public ScreenFixture {
 protected:
  // Ten tracks are the standing answer. A test that needs another queue has to replace it before
  // it shows a view, because the view loads when shown.
  void SetUp() override {
    startCore();
    model->setHouseholds(viewtest::twoHouseholds());
    model->setSelectedCoordinatorId(std::string("p-den"));
    core->setResult("queue", page(10));
  }

  // Returns once the list knows its total. The test of a failed first page comes through here too,
  // so a failure must also end with a total. The check is an EXPECT because an ASSERT cannot be
  // used in a function that returns a value.
  std::unique_ptr<QueueView> shownView(const std::string& coordinator = "p-den") {
    auto view = std::make_unique<QueueView>(*model, *settings, coordinator);
    view->resize(340, 600);
    view->show();
    EXPECT_TRUE(waitUntil([&] { return view->list()->total().has_value(); }));
    return view;
  }

  // Rows are counted by the queue's total, so a row whose page has not been loaded is listed as
  // "-".
  std::vector<std::string> titles(QueueView& view) {
    std::vector<std::string> out;
    for (int i = 0; i < view.rowCount(); ++i) {
      const auto item = view.list()->item(i);
      out.push_back(item ? item->title : "-");
    }
    return out;
  }

  // The positions are kept in the order the calls reached the core, which is what the removal test
  // is about.
  std::vector<uint32_t> removals() {
    std::vector<uint32_t> out;
    for (const auto& call : core->callsTo("queueRemove")) {
      out.push_back(call.argument<uint32_t>(1));
    }
    return out;
  }
};

TEST_F(QueueViewTest, HeaderCountsAndTheCurrentTrackIsMarked) {
  auto view = shownView();
  EXPECT_EQ(view->subtitle()->text(), u"Den + 2 \u00B7 10 tracks"_s);
  // Rows count from 0, so row 3 is the track at position 4.
  EXPECT_EQ(view->currentRow(), std::optional<int>(3));
  EXPECT_TRUE(view->scrollButton()->isEnabled());
  EXPECT_TRUE(view->rows()->index(3).data(queuerows::currentRole).toBool());
  EXPECT_TRUE(view->rows()->index(3).data(queuerows::playingRole).toBool());
  EXPECT_EQ(view->rows()->index(3).data(queuerows::artistAlbumRole).toString(),
            u"Artist \u2014 Album"_s);
  EXPECT_EQ(view->rows()->index(3).data(queuerows::durationRole).toString(), u"3:00"_s);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(view->findChild<QListView*>(u"queueListView"_s))
                ->text(QAccessible::Name),
            u"Queue"_s);

  // A group on the radio: no current track even with a position reported.
  auto households = viewtest::twoHouseholds();
  // A position is planted on a group that plays the radio, to show that the position alone does
  // not mark a row.
  households[1].groups[0].nowPlaying->queuePosition = 2;
  model->setHouseholds(households);
  auto radio = shownView("p-office");
  EXPECT_EQ(radio->currentRow(), std::nullopt);
  EXPECT_FALSE(radio->scrollButton()->isEnabled());
}

TEST_F(QueueViewTest, ALongGroupNameIsCutAndNeverWidensTheInspector) {
  auto view = shownView();
  // The width is taken before the rename, as the limit the long name must not exceed.
  const int before = view->minimumSizeHint().width();
  auto households = viewtest::twoHouseholds();
  for (auto& group : households[0].groups) {
    if (group.coordinatorId == "p-den") {
      group.displayName = std::string(300, 'W');
    }
  }
  model->setHouseholds(households);
  ASSERT_TRUE(waitUntil([&] { return view->subtitle()->text().startsWith(u"WWWW"_s); }));
  // The text is already set at this point; this lets pending layout work run before the width is
  // measured again.
  QApplication::processEvents();
  EXPECT_LE(view->minimumSizeHint().width(), before);
  EXPECT_TRUE(view->subtitle()->isElided());
}

TEST_F(QueueViewTest, AnEmptyQueueSaysSoAndDisablesSaveAndClear) {
  core->setResult("queue", QueuePage{});
  auto view = shownView();
  EXPECT_EQ(view->subtitle()->text(), u"Den + 2 \u00B7 0 tracks"_s);
  EXPECT_FALSE(view->saveButton()->isEnabled());
  EXPECT_FALSE(view->clearButton()->isEnabled());
  EXPECT_TRUE(view->message()->isVisible());
  EXPECT_EQ(view->message()->message(), u"Add music from Favourites, Playlists or the Library."_s);
}

TEST_F(QueueViewTest, AFailedFirstPageShowsTheErrorInsteadOfWaiting) {
  core->setError("queue", WexoError::Timeout{});
  auto view = shownView();
  ASSERT_TRUE(waitUntil([&] { return view->message()->isVisible(); }));
  EXPECT_EQ(view->message()->message(), *view->list()->error());
}

TEST_F(QueueViewTest, RemovingRowsSendsHighestFirstOneJobEach) {
  auto view = shownView();
  // The rows are given out of order to show that the order of sending does not come from the order
  // of selecting.
  view->setSelection({1, 4, 2});
  QTest::keyClick(view->listView(), Qt::Key_Delete);
  // Checked before waiting for any job: the rows leave the list at once, and the core is told
  // afterwards.
  EXPECT_EQ(titles(*view), (std::vector<std::string>{"Track 1", "Track 4", "Track 6", "Track 7",
                                                     "Track 8", "Track 9", "Track 10"}));
  EXPECT_TRUE(view->selection().empty());
  ASSERT_TRUE(core->waitForCallCount("queueRemove", 3));
  // Rows 1, 2 and 4 are positions 2, 3 and 5. Removing from the highest down keeps the remaining
  // positions valid; if 2 went first, Track 5 would move to position 4 and the job for 5 would
  // remove Track 6.
  EXPECT_EQ(removals(), (std::vector<uint32_t>{5, 3, 2}));
  for (const auto& call : core->callsTo("queueRemove")) {
    EXPECT_EQ(call.argument<std::string>(0), "p-den");
  }
}

TEST_F(QueueViewTest, DraggingARowMovesItAndKeepsItSelected) {
  auto view = shownView();
  // Through the list's own drop: row 2 dropped before row 5.
  std::unique_ptr<QMimeData> dragged(view->rows()->mimeData({view->rows()->index(2)}));
  view->rows()->dropMimeData(dragged.get(), Qt::MoveAction, 5, 0, {});
  // Taking row 2 out shifts the rows below it up by one, so a drop before row 5 puts the track in
  // row 4.
  EXPECT_EQ(titles(*view)[4], "Track 3");
  EXPECT_EQ(titles(*view)[2], "Track 4");
  EXPECT_EQ(view->selection(), std::set<int>{4});
  ASSERT_TRUE(core->waitForCallCount("queueMove", 1));
  const auto call = core->callsTo("queueMove").front();
  EXPECT_EQ(call.argument<std::string>(0), "p-den");
  EXPECT_EQ(call.argument<uint32_t>(1), 3u);
  EXPECT_EQ(call.argument<uint32_t>(2), 5u);

  // In place, or several rows at once: nothing.
  view->setSelection({7});
  // Gaps 4 and 3 lie on either side of row 3, so both drops leave it in place.
  view->move({3}, 4);
  view->move({3}, 3);
  view->move({1, 2}, 8);
  // Gives a job sent by mistake 30 ms to reach the core before the calls are counted.
  waitUntil([] { return false; }, 30ms);
  EXPECT_EQ(core->callCount("queueMove"), 1u);
  EXPECT_EQ(view->selection(), std::set<int>{7});
}

TEST_F(QueueViewTest, AFailedClearBringsTheRowsBackAndToasts) {
  // Without the question, the click clears at once and the test can go straight to the failure.
  settings->setConfirmClearQueue(false);
  auto view = shownView();
  // Counted before the click, so that a later rise proves the rows came from a fresh read and not
  // from a kept copy.
  const size_t reads = core->callCount("queue");
  core->pushError("queueClear", WexoError::NotCoordinator{});
  view->clearButton()->click();
  // The list empties before the core has answered; the error then has to undo it.
  EXPECT_EQ(view->rowCount(), 0);
  ASSERT_TRUE(waitUntil([&] { return model->toast().has_value(); }));
  ASSERT_TRUE(waitUntil([&] { return view->rowCount() == 10; }));
  EXPECT_GT(core->callCount("queue"), reads);
  EXPECT_EQ(titles(*view).front(), "Track 1");
}

TEST_F(QueueViewTest, ClearingAsksFirstWhenTheSettingsSaySo) {
  auto view = shownView();
  view->clearButton()->click();
  ASSERT_NE(view->clearDialog(), nullptr);
  EXPECT_EQ(view->clearDialog()->informativeText(),
            u"This removes every track from Den + 2's queue."_s);
  // This is the object name Qt gives the informative text's label inside a QMessageBox. Plain text
  // matters because the sentence contains the group's name, and characters such as "<" in it must
  // show as typed.
  auto* informative = view->clearDialog()->findChild<QLabel*>(u"qt_msgbox_informativelabel"_s);
  ASSERT_NE(informative, nullptr);
  EXPECT_EQ(informative->textFormat(), Qt::PlainText);
  EXPECT_EQ(view->rowCount(), 10);
  view->clearDialog()->reject();
  waitUntil([] { return false; }, 30ms);
  EXPECT_EQ(core->callCount("queueClear"), 0u);
  // The question is asked anew after a refusal; only the accept button of this second dialog
  // clears the queue.
  view->clearButton()->click();
  view->clearDialog()->findChild<QPushButton*>(u"clearQueueButton"_s)->click();
  EXPECT_EQ(view->rowCount(), 0);
  EXPECT_TRUE(core->waitForCallCount("queueClear", 1));
}

TEST_F(QueueViewTest, EditsGoToTheGroupTheRowsCameFrom) {
  auto view = shownView();
  // Hold the job worker on an earlier command while the selection moves elsewhere.
  auto gate = core->holdCalls("next");
  model->next();
  // Waits until the worker is inside the held call, so the three edits below queue up behind it
  // and cannot run before the selection changes.
  ASSERT_TRUE(gate->waitForArrivals(1));
  view->remove({0});
  view->move({1}, 4);
  view->playFrom(2);
  model->setSelectedCoordinatorId(std::string("p-office"));
  gate->open();
  // Jobs run in the order they were sent, so once the last one has arrived the removal and the
  // move have been called too.
  ASSERT_TRUE(core->waitForCallCount("queuePlayAt", 1));
  for (const char* method : {"queueRemove", "queueMove", "queuePlayAt"}) {
    ASSERT_EQ(core->callCount(method), 1u) << method;
    EXPECT_EQ(core->callsTo(method).front().argument<std::string>(0), "p-den") << method;
  }
}

TEST_F(QueueViewTest, PlayFromHereAndReturnPlayThatPosition) {
  auto view = shownView();
  view->setSelection({0});
  QTest::keyClick(view->listView(), Qt::Key_Return);
  ASSERT_TRUE(core->waitForCallCount("queuePlayAt", 1));
  EXPECT_EQ(core->callsTo("queuePlayAt").front().argument<uint32_t>(1), 1u);
}

TEST_F(QueueViewTest, TheSavePromptTrimsTheNameAndEmptiesTheField) {
  auto view = shownView();
  view->saveButton()->click();
  ASSERT_NE(view->saveDialog(), nullptr);
  auto* save = view->saveDialog()->findChild<QPushButton*>(u"acceptButton"_s);
  // Spaces and tabs alone trim to nothing, so the name counts as empty.
  view->playlistNameField()->setText(u"  \t "_s);
  EXPECT_FALSE(save->isEnabled());
  view->playlistNameField()->setText(u" Sunday Mix\t"_s);
  EXPECT_TRUE(save->isEnabled());
  save->click();
  ASSERT_TRUE(core->waitForCallCount("queueSave", 1));
  // The name is sent without its outer blanks, and the space inside it stays.
  EXPECT_EQ(core->callsTo("queueSave").front().argument<std::string>(1), "Sunday Mix");
  EXPECT_TRUE(view->playlistNameField()->text().isEmpty());
}

TEST_F(QueueViewTest, AQueueChangeReloadsTheFirstPageInPlace) {
  core->setResult("queue", page(100, 0, 400));
  auto view = shownView();
  // The scripted answer ignores which rows are asked for, so the page for rows 300 to 399 must be
  // in place before row 310 is read below.
  core->setResult("queue", page(100, 300, 400));
  EXPECT_FALSE(view->list()->item(310).has_value());  // asks for its page
  ASSERT_TRUE(waitUntil([&] { return view->list()->items().contains(310); }));
  // Forgets the earlier reads, so the first call found later is the one the change caused.
  core->clearCalls();
  core->setResult("queue", page(100, 0, 400));
  model->applyDelta(ombrix::StateDelta::QueueChanged{"hh-home", "p-den"});
  ASSERT_TRUE(core->waitForCallCount("queue", 1));
  // Row 310 leaves the cache because only the first page is read again. The list still has 400
  // rows, as that page announces the same total, so the view keeps its length.
  ASSERT_TRUE(waitUntil([&] { return !view->list()->items().contains(310); }));
  EXPECT_EQ(core->callsTo("queue").front().argument<uint32_t>(1), 0u);
  EXPECT_EQ(view->rowCount(), 400);
}

class UpNextTest : public QueueViewTest {};

TEST_F(UpNextTest, ShowsTheThreeTracksAfterTheCurrentOne) {
  // Three tracks from row 4 of a queue of ten: positions 5, 6 and 7, following the current track
  // at position 4.
  core->setResult("queue", page(3, 4, 10));
  UpNextView view(*model);
  view.show();
  ASSERT_TRUE(waitUntil([&] { return view.items().size() == 3; }));
  const auto call = core->callsTo("queue").back();
  EXPECT_EQ(call.argument<std::string>(0), "p-den");
  EXPECT_EQ(call.argument<uint32_t>(1), 4u);  // positions 5, 6, 7
  EXPECT_EQ(call.argument<uint32_t>(2), 3u);
  ASSERT_EQ(view.rowButtons().size(), 3u);
  view.rowButtons()[2]->click();
  ASSERT_TRUE(core->waitForCallCount("queuePlayAt", 1));
  // The third button is row 2 of a page that starts at 4, so it plays position 4 + 2 + 1 = 7.
  EXPECT_EQ(core->callsTo("queuePlayAt").front().argument<uint32_t>(1), 7u);

  // The radio: the line says so and the speakers are not asked.
  core->clearCalls();
  // Created after the first load, so its count rises only for the load that the change of group
  // starts.
  QSignalSpy loaded(&view, &UpNextView::loaded);
  model->setSelectedCoordinatorId(std::string("p-office"));
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  EXPECT_TRUE(view.items().empty());
  EXPECT_EQ(view.emptyLabel()->text(), u"Not playing from the queue"_s);
  EXPECT_EQ(core->callCount("queue"), 0u);
}

TEST_F(UpNextTest, TheLastTrackHasNothingAfterIt) {
  // A page that starts at 4 in a queue of 4: the current track is the last, and the read from
  // behind it finds nothing.
  core->setResult("queue", QueuePage{{}, 4, 4, 1});
  UpNextView view(*model);
  QSignalSpy loaded(&view, &UpNextView::loaded);
  view.show();
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  EXPECT_TRUE(view.emptyLabel()->isVisible());
  EXPECT_EQ(view.emptyLabel()->text(), u"Nothing after this track"_s);
}

}  // namespace
}  // namespace contenttest
