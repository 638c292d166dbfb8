// Live updates without a speaker: the content tracker's rules, the watchdog's decision, the event
// loop's dispatch on a store filled by hand, and the live loop's store helpers.

#include "engine/content_tracker.h"

#include <gtest/gtest.h>

#include "engine/backoff.h"

#include "engine/engine.h"
#include "engine_support.h"

namespace wexo_core::testing {
namespace {

using content::ContentTracker;
using engine::Engine;
using wexo_model::AlarmsChanged;
using wexo_model::ContentChanged;
using wexo_model::CoreConfig;
using wexo_model::GroupUpdated;
using wexo_model::PlayerUpdated;
using wexo_model::QueueChanged;
using wexo_model::SonosGen;
using K = CoreStatus::Kind;
using Properties = ContentTracker::Properties;

// ---- the content tracker

TEST(ContentTracker, NotificationsInTurn) {
  struct Note {
    std::string household;
    std::string player;
    bool coordinator;
    Properties properties;
    std::vector<StateDelta> expected;
  };
  struct Case {
    const char* name;
    std::vector<Note> notes;
  };
  const std::vector<Case> cases = {
      {"favourites: first value recorded, a change announced, a repeat silent",
       {{"h", "C", true, {{"FavoritesUpdateID", "5"}}, {}},
        {"h", "C", true, {{"FavoritesUpdateID", "6"}}, {ContentChanged{"h", "FV:2"}}},
        {"h", "C", true, {{"FavoritesUpdateID", "6"}}, {}}}},
      {"one household, two players: the second player's repeat is silent",
       {{"h", "C", true, {{"SavedQueuesUpdateID", "R,1"}}, {}},
        {"h", "C", true, {{"SavedQueuesUpdateID", "R,2"}}, {ContentChanged{"h", "SQ:"}}},
        {"h", "M", false, {{"SavedQueuesUpdateID", "R,2"}}, {}}}},
      {"households are apart",
       {{"h", "C", true, {{"RadioFavoritesUpdateID", "1"}}, {}},
        {"g", "X", true, {{"RadioFavoritesUpdateID", "2"}}, {}},
        {"h", "C", true, {{"RadioFavoritesUpdateID", "2"}}, {ContentChanged{"h", "R:0/0"}}}}},
      {"an index run ends with a library change; a first \"0\" is only recorded",
       {{"h", "C", true, {{"ShareIndexInProgress", "1"}}, {}},
        {"h", "C", true, {{"ShareIndexInProgress", "0"}}, {ContentChanged{"h", "A:"}}},
        {"g", "X", true, {{"ShareIndexInProgress", "0"}}, {}}}},
      {"share list and index end together: one library change",
       {{"h", "C", true, {{"ShareListUpdateID", "R,1"}, {"ShareIndexInProgress", "1"}}, {}},
        {"h",
         "C",
         true,
         {{"ShareListUpdateID", "R,2"}, {"ShareIndexInProgress", "0"}},
         {ContentChanged{"h", "A:"}}}}},
      {"a coordinator's queue: first version, repeat, next version",
       {{"h", "C", true, {{"ContainerUpdateIDs", "Q:0,12"}}, {QueueChanged{"h", "C"}}},
        {"h", "C", true, {{"ContainerUpdateIDs", "Q:0,12"}}, {}},
        {"h", "C", true, {{"ContainerUpdateIDs", "FV:2,4,Q:0,13"}}, {QueueChanged{"h", "C"}}}}},
      {"a member's queue version is recorded without a delta",
       {{"h", "M", false, {{"ContainerUpdateIDs", "Q:0,12"}}, {}},
        {"h", "M", true, {{"ContainerUpdateIDs", "Q:0,12"}}, {}},
        {"h", "M", true, {{"ContainerUpdateIDs", "Q:0,14"}}, {QueueChanged{"h", "M"}}}}},
      {"other containers, unreadable versions and the queue named twice",
       {{"h", "C", true, {{"ContainerUpdateIDs", "FV:2,1,Q:0,abc,Q:1,3"}}, {}},
        {"h", "C", true, {{"ContainerUpdateIDs", "Q:0,5,Q:0,6"}}, {QueueChanged{"h", "C"}}},
        {"h", "C", true, {{"ContainerUpdateIDs", "Q:0,6"}}, {}}}},
      {"names compare exactly; other variables are ignored",
       {{"h",
         "C",
         true,
         {{"favoritesupdateid", "1"}, {"SystemUpdateID", "1"}, {"FavoritesUpdateID", "1"}},
         {}},
        {"h",
         "C",
         true,
         {{"favoritesupdateid", "2"}, {"SystemUpdateID", "2"}, {"FavoritesUpdateID", "1"}},
         {}}}},
      {"deltas follow the property order",
       {{"h",
         "C",
         true,
         {{"SavedQueuesUpdateID", "1"}, {"FavoritesUpdateID", "1"}, {"ShareListUpdateID", "1"}},
         {}},
        {"h",
         "C",
         true,
         {{"ShareListUpdateID", "2"},
          {"ContainerUpdateIDs", "Q:0,1"},
          {"FavoritesUpdateID", "2"},
          {"SavedQueuesUpdateID", "2"}},
         {ContentChanged{"h", "A:"}, QueueChanged{"h", "C"}, ContentChanged{"h", "FV:2"},
          ContentChanged{"h", "SQ:"}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContentTracker tracker;
    for (size_t i = 0; i < c.notes.size(); ++i) {
      const Note& n = c.notes[i];
      EXPECT_EQ(tracker.on_event(n.household, n.player, n.coordinator, n.properties), n.expected)
          << "notification " << i;
    }
  }
}

TEST(ContentTracker, RecordsAndReplaces) {
  ContentTracker tracker;
  (void)tracker.on_event("h", "C", true, {{"SystemUpdateID", "9"}, {"ShareIndexInProgress", "1"}});
  // Only the tracked variable is kept.
  EXPECT_EQ(tracker.last_values.size(), 1u);
  EXPECT_FALSE(tracker.household_seen("h", "FavoritesUpdateID", "a"));
  EXPECT_FALSE(tracker.household_seen("h", "FavoritesUpdateID", "a"));
  EXPECT_TRUE(tracker.household_seen("h", "FavoritesUpdateID", "b"));
  EXPECT_TRUE(tracker.household_seen("h", "FavoritesUpdateID", "B"));

  EXPECT_EQ(tracker.record_queue_version("C", 3), std::nullopt);
  EXPECT_EQ(tracker.record_queue_version("C", 4), 3u);
  EXPECT_EQ(tracker.queue_version("C"), 4u);
  EXPECT_EQ(tracker.queue_version("D"), std::nullopt);
  // A version the queue page or the poll loop recorded first makes the event silent.
  EXPECT_TRUE(tracker.on_event("h", "C", true, {{"ContainerUpdateIDs", "Q:0,4"}}).empty());
}

// ---- the watchdog

std::vector<CoreStatus::Kind> status_kinds(const std::vector<engine::Outgoing>& messages) {
  std::vector<CoreStatus::Kind> out;
  for (const engine::Outgoing& m : messages) {
    if (const auto* s = std::get_if<engine::StatusMessage>(&m)) {
      out.push_back(s->status.kind);
    }
  }
  return out;
}

TEST(Watchdog, SwitchesOnlyWhenNoEventFollowedTheSubscription) {
  using std::chrono::seconds;
  struct Case {
    const char* name;
    std::optional<Clock::duration> subscribed_ago;
    // Relative to the subscription.
    std::optional<Clock::duration> event_after;
    bool force = false;
    bool polling_before = false;
    bool switches;
  };
  const std::vector<Case> cases = {
      {"never subscribed", std::nullopt, std::nullopt, false, false, false},
      {"nine seconds without an event", seconds(9), std::nullopt, false, false, false},
      {"ten seconds without an event", seconds(10), std::nullopt, false, false, true},
      {"an event at the very moment of subscribing", seconds(11), seconds(0), false, false, false},
      {"an event after subscribing", seconds(11), seconds(3), false, false, false},
      {"only an event from before the subscription", seconds(11), -seconds(1), false, false, true},
      {"already polling", seconds(60), std::nullopt, false, true, false},
      {"forced", std::nullopt, std::nullopt, true, false, true},
      {"forced, with events", seconds(11), seconds(1), true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreConfig config;
    config.force_polling = c.force;
    auto [engine, outgoing] = Engine::create(config, wexo_runtime::Executor());
    engine->set_polling(c.polling_before);
    const auto now = Clock::now();
    if (c.subscribed_ago) {
      const auto at = now - *c.subscribed_ago;
      ASSERT_TRUE(engine->mark_subscribed_at(at));
      if (c.event_after) {
        engine->set_last_event_at(at + *c.event_after);
      }
    }
    Output output;
    engine->check_fallback();
    engine->check_fallback();
    const std::string& text = output.text();
    EXPECT_EQ(engine->polling(), c.switches || c.polling_before);
    const std::vector<K> expected =
        c.switches ? std::vector<K>{K::PollingFallback} : std::vector<K>{};
    EXPECT_EQ(status_kinds(drain(outgoing)), expected);
    // Forcing is no fallback: nothing to warn about.
    const size_t warned = c.switches && !c.force ? 1 : 0;
    EXPECT_EQ(count_of(text,
                       " WARN no GENA events within 10 s of subscribing; switching to "
                       "polling\n"),
              warned)
        << text;
  }
}

// ---- the event loop on a store filled by hand

wexo_events::GenaEvent event(std::string target, engine::Service service,
                             wexo_upnp::events::PropertyList properties) {
  wexo_events::GenaEvent e;
  e.target_id = std::move(target);
  e.service = service;
  e.properties = std::move(properties);
  return e;
}

std::string rc_last_change(int volume) {
  return "<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/RCS/\"><InstanceID val=\"0\">"
         "<Volume channel=\"Master\" val=\"" +
         std::to_string(volume) + "\"/><Volume channel=\"LF\" val=\"100\"/></InstanceID></Event>";
}

// One home: coordinator C with member M. Nothing listens at their addresses: a read an event
// starts fails at once and quietly.
class EventLoop : public ::testing::Test {
 protected:
  void start(CoreConfig config = {}) {
    m_runtime = start_runtime();
    ASSERT_TRUE(m_runtime);
    auto created = Engine::create(std::move(config), m_runtime->executor());
    engine = std::move(created.engine);
    outgoing = std::move(created.outgoing);
    seed(*engine, {household("home",
                             {player("C", "Living Room", "127.0.0.1:1"),
                              player("M", "Kitchen", "127.0.0.1:1")},
                             {group("C:1", "C", {"C", "M"})})});
  }
  void TearDown() override { m_runtime.reset(); }

  // Runs the loop over these events; it ends once they are handled, as the channel is closed.
  std::vector<engine::Outgoing> feed(std::vector<wexo_events::GenaEvent> events) {
    auto [tx, rx] = wexo_runtime::make_channel<wexo_events::GenaEvent>();
    for (wexo_events::GenaEvent& e : events) {
      EXPECT_TRUE(tx.send(std::move(e)));
    }
    { auto gone = std::move(tx); }
    m_runtime->block_on(Engine::event_loop(engine, std::move(rx)));
    return drain(outgoing);
  }

  std::shared_ptr<Engine> engine;
  engine::OutgoingReceiver outgoing;

 private:
  std::unique_ptr<wexo_runtime::Runtime> m_runtime;
};

TEST_F(EventLoop, AnyEventEndsPollingOnceUnlessItIsForced) {
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "forced" : "fallback");
    CoreConfig config;
    config.force_polling = force;
    start(config);
    engine->set_polling(true);
    const auto before = Clock::now();
    const std::vector<engine::Outgoing> out =
        feed({event("C", engine::Service::DeviceProperties, {{"ZoneName", "Den"}}),
              event("nobody", engine::Service::RenderingControl, {{"LastChange", "<broken"}})});
    EXPECT_EQ(engine->polling(), force);
    EXPECT_EQ(status_kinds(out), force ? std::vector<K>{} : std::vector<K>{K::Ready});
    EXPECT_TRUE(deltas_of(out).empty());
    ASSERT_TRUE(engine->last_event_at());
    EXPECT_GE(*engine->last_event_at(), before);
    TearDown();
  }
}

TEST_F(EventLoop, AppliesEachServiceToTheStore) {
  ScratchDir dir;
  CoreConfig config;
  config.cache_dir = dir.str();
  start(config);
  const std::string zgs_of_stranger =
      "<ZoneGroupState><ZoneGroups><ZoneGroup Coordinator=\"X\" ID=\"X:1\"><ZoneGroupMember "
      "UUID=\"X\" Location=\"http://127.0.0.1:1/xml/device_description.xml\" "
      "ZoneName=\"Attic\"/></ZoneGroup></ZoneGroups></ZoneGroupState>";
  Output output;
  const std::vector<engine::Outgoing> out = feed({
      // Only the first LastChange counts; an unreadable one is dropped.
      event("C", engine::Service::RenderingControl,
            {{"LastChange", rc_last_change(25)}, {"LastChange", rc_last_change(30)}}),
      event("M", engine::Service::RenderingControl, {{"LastChange", "<Event><InstanceID"}}),
      // Group volume and mute as they are, no LastChange inside.
      event("C", engine::Service::GroupRenderingControl,
            {{"GroupVolume", "40"}, {"GroupMute", "1"}, {"GroupVolumeChangeable", "1"}}),
      // The first alarm-list version is recorded, a change announced, a repeat silent.
      event("C", engine::Service::AlarmClock, {{"AlarmListVersion", "C:1"}}),
      event("C", engine::Service::AlarmClock, {{"AlarmListVersion", "C:2"}}),
      event("M", engine::Service::AlarmClock, {{"AlarmListVersion", "C:2"}}),
      event("nobody", engine::Service::AlarmClock, {{"AlarmListVersion", "C:3"}}),
      // Content of a stranger is dropped; the coordinator's queue counts.
      event("nobody", engine::Service::ContentDirectory, {{"ContainerUpdateIDs", "Q:0,1"}}),
      event("C", engine::Service::ContentDirectory, {{"ContainerUpdateIDs", "Q:0,1"}}),
      // Topology: unreadable, then one of a household the store does not know.
      event("C", engine::Service::ZoneGroupTopology, {{"ZoneGroupState", "<ZoneGroupState><"}}),
      event("X", engine::Service::ZoneGroupTopology, {{"ZoneGroupState", zgs_of_stranger}}),
      // A member's generation starts nothing; the coordinator's is recorded.
      event("M", engine::Service::AVTransport,
            {{"LastChange",
              "<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/AVT/\"><InstanceID val=\"0\">"
              "<r:SleepTimerGeneration val=\"2\"/></InstanceID></Event>"}}),
      event("C", engine::Service::AVTransport,
            {{"LastChange",
              "<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/AVT/\"><InstanceID val=\"0\">"
              "<r:SleepTimerGeneration val=\"3\"/></InstanceID></Event>"}}),
      event("C", engine::Service::AVTransport, {{"LastChange", "not xml"}}),
  });
  const std::string& text = output.text();

  const std::vector<StateDelta> deltas = deltas_of(out);
  // The last one is the coordinator's transport event, rebuilt onto the hand-made group; the
  // member's changes nothing.
  ASSERT_EQ(deltas.size(), 5u);
  const auto* volume = std::get_if<PlayerUpdated>(&deltas[0]);
  ASSERT_TRUE(volume);
  EXPECT_EQ(volume->player.id, "C");
  EXPECT_EQ(volume->player.volume, 25);
  const auto* group = std::get_if<GroupUpdated>(&deltas[1]);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->group.group_volume, 40);
  EXPECT_TRUE(group->group.group_muted);
  EXPECT_EQ(deltas[2], StateDelta(AlarmsChanged{"home"}));
  EXPECT_EQ(deltas[3], StateDelta(QueueChanged{"home", "C"}));
  const auto* transport = std::get_if<GroupUpdated>(&deltas[4]);
  ASSERT_TRUE(transport);
  EXPECT_EQ(transport->group.coordinator_id, "C");

  EXPECT_EQ(count_of(text, " WARN unparseable ZoneGroupState event\n"), 1u) << text;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "topology.json"));
  const auto generations = engine->with_sleep_generations([](const auto& g) { return g; });
  EXPECT_EQ(generations, (std::map<std::string, std::string, std::less<>>{{"C", "3"}}));
}

// ---- the live loop's store helpers

TEST(LiveStore, WhatTheLoopReadsFromTheStore) {
  for (const bool s1_support : {false, true}) {
    SCOPED_TRACE(s1_support ? "S1 support on" : "S1 support off");
    CoreConfig config;
    config.enable_s1_experimental = s1_support;
    auto [engine, outgoing] = Engine::create(config, wexo_runtime::Executor());
    wexo_model::Group timed = group("B:1", "B", {"B"});
    timed.sleep_timer_remaining_s = 60;
    wexo_model::Group old_timed = group("O:1", "O", {"O"});
    old_timed.sleep_timer_remaining_s = 5;
    seed(*engine,
         {
             household("home",
                       {player("A", "Hall", "127.0.0.1", true, false),
                        player("B", "Den", "127.0.0.2", false), player("C", "Bath", "127.0.0.3")},
                       {group("A:1", "A", {"A"}), timed}),
             household("cached", {player("K", "Attic", "127.0.0.4")}, {group("K:1", "K", {"K"})},
                       SonosGen::S2, true),
             household("old", {player("O", "Barn", "127.0.0.5")}, {old_timed}, SonosGen::S1),
             household("empty", {player("E", "Shed", "127.0.0.6", false)}, {}),
         });
    using Ids = std::vector<std::string>;
    EXPECT_EQ(engine->controllable_household_ids(),
              (s1_support ? Ids{"home", "old", "empty"} : Ids{"home", "empty"}));
    // The first player that is visible and online; a household without one is left out.
    EXPECT_EQ(engine->topology_poll_targets(),
              (s1_support ? Ids{"http://127.0.0.3:1400", "http://127.0.0.5:1400"}
                          : Ids{"http://127.0.0.3:1400"}));
    // Timers are swept everywhere, S1 included.
    EXPECT_EQ(engine->sleep_timer_groups(), (Ids{"B", "O"}));

    engine->store_polled_position("B", 65000);
    engine->store_polled_position("nobody", 1);
    const std::vector<StateDelta> deltas = deltas_of(drain(outgoing));
    ASSERT_EQ(deltas.size(), 1u);
    EXPECT_EQ(std::get<GroupUpdated>(deltas[0]).group.position_ms, 65000u);
  }
}

TEST(LiveStore, AlarmVersionsAnnounceOnlyAChange) {
  auto [engine, outgoing] = Engine::create(CoreConfig{}, wexo_runtime::Executor());
  seed(*engine, {household("home", {player("A", "Hall", "127.0.0.1")}, {})});
  const std::vector<std::pair<std::string, size_t>> steps = {
      {"v1", 0}, {"v2", 1}, {"v2", 0}, {"v3", 1}};
  for (const auto& [version, announced] : steps) {
    engine->note_alarm_version("home", version);
    EXPECT_EQ(deltas_of(drain(outgoing)).size(), announced) << version;
  }
  // After a command changed the alarms, the next version is a first sighting again.
  engine->alarms_changed("home");
  (void)drain(outgoing);
  engine->note_alarm_version("home", "v4");
  EXPECT_TRUE(drain(outgoing).empty());
}

// ---- hosts that do not answer

TEST(HostBackoff, WaitsDoubleUpToTheMostAndASpeakersOnlyAfterItsFlatSpell) {
  engine::HostBackoff backoff({.first = 1s, .max = 8s, .flat = 5s, .spacing = 0s});
  const Clock::time_point t0{};
  EXPECT_TRUE(backoff.due("a", t0));
  // Each failure at or after the host was due doubles the wait; one while it waits changes nothing.
  struct Step {
    Clock::duration at;
    Clock::duration wait;  // after a failure at `at`
  };
  const Step steps[] = {{0s, 1s}, {500ms, 1s}, {1s, 2s}, {3s, 4s}, {7s, 8s}, {15s, 8s}, {23s, 8s}};
  for (const Step& step : steps) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(step.at).count());
    backoff.failed("a", t0 + step.at);
    EXPECT_EQ(backoff.wait_of("a"), step.wait);
  }
  EXPECT_FALSE(backoff.due("a", t0 + 23s + 7s));
  EXPECT_TRUE(backoff.due("a", t0 + 23s + 8s));
  EXPECT_TRUE(backoff.due("b", t0 + 23s));  // hosts are apart

