// Browsing, saved-playlist deletion, library search and the letter index of the core object
// against the speaker simulator.

#include <gtest/gtest.h>

#include <algorithm>

#include "content_support.h"
#include "engine/content_ops.h"

namespace wexo_core::testing {
namespace {

using wexo_model::BrowsePage;
using wexo_model::ContentChanged;
using wexo_model::ItemKind;
using wexo_model::WexoError;

// An entry as the favourites container lists it. Without an ordinal the speaker's order is all
// there is to go by. The URI is built from item.title because the parameter has already been moved
// from at that point.
sim::Item favourite(std::string title, std::optional<uint32_t> ordinal) {
  sim::Item item;
  item.title = std::move(title);
  item.upnp_class = "object.itemobject.item.sonos-favorite";
  item.uri = "x-sonosapi-stream:s" + item.title + "?sid=254";
  item.ordinal = ordinal;
  item.type = "instantPlay";
  item.description = "TuneIn Station";
  // The embedded document describes the target of the favourite and has a title of its own, "x".
  // The tests expect "A", "B" and "C", so a title read from here instead of the outer item would
  // show.
  item.res_md =
      "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
      "xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\"><item id=\"F\" parentID=\"F\" "
      "restricted=\"true\"><dc:title>x</dc:title>"
      "<upnp:class>object.item.audioItem.audioBroadcast</upnp:class></item></DIDL-Lite>";
  return item;
}

std::vector<std::string> titles(const BrowsePage& page) {
  std::vector<std::string> out;
  for (const auto& item : page.items) {
    out.push_back(item.title);
  }
  return out;
}

// The speaker's Browse reply with the given output arguments, as a raw body.
sim::RawReply browse_reply(const sim::Pairs& out) {
  // Status 200 makes the core read the body as a normal answer, however odd its arguments are.
  return sim::RawReply{200, sim::soap_reply(sim::Service::ContentDirectory, "Browse", out)};
}

// ---- browse

TEST(Browse, SendsTheClampedCountAndEchoesTheCallersStart) {
  // The count is brought into 1 to 100 before it is sent, while the start goes out unchanged, even
  // past the end.
  Rig rig;
  std::vector<sim::Item> stations;
  for (int i = 0; i < 120; ++i) {
    stations.push_back(sim::track("Station " + std::to_string(i)));
  }
  rig.sim().set_container("R:0/0", stations);
  struct Case {
    uint32_t start;
    uint32_t count;
    uint32_t sent_count;
    size_t items;
  };
  // With 120 stations, a count of 0 is sent as 1 and 250 as 100. Start 100 leaves only 20 items to
  // return, and start 500 none, yet the page still reports start 500 and a total of 120.
  const std::vector<Case> cases = {
      {0, 0, 1, 1}, {3, 250, 100, 100}, {5, 7, 7, 7}, {100, 100, 100, 20}, {500, 10, 10, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.count));
    // The log already holds the requests made while the rig started; counting from here leaves
    // just those of this browse.
    const size_t from = rig.sim().log().size();
    const Result<BrowsePage> page = rig.core->browse(household_id(rig), "R:0/0", c.start, c.count);
    ASSERT_TRUE(page.ok()) << page.error().display();
    EXPECT_EQ(page->start, c.start);
    EXPECT_EQ(page->total, 120u);
    EXPECT_EQ(page->items.size(), c.items);
    const std::vector<sim::Request> sent = rig.since(from);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/MediaServer/ContentDirectory/Control");
    EXPECT_EQ(sent[0].args, browse_args("R:0/0", c.start, c.sent_count));
  }
}

TEST(Browse, FavouritesAreSortedByOrdinalOnlyWhenEveryOneHasOne) {
  struct Case {
    const char* name;
    std::string object_id;
    std::vector<std::optional<uint32_t>> ordinals;
    std::vector<std::string> expected;
    bool built_as_favourites;
  };
  // Ordinals 3, 1, 2 for A, B, C give the order B, C, A. A single missing ordinal keeps the
  // speaker's order for the whole page. The object id has to be exactly "FV:2": a longer or
  // lower-case id is browsed as an ordinary container, neither sorted nor given the favourite
  // kind.
  const std::vector<Case> cases = {
      {"all ordinals", "FV:2", {3, 1, 2}, {"B", "C", "A"}, true},
      {"one missing", "FV:2", {3, std::nullopt, 2}, {"A", "B", "C"}, true},
      {"a longer id", "FV:2x", {3, 1, 2}, {"A", "B", "C"}, false},
      {"lower case", "fv:2", {3, 1, 2}, {"A", "B", "C"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.sim().set_container(c.object_id,
                            {favourite("A", c.ordinals[0]), favourite("B", c.ordinals[1]),
                             favourite("C", c.ordinals[2])});
    const Result<BrowsePage> page = rig.core->browse(household_id(rig), c.object_id, 0, 100);
    ASSERT_TRUE(page.ok()) << page.error().display();
    EXPECT_EQ(titles(*page), c.expected);
    for (const auto& item : page->items) {
      EXPECT_EQ(item.kind == ItemKind::Favourite, c.built_as_favourites);
    }
  }
}

TEST(Browse, ReadsTotalsAndUpdateIdsAsTheSpeakerSentThem) {
  // Three objects, while the container set below holds two: a page of three items can only come
  // from the scripted reply.
  const std::string three = sim::didl_document({sim::track("A"), sim::track("B"), sim::track("C")});
  struct Case {
    const char* name;
    sim::Behaviour reply;
    size_t items;
    uint32_t total;
    std::optional<uint32_t> update_id;  // none: whatever the speaker's version is
  };
  // A total that is smaller than the number of objects received, or that is no number, is replaced
  // by that number: 3 here. A missing update id reads as 0. A missing result gives an empty page
  // and not an error, and the total of 2 the speaker sent stands.
  const std::vector<Case> cases = {
      {"total below the object count",
       browse_reply(
           {{"Result", three}, {"NumberReturned", "3"}, {"TotalMatches", "1"}, {"UpdateID", "9"}}),
       3, 3, 9},
      {"total not a number",
       browse_reply({{"Result", three},
                     {"NumberReturned", "3"},
                     {"TotalMatches", "lots"},
                     {"UpdateID", "9"}}),
       3, 3, 9},
      {"no update id", sim::Omit{{"UpdateID"}}, 2, 2, 0},
      {"no result", sim::Omit{{"Result"}}, 0, 2, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.sim().set_container("SQ:", {sim::track("One"), sim::track("Two")});
    answering(rig).script("ContentDirectory", "Browse", c.reply);
    const Result<BrowsePage> page = rig.core->browse(household_id(rig), "SQ:", 0, 100);
    ASSERT_TRUE(page.ok()) << page.error().display();
    EXPECT_EQ(page->items.size(), c.items);
    EXPECT_EQ(page->total, c.total);
    if (c.update_id) {
      EXPECT_EQ(page->update_id, *c.update_id);
    }
  }
}

TEST(Browse, AnswersFromTheFocusedCoordinator) {
  Rig rig;
  rig.sim().set_container("SQ:", {sim::track("One")});
  // A coordinator other than the one that answers without a focus.
  const size_t unfocused = answering(rig).index();
  // The bedroom is taken unless it is the one that answers anyway; then the living room is.
  // Without this choice the test could pass with the focus being ignored.
  sim::Speaker& focused = unfocused == rig.bedroom().index() ? rig.living() : rig.bedroom();
  rig.core->set_focus(focused.uuid());
  const wexo_model::Result<engine::PlayerAddress> target =
      rig.engine->browse_target(household_id(rig));
  ASSERT_TRUE(target.ok());
  // Checked before browsing, so that a wrong choice of target is told apart from a browse that
  // goes elsewhere.
  ASSERT_EQ(target->player_id, focused.uuid());
  const size_t from = rig.sim().log().size();
  ASSERT_TRUE(rig.core->browse(household_id(rig), "SQ:", 0, 10).ok());
  const std::vector<sim::Request> sent = rig.since(from);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].speaker, focused.index());
}

TEST(Browse, Failures) {
  // Every player is marked as generation 1, which makes the whole household one the core refuses
  // to browse.
  sim::Household s1 = sim::Household::three_rooms();
  for (sim::Player& p : s1.players) {
    p.sw_gen = "1";
  }
  // The household id, the preparation and the expected error are functions because they depend on
  // a running rig: the ids and the answering player are known only once it has started.
  struct Case {
    const char* name;
    sim::Household household;
    std::function<std::string(Rig&)> household_id;
    std::function<void(Rig&)> prepare;
    std::function<WexoError(Rig&)> expected;
    size_t requests;
  };
  std::vector<Case> cases;
  cases.push_back({"unknown household", sim::Household::three_rooms(),
                   [](Rig&) { return std::string("Sonos_nobody"); }, [](Rig&) {},
                   [](Rig&) { return WexoError::not_found("Sonos_nobody"); }, 0});
  cases.push_back(
      {"S1 household", s1, [](Rig& r) { return household_id(r); }, [](Rig&) {},
       [](Rig&) { return WexoError::unsupported("S1 households (enable_s1_experimental)"); }, 0});
  // The player is stopped after the rig has found it, so the core still picks it as the target and
  // the connection fails. The error names the player's uuid, and nothing reaches the log.
  cases.push_back({"unreachable player", sim::Household::three_rooms(),
                   [](Rig& r) { return household_id(r); }, [](Rig& r) { answering(r).stop(); },
                   [](Rig& r) { return WexoError::unreachable(answering(r).uuid()); }, 0});
  // No household here has a container "SQ:77", so the simulator itself answers with fault 701.
  // This is the one case in which a request is sent.
  cases.push_back({"speaker fault", sim::Household::three_rooms(),
                   [](Rig& r) { return household_id(r); }, [](Rig&) {},
                   [](Rig&) { return WexoError::upnp_fault(701, "No such object"); }, 1});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The household is moved out of the case, which is why the loop takes the cases by non-const
    // reference.
    Rig rig(Rig::config_with(kRigTimeoutMs), std::move(c.household));
    c.prepare(rig);
    const size_t from = rig.sim().log().size();
    const Result<BrowsePage> page = rig.core->browse(c.household_id(rig), "SQ:77", 0, 10);
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error(), c.expected(rig));
    EXPECT_EQ(rig.since(from).size(), c.requests);
  }
}

