// The queue operations of the core object against the speaker simulator: pages and their
// positions, the edits' exact requests, the refusals that send nothing, playing from a position,
// and what polling adds after a change.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "content_support.h"
#include "sim/content.h"
#include "state/fixtures.h"
#include "upnp/xml.h"

namespace wexo_core::testing {
namespace {

using wexo_model::ContentChanged;
using wexo_model::QueueChanged;
using wexo_model::QueuePage;
using wexo_model::StateDelta;
using wexo_model::WexoError;

// Titles count from 1, like queue positions, so "Track 3" stands at position 3. With n equal to 0
// the queue is empty.
std::vector<sim::Item> tracks(size_t n) {
  std::vector<sim::Item> out;
  for (size_t i = 1; i <= n; ++i) {
    out.push_back(sim::track("Track " + std::to_string(i)));
  }
  return out;
}

// Keeps the order of the page and does not sort, so a comparison covers the order of the entries
// as well as their numbers.
std::vector<uint32_t> positions(const QueuePage& page) {
  std::vector<uint32_t> out;
  for (const auto& item : page.items) {
    out.push_back(item.position);
  }
  return out;
}

// The output arguments of the captured 49-entry queue Browse.
std::map<std::string, std::string> captured_queue_reply() {
  // Opened in binary mode so that the captured bytes reach the parser without newline translation.
  std::ifstream in(wexo_state::testing::fixtures_dir() / "queue.xml", std::ios::binary);
  std::ostringstream body;
  body << in.rdbuf();
  const wexo_upnp::xml::ParseResult document = wexo_upnp::xml::parse(body.str());
  if (!document) {
    ADD_FAILURE() << document.error().display();
    // After a failure the map is empty. The caller's at("Result") then throws, so the test stops
    // there instead of going on with an empty queue.
    return {};
  }
  const auto response = document->root().find("BrowseResponse");
  if (!response) {
    ADD_FAILURE() << "queue.xml has no BrowseResponse";
    return {};
  }
  const auto values = response->child_texts();
  return {values.begin(), values.end()};
}

// ---- pages

TEST(QueuePage, PositionsStartAndTotal) {
  Rig rig;
  rig.living().set_queue(tracks(5));
  // Read before the first page so that each page's update_id can be compared with the version of
  // the queue as it was set.
  const uint32_t version = rig.living().state().queue_version;
  struct Case {
    uint32_t start;
    uint32_t count;
    std::vector<uint32_t> positions;
  };
  // The start counts from 0 and positions count from 1, so start 1 with count 2 gives positions 2
  // and 3. A count of 0 still fetches one entry, and 250 is cut to 100. A start beyond the end is
  // no error: the page is empty, yet its total remains 5.
  const std::vector<Case> cases = {
      {0, 0, {1}},
      {1, 2, {2, 3}},
      {3, 250, {4, 5}},
      {9, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.count));
    const size_t from = rig.sim().log().size();
    // A member's id reaches the coordinator, which holds the queue.
    const Result<QueuePage> page = rig.core->queue(rig.kitchen().uuid(), c.start, c.count);
    ASSERT_TRUE(page.ok()) << page.error().display();
    EXPECT_EQ(positions(*page), c.positions);
    EXPECT_EQ(page->start, c.start);
    EXPECT_EQ(page->total, 5u);
    EXPECT_EQ(page->update_id, version);
    const std::vector<sim::Request> sent = rig.since(from);
    // A page costs exactly one request. The core neither looks up the total separately nor fetches
    // the rest of a range that was cut.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].speaker, rig.living().index());
    // Checks the limit on the wire, which the returned page cannot show: with five tracks, a
    // request for 250 entries and one for 100 bring back the same two.
    EXPECT_EQ(sent[0].args, browse_args("Q:0", c.start, std::clamp<uint32_t>(c.count, 1, 100)));
  }
}

TEST(QueuePage, APositionComesFromTheIdsNumberElseFromTheIndex) {
  Rig rig;
  rig.living().set_queue(tracks(6));
  rig.living().update([](sim::SpeakerState& s) {
    // Entry 0 keeps its id because the page starts at 1. The five ids cover a number out of line,
    // a suffix that is no number, an empty suffix, an id without a slash, and a number lower than
    // the entry's place.
    s.queue[1].id = "Q:0/7";
    s.queue[2].id = "Q:0/x";
    s.queue[3].id = "Q:0/";
    s.queue[4].id = "queue-entry";
    s.queue[5].id = "Q:0/2";
  });
  // Starting at 1 rather than 0 makes the start count in the fallback. "Q:0/x" is at index 1 of
  // the page, so its position is 1 + 1 + 1 = 3.
  const Result<QueuePage> page = rig.core->queue(rig.living().uuid(), 1, 5);
  ASSERT_TRUE(page.ok()) << page.error().display();
  // A number after the last "/" wins wherever the entry stands; otherwise start + index + 1.
  EXPECT_EQ(positions(*page), (std::vector<uint32_t>{7, 3, 4, 5, 2}));
}

TEST(QueuePage, ARecordedVersionMakesTheSameEventSilent) {
  Rig rig;
  rig.living().set_queue(tracks(3));
  // Reading the page is what records the queue's version. The deltas queued up to then are
  // discarded, so the checks below see just what the two events cause.
  const Result<QueuePage> page = rig.core->queue(rig.living().uuid(), 0, 10);
  ASSERT_TRUE(page.ok());
  (void)queued_deltas(rig);
  const std::string version = std::to_string(page->update_id);
  const std::string next = std::to_string(page->update_id + 1);
  // The event names the version that the page has already delivered, so there is nothing to
  // announce.
  rig.engine->content_event(rig.living().uuid(), {{"ContainerUpdateIDs", "Q:0," + version}});
  EXPECT_TRUE(queued_deltas(rig).empty());
  // One version further on, the same kind of event does announce the queue, which shows that the
  // silence before came from the version and not from an ignored event.
  rig.engine->content_event(rig.living().uuid(), {{"ContainerUpdateIDs", "Q:0," + next}});
  const std::vector<StateDelta> expected = {QueueChanged{household_id(rig), rig.living().uuid()}};
  EXPECT_EQ(queued_deltas(rig), expected);
}

TEST(QueuePage, TheCapturedQueueComesThroughWhole) {
  REQUIRE_FIXTURES();
  const std::map<std::string, std::string> reply = captured_queue_reply();
  const std::vector<sim::Item> captured = sim::items_from_didl(reply.at("Result"));
  ASSERT_EQ(captured.size(), 49u);

  // Paged through the simulator, 20 at a time.
  Rig rig;
  rig.living().set_queue(captured);
  std::vector<wexo_model::QueueItem> all;
  // The starts are 0, 20 and 40, so the last page asks for 20 entries and gets the remaining 9.
  for (uint32_t start = 0; start < 49; start += 20) {
    const Result<QueuePage> page = rig.core->queue(rig.living().uuid(), start, 20);
    ASSERT_TRUE(page.ok()) << page.error().display();
    EXPECT_EQ(page->total, 49u);
    all.insert(all.end(), page->items.begin(), page->items.end());
  }
  ASSERT_EQ(all.size(), 49u);
  for (size_t i = 0; i < all.size(); ++i) {
    // Positions must run on across page borders: the first entry of the second page, index 20
    // here, has position 21.
    EXPECT_EQ(all[i].position, i + 1);
    EXPECT_EQ(all[i].title, captured[i].title);
    // These optional fields are only checked for being present. A field lost in parsing would
    // leave one of them empty.
    EXPECT_TRUE(all[i].duration_ms && all[i].artist && all[i].art_key) << i;
  }

  // The captured reply itself, bytes as the speaker sent them.
  rig.living().script_once(
      "ContentDirectory", "Browse",
      sim::RawReply{200, sim::soap_reply(sim::Service::ContentDirectory, "Browse",
                                         sim::Pairs(reply.begin(), reply.end()))});
  const Result<QueuePage> whole = rig.core->queue(rig.living().uuid(), 0, 100);
  ASSERT_TRUE(whole.ok()) << whole.error().display();
  EXPECT_EQ(whole->items.size(), 49u);
  EXPECT_EQ(whole->total, 49u);
  // This number comes from the captured reply, not from the simulator's own queue version, so it
  // shows that the raw reply was the one that was read.
  EXPECT_EQ(whole->update_id, 20u);
  EXPECT_EQ(whole->items.front().title, "Prayers/Triangles");
  EXPECT_EQ(whole->items.back().position, 49u);
}

// ---- edits

TEST(QueueEdits, SendTheirExactArgumentsToTheCoordinator) {
  struct Case {
    const char* name;
    // Takes the id as a parameter, because the rig that supplies it is created only when the row
    // runs.
    std::function<Result<void>(WexoCore&, const std::string&)> call;
    Step step;
  };
  // InsertBefore refers to the queue as it is before the move. Taking track 2 to position 5 means
  // inserting before 6, as the track's own place closes up; taking 5 to 2 means inserting before
  // 2. The title of a saved queue is sent trimmed, and a removal names its entry by position, as
  // in Q:0/4.
  const std::vector<Case> cases = {
      {"move towards the end",
       [](WexoCore& c, const std::string& id) { return c.queue_move(id, 2, 5); },
       {"ReorderTracksInQueue",
        {{"InstanceID", "0"},
         {"StartingIndex", "2"},
         {"NumberOfTracks", "1"},
         {"InsertBefore", "6"},
         {"UpdateID", "0"}}}},
      {"move towards the start",
       [](WexoCore& c, const std::string& id) { return c.queue_move(id, 5, 2); },
       {"ReorderTracksInQueue",
        {{"InstanceID", "0"},
         {"StartingIndex", "5"},
         {"NumberOfTracks", "1"},
         {"InsertBefore", "2"},
         {"UpdateID", "0"}}}},
      {"remove",
       [](WexoCore& c, const std::string& id) { return c.queue_remove(id, 4); },
       {"RemoveTrackFromQueue", {{"InstanceID", "0"}, {"ObjectID", "Q:0/4"}, {"UpdateID", "0"}}}},
      {"clear",
       [](WexoCore& c, const std::string& id) { return c.queue_clear(id); },
       {"RemoveAllTracksFromQueue", {{"InstanceID", "0"}}}},
      {"save",
       [](WexoCore& c, const std::string& id) { return c.queue_save(id, " \tRoad Trip  "); },
       {"SaveQueue", {{"InstanceID", "0"}, {"Title", "Road Trip"}, {"ObjectID", ""}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.living().set_queue(tracks(6));
    const size_t from = rig.sim().log().size();
    // The kitchen is only a member of the group, so the check of the receiving speaker below
    // proves that the edit was redirected to the living room.
    const Result<void> result = c.call(*rig.core, rig.kitchen().uuid());
    ASSERT_TRUE(result.ok()) << result.error().display();
    const std::vector<sim::Request> sent = rig.since(from);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].speaker, rig.living().index());
    EXPECT_EQ(steps_of(sent), std::vector<Step>{c.step});
  }
}

TEST(QueueEdits, RefusalsComeBeforeTheGroupIsLookedUp) {
  Rig rig;
  // No group has this id, so a lookup would end in not_found. Any other outcome means that the
  // arguments were judged first.
  const std::string nobody = "RINCON_NOBODY01400:9";
  struct Case {
    const char* name;
    std::function<Result<void>(WexoCore&)> call;
    std::optional<WexoError> expected;  // none: success
  };
  // Moving a track onto itself succeeds even for the unknown id, so it returns before the lookup
  // and sends nothing. A name made up of spaces, tabs and no-break spaces counts as no name.
  const std::vector<Case> cases = {
      {"move from 0", [&](WexoCore& c) { return c.queue_move(nobody, 0, 4); },
       WexoError::upnp_fault(711, "positions are 1-based")},
      {"move to 0", [&](WexoCore& c) { return c.queue_move(nobody, 4, 0); },
       WexoError::upnp_fault(711, "positions are 1-based")},
      {"move in place", [&](WexoCore& c) { return c.queue_move(nobody, 3, 3); }, std::nullopt},
      {"remove 0", [&](WexoCore& c) { return c.queue_remove(nobody, 0); },
       WexoError::upnp_fault(711, "position is 1-based")},
      {"save without a name", [&](WexoCore& c) { return c.queue_save(nobody, " \u00a0\t"); },
       WexoError::unsupported("a playlist without a name")},
  };
  const size_t from = rig.sim().log().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<void> result = c.call(*rig.core);
    if (c.expected) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), *c.expected);
    } else {
      EXPECT_TRUE(result.ok());
    }
  }
  EXPECT_EQ(rig.since(from).size(), 0u);
  // Clearing has no argument to refuse, so it gets as far as the lookup and reports the unknown
  // id.
  EXPECT_EQ(rig.core->queue_clear(nobody).error(), WexoError::not_found(nobody));
}