  backoff.heard("a");
  EXPECT_TRUE(backoff.due("a", t0 + 24s));
  // Heard from as a speaker, it is asked after the first wait for the flat spell from its first
  // unanswered read (one that drops off the network is found again soon after it is back); then
  // its wait doubles too (an address nobody answers at any more).
  const Step speaker[] = {{24s, 1s}, {25s, 1s}, {26s, 1s}, {28s, 1s}, {29s, 2s}, {31s, 4s}};
  for (const Step& step : speaker) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(step.at).count());
    backoff.failed("a", t0 + step.at);
    EXPECT_EQ(backoff.wait_of("a"), step.wait);
  }
  // Heard from again, its flat spell starts over.
  backoff.heard("a");
  for (const Clock::duration at : {40s, 41s, 44s}) {
    backoff.failed("a", t0 + at);
    EXPECT_EQ(backoff.wait_of("a"), 1s);
  }
  // An answer that is not a speaker's makes it one that backs off at once.
  backoff.answered_otherwise("a", t0 + 45s);
  EXPECT_EQ(backoff.wait_of("a"), 2s);
  backoff.failed("a", t0 + 47s);
  EXPECT_EQ(backoff.wait_of("a"), 4s);

  backoff.failed("b", t0);
  backoff.retain({"b"});
  EXPECT_EQ(backoff.wait_of("a"), Clock::duration::zero());
  EXPECT_EQ(backoff.wait_of("b"), 1s);
  // A host forgotten is a stranger again.
  backoff.heard("b");
  backoff.retain({"c"});
  backoff.failed("b", t0 + 31s);
  backoff.failed("b", t0 + 32s);
  EXPECT_EQ(backoff.wait_of("b"), 2s);
}