// ---- deleting saved playlists

TEST(DeletePlaylist, OnlySavedPlaylistIdsAreAcceptedBeforeAnythingIsLookedUp) {
  Rig rig;
  const size_t from = rig.sim().log().size();
  // The prefix must be exactly "SQ:" and be followed by digits alone, at least one of them. U+0661
  // is a digit in Unicode but not in ASCII, so it is refused as well.
  for (const std::string id : {"SQ:", "SQ:a", "SQ:1a", "A:ALBUM", "sq:1", "SQ:\u0661", "FV:2"}) {
    SCOPED_TRACE(id);
    // The household does not exist either. Getting "unsupported" and not "not found" shows that
    // the id is checked before the household is looked up.
    const Result<void> result = rig.core->delete_playlist("Sonos_nobody", id);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), WexoError::unsupported("deleting anything but a Sonos playlist"));
  }
  EXPECT_EQ(rig.since(from).size(), 0u);
  EXPECT_TRUE(content::is_saved_playlist_id("SQ:0"));
  EXPECT_TRUE(content::is_saved_playlist_id("SQ:12345"));
}

TEST(DeletePlaylist, DestroysTheObjectAndAnnouncesItOnlyWhilePolling) {
  for (const bool polling : {false, true}) {
    SCOPED_TRACE(polling ? "polling" : "live events");
    Rig rig;
    rig.sim().set_container("SQ:", {sim::track("Mix")});
    rig.engine->set_polling(polling);
    const size_t from = rig.sim().log().size();
    ASSERT_TRUE(rig.core->delete_playlist(household_id(rig), "SQ:1").ok());
    const std::vector<Step> expected = {{"DestroyObject", {{"ObjectID", "SQ:1"}}}};
    EXPECT_EQ(steps_of(rig.since(from)), expected);
    std::vector<wexo_model::StateDelta> want;
    // While polling, the core itself queues a change for the parent container "SQ:", not for the
    // deleted "SQ:1". With live events it queues nothing.
    if (polling) {
      want.push_back(ContentChanged{household_id(rig), "SQ:"});
    }
    // Reading the deltas also takes them out of the queue; the check for an empty queue after the
    // second deletion relies on that in the polling round.
    EXPECT_EQ(queued_deltas(rig), want);

    // A playlist that is gone fails with the speaker's fault and announces nothing.
    const Result<void> again = rig.core->delete_playlist(household_id(rig), "SQ:1");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), WexoError::upnp_fault(701, "No such object"));
    EXPECT_TRUE(queued_deltas(rig).empty());
  }
}

