// Pictures of the content screens, light and dark, for people to look at:
// build/<preset>/screenshots/queue-*.png, up-next-*.png, search-*.png, alarms-*.png (with the
// keyboard's focus: alarms-switch-focus-*.png, alarms-edit-focus-selected-*.png,
// alarms-entered-*.png), alarm-editor-*.png and the alerts before a destructive edit,
// *-alert-*.png.

#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "ContentFixture.h"
#include "app/views/Palettes.h"
#include "app/views/Screenshots.h"
#include "content/AlarmEditor.h"
#include "content/AlarmLogic.h"
#include "content/AlarmRow.h"
#include "content/AlarmsView.h"
#include "content/PlaylistsView.h"
#include "content/QueueView.h"
#include "content/SearchResultsView.h"
#include "content/ToggleSwitch.h"
#include "content/UpNextView.h"

using namespace Qt::StringLiterals;

namespace contenttest {
namespace {

using testpalettes::kBoth;

// Only 12 of the 240 tracks it announces are in the page, so the header shows a long queue while
// few rows have content. Row 6 has no album, so one picture shows a row with the artist alone.
// Lengths grow by 17 seconds a row: row 0 gets 150000 ms (2:30), row 11 gets 337000 ms (5:37).
ombrix::QueuePage queuePage() {
  const char* titles[] = {"Low Tide",      "Harbour Lights", "Gulls at Dawn",  "Harvest Moon",
                          "Salt and Rope", "Static Bloom",   "Northern Wires", "Paper Satellites",
                          "Slow Orbit",    "Copper Garden",  "Rain on Tin",    "Second Light"};
  ombrix::QueuePage page;
  page.total = 240;
  for (uint32_t i = 0; i < 12; ++i) {
    ombrix::QueueItem item;
    item.position = i + 1;
    item.title = titles[i];
    item.artist = i < 5 ? "The Lanterns" : "Mira Olsen";
    if (i != 6) {
      item.album = i < 5 ? "Night Drives" : "Northern Wires";
    }
    item.durationMs = 150000 + 17000 * i;
    page.items.push_back(item);
  }
  return page;
}

// The uri is derived from the id, so "FV:2/2" becomes "x:FV:2/2". A radio item is playable but not
// queueable; every other kind is both. `browsable` stays with the caller because it does not
// follow from the other arguments.
ombrix::BrowseItem found(const std::string& id, const std::string& title,
                         const std::string& subtitle, ombrix::ItemKind kind, bool browsable) {
  ombrix::BrowseItem item;
  item.id = id;
  item.title = title;
  item.subtitle = subtitle;
  item.kind = kind;
  item.playable = true;
  item.queueable = kind != ombrix::ItemKind::radio;
  item.browsable = browsable;
  item.uri = "x:" + id;
  return item;
}

class QueueSearchAlarmsScreenshots : public ScreenFixture {
 protected:
  // The households go straight into the model, so no snapshot has to be awaited before a group is
  // selected.
  void SetUp() override {
    startCore();
    model->setHouseholds(viewtest::twoHouseholds());
    model->setSelectedCoordinatorId(std::string("p-den"));
  }
};

TEST_F(QueueSearchAlarmsScreenshots, QueueAndSavePromptAndUpNext) {
  // This answer stands for both palettes. The up next block below replaces it for a while and has
  // to put it back.
  core->setResult("queue", queuePage());
  for (const auto& p : kBoth) {
    const QPalette palette = p.palette();
    // `look` is handed the address of `palette`, so `palette` is declared first and is destroyed
    // after it. The same order holds in each loop below.
    screenshots::Look look(&palette);
    const QString tone = QString::fromUtf16(p.name);
    {
      QueueView view(*model, *settings, "p-den");
      view.resize(340, 560);
      view.show();
      // The rows arrive asynchronously; a picture taken before this wait could show an empty list.
      ASSERT_TRUE(waitUntil([&] { return view.list()->items().size() >= 12; }));
      view.setSelection({1});
      EXPECT_TRUE(screenshots::save(view, u"queue-"_s + tone));
      view.resize(280, 420);
      EXPECT_TRUE(screenshots::save(view, u"queue-narrow-"_s + tone));
      view.requestSave();
      view.playlistNameField()->setText(u"Sunday Morning"_s);
      EXPECT_TRUE(screenshots::save(*view.saveDialog(), u"queue-save-prompt-"_s + tone));
      // The prompt is closed before its view goes out of scope at the end of the block.
      view.saveDialog()->reject();
    }
    {
      // `start` counts from 0 while positions count from 1: items 4, 5 and 6 are positions 5, 6
      // and 7, "Salt and Rope" to "Northern Wires". The end iterator is exclusive, and the last of
      // the three is the track without an album.
      ombrix::QueuePage next;
      next.start = 4;
      next.total = 12;
      const auto all = queuePage().items;
      next.items.assign(all.begin() + 4, all.begin() + 7);
      core->setResult("queue", next);
      UpNextView view(*model);
      view.resize(520, 150);
      view.show();
      ASSERT_TRUE(waitUntil([&] { return view.items().size() == 3; }));
      EXPECT_TRUE(screenshots::save(view, u"up-next-"_s + tone));
      // Without this the dark pass would load the three-track page into its QueueView, and the
      // wait for twelve items would fail.
      core->setResult("queue", queuePage());
    }
  }
}

TEST_F(QueueSearchAlarmsScreenshots, SearchWithAllSections) {
  // The two browse answers are queued in the order the search is to use them: favourites first,
  // then playlists. Swapping them would put the items under the wrong headings.
  core->pushResult(
      "browse",
      ombrix::BrowsePage{
          {found("FV:2/1", "Night Drives", "The Lanterns", ombrix::ItemKind::favourite, false),
           found("FV:2/2", "Night Radio", "Radio Meridian", ombrix::ItemKind::radio, false)},
          0,
          2,
          1});
  core->pushResult(
      "browse",
      ombrix::BrowsePage{
          {found("SQ:4", "Night Shift", "12 tracks", ombrix::ItemKind::playlist, true)}, 0, 1, 1});
  ombrix::SearchResults library;
  library.artists = {found("A:ARTIST/N", "Nightingale Choir", "", ombrix::ItemKind::artist, true)};
  library.albums = {
      found("A:ALBUM/N", "Night Drives", "The Lanterns", ombrix::ItemKind::album, true)};
  library.tracks = {found("S:1", "Night Drives", "The Lanterns \u2014 Night Drives",
                          ombrix::ItemKind::track, false),
                    found("S:2", "Nights in White", "Mira Olsen \u2014 Northern Wires",
                          ombrix::ItemKind::track, false)};
  core->setResult("searchLibrary", library);
  SearchResultsView view(*model);
  view.resize(620, 560);
  view.show();
  // The spy is attached before the text is set, so the end of the search cannot be missed.
  QSignalSpy finished(&view, &SearchResultsView::searchFinished);
  model->setSearchText(u"night"_s);
  // The debounce runs on the test's own clock, so the search starts only once that clock is moved
  // on by the full delay.
  time->advance(std::chrono::milliseconds(SearchResultsView::kDebounceMs));
  ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));
  // The tag joins the section and the item's id. The id is needed because a favourite, an album
  // and a track here are all titled "Night Drives"; only the album is to be selected.
  view.selectTag(u"Albums|A:ALBUM/N"_s);
  for (const auto& p : kBoth) {
    const QPalette palette = p.palette();
    screenshots::Look look(&palette);
    EXPECT_TRUE(screenshots::save(view, u"search-"_s + QString::fromUtf16(p.name)));
  }
  // A pasted page of text finds nothing: the title says so on one line.
  core->setResult("searchLibrary", ombrix::SearchResults{});
  // The search reads favourites and playlists through browse as well as the library, so both
  // answers must be empty for the title about no results to appear.
  core->setResult("browse", ombrix::BrowsePage{});
  // The phrase is 19 characters long, so the search text is 1900 characters.
  model->setSearchText(u"a long pasted text "_s.repeated(100));
  time->advance(std::chrono::milliseconds(SearchResultsView::kDebounceMs));
  // The spy still holds the signal of the first search, so a count above 0 would pass at once and
  // picture the old results.
  ASSERT_TRUE(waitUntil([&] { return finished.count() > 1; }));
  for (const auto& p : kBoth) {
    const QPalette palette = p.palette();
    screenshots::Look look(&palette);
    EXPECT_TRUE(screenshots::save(view, u"search-no-results-"_s + QString::fromUtf16(p.name)));
  }
}

