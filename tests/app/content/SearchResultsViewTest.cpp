// Search results: the quarter-second pause, the favourites and playlists read in turn and matched
// by title ignoring case and accents, the sections and their tags, failures, and what a
// double-click does.

#include "content/SearchResultsView.h"

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

#include "ContentFixture.h"
#include "content/TextMatch.h"
#include "widgets/ContentMessage.h"
#include "widgets/ElidedLabel.h"

using namespace Qt::StringLiterals;

namespace contenttest {
namespace {

using ombrix::BrowseItem;
using ombrix::ItemKind;
using ombrix::WexoError;

// Playable and queueable are set for every item, so a test varies only the kind and whether it can
// be browsed into. The uri is derived from the id: "FV:2/1" gives "x-uri:FV:2/1".
BrowseItem item(const std::string& id, const std::string& title, ItemKind kind,
                bool browsable = false) {
  BrowseItem i;
  i.id = id;
  i.title = title;
  i.kind = kind;
  i.playable = true;
  i.queueable = true;
  i.browsable = browsable;
  i.uri = "x-uri:" + id;
  return i;
}

// Both term and title are folded before the substring test: an accented term finds a plain title
// and the reverse, and "straße" finds "STRASSE" although the folded form has a different length.
// "Caff" and "The Best" show that folding does not loosen the match, and an empty term matches.
TEST(TextMatch, IgnoresCaseAndAccentsAndFindsSubstrings) {
  const struct {
    const char16_t* term;
    const char16_t* title;
    bool matches;
  } cases[] = {
      {u"cafe ole", u"Café Olé", true}, {u"cafe", u"Café Del Mar", true},
      {u"BEAT", u"Beatles", true},      {u"olé", u"ole", true},
      {u"straße", u"STRASSE", true},    {u"cafe", u"Caff", false},
      {u"beat", u"The Best", false},    {u"", u"anything", true},
  };
  for (const auto& c : cases) {
    // A fixed locale keeps the case rules the same whatever the machine's own locale is.
    const textmatch::TitleMatcher matcher(QString::fromUtf16(c.term), QLocale(u"en_GB"_s));
    EXPECT_EQ(matcher.matches(QString::fromUtf16(c.title)), c.matches)
        << QString::fromUtf16(c.term).toStdString() << " in "
        << QString::fromUtf16(c.title).toStdString();
  }
  // The no-break space, tab and em space are stripped at the ends while the inner space stays. The
  // next line shows that a trailing newline is kept.
  EXPECT_EQ(textmatch::searchTerm(u"\u00A0 \tcafe ole\u2003 "_s), u"cafe ole"_s);
  EXPECT_EQ(textmatch::searchTerm(u" a\n"_s), u"a\n"_s);
}

// Runs the view over a fake clock and a fake core. The pause ends only when a test advances the
// clock, while the core's answers still need real waiting. Answers given with pushResult or
// pushError are used up one per call, in order; one given with setResult serves the calls after
// them.
class SearchResultsViewTest : public ScreenFixture {
 protected:
  void SetUp() override {
    startCore();
    model->setHouseholds(viewtest::twoHouseholds());
    model->setSelectedCoordinatorId(std::string("p-den"));
  }

  // Types `text` and lets the pause run out; waits for the search to end.
  void search(SearchResultsView& view, const QString& text) {
    // The spy has to exist before the text changes, or a quick finish could be missed. It is
    // local, so each call waits for its own search and not for an earlier one.
    QSignalSpy finished(&view, &SearchResultsView::searchFinished);
    model->setSearchText(text);
    time->advance(std::chrono::milliseconds(SearchResultsView::kDebounceMs));
    ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));
  }

  // Section headers are list items too, so they appear here in line with the results below them.
  static QStringList rows(const SearchResultsView& view) {
    QStringList out;
    for (int i = 0; i < view.list()->count(); ++i) {
      out << view.list()->item(i)->text();
    }
    return out;
  }
};