// ---- library search

sim::Item artist(std::string name) {
  // Serves for album rows too: the tests look at the titles, the order and the number of these
  // rows, not at their class.
  sim::Item item;
  item.title = std::move(name);
  item.upnp_class = "object.container.person.musicArtist";
  item.container = true;
  return item;
}

TEST(Search, BrowsesTheThreeContainersTogetherWithTheTrimmedEncodedTerm) {
  Rig rig;
  // The term below loses its surrounding blanks, the no-break space included, and becomes "a b/c".
  // It is then percent-encoded, slash and all, and appended to each container's id.
  rig.sim().set_container("A:ARTIST:a%20b%2Fc", {artist("A B/C Band")});
  rig.sim().set_container("A:ALBUM:a%20b%2Fc", {artist("First"), artist("Second")});
  rig.sim().set_container("A:TRACKS:a%20b%2Fc", {sim::track("Song")});
  // Each Browse is held for a while: three in a row would arrive that far apart.
  constexpr auto kHeld = 2s;
  answering(rig).script("ContentDirectory", "Browse", sim::Delay{kHeld});
  const size_t from = rig.sim().log().size();
  const Result<wexo_model::SearchResults> found =
      rig.core->search_library(household_id(rig), " \u00a0a b/c\t");
  ASSERT_TRUE(found.ok()) << found.error().display();
  EXPECT_EQ(found->artists.size(), 1u);
  EXPECT_EQ(found->albums.size(), 2u);
  ASSERT_EQ(found->tracks.size(), 1u);
  EXPECT_EQ(found->tracks[0].title, "Song");

  const std::vector<sim::Request> sent = rig.since(from);
  ASSERT_EQ(sent.size(), 3u);
  std::vector<Pairs> args;
  auto first = sent[0].at;
  auto last = sent[0].at;
  for (const sim::Request& r : sent) {
    args.push_back(r.args);
    first = std::min(first, r.at);
    last = std::max(last, r.at);
  }
  // Searches in flight together may arrive in any order, so the arguments are sorted to match the
  // expected list, which is written in sorted order: album, artist, tracks.
  std::sort(args.begin(), args.end());
  std::vector<Pairs> expected = {browse_args("A:ALBUM:a%20b%2Fc", 0, 100),
                                 browse_args("A:ARTIST:a%20b%2Fc", 0, 100),
                                 browse_args("A:TRACKS:a%20b%2Fc", 0, 100)};
  EXPECT_EQ(args, expected);
  // Sent one after another, the last Browse would arrive about 4 s after the first; a spread below
  // 2 s is possible only when none of them waited for another's answer.
  EXPECT_LT(last - first, kHeld) << "the three Browses were not in flight together";
}