// However many hosts back off, reads of them go out at the set rate (a burst after a quiet
// spell), those due the longest first, and hosts that answer are never held back.
TEST(HostBackoff, ReadsOfHostsThatBackOffAreHeldToARate) {
  engine::HostBackoff backoff({.first = 1s, .max = 8s, .flat = 1h, .spacing = 250ms, .burst = 3});
  const Clock::time_point t0 = Clock::time_point{} + 1h;
  std::vector<std::string> hosts;
  for (int i = 0; i < 10; ++i) {
    hosts.push_back("gone" + std::to_string(i));
    backoff.heard(hosts.back());
    // Gone one after the other, 10 ms apart: gone0 is due first.
    backoff.failed(hosts.back(), t0 + i * 10ms);
  }
  hosts.insert(hosts.begin(), {"here", "gone9", "here"});
  using Hosts = engine::HostBackoff::Hosts;
  // Not yet due: only the host that answers.
  EXPECT_EQ(backoff.take_due(hosts, t0 + 500ms), (Hosts{"here"}));
  // All ten due: the burst, longest due first; then one per spacing.
  struct Step {
    Clock::duration at;
    Hosts taken;
  };
  const Step steps[] = {
      {2s, {"here", "gone0", "gone1", "gone2"}},
      {2s + 100ms, {"here"}},
      {2s + 250ms, {"here", "gone3"}},
      {2s + 400ms, {"here"}},
      {2s + 500ms, {"here", "gone4"}},
      // Quiet for a while: the burst again, no more.
      {10s, {"here", "gone5", "gone6", "gone7"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(step.at).count());
    EXPECT_EQ(backoff.take_due(hosts, t0 + step.at), step.taken);
  }
  // Those taken and left unanswered wait again; those left out are still due, and go first.
  for (const char* host : {"gone0", "gone1", "gone2"}) {
    backoff.failed(host, t0 + 10s);
  }
  EXPECT_EQ(backoff.take_due(hosts, t0 + 12s), (Hosts{"here", "gone8", "gone9", "gone3"}));
  // Without a rate, every host that is due.
  engine::HostBackoff free({.first = 1s, .max = 8s, .flat = 1h, .spacing = 0s});
  for (int i = 0; i < 10; ++i) {
    free.failed(hosts[3 + i], t0);
  }
  EXPECT_EQ(free.take_due(hosts, t0 + 1s).size(), 11u);
}

// A new boot sequence in the topology makes a host that backs off due at once, its waits started
// over; said of every such host at once, their reads still keep to the rate.
TEST(HostBackoff, HostsTheTopologySaysRestartedAreDueAtOnceWithinTheRate) {
  engine::HostBackoff backoff({.first = 1s, .max = 8s, .flat = 1h, .spacing = 250ms, .burst = 2});
  const Clock::time_point t0 = Clock::time_point{} + 1h;
  std::vector<std::string> hosts;
  for (int i = 0; i < 6; ++i) {
    hosts.push_back("gone" + std::to_string(i));
    for (const Clock::duration at : {0s, 1s, 3s, 7s}) {
      backoff.failed(hosts.back(), t0 + at);
    }
  }
  ASSERT_EQ(backoff.wait_of("gone0"), 8s);
  using Hosts = engine::HostBackoff::Hosts;
  EXPECT_EQ(backoff.take_due(hosts, t0 + 9s), Hosts{});
  for (const std::string& host : hosts) {
    backoff.restarted(host, t0 + 9s);
  }
  EXPECT_EQ(backoff.wait_of("gone0"), 1s);
  EXPECT_EQ(backoff.take_due(hosts, t0 + 9s), (Hosts{"gone0", "gone1"}));
  EXPECT_EQ(backoff.take_due(hosts, t0 + 9s + 100ms), Hosts{});
  EXPECT_EQ(backoff.take_due(hosts, t0 + 9s + 250ms), (Hosts{"gone2"}));
  // Said again of them all: those read already come after those still waiting.
  for (const std::string& host : hosts) {
    backoff.restarted(host, t0 + 9s + 300ms);
  }
  EXPECT_EQ(backoff.take_due(hosts, t0 + 9s + 500ms), (Hosts{"gone3"}));
  EXPECT_EQ(backoff.take_due(hosts, t0 + 9s + 750ms), (Hosts{"gone4"}));
  // Still gone: its wait grows again from the first.
  backoff.failed("gone0", t0 + 9s + 300ms);
  EXPECT_EQ(backoff.wait_of("gone0"), 2s);
  // A host that does not back off is read as usual, and stays so.
  backoff.restarted("here", t0 + 9s);
  EXPECT_EQ(backoff.wait_of("here"), Clock::duration::zero());
  EXPECT_TRUE(backoff.due("here", t0 + 9s));
}

// A host's description and subscriptions wait apart from its reads: a host that answers reads
// but fails those is asked for them again only after a wait that doubles from the first failure
// (no flat spell), within the one rate of requests to hosts that back off. Hearing from the host
// clears only its reads' wait; a return after it was found gone, or a restart, clears the others.
TEST(HostBackoff, DescriptionsAndSubscriptionsWaitApartWithinTheOneRate) {
  using Ask = engine::HostBackoff::Ask;
  using Hosts = engine::HostBackoff::Hosts;
  engine::HostBackoff backoff({.first = 1s, .max = 8s, .flat = 1h, .spacing = 250ms, .burst = 2});
  const Clock::time_point t0 = Clock::time_point{} + 1h;
  backoff.heard("a");
  struct Step {
    Clock::duration at;
    Clock::duration wait;
  };
  // A speaker (flat spell of an hour for its reads) whose subscriptions fail: they back off.
  const Step steps[] = {{0s, 1s}, {1s, 2s}, {3s, 4s}, {7s, 8s}, {15s, 8s}};
  for (const Step& step : steps) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(step.at).count());
    backoff.failed("a", t0 + step.at, Ask::Subscribe);
    EXPECT_EQ(backoff.wait_of("a", Ask::Subscribe), step.wait);
  }
  EXPECT_EQ(backoff.wait_of("a", Ask::Read), Clock::duration::zero());
  EXPECT_EQ(backoff.wait_of("a", Ask::Description), Clock::duration::zero());
  backoff.failed("a", t0 + 15s, Ask::Description);
  backoff.failed("a", t0 + 15s);
  EXPECT_EQ(backoff.wait_of("a", Ask::Read), 1s);
  // Its answer to a read clears the reads' wait only.
  backoff.heard("a");
  EXPECT_EQ(backoff.wait_of("a", Ask::Read), Clock::duration::zero());
  EXPECT_EQ(backoff.wait_of("a", Ask::Description), 1s);
  EXPECT_EQ(backoff.wait_of("a", Ask::Subscribe), 8s);
  EXPECT_FALSE(backoff.due("a", t0 + 20s, Ask::Subscribe));
  // Granted: no more waiting for that.
  backoff.succeeded("a", Ask::Description);
  EXPECT_TRUE(backoff.due("a", t0 + 15s, Ask::Description));
  // Back after it was gone: nothing waits.
  backoff.back("a");
  EXPECT_TRUE(backoff.empty());

  // Reads, descriptions and subscriptions of hosts that back off share one rate.
  std::vector<std::string> hosts;
  for (int i = 0; i < 4; ++i) {
    hosts.push_back("gone" + std::to_string(i));
    for (const Ask ask : {Ask::Read, Ask::Description, Ask::Subscribe}) {
      backoff.failed(hosts.back(), t0, ask);
    }
  }
  EXPECT_EQ(backoff.take_due(hosts, t0 + 2s, Ask::Description), (Hosts{"gone0", "gone1"}));
  EXPECT_EQ(backoff.take_due(hosts, t0 + 2s, Ask::Subscribe), Hosts{});
  EXPECT_EQ(backoff.take_due(hosts, t0 + 2s + 250ms, Ask::Subscribe), Hosts{"gone0"});
  EXPECT_EQ(backoff.take_due(hosts, t0 + 2s + 250ms, Ask::Read), Hosts{});
  EXPECT_EQ(backoff.take_due(hosts, t0 + 2s + 500ms, Ask::Read), Hosts{"gone0"});
  // A restart makes every ask of the host due at once, still within the rate.
  for (const Ask ask : {Ask::Description, Ask::Subscribe}) {
    backoff.failed("gone0", t0 + 3s, ask);
  }
  backoff.restarted("gone0", t0 + 4s);
  EXPECT_EQ(backoff.wait_of("gone0", Ask::Subscribe), 1s);
  EXPECT_EQ(backoff.take_due({"gone0"}, t0 + 4s, Ask::Subscribe), Hosts{"gone0"});
  EXPECT_EQ(backoff.take_due({"gone0"}, t0 + 4s, Ask::Description), Hosts{"gone0"});
  EXPECT_EQ(backoff.take_due({"gone0"}, t0 + 4s, Ask::Read), Hosts{});
}

