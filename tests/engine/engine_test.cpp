// The engine object without a network: status and delta reporting, the listener pump, the focus,
// the cache save, target resolution, the topology's store step, and the subscription targets.

#include "engine/engine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "discovery/topology_cache.h"
#include "engine/topology.h"
#include "engine_support.h"
#include "events/subscriptions.h"

namespace wexo_core::testing {
namespace {

using engine::Engine;
using engine::Outgoing;
using wexo_model::CoreConfig;
using wexo_model::SonosGen;
using wexo_model::WexoError;

CoreStatus status(CoreStatus::Kind kind, std::string message = {}, bool denied = false) {
  CoreStatus s;
  s.kind = kind;
  s.message = std::move(message);
  s.local_network_denied = denied;
  return s;
}

// An engine without a runtime: it spawns nothing, and its outgoing messages stay queued.
struct Bare {
  explicit Bare(CoreConfig config = {}) {
    // The default-constructed executor has no runtime behind it, so a test calls the engine's
    // methods on its own thread and reads the queued messages straight afterwards with drain, with
    // no waiting.
    auto created = Engine::create(std::move(config), wexo_runtime::Executor());
    engine = std::move(created.engine);
    outgoing = std::move(created.outgoing);
  }
  std::shared_ptr<Engine> engine;
  // Held next to the engine because the channel stays open while the receiver lives. A test that
  // moves it away, as the pump test does, can no longer drain this Bare.
  engine::OutgoingReceiver outgoing;
};

// Passes over snapshots and deltas, so a comparison with its result checks which statuses went out
// and in which order, but says nothing of other messages queued between them.
std::vector<CoreStatus> statuses_of(const std::vector<Outgoing>& messages) {
  std::vector<CoreStatus> out;
  for (const Outgoing& m : messages) {
    if (const auto* s = std::get_if<engine::StatusMessage>(&m)) {
      out.push_back(s->status);
    }
  }
  return out;
}

// ---- status and the outgoing channel

TEST(EngineStatus, SendsOnlyWhatDiffersFromTheLastStatus) {
  using K = CoreStatus::Kind;
  // One call of set_status. `sent` says whether that call must queue a message, judged against the
  // status set by the step before it.
  struct Step {
    CoreStatus status;
    bool sent;
  };
  // The rows change one part of the status at a time. Going from "a" to "b" keeps the kind and
  // changes the message; the next row keeps both and changes just the denied flag. Both must go
  // out, so a comparison by kind alone would fail here.
  const std::vector<Step> steps = {
      {status(K::Ready), true},  // the first one always goes out
      {status(K::Ready), false},
      {status(K::NetworkError, "a"), true},
      {status(K::NetworkError, "a"), false},
      {status(K::NetworkError, "b"), true},
      {status(K::NetworkError, "b", true), true},
      {status(K::NetworkError, "b", true), false},
      {status(K::NoSpeakers), true},
      {status(K::Ready), true},
  };
  Bare bare;
  Output output;
  std::vector<CoreStatus> expected;
  for (const Step& step : steps) {
    bare.engine->set_status(step.status);
    if (step.sent) {
      expected.push_back(step.status);
    }
  }
  // Six of the nine steps are marked as sent. Comparing whole lists catches a missing message, an
  // extra one and a wrong order alike.
  EXPECT_EQ(statuses_of(drain(bare.outgoing)), expected);
  EXPECT_EQ(bare.engine->status(), steps.back().status);
  // Reading the text ends the capture, so it has to come after the last step. The reference points
  // into `output` and stays good until the end of the test.
  const std::string& text = output.text();
  // Ready is set three times but logged twice, at the first and the last step: the repeat in the
  // second step is dropped before the log as well as before the channel.
  EXPECT_EQ(count_of(text, " INFO core status status=Ready\n"), 2u) << text;
  EXPECT_EQ(count_of(text,
                     " INFO core status status=NetworkError { message: \"b\", "
                     "local_network_denied: true }\n"),
            1u)
      << text;
}

TEST(EngineStatus, EmitSendsEachDeltaInOrderAndNothingForNone) {
  Bare bare;
  bare.engine->emit({});
  EXPECT_TRUE(drain(bare.outgoing).empty());
  // Three deltas in one call become three messages, not one batch, and keep the order of the
  // vector. A listener can therefore apply them one by one.
  bare.engine->emit({wexo_model::AlarmsChanged{"h1"}, wexo_model::HouseholdRemoved{"h2"},
                     wexo_model::QueueChanged{"h3", "c"}});
  const std::vector<StateDelta> expected = {wexo_model::AlarmsChanged{"h1"},
                                            wexo_model::HouseholdRemoved{"h2"},
                                            wexo_model::QueueChanged{"h3", "c"}};
  EXPECT_EQ(deltas_of(drain(bare.outgoing)), expected);
}

TEST(EngineStatus, AClosedChannelDropsEverythingQuietly) {
  Bare bare;
  // Assigning an empty receiver destroys the one that was connected, which closes the channel from
  // the listener's side while the engine lives on.
  bare.outgoing = engine::OutgoingReceiver();
  bare.engine->emit({wexo_model::AlarmsChanged{"h"}});
  bare.engine->set_status(status(CoreStatus::Kind::Ready));
  bare.engine->send_snapshot();
  // The engine keeps its status even when nobody can receive the message, so a later caller of
  // status() still reads the latest value.
  EXPECT_EQ(bare.engine->status(), status(CoreStatus::Kind::Ready));
}

// The store holds nothing here, yet a message is queued: a listener is told of zero households and
// need not guess from silence.
TEST(EngineStatus, SnapshotGoesOutEvenWhenTheStoreIsEmpty) {
  Bare bare;
  bare.engine->send_snapshot();
  const std::vector<Outgoing> messages = drain(bare.outgoing);
  ASSERT_EQ(messages.size(), 1u);
  const auto* snapshot = std::get_if<engine::SnapshotMessage>(&messages[0]);
  ASSERT_NE(snapshot, nullptr);
  EXPECT_TRUE(snapshot->households.empty());
}

TEST(EngineObject, CommandTimeoutDefaultsToFourSeconds) {
  CoreConfig config;
  EXPECT_EQ(Bare(config).engine->command_timeout(), std::chrono::seconds(4));
  config.command_timeout_ms = 2500;
  // The configured number is taken as milliseconds: 2500 gives 2.5 s. The config is copied into
  // the first engine above, so changing it here does not reach that one.
  EXPECT_EQ(Bare(config).engine->command_timeout(), std::chrono::milliseconds(2500));
}

// ---- the listener pump

TEST(ListenerPump, AFailingCallbackIsLoggedOnceAndThePumpGoesOn) {
  auto runtime = start_runtime();
  ASSERT_TRUE(runtime);
  auto listener = std::make_shared<RecordingListener>();
  // The one failure is used up by delta "a": the counter reads 1 and drops to 0, so "b" succeeds.
  // The snapshot sent before them does not touch the counter, since the recorder looks at it for
  // deltas alone.
  listener->fail_deltas(1);
  Output output;
  {
    // The engine and the pump live in this inner scope so that the pump has let go before the
    // recorded calls and the log are read below. The runtime is declared outside it and outlives
    // both.
    Bare bare;
    // The pump takes over the receiving end and its own reference to the listener. That second
    // reference is what the use count further down waits to see released.
    auto pump = wexo_runtime::spawn(runtime->executor(),
                                    engine::deliver(std::move(bare.outgoing), listener), "pump");
    bare.engine->send_snapshot();
    bare.engine->emit({wexo_model::AlarmsChanged{"a"}, wexo_model::AlarmsChanged{"b"}});
    bare.engine->set_status(status(CoreStatus::Kind::Ready));
    // Ready is sent last and messages arrive in order, so once it is here the snapshot and both
    // deltas have been delivered too. Resetting the engine earlier would leave that open.
    ASSERT_TRUE(listener->wait_status(CoreStatus::Kind::Ready));
    // The engine's end closes the channel; the pump then ends and lets go of the listener.
    bare.engine.reset();
    const auto end = Clock::now() + 10s;
    // The pump ends on a runtime thread some time after the reset, so the count is polled. One
    // means that just this test still holds the listener; the limit turns a pump that hangs into a
    // failure.
    while (listener.use_count() > 1 && Clock::now() < end) {
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(listener.use_count(), 1);
  }
  const std::vector<Callback> calls = listener->all();
  // One snapshot, two deltas and one status. The delta whose callback failed is among them,
  // because the recorder stores a call before it returns the failure; the pump did not try it
  // again, or there would be five.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_TRUE(calls[0].snapshot());
  EXPECT_EQ(calls[1].delta_as<wexo_model::AlarmsChanged>()->household_id, "a");
  EXPECT_EQ(calls[2].delta_as<wexo_model::AlarmsChanged>()->household_id, "b");
  EXPECT_TRUE(calls[3].is_status(CoreStatus::Kind::Ready));
  const std::string& text = output.text();
  EXPECT_EQ(count_of(text, " ERROR shell listener failed; update dropped\n"), 1u) << text;
}

// ---- focus

TEST(EngineFocus, FocusedCoordinatorFallsBackToTheFirstControllableHousehold) {
  const Household stale = household("stale", {player("S1", "s", "127.0.0.9")},
                                    {group("S1:1", "S1", {"S1"})}, SonosGen::S2, true);
  const Household first =
      household("first", {player("A", "a", "127.0.0.1"), player("B", "b", "127.0.0.2")},
                {group("A:1", "A", {"A", "B"})});
  const Household empty = household("empty", {player("E", "e", "127.0.0.5")}, {});
  const Household second =
      household("second", {player("C", "c", "127.0.0.3")}, {group("C:1", "C", {"C"})});
  const Household old =
      household("old", {player("O", "o", "127.0.0.4")}, {group("O:1", "O", {"O"})}, SonosGen::S1);

  struct Case {
    std::vector<Household> store;
    std::optional<std::string> focus;
    std::optional<std::string> expected;
    // Last and defaulted, so that rows which leave it out run with S1 support off.
    bool s1_support = false;
  };
  // A focus that matches nothing and a focus that is refused differ. "nobody" falls back to A, the
  // first household's coordinator, while "O:1" with S1 support off gives no coordinator at all,
  // although "second" could have supplied C. Without a focus the same store does give C, because
  // the S1 household is skipped.
  const std::vector<Case> cases = {
      {{first, second}, std::string("C:1"), std::string("C")},
      {{first, second}, std::string("B"), std::string("A")},  // a member's group
      {{first, second}, std::string("C"), std::string("C")},
      {{first, second}, std::string("nobody"), std::string("A")},
      {{first, second}, std::nullopt, std::string("A")},
      {{stale, second}, std::nullopt, std::string("C")},
      {{empty, second}, std::nullopt, std::nullopt},  // later households never count
      {{stale}, std::nullopt, std::nullopt},
      {{}, std::string("A"), std::nullopt},
      // An S1 household is no focus and no fallback while its support is off.
      {{old, second}, std::string("O:1"), std::nullopt},
      {{old, second}, std::string("O"), std::nullopt},
      {{old, second}, std::nullopt, std::string("C")},
      {{old, second}, std::string("O:1"), std::string("O"), true},
      {{old, second}, std::nullopt, std::string("O"), true},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    CoreConfig config;
    config.enable_s1_experimental = cases[i].s1_support;
    // A new engine for every row, so neither the store nor the focus of one case leaks into the
    // next.
    Bare bare(config);
    seed(*bare.engine, cases[i].store);
    bare.engine->set_focus(cases[i].focus);
    EXPECT_EQ(bare.engine->focused_coordinator(), cases[i].expected) << "case " << i;
  }
}

// ---- the cache

TEST(EngineCache, SavesOnlyLiveHouseholdsAndNothingWithoutAFolder) {
  ScratchDir dir;
  CoreConfig config;
  config.cache_dir = dir.str();
  Bare bare(config);
  // The store holds one stale household and nothing live. The save still writes a file, with an
  // empty list in it, rather than leaving the file out.
  seed(*bare.engine, {household("old", {player("X", "x", "127.0.0.9")}, {}, SonosGen::S2, true)});
  bare.engine->save_cache();
  std::ifstream in(dir.path() / "topology.json");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "[]");

  const Household live =
      household("live", {player("A", "a", "127.0.0.1")}, {group("A:1", "A", {"A"})});
  // This adds to the store and does not replace it: the stale "old" is still there beside "live".
  // Loading back exactly one household shows that the save filtered it out.
  seed(*bare.engine, {live});
  bare.engine->save_cache();
  auto loaded = wexo_discovery::load_cache(dir.path());
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_EQ((*loaded)[0].id, "live");

  // Without a folder nothing is written anywhere, the working folder included.
  Bare none;
  seed(*none.engine, {live});
  none.engine->save_cache();
  // The path is relative to the working folder, so a topology.json already lying there would fail
  // this check too.
  EXPECT_FALSE(std::filesystem::exists("topology.json"));
}

// ---- resolution

class Resolution : public ::testing::Test {
 protected:
  void SetUp() override { fill(*m_bare.engine); }