// A fault is an answer, such as "no such object", and costs only its own list. A search without an
// answer leaves the result unknown, so the whole call fails instead of passing off an incomplete
// result as complete.
TEST(Search, AFaultEmptiesOneListAndAnyOtherFailureFailsTheSearch) {
  Rig rig(2000);
  rig.sim().set_container("A:ALBUM:x", {artist("Album")});
  rig.sim().set_container("A:TRACKS:x", {sim::track("Track")});
  // No "A:ARTIST:x" container: the speaker answers that search with fault 701.
  const Result<wexo_model::SearchResults> partial =
      rig.core->search_library(household_id(rig), "x");
  ASSERT_TRUE(partial.ok()) << partial.error().display();
  EXPECT_TRUE(partial->artists.empty());
  EXPECT_EQ(partial->albums.size(), 1u);
  EXPECT_EQ(partial->tracks.size(), 1u);

  // One of the three searches (the first to arrive) is never answered while the other two are.
  rig.sim().set_container("A:ARTIST:x", {artist("Artist")});
  answering(rig).script("ContentDirectory", "Browse", sim::Hang{}, {.times = 1});
  const Result<wexo_model::SearchResults> timed_out =
      rig.core->search_library(household_id(rig), "x");
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.error(), WexoError::timeout());
}