TEST_F(SearchResultsViewTest, LettersTypedWithinThePauseRunOneSearch) {
  SearchResultsView view(*model);
  view.show();
  model->setSearchText(u"c"_s);
  time->advance(std::chrono::milliseconds(100));
  model->setSearchText(u"ca"_s);
  time->advance(std::chrono::milliseconds(100));
  model->setSearchText(u"caf"_s);
  // The search is due 250 ms after the last letter, not the first: 449 ms have now passed since
  // "c" but only 249 since "caf", so nothing may have started. The single millisecond added later
  // completes the pause.
  time->advance(std::chrono::milliseconds(249));
  // The condition never holds, so this just lets events run for 30 ms, long enough for a search
  // started too early to show up in the count.
  waitUntil([] { return false; }, 30ms);
  EXPECT_EQ(core->callCount("searchLibrary"), 0u);
  // Until the first search starts the screen says there is nothing for the text.
  EXPECT_EQ(view.message()->title(), u"No results for \u201Ccaf\u201D"_s);
  time->advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(core->waitForCallCount("searchLibrary", 1));
  EXPECT_EQ(core->callsTo("searchLibrary").front().argument<std::string>(1), "caf");
  waitUntil([] { return false; }, 30ms);
  EXPECT_EQ(core->callCount("searchLibrary"), 1u);
}

TEST_F(SearchResultsViewTest, FavouritesMatchIgnoringCaseAndAccentsInSections) {
  // The order of these two answers matters: the first browse reads the favourites, the second the
  // playlists.
  core->pushResult("browse", ombrix::BrowsePage{{item("FV:2/1", "Café Olé", ItemKind::favourite),
                                                 item("FV:2/2", "Beatles", ItemKind::favourite)},
                                                0,
                                                2,
                                                1});
  // "Cafe Society" lacks "cafe ole", so the playlists yield no match and their header must be
  // absent from the rows.
  core->pushResult("browse",
                   ombrix::BrowsePage{{item("SQ:3", "Cafe Society", ItemKind::playlist)}, 0, 1, 1});
  ombrix::SearchResults library;
  // Reuses the favourite's id on purpose, so that only the section part of a tag can tell the two
  // rows apart.
  library.tracks = {item("FV:2/1", "Café Olé (live)", ItemKind::track)};
  core->setResult("searchLibrary", library);
  SearchResultsView view(*model);
  view.show();
  search(view, u"  cafe ole\t"_s);
  EXPECT_EQ(core->callsTo("searchLibrary").front().argument<std::string>(1), "cafe ole");
  EXPECT_EQ(rows(view),
            (QStringList{u"Favourites"_s, u"Café Olé"_s, u"Tracks"_s, u"Café Olé (live)"_s}));
  // The same id in two sections: two tags, one selected at a time.
  view.selectTag(u"Tracks|FV:2/1"_s);
  EXPECT_EQ(view.selected(), std::optional<QString>(u"Tracks|FV:2/1"_s));
  EXPECT_EQ(view.list()->selectedItems().size(), 1);
  EXPECT_EQ(view.list()->selectedItems().front()->text(), u"Café Olé (live)"_s);
}