TEST_F(QueueSearchAlarmsScreenshots, AlarmsWithTheSkewNoticeAndTheEditor) {
  const qint64 now = static_cast<qint64>(ombrix::epochMs(time->wallNow()));
  // The helper gives seconds and the speaker's clock takes minutes. The speaker is set one hour
  // behind this computer: at UTC+2, 7200 / 60 is 120 and the speaker reports 60. Deriving it from
  // the local offset keeps the skew at an hour in whatever time zone the test runs.
  const int local = alarms::localUtcOffsetSeconds(now) / 60;
  core->setResult("speakerClock", ombrix::SpeakerClock{"2024-03-10 06:30:12", "", local - 60});
  auto wake = alarm("1", "p-den", "06:45:00");
  wake.recurrence = ombrix::Recurrence::Weekdays{};
  wake.programTitle = "Morning Jazz";
  auto weekend = alarm("2", "p-den", "09:30:00", false);
  weekend.recurrence = ombrix::Recurrence::Weekends{};
  auto kitchen = alarm("3", "p-kitchen", "07:15:00");
  auto study = alarm("4", "p-study", "18:00:00", false);
  study.recurrence = ombrix::Recurrence::Custom{
      {ombrix::Weekday::mon, ombrix::Weekday::wed, ombrix::Weekday::fri}};
  core->setResult("alarms", std::vector<ombrix::Alarm>{wake, weekend, kitchen, study});
  // Its uri is the one the edited alarm below names as its programme, so the editor has a matching
  // entry to show.
  ombrix::BrowseItem mix;
  mix.id = "FV:2/9";
  mix.title = "Morning Jazz";
  mix.playable = true;
  mix.uri = "x-jazz";
  core->setResult("browse", ombrix::BrowsePage{{mix}, 0, 1, 1});
  for (const auto& p : kBoth) {
    const QPalette palette = p.palette();
    screenshots::Look look(&palette);
    const QString tone = QString::fromUtf16(p.name);
    AlarmsView view(*model);
    view.resize(640, 520);
    view.show();
    // Both answers are needed: the clock for the skew notice and the alarms for the rows. They may
    // arrive in either order.
    ASSERT_TRUE(waitUntil([&] { return view.clock().has_value() && view.alarms(); }));
    // The condition is never true, so this just lets 30 ms pass before the picture; the result is
    // ignored on purpose.
    waitUntil([] { return false; }, 30ms);
    EXPECT_TRUE(screenshots::save(view, u"alarms-"_s + tone));
    // A selected row: its texts and its switch on the selection's colour.
    view.list()->setFocus();
    view.list()->setCurrentRow(1);
    EXPECT_TRUE(screenshots::save(view, u"alarms-selected-"_s + tone));
    view.list()->setCurrentRow(2);
    EXPECT_TRUE(screenshots::save(view, u"alarms-selected-off-"_s + tone));
    // The switch of an alarm that is on, with the keyboard's focus: on the window, then on its
    // row's selection.
    view.activateWindow();
    // Qt gives a widget the keyboard's focus only in the active window, so the focus pictures
    // depend on this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.list()->clearSelection();
    AlarmRow* on = view.list()->rowOf(view.list()->item(1));
    ASSERT_TRUE(on != nullptr && on->alarm().enabled);
    on->toggle()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(screenshots::save(view, u"alarms-switch-focus-"_s + tone));
    // Selecting the row comes first and the focus is set again after it, so the picture has both
    // the selection and the focused switch.
    view.list()->setCurrentRow(1);
    on->toggle()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(screenshots::save(view, u"alarms-switch-focus-selected-"_s + tone));
    // Its Edit button with the focus, on the selection.
    on->editButton()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(screenshots::save(view, u"alarms-edit-focus-selected-"_s + tone));
    // Entered with Tab: the current row shows, selected.
    view.list()->clearSelection();
    // Clearing the selection leaves the current row at 1, which is the row that entering the list
    // has to select again.
    view.list()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(screenshots::save(view, u"alarms-entered-"_s + tone));

    // A copy is edited, so `study` is unchanged when the second palette's pass copies it again.
    auto edited = study;
    edited.programUri = "x-jazz";
    edited.duration = "01:30:00";
    AlarmEditor editor(*model, edited, "hh-home", [] { return QtFuture::makeReadyFuture(); });
    editor.show();
    // The programmes load after the editor opens; the picture waits so that the chosen one can be
    // shown by name.
    ASSERT_TRUE(waitUntil([&] { return editor.programsLoaded(); }));
    EXPECT_TRUE(screenshots::save(editor, u"alarm-editor-"_s + tone));
  }
}