// While polling, a successful edit announces the queue and refreshes the group; a save announces
// the saved playlists instead; a failure announces nothing. With live events nothing is added.
TEST(QueueEdits, WhatPollingAdds) {
  struct Case {
    const char* name;
    bool polling;
    bool fails;
    std::function<Result<void>(WexoCore&, const std::string&)> call;
    // "queue" stands for a QueueChanged delta. Other text is used as the container id of a
    // ContentChanged delta, and an empty string means no announcement.
    std::string announced;  // "queue", "SQ:" or empty
    bool refresh;
  };
  const auto move = [](WexoCore& c, const std::string& id) { return c.queue_move(id, 1, 2); };
  const auto save = [](WexoCore& c, const std::string& id) { return c.queue_save(id, "Mix"); };
  const std::vector<Case> cases = {
      {"move, polling", true, false, move, "queue", true},
      {"failed move, polling", true, true, move, "", false},
      {"move, live events", false, false, move, "", false},
      {"save, polling", true, false, save, "SQ:", false},
      {"save, live events", false, false, save, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.living().set_queue(tracks(3));
    rig.engine->set_polling(c.polling);
    if (c.fails) {
      // The fault is set for the whole service instead of one action, so the failing row does not
      // depend on which request the edit sends.
      rig.living().script("AVTransport", "*", sim::Fault{402, "Invalid Args"});
    }
    const size_t from = rig.sim().log().size();
    const size_t reads = rig.sim().log().count({.action = "GetGroupMute"});
    const Result<void> result = c.call(*rig.core, rig.living().uuid());
    EXPECT_EQ(result.ok(), !c.fails);
    std::vector<StateDelta> expected;
    if (c.announced == "queue") {
      expected.push_back(QueueChanged{household_id(rig), rig.living().uuid()});
    } else if (!c.announced.empty()) {
      expected.push_back(ContentChanged{household_id(rig), c.announced});
    }
    // One request for the edit itself, plus a full set of group reads if a refresh is due.
    const size_t requests = 1 + (c.refresh ? group_reads().size() : 0);
    EXPECT_TRUE(eventually([&] { return rig.since(from).size() >= requests; }));
    // The wait before this ends as soon as enough requests are there, which for a row without a
    // refresh can be at once. The pause gives an unwanted refresh time to appear before the exact
    // counts are checked.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(rig.sim().log().count({.action = "GetGroupMute"}), reads + (c.refresh ? 1 : 0));
    // The announcement is queued first; any group delta of the refresh follows it.
    std::vector<StateDelta> deltas = queued_deltas(rig);
    // Whether the refresh reports a changed group is not the subject here, so those deltas are
    // dropped and the comparison is left with the announcements.
    std::erase_if(deltas, [](const StateDelta& d) {
      return std::holds_alternative<wexo_model::GroupUpdated>(d);
    });
    EXPECT_EQ(deltas, expected);
    EXPECT_EQ(rig.since(from).size(), requests);
  }
}

// ---- playing from a position

TEST(QueuePlayAt, SelectsTheQueueOnlyWhenTheGroupIsOffIt) {
  const auto seek = [](const char* n) {
    return Step{"Seek", {{"InstanceID", "0"}, {"Unit", "TRACK_NR"}, {"Target", n}}};
  };
  const Step play{"Play", {{"InstanceID", "0"}, {"Speed", "1"}}};
  struct Case {
    const char* name;
    bool radio;
    uint32_t position;
    std::vector<Step> expected;
  };
  // Serves only to supply the living room's uuid for the expected steps. This relies on that uuid
  // being the same in the rigs created for the rows.
  Rig probe;
  const Step select{"SetAVTransportURI",
                    {{"InstanceID", "0"},
                     {"CurrentURI", "x-rincon-queue:" + probe.living().uuid() + "#0"},
                     {"CurrentURIMetaData", ""}}};
  // Position 0 is not refused here, unlike in queue_move and queue_remove: it plays the first
  // track.
  const std::vector<Case> cases = {
      {"on the radio", true, 3, {select, seek("3"), play}},
      {"on the queue", false, 3, {seek("3"), play}},
      {"position 0", false, 0, {seek("1"), play}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.living().set_queue(tracks(4));
    if (c.radio) {
      rig.living().play_stream("x-sonosapi-stream:s1234?sid=254");
    }
    // Needed after the source is set up, since the core decides from its stored state whether the
    // queue has to be selected.
    rig.refresh();
    const size_t from = rig.sim().log().size();
    const Result<void> result = rig.core->queue_play_at(rig.kitchen().uuid(), c.position);
    ASSERT_TRUE(result.ok()) << result.error().display();
    EXPECT_EQ(steps_of(rig.since(from)), c.expected);
  }
}

TEST(QueuePlayAt, AFailedSeekEndsItWithoutPlay) {
  Rig rig;
  rig.living().set_queue(tracks(2));
  rig.refresh();
  // With polling on, a successful change would be followed by a refresh, so its absence after the
  // failed seek means something.
  rig.engine->set_polling(true);
  rig.living().script("AVTransport", "Seek", sim::Fault{711, "Illegal seek target"});
  const size_t from = rig.sim().log().size();
  // Position 9 lies beyond the two tracks, yet the core sends the seek and leaves it to the
  // speaker to object. The speaker's fault comes back unchanged.
  const Result<void> result = rig.core->queue_play_at(rig.living().uuid(), 9);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), WexoError::upnp_fault(711, "Illegal seek target"));
  // Leaves time for a late Play or refresh to reach the log, which an immediate look could miss.
  std::this_thread::sleep_for(100ms);
  const std::vector<Step> steps = steps_of(rig.since(from));
  ASSERT_EQ(steps.size(), 1u) << "no Play and no refresh after a failed seek";
  EXPECT_EQ(steps[0].action, "Seek");
}

}  // namespace
}  // namespace wexo_core::testing