TEST_F(SearchResultsViewTest, SectionHeadersAreDrawnInTheListsColoursNotTheDisabledOnes) {
  core->pushResult("browse",
                   ombrix::BrowsePage{{item("FV:2/1", "Cafe", ItemKind::favourite)}, 0, 1, 1});
  core->pushResult("browse", ombrix::BrowsePage{});
  core->setResult("searchLibrary", ombrix::SearchResults{});
  SearchResultsView view(*model);
  // Whatever the disabled colours are, a header never takes them: here they are pure red.
  QPalette palette = view.palette();
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::Window, QPalette::Base}) {
    palette.setColor(QPalette::Disabled, role, Qt::red);
  }
  view.setPalette(palette);
  view.resize(500, 400);
  view.show();
  search(view, u"cafe"_s);
  ASSERT_EQ(rows(view), (QStringList{u"Favourites"_s, u"Cafe"_s}));
  const QRect header = view.list()->visualItemRect(view.list()->item(0));
  // The item's rectangle is in viewport coordinates, so the viewport is grabbed and not the list.
  const QImage image = view.list()->viewport()->grab(header).toImage();
  int red = 0;
  int ink = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor colour = image.pixelColor(x, y);
      red += colour.red() > 200 && colour.green() < 60 && colour.blue() < 60 ? 1 : 0;
      // Counts pixels that differ from the background. Without it a header that was not drawn at
      // all would also pass the check for no red.
      ink += colour != palette.color(QPalette::Active, QPalette::Base) ? 1 : 0;
    }
  }
  EXPECT_EQ(red, 0);
  EXPECT_GT(ink, 20);  // the title is drawn
}

TEST_F(SearchResultsViewTest, TheScreenIsTitledAndALongTermIsCutInItsMessage) {
  SearchResultsView view(*model);
  view.resize(700, 500);
  view.show();
  auto* title = view.findChild<ElidedLabel*>(u"screenTitle"_s);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), u"Search"_s);
  // Measured before any long term is set, as the baseline for the width check in the loop.
  const QSize before = view.minimumSizeHint();

  // A pasted page of text, with spaces and without.
  for (const QString& term : {QString(2000, u'x'), u"lorem ipsum "_s.repeated(170)}) {
    // The clock is not advanced: the message follows the text at once, before a search starts.
    model->setSearchText(term);
    const QString shown = view.message()->title();
    EXPECT_TRUE(shown.startsWith(u"No results for \u201C"_s));
    EXPECT_TRUE(shown.contains(u'\u2026'));
    EXPECT_LT(shown.size(), 200);
    EXPECT_LE(view.minimumSizeHint().width(), std::max(before.width(), 500));
    auto* label = view.message()->findChild<QLabel*>(u"titleLabel"_s);
    EXPECT_LE(label->heightForWidth(600), 2 * label->fontMetrics().lineSpacing());
  }
}

// Offers 1,500 favourites in pages of 100. The view must stop after the page that starts at 900,
// ten pages in, although each page reports a total of 1,500.
TEST_F(SearchResultsViewTest, OnlyTheFirstThousandFavouritesAreSearched) {
  for (int page = 0; page < 15; ++page) {
    ombrix::BrowsePage p;
    p.start = static_cast<uint32_t>(page * 100);
    p.total = 1500;
    for (int i = 0; i < 100; ++i) {
      const std::string n = std::to_string(page * 100 + i);
      p.items.push_back(item("FV:2/" + n, "Song " + n, ItemKind::favourite));
    }
    core->pushResult("browse", p);
  }
  core->setResult("browse", ombrix::BrowsePage{});
  SearchResultsView view(*model);
  view.show();
  search(view, u"song"_s);
  EXPECT_EQ(view.favourites().size(), 1000u);
  size_t favouritePages = 0;
  for (const auto& call : core->callsTo("browse")) {
    // Playlists are read through browse as well, so only calls for the "FV:2" container count as
    // favourites pages.
    favouritePages += call.argument<std::string>(1) == "FV:2" ? 1 : 0;
  }
  EXPECT_EQ(favouritePages, 10u);
}

TEST_F(SearchResultsViewTest, AFailedLibrarySearchSaysSoUntilOneSucceeds) {
  // The error serves one call only; the second search gets the fake's ordinary answer, which must
  // clear the failure text.
  core->pushError("searchLibrary", WexoError::Timeout{});
  SearchResultsView view(*model);
  view.show();
  search(view, u"zz"_s);
  EXPECT_EQ(view.message()->title(), u"No results for \u201Czz\u201D"_s);
  EXPECT_EQ(view.message()->message(), u"The music library couldn't be searched."_s);
  search(view, u"zzz"_s);
  EXPECT_EQ(view.message()->message(), QString());
  EXPECT_FALSE(view.error().has_value());
}