// A host's SUBSCRIBEs (one per service it is listed for) go out together and each takes a turn of
// the rate, when it is taken and when the next step for it is reckoned; a read counts once however
// often its host is listed.
TEST(HostBackoff, EachSubscribeOfAHostTakesATurnOfTheRate) {
  using Ask = engine::HostBackoff::Ask;
  using Hosts = engine::HostBackoff::Hosts;
  engine::HostBackoff backoff({.first = 1s, .max = 8s, .flat = 1h, .spacing = 250ms, .burst = 5});
  const Clock::time_point t0 = Clock::time_point{} + 1h;
  backoff.failed("x", t0, Ask::Subscribe);
  backoff.failed("y", t0 + 10ms, Ask::Subscribe);
  const std::vector<std::string> x4(4, "x");
  const std::vector<std::string> y4(4, "y");
  std::vector<std::string> both = x4;
  both.insert(both.end(), y4.begin(), y4.end());
  // Five turns saved up: x's four, and y's four wait for three more.
  EXPECT_EQ(backoff.take_due(both, t0 + 10s, Ask::Subscribe), Hosts{"x"});
  EXPECT_EQ(backoff.next_turn(y4, Ask::Subscribe), t0 + 10s + 750ms);
  EXPECT_EQ(backoff.take_due(y4, t0 + 10s + 500ms, Ask::Subscribe), Hosts{});
  EXPECT_EQ(backoff.take_due(y4, t0 + 10s + 750ms, Ask::Subscribe), Hosts{"y"});
  // Reads: one turn for a host listed four times.
  backoff.failed("z", t0);
  EXPECT_EQ(backoff.take_due({"z", "z", "z", "z"}, t0 + 11s, Ask::Read), Hosts{"z"});
  // x again: its wait is over at 11 s, its four turns are free at 12 s.
  EXPECT_EQ(backoff.next_turn(x4, Ask::Subscribe), t0 + 12s);
}

}  // namespace
}  // namespace wexo_core::testing