  // Static and given its engine, so that a test needing another config can fill an engine of its
  // own with the same households. The order of the players matters to the tests: "home" lists TV,
  // K, LIN, and fallbacks take the first that fits.
  static void fill(Engine& engine) {
    wexo_model::Player tv = player("TV", "Living Room", "127.0.0.1");
    tv.capabilities.tv_input = true;
    wexo_model::Player lin = player("LIN", "Study", "127.0.0.3");
    lin.capabilities.line_in = true;
    wexo_model::Group living = group("TV:1", "TV", {"TV", "K"});
    living.source = wexo_model::SourceKind::Radio;
    wexo_model::NowPlaying np;
    // Both groups get the same queue position, 4, so when queue_position answers for one and not
    // for the other, the difference can come from their sources alone.
    np.queue_position = 4;
    living.now_playing = np;
    wexo_model::Group study = group("LIN:1", "LIN", {"LIN"});
    study.source = wexo_model::SourceKind::Queue;
    study.now_playing = np;
    // Each odd entry serves a refusal: GHOST:1 names a coordinator that is not among the players,
    // "old" is S1 with its one player offline, and "other" holds a player and a group that must
    // not count for "home".
    seed(engine,
         {
             household("home", {tv, player("K", "Kitchen", "127.0.0.2"), lin},
                       {living, study, group("GHOST:1", "GHOST", {"GHOST"})}),
             household("old", {player("O1", "Attic", "127.0.0.4", false)},
                       {group("O1:1", "O1", {"O1"})}, SonosGen::S1),
             household("other", {player("X", "Garage", "127.0.0.5")}, {group("X:1", "X", {"X"})}),
         });
  }