TEST_F(SearchResultsViewTest, OldResultsStayUnderTheProgressWhileANewSearchRuns) {
  ombrix::SearchResults library;
  library.artists = {item("A:1", "Ada", ItemKind::artist, true)};
  core->setResult("searchLibrary", library);
  SearchResultsView view(*model);
  view.show();
  search(view, u"ada"_s);
  // The gate goes up after the first search has ended; earlier, it would hold that search and the
  // helper would time out.
  auto gate = core->holdCalls("searchLibrary");
  model->setSearchText(u"adam"_s);
  time->advance(std::chrono::milliseconds(SearchResultsView::kDebounceMs));
  // Once the call has arrived at the gate the search is certainly under way, so the checks up to
  // the opening of the gate cannot race with its end.
  ASSERT_TRUE(gate->waitForArrivals(1));
  EXPECT_TRUE(view.isSearching());
  EXPECT_TRUE(view.progress()->isVisible());
  EXPECT_EQ(rows(view), (QStringList{u"Artists"_s, u"Ada"_s}));
  gate->open();
  ASSERT_TRUE(waitUntil([&] { return !view.isSearching(); }));
  EXPECT_FALSE(view.progress()->isVisible());
}

TEST_F(SearchResultsViewTest, DoubleClickOpensContainersAndPlaysTheRest) {
  ombrix::SearchResults library;
  library.artists = {item("A:ARTIST/Ada", "Ada", ItemKind::artist, true)};
  library.tracks = {item("T:1", "Ada's Song", ItemKind::track)};
  core->setResult("searchLibrary", library);
  // An empty favourites page comes first so that the playlist lands in the second read.
  core->pushResult("browse", ombrix::BrowsePage{});
  core->pushResult(
      "browse", ombrix::BrowsePage{{item("SQ:7", "Ada Mix", ItemKind::playlist, true)}, 0, 1, 1});
  SearchResultsView view(*model);
  view.show();
  search(view, u"ada"_s);

  // The playlist is browsable and is played all the same, so being browsable does not by itself
  // make an item open.
  view.selectTag(u"Sonos Playlists|SQ:7"_s);
  view.activateSelected();
  ASSERT_TRUE(core->waitForCallCount("playItem", 1));
  EXPECT_EQ(core->callsTo("playItem").back().argument<BrowseItem>(1).id, "SQ:7");
  view.selectTag(u"Tracks|T:1"_s);
  QTest::keyClick(view.list(), Qt::Key_Return);
  // The count runs on from the playlist, so the track's is the second call.
  ASSERT_TRUE(core->waitForCallCount("playItem", 2));
  EXPECT_EQ(core->callsTo("playItem").back().argument<ombrix::PlayAction>(2),
            model->defaultPlayAction());

  // The artist comes last because opening it leaves the search: the route changes to the library
  // and the search text is cleared.
  view.selectTag(u"Artists|A:ARTIST/Ada"_s);
  view.activateSelected();
  EXPECT_EQ(model->route(), ombrix::Route::library);
  ASSERT_EQ(model->libraryPath().size(), 1u);
  EXPECT_EQ(model->libraryPath().front().id, "A:ARTIST/Ada");
  EXPECT_TRUE(model->searchText().isEmpty());
}

TEST_F(SearchResultsViewTest, ABlankTextRunsNoSearch) {
  SearchResultsView view(*model);
  view.show();
  model->setSearchText(u" \t "_s);
  // Four times the pause, so a search that blank text had scheduled would have come due.
  time->advance(std::chrono::seconds(1));
  waitUntil([] { return false; }, 30ms);
  EXPECT_EQ(core->callCount("searchLibrary"), 0u);
}

}  // namespace
}  // namespace contenttest