TEST_F(QueueSearchAlarmsScreenshots, AlertsBeforeADestructiveEdit) {
  core->setResult("queue", queuePage());
  core->setResult("alarms", std::vector<ombrix::Alarm>{alarm("1", "p-den", "06:45:00")});
  ombrix::BrowseItem playlist =
      found("SQ:4", "Sunday Morning", "12 tracks", ombrix::ItemKind::playlist, true);
  for (const auto& p : kBoth) {
    const QPalette palette = p.palette();
    screenshots::Look look(&palette);
    const QString tone = QString::fromUtf16(p.name);

    QueueView queue(*model, *settings, "p-den");
    queue.show();
    ASSERT_TRUE(waitUntil([&] { return queue.rowCount() > 0; }));
    // The alert is opened directly, without a click, and then rejected, so nothing is cleared and
    // the second pass finds the same queue.
    queue.requestClear();
    ASSERT_NE(queue.clearDialog(), nullptr);
    EXPECT_TRUE(screenshots::save(*queue.clearDialog(), u"queue-clear-alert-"_s + tone));
    queue.clearDialog()->reject();

    AlarmsView alarms(*model);
    alarms.show();
    ASSERT_TRUE(waitUntil([&] { return alarms.alarms().has_value(); }));
    alarms.setConfirmDelete(alarm("1", "p-den", "06:45:00"));
    ASSERT_NE(alarms.deleteDialog(), nullptr);
    EXPECT_TRUE(screenshots::save(*alarms.deleteDialog(), u"alarm-delete-alert-"_s + tone));
    alarms.deleteDialog()->reject();

    PlaylistsView playlists(*model);
    // The view itself is never shown: the alert needs only the item it is given, so there is no
    // load to wait for.
    playlists.askDelete(playlist);
    ASSERT_NE(playlists.deleteAlert(), nullptr);
    EXPECT_TRUE(screenshots::save(*playlists.deleteAlert(), u"playlist-delete-alert-"_s + tone));
    playlists.deleteAlert()->reject();
    // The alert goes away through the event loop, not within reject(). Without this wait the next
    // check could find the old alert and picture the short name again.
    ASSERT_TRUE(waitUntil([&] { return playlists.deleteAlert() == nullptr; }));

    // A name as long as a speaker stores: the alert wraps it and stays within reach.
    std::string longName;
    // The phrase has 53 characters, so the loop stops after nine of them at 477, and the resize
    // cuts the name to exactly 440.
    while (longName.size() < 440) {
      longName += "Songs for the long drive north through the mountains ";
    }
    longName.resize(440);
    playlists.askDelete(found("SQ:5", longName, "3 tracks", ombrix::ItemKind::playlist, true));
    ASSERT_NE(playlists.deleteAlert(), nullptr);
    EXPECT_TRUE(
        screenshots::save(*playlists.deleteAlert(), u"playlist-delete-alert-long-"_s + tone));
    // Measured while the alert is still open, since rejecting it leads to its removal.
    EXPECT_LE(playlists.deleteAlert()->width(), 1000);
    playlists.deleteAlert()->reject();
  }
}

}  // namespace
}  // namespace contenttest