TEST(Search, AnEmptyTermSendsNothing) {
  Rig rig;
  const size_t from = rig.sim().log().size();
  // U+3000, the ideographic space, is trimmed like a blank or a tab. The household is unknown, so
  // success shows that an empty term is settled before any lookup; the same household with a real
  // term fails below.
  for (const std::string term : {"", "   ", "\t\u3000 "}) {
    const Result<wexo_model::SearchResults> found = rig.core->search_library("Sonos_nobody", term);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(*found, wexo_model::SearchResults{});
  }
  EXPECT_EQ(rig.since(from).size(), 0u);
  const Result<wexo_model::SearchResults> unknown =
      rig.core->search_library("Sonos_nobody", "abba");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), WexoError::not_found("Sonos_nobody"));
}

// ---- letter index

TEST(LetterIndex, FindsWhereALetterStarts) {
  Rig rig;
  // Keyed #, #, a, a, b, c, in the speaker's order.
  rig.sim().set_container("A:ARTIST", {artist("2Pac"), artist("50 Cent"), artist("ABBA"),
                                       artist("\u00c5se"), artist("Beck"), artist("Cher")});
  rig.sim().set_container("A:GENRE", {});
  struct Case {
    std::string object_id;
    std::string letter;
    uint32_t index;
    bool requests;
  };
  // The answer is the first position whose key is not below the letter, in either case. "1" sorts
  // after "#" and before "a", hence 2. "z" lies beyond all keys and gives the total, 6. The
  // title's U+00C5 is keyed as "a", but a requested U+00C9 is not folded to "e" and also ends at
  // 6. "#" and the empty letter mean the start of the list, which needs no request.
  const std::vector<Case> cases = {
      {"A:ARTIST", "b", 4, true},      {"A:ARTIST", "B", 4, true},  {"A:ARTIST", "a", 2, true},
      {"A:ARTIST", "c", 5, true},      {"A:ARTIST", "z", 6, true},  {"A:ARTIST", "1", 2, true},
      {"A:ARTIST", "\u00c9", 6, true}, {"A:ARTIST", "#", 0, false}, {"A:ARTIST", "", 0, false},
      {"A:GENRE", "m", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object_id + " '" + c.letter + "'");
    const size_t from = rig.sim().log().size();
    const Result<uint32_t> index =
        rig.core->browse_letter_index(household_id(rig), c.object_id, c.letter);
    ASSERT_TRUE(index.ok()) << index.error().display();
    EXPECT_EQ(*index, c.index);
    const std::vector<sim::Request> sent = rig.since(from);
    if (!c.requests) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_FALSE(sent.empty());
    // The total first, then one object at a time; an empty list needs nothing more.
    EXPECT_EQ(sent[0].args, browse_args(c.object_id, 0, 1));
    // Six entries allow seven answers, 0 to 6, and halving the range settles on one with at most
    // three probes; with the request for the total that makes four. Reading entry by entry could
    // take seven. The empty genre list stops after the total.
    EXPECT_LE(sent.size(), c.object_id == "A:GENRE" ? 1u : 4u);
    for (const sim::Request& r : sent) {
      EXPECT_EQ(r.arg("RequestedCount"), "1");
    }
  }
}

TEST(LetterIndex, AFailedProbeFailsTheIndex) {
  Rig rig;
  rig.sim().set_container("A:ALBUM",
                          {artist("Abbey Road"), artist("Blue"), artist("Kind of Blue")});
  // The second Browse (the first probe) fails.
  answering(rig).script_once("ContentDirectory", "Browse", sim::Delay{0ms});
  answering(rig).script_once("ContentDirectory", "Browse", sim::Fault{501, "Action Failed"});
  const Result<uint32_t> index = rig.core->browse_letter_index(household_id(rig), "A:ALBUM", "k");
  ASSERT_FALSE(index.ok());
  // The speaker's fault comes back as it is; no position is guessed from the probes that did
  // succeed.
  EXPECT_EQ(index.error(), WexoError::upnp_fault(501, "Action Failed"));
}

}  // namespace
}  // namespace wexo_core::testing