  Bare m_bare;
};

TEST_F(Resolution, GroupsByIdCoordinatorOrMember) {
  Engine& e = *m_bare.engine;
  // The address is built from the coordinator's ip and port 1400. Asking for K, a mere member,
  // must give TV's address, since the target is the group's coordinator and not the player asked
  // for.
  const engine::GroupTarget expected{
      "TV", "http://127.0.0.1:1400", wexo_model::TransportState::Stopped, {"TV", "K"}, "home"};
  for (const char* id : {"TV:1", "TV", "K"}) {
    auto target = e.resolve_group(id);
    ASSERT_TRUE(target) << id << ": " << target.error().display();
    EXPECT_EQ(*target, expected) << id;
  }
  // The group itself is in the store, but without a player for its coordinator there is no address
  // to send to. The error carries the id that was asked for, not the coordinator's.
  EXPECT_EQ(e.resolve_group("GHOST:1").error(), WexoError::not_found("GHOST:1"));
  EXPECT_EQ(e.resolve_group("nobody").error(), WexoError::not_found("nobody"));
  EXPECT_EQ(e.resolve_group("O1:1").error(),
            WexoError::unsupported("S1 households (enable_s1_experimental)"));
  EXPECT_EQ(e.resolve_player("K").value(), (engine::PlayerPlace{"http://127.0.0.2:1400", "home"}));
  EXPECT_EQ(e.resolve_player("O1").error().kind(), WexoError::Kind::Unsupported);
  EXPECT_EQ(e.resolve_player("nobody").error(), WexoError::not_found("nobody"));
  // An unknown household is refused as unsupported here, whereas household_player reports the same
  // id as not found. Callers that tell the two kinds apart depend on which check runs first.
  EXPECT_EQ(e.check_generation("missing").error().kind(), WexoError::Kind::Unsupported);
}

TEST_F(Resolution, S1HouseholdsResolveWhenTheirSupportIsOn) {
  CoreConfig config;
  config.enable_s1_experimental = true;
  Bare on(config);
  fill(*on.engine);
  // O1 is offline and its group resolves all the same: resolving a group looks at the generation,
  // not at whether the coordinator is reachable.
  auto target = on.engine->resolve_group("O1:1");
  ASSERT_TRUE(target);
  EXPECT_EQ(target->household_id, "old");
  EXPECT_TRUE(on.engine->check_generation("old"));
}

TEST_F(Resolution, HouseholdPlayerAndBrowseTargetRefuseInDifferentOrders) {
  Engine& e = *m_bare.engine;
  // The only player of "old" is offline: the household-wide player refuses S1 first, the browse
  // target finds nobody first.
  EXPECT_EQ(e.household_player("old").error().kind(), WexoError::Kind::Unsupported);
  EXPECT_EQ(e.browse_target("old").error(), WexoError::not_found("old"));
  EXPECT_EQ(e.household_player("missing").error(), WexoError::not_found("missing"));
  EXPECT_EQ(e.household_player("home").value(),
            (engine::PlayerAddress{"TV", "http://127.0.0.1:1400"}));
}

TEST_F(Resolution, BrowseTargetPrefersTheFocusedCoordinatorWhenAvailable) {
  Engine& e = *m_bare.engine;
  e.set_focus("LIN:1");
  EXPECT_EQ(e.browse_target("home")->player_id, "LIN");
  // A focus in another household is ignored.
  e.set_focus("X:1");
  EXPECT_EQ(e.browse_target("home")->player_id, "TV");
  // An offline focused coordinator gives way to the first available player.
  e.set_focus("LIN:1");
  e.with_store([](engine::StoreSection& s) { (void)s.store().set_online("LIN", false); });
  EXPECT_EQ(e.browse_target("home")->player_id, "TV");
  // LIN is still offline from the step above, so with TV gone as well K is the one player left to
  // browse through.
  e.with_store([](engine::StoreSection& s) { (void)s.store().set_online("TV", false); });
  EXPECT_EQ(e.browse_target("home")->player_id, "K");
}

TEST_F(Resolution, StoreReadsForCommands) {
  Engine& e = *m_bare.engine;
  const engine::GroupTarget radio = *e.resolve_group("TV:1");
  const engine::GroupTarget queue = *e.resolve_group("LIN:1");
  EXPECT_EQ(e.queue_position(radio), std::nullopt);  // not playing the queue
  EXPECT_EQ(e.queue_position(queue), 4u);
  EXPECT_FALSE(e.on_queue_source(radio));
  EXPECT_TRUE(e.on_queue_source(queue));
  // TV's player can take TV input, but the group is on radio: the answer comes from the current
  // source, not from the capability.
  EXPECT_FALSE(e.group_source_is_tv(radio));
  EXPECT_TRUE(e.player_is_standalone("LIN"));
  EXPECT_FALSE(e.player_is_standalone("K"));
  EXPECT_FALSE(e.player_is_standalone("nobody"));
  EXPECT_TRUE(e.household_has_player("home", "K"));
  // X exists, in "other". The look-up is bound to the household named, so a player elsewhere
  // counts as absent.
  EXPECT_FALSE(e.household_has_player("home", "X"));
  EXPECT_FALSE(e.household_has_player("missing", "K"));

  EXPECT_TRUE(e.require_tv_input("home", "TV", "TV input"));
  // The text joins the caller's own words with the room name: "TV input" and player K give "TV
  // input on Kitchen". The player id does not appear.
  EXPECT_EQ(e.require_tv_input("home", "K", "TV input").error(),
            WexoError::unsupported("TV input on Kitchen"));
  EXPECT_TRUE(e.require_line_in("home", "LIN", "line-in"));
  EXPECT_EQ(e.require_line_in("home", "TV", "line-in").error(),
            WexoError::unsupported("line-in on Living Room"));
  EXPECT_EQ(e.require_line_in("home", "X", "line-in").error(), WexoError::not_found("X"));
  // With the household missing, the error still names the player, TV, so the caller gets the same
  // form of error as for a player who is not in the household.
  EXPECT_EQ(e.require_line_in("missing", "TV", "line-in").error(), WexoError::not_found("TV"));
}

TEST_F(Resolution, QueueAndAlarmNotices) {
  Engine& e = *m_bare.engine;
  (void)drain(m_bare.outgoing);
  const engine::GroupTarget queue = *e.resolve_group("LIN:1");
  e.after_queue_change(queue);  // event mode: the speakers' events tell
  EXPECT_TRUE(drain(m_bare.outgoing).empty());
  // While polling there are no events to rely on, so the engine must announce the queue change
  // itself. The delta names the household and the coordinator, not the group id.
  e.set_polling(true);
  e.after_queue_change(queue);
  EXPECT_EQ(deltas_of(drain(m_bare.outgoing)),
            (std::vector<StateDelta>{wexo_model::QueueChanged{"home", "LIN"}}));

  e.with_alarm_versions([](auto& versions) { versions["home"] = "7"; });
  e.set_polling(false);
  // Unlike a queue change, this one is announced in event mode too. It also forgets the
  // household's stored alarm version, "7" here, so that old version can't be compared with later.
  e.alarms_changed("home");
  EXPECT_EQ(deltas_of(drain(m_bare.outgoing)),
            (std::vector<StateDelta>{wexo_model::AlarmsChanged{"home"}}));
  const bool kept =
      e.with_alarm_versions([](const auto& versions) { return versions.contains("home"); });
  EXPECT_FALSE(kept);
}

TEST_F(Resolution, CommandSideWritesSendTheirDeltas) {
  Engine& e = *m_bare.engine;
  (void)drain(m_bare.outgoing);
  e.store_sleep_timer("LIN", 600u);
  e.store_seek_position("LIN", 65000);
  // No group has this coordinator, so nothing is written and nothing sent: three calls leave two
  // deltas.
  e.store_seek_position("nobody", 1);
  const std::vector<StateDelta> deltas = deltas_of(drain(m_bare.outgoing));
  ASSERT_EQ(deltas.size(), 2u);
  EXPECT_EQ(std::get<wexo_model::GroupUpdated>(deltas[0]).group.sleep_timer_remaining_s, 600u);
  EXPECT_EQ(std::get<wexo_model::GroupUpdated>(deltas[1]).group.position_ms, 65000u);
}

// ---- household refresh targets and subscriptions

TEST(EngineTargets, HouseholdRefreshTargetsSkipHiddenPlayersAndS1) {
  Bare bare;
  // A is offline and still a target, B is online but hidden and is left out. Visibility decides
  // here, not presence, in contrast to the subscription targets below.
  seed(*bare.engine,
       {household("home",
                  {player("A", "a", "127.0.0.1", false), player("B", "b", "127.0.0.2", true, false),
                   player("C", "c", "127.0.0.3")},
                  {group("A:1", "A", {"A", "B"}), group("C:1", "C", {"C"})}),
        household("old", {player("O", "o", "127.0.0.4")}, {group("O:1", "O", {"O"})},
                  SonosGen::S1)});
  EXPECT_EQ(bare.engine->household_refresh_targets("home"),
            (engine::RefreshTargets{{"A", "C"}, {"A", "C"}}));
  EXPECT_EQ(bare.engine->household_refresh_targets("old"), engine::RefreshTargets{});
  EXPECT_EQ(bare.engine->household_refresh_targets("missing"), engine::RefreshTargets{});
  // The address look-up by id does not filter: B is hidden and still has one.
  EXPECT_EQ(bare.engine->base_url_of("B"), "http://127.0.0.2:1400");
  EXPECT_EQ(bare.engine->base_url_of("nobody"), std::nullopt);
}

// Flattens each target to "id service address", so that lists compare as plain strings and a
// failure prints readably.
std::vector<std::string> describe(const std::vector<wexo_events::Target>& targets) {
  std::vector<std::string> out;
  for (const auto& t : targets) {
    out.push_back(t.id + " " + std::string(t.service.name()) + " " + t.base_url);
  }
  return out;
}

TEST(EngineTargets, FourPerAvailablePlayerAndTwoForTheFirst) {
  const Household home =
      household("home",
                {player("A", "a", "127.0.0.1"), player("B", "b", "127.0.0.2"),
                 player("H", "h", "127.0.0.8", true, false), player("C", "c", "127.0.0.3")},
                {group("A:1", "A", {"A", "B"}), group("C:1", "C", {"C"})});
  // Its player is online, yet it must add nothing to the expected list: a household that is known
  // just from the cache gets no subscriptions.
  const Household cached =
      household("cached", {player("S", "s", "127.0.0.6")}, {}, SonosGen::S2, true);
  const Household old = household("old", {player("O", "o", "127.0.0.7")}, {}, SonosGen::S1);
  Bare bare;
  seed(*bare.engine, {cached, home, old});
  // Three visible players with four services each, then the two household-wide ones: 3 * 4 + 2 =
  // 14. H is hidden and gets none. The household-wide pair comes last, after the services of every
  // player.
  const std::vector<std::string> expected = {
      "A AVTransport http://127.0.0.1:1400",           "A RenderingControl http://127.0.0.1:1400",
      "A GroupRenderingControl http://127.0.0.1:1400", "A ContentDirectory http://127.0.0.1:1400",
      "B AVTransport http://127.0.0.2:1400",           "B RenderingControl http://127.0.0.2:1400",
      "B GroupRenderingControl http://127.0.0.2:1400", "B ContentDirectory http://127.0.0.2:1400",
      "C AVTransport http://127.0.0.3:1400",           "C RenderingControl http://127.0.0.3:1400",
      "C GroupRenderingControl http://127.0.0.3:1400", "C ContentDirectory http://127.0.0.3:1400",
      "A ZoneGroupTopology http://127.0.0.1:1400",     "A AlarmClock http://127.0.0.1:1400",
  };
  EXPECT_EQ(describe(bare.engine->subscription_targets()), expected);

  // The first player offline: the household-wide two move to the next available one.
  bare.engine->with_store([](engine::StoreSection& s) { (void)s.store().set_online("A", false); });
  const std::vector<std::string> targets = describe(bare.engine->subscription_targets());
  // Two players are left, so 2 * 4 + 2 = 10 targets, and the household-wide pair sits at indexes 8
  // and 9. The size is asserted first because those indexes would otherwise run past the end.
  ASSERT_EQ(targets.size(), 10u);
  EXPECT_EQ(targets[8], "B ZoneGroupTopology http://127.0.0.2:1400");
  EXPECT_EQ(targets[9], "B AlarmClock http://127.0.0.2:1400");

  CoreConfig s1;
  s1.enable_s1_experimental = true;
  Bare with_s1(s1);
  seed(*with_s1.engine, {old});
  // The lone S1 player counts once support is on: its four services and the household-wide two.
  EXPECT_EQ(with_s1.engine->subscription_targets().size(), 6u);
}

// ---- topology: household id and the store step

wexo_upnp::zgt::ZoneMember member(std::string uuid, std::string ip,
                                  std::vector<wexo_upnp::zgt::ZoneMember> satellites = {}) {
  wexo_upnp::zgt::ZoneMember m;
  m.uuid = std::move(uuid);
  m.location = "http://" + ip + ":1400/xml/device_description.xml";
  m.zone_name = m.uuid;
  m.satellites = std::move(satellites);
  return m;
}

TEST(Topology, HouseholdIdFallsBackToTheSmallestMember) {
  using wexo_upnp::zgt::ZoneGroup;
  const std::vector<ZoneGroup> groups = {
      ZoneGroup{"RINCON_B:1", "RINCON_B", {member("RINCON_B", "127.0.0.2")}},
      ZoneGroup{"RINCON_C:1",
                "RINCON_C",
                {member("RINCON_C", "127.0.0.3", {member("RINCON_0SAT", "127.0.0.4")}),
                 member("RINCON_A", "127.0.0.1")}},
  };
  EXPECT_EQ(topology::household_id_for(std::string("Sonos_X"), groups), "Sonos_X");
  EXPECT_EQ(topology::household_id_for(std::string(), groups), "household:RINCON_A");
  // RINCON_0SAT sorts before RINCON_A, since a digit comes before a letter, but it is a satellite
  // and does not count for the id. The smallest main member is taken across all groups, so the id
  // does not hang on which group comes first.
  EXPECT_EQ(topology::household_id_for(std::nullopt, groups), "household:RINCON_A");
  EXPECT_EQ(topology::household_id_for(std::nullopt, {ZoneGroup{"g", "c", {}}}),
            "household:unknown");
  // Here satellites do count, directly after the player they belong to. The order is that of the
  // document, not sorted.
  EXPECT_EQ(topology::player_ids_of(groups),
            (std::vector<std::string>{"RINCON_B", "RINCON_C", "RINCON_0SAT", "RINCON_A"}));
}

TEST(Topology, PlayersOverTheCapAreDroppedInDocumentOrder) {
  using wexo_upnp::zgt::ZoneGroup;
  const std::vector<ZoneGroup> groups = {
      ZoneGroup{"RINCON_B:1", "RINCON_B", {member("RINCON_B", "127.0.0.2")}},
      ZoneGroup{"RINCON_C:1",
                "RINCON_C",
                {member("RINCON_C", "127.0.0.3", {member("RINCON_0SAT", "127.0.0.4")}),
                 member("RINCON_A", "127.0.0.1")}},
      ZoneGroup{"RINCON_D:1", "RINCON_D", {member("RINCON_D", "127.0.0.5")}},
  };
  struct Case {
    size_t cap;
    size_t dropped;
    std::vector<std::string> kept;
    // How many groups are left afterwards: one that loses its last member is removed whole.
    size_t groups;
  };
  // The players count in the order B, C, 0SAT, A, D, satellites included. A cap of 4 drops D and
  // with it D's group, leaving two groups. A cap of 2 drops three players, but C's group stays
  // because C itself fits.
  const Case cases[] = {
      {5, 0, {"RINCON_B", "RINCON_C", "RINCON_0SAT", "RINCON_A", "RINCON_D"}, 3},
      {4, 1, {"RINCON_B", "RINCON_C", "RINCON_0SAT", "RINCON_A"}, 2},
      {2, 3, {"RINCON_B", "RINCON_C"}, 2},  // a satellite over the cap goes, its main player stays
      {0, 5, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cap);
    // cap_players changes the list it is given, so each case starts from a fresh copy.
    std::vector<ZoneGroup> capped = groups;
    Output output;
    EXPECT_EQ(topology::cap_players(capped, c.cap), c.dropped);
    EXPECT_EQ(topology::player_ids_of(capped), c.kept);
    EXPECT_EQ(capped.size(), c.groups);
    // One line per call however many players go: a cap of 2 drops three and still logs once. The
    // capture is new for each case, so earlier lines don't add up.
    EXPECT_EQ(count_of(output.text(), "more players than a household holds"),
              c.dropped > 0 ? 1u : 0u);
  }
}

TEST(Topology, StoreTopologyRetiresSupersededCachedHouseholdsFirst) {
  using wexo_upnp::zgt::ZoneGroup;
  Bare bare;
  seed(*bare.engine,
       {household("household:RINCON_A", {player("RINCON_A", "a", "127.0.0.1")}, {}, SonosGen::S2,
                  true),
        household("elsewhere", {player("RINCON_Z", "z", "127.0.0.9")}, {}, SonosGen::S2, true)});
  const std::vector<ZoneGroup> groups = {
      ZoneGroup{"RINCON_A:1", "RINCON_A", {member("RINCON_A", "127.0.0.1")}}};
  // "household:RINCON_A" is stale and shares RINCON_A with the new household, so it is superseded.
  // "elsewhere" is just as stale but shares no player, and stays.
  bare.engine->store_topology("Sonos_real", groups, {}, {"RINCON_A"});
  const std::vector<StateDelta> deltas = deltas_of(drain(bare.outgoing));
  ASSERT_EQ(deltas.size(), 2u);
  // The removal has to come before the update: a listener applying deltas in order would otherwise
  // hold RINCON_A in two households for a moment.
  EXPECT_EQ(std::get<wexo_model::HouseholdRemoved>(deltas[0]).household_id, "household:RINCON_A");
  const Household& fresh = std::get<wexo_model::HouseholdUpdated>(deltas[1]).household;
  EXPECT_EQ(fresh.id, "Sonos_real");
  EXPECT_FALSE(fresh.stale);
  std::vector<std::string> ids;
  for (const Household& h : bare.engine->snapshot()) {
    ids.push_back(h.id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"elsewhere", "Sonos_real"}));
}

// ---- run loop pieces

TEST(RunLoop, PruneRemovesStaleHouseholdsNobodyAnsweredFor) {
  Bare bare;
  seed(*bare.engine,
       {household("covered", {player("A", "a", "127.0.0.1"), player("B", "b", "127.0.0.2")}, {},
                  SonosGen::S2, true),
        household("gone", {player("C", "c", "127.0.0.3")}, {}, SonosGen::S2, true),
        household("live", {player("D", "d", "127.0.0.4")}, {}),
        household("empty", {}, {}, SonosGen::S2, true)});
  EXPECT_TRUE(bare.engine->has_live_household());
  // One answering player is enough to keep a cached household: B covers "covered" although A is
  // silent. "gone" has no player in the list, and "empty" has no players who could answer for it,
  // so both go, in store order.
  bare.engine->prune_stale_households({"B", "D"});
  EXPECT_EQ(deltas_of(drain(bare.outgoing)),
            (std::vector<StateDelta>{wexo_model::HouseholdRemoved{"gone"},
                                     wexo_model::HouseholdRemoved{"empty"}}));
}

TEST(RunLoop, WaitsBetweenPasses) {
  Bare bare;
  // The times are passed in, so the ten-second window is checked without sleeping. The bare engine
  // runs with its default timing, not the compressed one.
  const auto t0 = Clock::now();
  const engine::EngineTiming& t = bare.engine->timing();
  EXPECT_EQ(bare.engine->pass_wait(true, t0, t0 + 1s), t.long_wait);
  EXPECT_EQ(bare.engine->pass_wait(false, t0, t0 + 5s), t.short_wait);
  EXPECT_EQ(bare.engine->pass_wait(false, t0, t0 + 9999ms), t.short_wait);
  // The window's end is exclusive: at 9999 ms the wait is still the short one, at exactly 10 s it
  // is already the longer retry wait.
  EXPECT_EQ(bare.engine->pass_wait(false, t0, t0 + 10s), t.retry_wait);
  EXPECT_EQ(bare.engine->pass_wait(false, t0, t0 + 12s), t.retry_wait);
  EXPECT_EQ(t.long_wait, 300s);
  EXPECT_EQ(t.short_wait, 1s);
  EXPECT_EQ(t.retry_wait, 10s);
}

}  // namespace
}  // namespace wexo_core::testing
