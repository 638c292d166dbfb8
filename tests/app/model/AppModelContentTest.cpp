// The content operations of the model over FakeCore: the play-action rule, the page loaders as
// PagedList sees them, the search and navigation rules, the queue edits (to the group whose queue
// they came from) and the household content belongs to.

#include <limits>

#include "ContentFixture.h"
#include "model/PagedList.h"

namespace ombrix::testing {
namespace {

using ContentTest = ContentFixture;

// Nothing selected and favourites that cannot be played here toast; a playable item that
// cannot be queued always plays now; otherwise the caller's action, else the default.
TEST_F(ContentTest, PlayItemChoosesTheAction) {
  start();
  model->setHouseholds({household("H1", {group("P1", {"P1"})})});
  struct Case {
    const char* name;
    bool selected;
    ItemKind kind;
    bool playable;
    bool queueable;
    std::optional<PlayAction> asked;
    PlayAction defaultAction;
    // Decides which half of the loop checks the case: with a value, a core call carrying that
    // action and no toast; without one, a toast and no new call. The toast text is read only in
    // the second half, so the sending cases leave it null.
    std::optional<PlayAction> sent;  // none: a toast instead
    const char* toast;
  };
  // The "stream" row asks for addToEnd and has playNext as the default, yet expects playNow,
  // because a playable item that cannot be queued overrides both. "container asked" can neither be
  // played nor queued and still keeps the asked playNext, so the override depends on the item
  // being playable. The unplayable favourite toasts although it is marked queueable.
  const std::vector<Case> cases = {
      {"no room", false, ItemKind::track, true, true, PlayAction::playNow, PlayAction::replaceQueue,
       std::nullopt, "Choose a room first"},
      {"favourite not playable", true, ItemKind::favourite, false, true, std::nullopt,
       PlayAction::replaceQueue, std::nullopt, "Open this favourite in the Sonos app"},
      {"stream", true, ItemKind::radio, true, false, PlayAction::addToEnd, PlayAction::playNext,
       PlayAction::playNow, nullptr},
      {"playable favourite", true, ItemKind::favourite, true, false, std::nullopt,
       PlayAction::addToEnd, PlayAction::playNow, nullptr},
      {"asked", true, ItemKind::album, true, true, PlayAction::addToEnd, PlayAction::playNext,
       PlayAction::addToEnd, nullptr},
      {"default", true, ItemKind::track, true, true, std::nullopt, PlayAction::playNext,
       PlayAction::playNext, nullptr},
      {"container", true, ItemKind::artist, false, true, std::nullopt, PlayAction::replaceQueue,
       PlayAction::replaceQueue, nullptr},
      {"container asked", true, ItemKind::playlist, false, false, PlayAction::playNext,
       PlayAction::replaceQueue, PlayAction::playNext, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One model and one core serve all the cases, so the selection, the default action and the
    // toast are set anew for each. A toast left over from "favourite not playable" would otherwise
    // fail the no-toast check of "stream".
    model->setSelectedCoordinatorId(c.selected ? AppModel::OptionalId("P1") : std::nullopt);
    model->setDefaultPlayAction(c.defaultAction);
    model->setToast(std::nullopt);
    // The core's count grows from case to case, so a case compares with the count taken just
    // before it acts.
    const size_t before = core->callCount("playItem");
    const BrowseItem item = makeItem(c.name, c.kind, c.playable, c.queueable);
    model->playItem(item, c.asked);
    if (!c.sent) {
      ASSERT_TRUE(model->toast());
      EXPECT_EQ(model->toast()->message, QString::fromUtf8(c.toast));
      // The condition is never true, so this only gives a wrongly sent call 20 ms to reach the
      // core before the count is compared. The result is of no interest.
      waitUntil([] { return false; }, std::chrono::milliseconds(20));
      EXPECT_EQ(core->callCount("playItem"), before);
      continue;
    }
    ASSERT_TRUE(core->waitForCallCount("playItem", before + 1));
    const FakeCall call = core->callsTo("playItem").back();
    EXPECT_EQ(call.argument<std::string>(0), "P1");
    EXPECT_EQ(call.argument<BrowseItem>(1), item);
    EXPECT_EQ(call.argument<PlayAction>(2), *c.sent);
    EXPECT_FALSE(model->toast());
  }
}

// What a PagedList gets from the loaders: the core's page with its total clamped to int, the
// core's failure as its user-facing text, "not connected" once the model is gone.
TEST_F(ContentTest, LoadersFeedPagedLists) {
  start();
  BrowsePage page;
  page.items = {makeItem("A:1", ItemKind::album, true, true)};
  // The page claims to start at row 7 although row 0 is requested below. The list is still
  // expected to hold exactly the page's items.
  page.start = 7;
  page.total = std::numeric_limits<uint32_t>::max();
  core->pushResult("browse", page);
  PagedList<BrowseItem> browse(model->browseLoader("H1", "A:ALBUM"));
  ASSERT_TRUE(finishes(browse.loadInitial(1)));
  // The core's total of 4294967295 does not fit an int, so the loader hands on 2147483647. The
  // list keeps that as the reported total but limits the rows it offers to kMaxRows, hence two
  // different numbers.
  EXPECT_EQ(browse.reportedTotal(), std::numeric_limits<int>::max());
  EXPECT_EQ(browse.total(), PagedListBase::kMaxRows);
  EXPECT_EQ(browse.loadedItems(), page.items);
  const FakeCall call = core->callsTo("browse").at(0);
  // Start 0 and count 100, although loadInitial was given 1: the argument of loadInitial does not
  // become the size of the request.
  EXPECT_EQ(call.arguments, (std::vector<FakeArgument>{std::string("H1"), std::string("A:ALBUM"),
                                                       uint32_t{0}, uint32_t{100}}));

  const WexoError fault = WexoError::NotFound{"H9"};
  // The failure is queued before the list asks for its page. It ends up as text in the list's
  // error, with a total of 0, and the future still finishes.
  core->pushError("queue", fault);
  PagedList<QueueItem> queue(model->queueLoader("P1"));
  ASSERT_TRUE(finishes(queue.loadInitial(100)));
  EXPECT_EQ(queue.error(), CoreError(fault).userMessage());
  EXPECT_EQ(queue.total(), 0);
  EXPECT_EQ(core->callsTo("queue").at(0).argument<std::string>(0), "P1");

  // The loader is taken while the model lives and used after the model is destroyed, so it must
  // neither depend on the model's lifetime nor leave the future hanging. This stands last because
  // nothing after it can use the fixture's model.
  PageLoader<QueueItem> orphan = model->queueLoader("P1");
  model.reset();
  PagedList<QueueItem> late(std::move(orphan));
  ASSERT_TRUE(finishes(late.loadInitial(100)));
  EXPECT_EQ(late.error(), localizedDescription(CoreUnavailable::notConnected));
}

// The search field and navigation, step by step.
TEST_F(ContentTest, SearchTextAndNavigation) {
  // The core is not started here: route, remembered route and search text are the model's own
  // state and change within the call, so the checks follow each step without waiting.
  enum class Op { type, navigate, showInLibrary };
  struct Step {
    Op op;
    QString text;  // typed
    Route route;   // navigated to
    Route expectedRoute;
    Route expectedBefore;
    QString expectedText;
  };
  const QString blanks = QStringLiteral(" \t ");
  // The rows are one sequence on one model, so moving or removing a row changes what later rows
  // expect. Blanks typed on another page are stored but do not open the search (step 1), while
  // blanks replacing real text do not leave it (step 12). Only emptied text goes back, as in step
  // 4. In step 6 the text was already empty, so a search page opened by navigation stays open.
  // Navigating to radio or showing in the library also clears the text and overwrites the
  // remembered route.
  const std::vector<Step> steps = {
      {Op::navigate, {}, Route::favourites, Route::favourites, Route::nowPlaying, {}},
      {Op::type, blanks, {}, Route::favourites, Route::nowPlaying, blanks},
      {Op::type, QStringLiteral("a"), {}, Route::search, Route::favourites, QStringLiteral("a")},
      {Op::type, QStringLiteral("ab"), {}, Route::search, Route::favourites, QStringLiteral("ab")},
      {Op::type, {}, {}, Route::favourites, Route::favourites, {}},
      {Op::navigate, {}, Route::search, Route::search, Route::favourites, {}},
      {Op::type, {}, {}, Route::search, Route::favourites, {}},
      {Op::type, QStringLiteral("x"), {}, Route::search, Route::favourites, QStringLiteral("x")},
      {Op::navigate, {}, Route::radio, Route::radio, Route::radio, {}},
      {Op::type, QStringLiteral("y"), {}, Route::search, Route::radio, QStringLiteral("y")},
      {Op::showInLibrary, {}, {}, Route::library, Route::library, {}},
      {Op::type, QStringLiteral("z"), {}, Route::search, Route::library, QStringLiteral("z")},
      {Op::type, QStringLiteral("\n"), {}, Route::search, Route::library, QStringLiteral("\n")},
      {Op::type, {}, {}, Route::library, Route::library, {}},
  };
  const BrowseItem artist = makeItem("A:ARTIST/x", ItemKind::artist, false, false);
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    switch (s.op) {
      case Op::type:
        model->setSearchText(s.text);
        break;
      case Op::navigate:
        model->navigate(s.route);
        break;
      case Op::showInLibrary:
        model->showInLibrary(artist);
        // The path is replaced by this one item, which becomes the root of what the library page
        // shows.
        EXPECT_EQ(model->libraryPath(), AppModel::BrowsePath{artist});
        break;
    }
    EXPECT_EQ(model->route(), s.expectedRoute) << "step " << i;
    EXPECT_EQ(model->routeBeforeSearch(), s.expectedBefore) << "step " << i;
    EXPECT_EQ(model->searchText(), s.expectedText) << "step " << i;
  }
}

// Queue edits go to the group they name even after the selection moved; a failure runs the
// caller's function, then the toast. queueSave trims blanks and needs a selection.
TEST_F(ContentTest, QueueCommands) {
  start();
  model->setHouseholds({household("H1", {group("P1", {"P1"}), group("P2", {"P2"})})});
  // The selection is P2 while the edits below name P1, so an edit that used the selection instead
  // of its argument would show up as P2 in the recorded calls.
  model->setSelectedCoordinatorId("P2");
  model->queuePlayAt("P1", 1);
  model->queueMove("P1", 3, 1);
  model->queueRemove("P1", 2);
  // Only the clear is made to fail. The save issued after it must still reach the core, so one
  // failed edit does not stop the ones that follow.
  core->pushError("queueClear", WexoError::NotCoordinator{});
  bool failed = false;
  // Starts as true so that a failure function that never runs cannot pass the order check below by
  // accident.
  bool toastBeforeFailure = true;
  model->queueClear("P1", [&] {
    failed = true;
    toastBeforeFailure = model->toast().has_value();
  });
  model->queueSave(QStringLiteral(" \tRoad trip\t "));
  // Trimming leaves nothing of this name, so no call is made. That is why the wait and the
  // expected list count a single queueSave.
  model->queueSave(QStringLiteral(" \t "));
  // A failing job waits for its rollback on the GUI thread: wait with the event loop running.
  ASSERT_TRUE(waitUntil([&] { return core->callCount("queueSave") == 1 && model->toast(); }));
  EXPECT_TRUE(failed);
  EXPECT_FALSE(toastBeforeFailure);
  std::vector<FakeCall> edits;
  // The core records its other calls too, so only methods starting with "queue" are kept.
  // Comparing whole lists then checks arguments, order and the absence of extra edits at once.
  for (const FakeCall& c : core->calls()) {
    if (c.method.starts_with("queue")) {
      edits.push_back(c);
    }
  }
  const std::vector<FakeCall> expected = {
      {"queuePlayAt", {std::string("P1"), uint32_t{1}}},
      {"queueMove", {std::string("P1"), uint32_t{3}, uint32_t{1}}},
      {"queueRemove", {std::string("P1"), uint32_t{2}}},
      {"queueClear", {std::string("P1")}},
      {"queueSave", {std::string("P2"), std::string("Road trip")}},
  };
  EXPECT_EQ(edits, expected);

  model->setSelectedCoordinatorId(std::nullopt);
  // Without a selection the save has no group to go to and is dropped. The queuePlayAt after it
  // names its group and so still works; it also serves as a marker, since edits arrive in the
  // order issued and a save sent before it would have been counted by then.
  model->queueSave(QStringLiteral("Later"));
  model->queuePlayAt("P1", 4);
  ASSERT_TRUE(waitUntil([&] { return core->callCount("queuePlayAt") == 2; }));
  EXPECT_EQ(core->callCount("queueSave"), 1U);
}

// Content belongs to the selected group's household even when another is listed first; without
// a selection to the first supported one; without any, letter index and playlist deletion do
// nothing and revisions read 0.
TEST_F(ContentTest, TheHouseholdContentBelongsTo) {
  EXPECT_EQ(model->contentRevisionOf("FV:2"), 0);
  start();
  EXPECT_FALSE(model->currentHouseholdId());
  QFuture<std::optional<int>> none = model->browseLetterIndex("A:ARTIST", "M");
  ASSERT_TRUE(finishes(none));
  EXPECT_EQ(none.result(), std::nullopt);
  // No household exists yet, so this must send nothing. The check on the first recorded
  // deletePlaylist further down would otherwise meet this call instead of the one for H2.
  model->deletePlaylist(makeItem("SQ:3", ItemKind::playlist, true, true));

  // The S1 household comes first on purpose: H1 is expected as the current one, so an unsupported
  // household is passed over.
  model->setHouseholds({household("OLD", {group("S1", {"S1"})}, SonosGen::s1),
                        household("H1", {group("P1", {"P1"})}),
                        household("H2", {group("P2", {"P2"})})});
  // Keys join household and container with "|". The same container has a different count in each
  // household, which shows whose count is read: 5 for the selected group's H2, 3 when H1 is named
  // outright.
  model->setContentRevision({{"H1|FV:2", 3}, {"H2|FV:2", 5}});
  EXPECT_EQ(model->currentHouseholdId(), "H1");
  model->setSelectedCoordinatorId("P2");
  EXPECT_EQ(model->currentHouseholdId(), "H2");
  EXPECT_EQ(model->contentRevisionOf("FV:2"), 5);
  EXPECT_EQ(model->contentRevisionOf("FV:2", "H1"), 3);
  EXPECT_EQ(model->contentRevisionOf("SQ:"), 0);
  // No value means that nothing is known yet about the household's library, which callers must
  // keep apart from a known false.
  EXPECT_EQ(model->currentLibraryAvailable(), std::nullopt);
  model->setLibraryAvailable({{"H2", false}});
  EXPECT_EQ(model->currentLibraryAvailable(), false);

  model->deletePlaylist(makeItem("SQ:3", ItemKind::playlist, true, true));
  ASSERT_TRUE(core->waitForCallCount("deletePlaylist", 1));
  EXPECT_EQ(core->callsTo("deletePlaylist")[0].arguments,
            (std::vector<FakeArgument>{std::string("H2"), std::string("SQ:3")}));

  core->pushResult("browseLetterIndex", uint32_t{42});
  QFuture<std::optional<int>> found = model->browseLetterIndex("A:ARTIST", "M");
  ASSERT_TRUE(finishes(found));
  EXPECT_EQ(found.result(), 42);
  EXPECT_EQ(
      core->callsTo("browseLetterIndex")[0].arguments,
      (std::vector<FakeArgument>{std::string("H2"), std::string("A:ARTIST"), std::string("M")}));
  EXPECT_FALSE(model->toast());
  const WexoError fault = WexoError::Timeout{};
  core->pushError("browseLetterIndex", fault);
  // A failed lookup gives the same empty result as having no household. The toast is what tells
  // the two apart.
  QFuture<std::optional<int>> failed = model->browseLetterIndex("A:ARTIST", "Q");
  ASSERT_TRUE(finishes(failed));
  EXPECT_EQ(failed.result(), std::nullopt);
  ASSERT_TRUE(model->toast());
  EXPECT_EQ(model->toast()->message, CoreError(fault).userMessage());

  // The blanks around the text reach the core untouched, unlike the name given to queueSave.
  QFuture<CoreResult<SearchResults>> search = model->searchLibrary(" beat ");
  ASSERT_TRUE(finishes(search));
  EXPECT_TRUE(search.result().ok());
  EXPECT_EQ(core->callsTo("searchLibrary")[0].arguments,
            (std::vector<FakeArgument>{std::string("H2"), std::string(" beat ")}));
  // Without households the search cannot name one, so it finishes with a core-unavailable error
  // even though the core is running. A caller therefore always gets a finished future to read.
  model->setHouseholds({});
  QFuture<CoreResult<SearchResults>> orphan = model->searchLibrary("beat");
  ASSERT_TRUE(finishes(orphan));
  ASSERT_FALSE(orphan.result().ok());
  EXPECT_TRUE(orphan.result().error().isCoreUnavailable());
}

}  // namespace
}  // namespace ombrix::testing
