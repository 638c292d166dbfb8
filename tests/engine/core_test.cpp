// The core running by itself against the speaker simulator: cold start, the topology cache, the
// household id, reachability and the subscription reconciler, the pass loop's waits, S1
// households, shutdown, and a callback server that cannot start. Everything on loopback; the
// engine's waits are compressed.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>
#include <sstream>

#include "core_support.h"
#include "discovery/topology_cache.h"
#include "engine_support.h"
#include "sim/sim.h"

namespace wexo_core::testing {
namespace {

using engine::Engine;
using wexo_model::HouseholdRemoved;
using wexo_model::HouseholdUpdated;
using wexo_model::PlayerUpdated;
using K = CoreStatus::Kind;

// "uuid service" for every new subscription the simulator received, sorted.
std::vector<std::string> subscribed(sim::Sim& s, size_t from = 0) {
  std::vector<std::string> out;
  const auto all = s.log().all();
  for (size_t i = from; i < all.size(); ++i) {
    if (subscribes()(all[i])) {
      out.push_back(all[i].uuid + " " + all[i].service);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> expected_subscriptions(sim::Sim& s, const std::string& first) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size(); ++i) {
    for (const char* service :
         {"AVTransport", "RenderingControl", "GroupRenderingControl", "ContentDirectory"}) {
      out.push_back(s.speaker(i).uuid() + " " + service);
    }
  }
  out.push_back(first + " ZoneGroupTopology");
  out.push_back(first + " AlarmClock");
  std::sort(out.begin(), out.end());
  return out;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---- cold start

TEST(CoreRun, ColdStartWithoutACacheFolder) {
  sim::Sim s(sim::Household::three_rooms());
  // Without notifications the reads below are the start's own (events start reads of their own),
  // and so they are without the live loop's position reads (every fifth tick, which a slow
  // start on a loaded machine would reach).
  silence(s);
  engine::EngineTiming timing = fast_timing();
  timing.tick = std::chrono::hours(1);
  Running run(config_for(s), timing);
  const auto ready = run.listener->wait_status(K::Ready);
  ASSERT_TRUE(ready);
  const std::vector<Callback> calls = run.listener->all();
  ASSERT_GE(calls.size(), 3u);
  ASSERT_TRUE(calls[0].snapshot());
  EXPECT_TRUE(calls[0].snapshot()->empty());
  EXPECT_TRUE(calls[1].is_status(K::Discovering));
  std::optional<size_t> updated;
  for (size_t i = 0; i < *ready; ++i) {
    if (const auto* u = calls[i].delta_as<HouseholdUpdated>()) {
      EXPECT_EQ(u->household.id, s.household().id);
      updated = updated ? updated : i;
    }
  }
  ASSERT_TRUE(updated);

  // The household-wide subscriptions go to the household's first player.
  const std::vector<Household> households = run.core->snapshot();
  ASSERT_EQ(households.size(), 1u);
  const std::string first = households[0].players.at(0).id;
  EXPECT_EQ(subscribed(s), expected_subscriptions(s, first));

  // Every read of the refresh came before Ready: 7 per coordinator, 2 per visible player.
  std::map<std::string, int> reads;
  for (const sim::Request& r : s.log().all()) {
    if (r.action.rfind("Get", 0) == 0 && r.action != "GetZoneGroupState" &&
        r.action != "GetHouseholdID" && r.method == "POST") {
      reads[r.uuid] += 1;
    }
  }
  const std::string living = s.speaker("Living Room").uuid();
  const std::string bedroom = s.speaker("Bedroom").uuid();
  const std::string kitchen = s.speaker("Kitchen").uuid();
  EXPECT_EQ(reads, (std::map<std::string, int>{{living, 9}, {bedroom, 9}, {kitchen, 2}}));
  EXPECT_FALSE(std::filesystem::exists("topology.json"));
}

// ---- the topology cache

TEST(CoreRun, CacheIsWrittenAndUsedAtTheNextStart) {
  sim::Sim s(sim::Household::three_rooms());
  ScratchDir dir;
  const auto file = dir.path() / "topology.json";
  std::vector<Household> live;
  {
    Running run(config_for(s, dir.str()));
    ASSERT_TRUE(run.listener->wait_status(K::Ready));
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(file); }));
    live = run.core->snapshot();
    // The file holds the household as it was when the pass ended; volumes read after that may
    // already differ, so compare what the pass decided: players, addresses and groups.
    const auto cached = wexo_discovery::read_topology(read_file(file));
    ASSERT_TRUE(cached);
    ASSERT_EQ(cached->size(), live.size());
    for (size_t i = 0; i < live.size(); ++i) {
      const Household& a = (*cached)[i];
      const Household& b = live[i];
      EXPECT_EQ(a.id, b.id);
      ASSERT_EQ(a.players.size(), b.players.size());
      for (size_t j = 0; j < a.players.size(); ++j) {
        EXPECT_EQ(a.players[j].id, b.players[j].id);
        EXPECT_EQ(a.players[j].room_name, b.players[j].room_name);
        EXPECT_EQ(a.players[j].ip, b.players[j].ip);
      }
      ASSERT_EQ(a.groups.size(), b.groups.size());
      for (size_t j = 0; j < a.groups.size(); ++j) {
        EXPECT_EQ(a.groups[j].id, b.groups[j].id);
        EXPECT_EQ(a.groups[j].member_ids, b.groups[j].member_ids);
      }
    }
  }
  ASSERT_EQ(live.size(), 1u);

  // A second household nobody answers for.
  Household gone =
      household("Sonos_gone", {player("RINCON_000000000GONE01400", "Attic", "127.0.0.254")},
                {group("RINCON_000000000GONE01400:1", "RINCON_000000000GONE01400",
                       {"RINCON_000000000GONE01400"})});
  ASSERT_TRUE(wexo_discovery::save_cache(dir.path(), {live[0], gone}));

  Running again(config_for(s, dir.str()));
  const auto ready = again.listener->wait_status(K::Ready);
  ASSERT_TRUE(ready);
  const std::vector<Callback> calls = again.listener->all();
  const auto* first = calls.at(0).snapshot();
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 2u);
  for (const Household& h : *first) {
    EXPECT_TRUE(h.stale) << h.id;
    for (const wexo_model::Player& p : h.players) {
      EXPECT_FALSE(p.online) << p.id;
    }
  }
  std::optional<size_t> fresh;
  std::optional<size_t> removed;
  for (size_t i = 0; i < *ready; ++i) {
    if (const auto* u = calls[i].delta_as<HouseholdUpdated>(); u && !fresh) {
      EXPECT_EQ(u->household.id, live[0].id);
      EXPECT_FALSE(u->household.stale);
      fresh = i;
    }
    if (const auto* r = calls[i].delta_as<HouseholdRemoved>()) {
      EXPECT_EQ(r->household_id, "Sonos_gone");
      removed = i;
    }
  }
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(removed);
  EXPECT_LT(*fresh, *removed);
  ASSERT_TRUE(wait_until([&] {
    auto cached = wexo_discovery::load_cache(dir.path());
    return cached && cached->size() == 1 && (*cached)[0].id == live[0].id;
  }));
}

TEST(CoreRun, AFallbackHouseholdIdSupersedesACachedHousehold) {
  sim::Sim s(sim::Household::three_rooms());
  s.speaker(0).script("DeviceProperties", "GetHouseholdID", sim::Fault{501, ""});
  ScratchDir dir;
  std::vector<wexo_model::Player> players;
  std::string smallest;
  for (size_t i = 0; i < s.size(); ++i) {
    players.push_back(player(s.speaker(i).uuid(), s.speaker(i).room(), s.speaker(i).ip()));
    smallest = smallest.empty() ? s.speaker(i).uuid() : std::min(smallest, s.speaker(i).uuid());
  }
  ASSERT_TRUE(wexo_discovery::save_cache(dir.path(), {household("Sonos_cached", players, {})}));

  Running run(config_for(s, dir.str()));
  const auto ready = run.listener->wait_status(K::Ready);
  ASSERT_TRUE(ready);
  const std::vector<Callback> calls = run.listener->all();
  std::vector<std::string> changes;
  for (size_t i = 0; i < *ready; ++i) {
    if (const auto* r = calls[i].delta_as<HouseholdRemoved>()) {
      changes.push_back("removed " + r->household_id);
    }
    if (const auto* u = calls[i].delta_as<HouseholdUpdated>()) {
      changes.push_back("updated " + u->household.id);
    }
  }
  EXPECT_EQ(changes,
            (std::vector<std::string>{"removed Sonos_cached", "updated household:" + smallest}));
}

// ---- reachability and the reconciler

TEST(CoreRun, AnOfflineCoordinatorLosesItsSubscriptionsAtTheNextReconcile) {
  sim::Sim s(sim::Household::three_rooms());
  sim::Speaker& living = s.speaker("Living Room");
  living.script("AVTransport", "GetTransportInfo", sim::Hang{});
  // Its volume read runs beside the group read: answered late on a busy machine, it would bring
  // the speaker back online after the group read timed out.
  living.script("RenderingControl", "GetVolume", sim::Hang{});
  living.script("*", "UNSUBSCRIBE", sim::Delay{150ms});
  // The first topology notification would start a second household refresh, whose volume read
  // could bring the coordinator back online for a moment.
  silence(s);
  wexo_model::CoreConfig config = config_for(s);
  config.command_timeout_ms = 500;
  Running run(config);
  const auto offline = run.listener->wait_for([&](const Callback& c) {
    const auto* u = c.delta_as<PlayerUpdated>();
    return u && u->player.id == living.uuid() && !u->player.online;
  });
  ASSERT_TRUE(offline);
  ASSERT_TRUE(run.listener->wait_status(K::Ready));
  const std::vector<Household> households = run.core->snapshot();
  ASSERT_EQ(households.at(0).players.at(0).id, living.uuid());
  const std::string next_first = households[0].players.at(1).id;
  ASSERT_EQ(s.log().count(subscribes()), 14u);

  const size_t from = s.log().size();
  Output output;
  run.run(Engine::after_topology(run.core->engine(), households[0].id));
  const std::string& text = output.text();
  EXPECT_EQ(count_of(text,
                     " DEBUG subscriptions updated report=EnsureReport { subscribed: 2, "
                     "failed: 0, removed: 6 }\n"),
            1u)
      << text;

  // Cancelled one after the other: each UNSUBSCRIBE waits for the answer to the one before.
  const auto all = s.log().all();
  std::vector<Clock::time_point> at;
  for (size_t i = from; i < all.size(); ++i) {
    if (unsubscribes(living.index())(all[i])) {
      at.push_back(all[i].at);
    }
  }
  ASSERT_EQ(at.size(), 6u);
  for (size_t i = 1; i < at.size(); ++i) {
    EXPECT_GE(at[i] - at[i - 1], 140ms) << i;
  }
  EXPECT_EQ(subscribed(s, from), (std::vector<std::string>{next_first + " AlarmClock",
                                                           next_first + " ZoneGroupTopology"}));
}

// A speaker that refused its subscriptions is asked again when its wait is over, also when no
// topology comes meanwhile to start a pass (with a live household, the next discovery pass would
// be minutes away).
TEST(CoreRun, ARefusedSubscriptionIsAskedAgainWhenItsWaitIsOver) {
  sim::Sim s(sim::Household::three_rooms());
  // No notifications: no topology event starts a pass.
  silence(s);
  sim::Speaker& refusing = s.speaker(1);
  refusing.script("*", "SUBSCRIBE", sim::Fault{});
  engine::EngineTiming timing = fast_timing();
  // The first wait of a host that failed what it was asked; doubled at each failure.
  timing.presence_retry = 50ms;
  Running run(config_for(s), timing);
  ASSERT_TRUE(run.listener->wait_status(K::Ready));
  ASSERT_TRUE(s.log().wait_count(subscribes(refusing.index()), 1));
  ASSERT_TRUE(wait_quiet(s, *run.listener));
  EXPECT_TRUE(refusing.subscriptions().empty());

  refusing.clear_scripts();
  // Every subscription of the household held, the refusing speaker's among them (14 in all).
  const auto held = [&s] {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      n += s.speaker(i).subscriptions().size();
    }
    return n;
  };
  EXPECT_TRUE(eventually([&] { return held() == 14u; }, 10s)) << held();
}

TEST(CoreRun, AMovedSpeakerIsResubscribedAtItsNewAddress) {
  sim::Sim s(sim::Household::three_rooms());
  Running run(config_for(s));
  ASSERT_TRUE(run.listener->wait_status(K::Ready));
  sim::Speaker& bedroom = s.speaker("Bedroom");
  sim::Speaker& kitchen = s.speaker("Kitchen");
  Household home = run.core->snapshot().at(0);
  for (wexo_model::Player& p : home.players) {
    if (p.id == bedroom.uuid()) {
      p.ip = kitchen.ip();
    }
  }
  run.engine().with_store(
      [&home](engine::StoreSection& section) { (void)section.store().apply_household(home); });

  const size_t from = s.log().size();
  Output output;
  run.run(Engine::after_topology(run.core->engine(), home.id));
  EXPECT_EQ(count_of(output.text(), "report=EnsureReport { subscribed: 4, failed: 0, removed: 4 }"),
            1u)
      << output.text();
  const auto all = s.log().all();
  size_t old_unsubscribed = 0;
  size_t new_subscribed = 0;
  for (size_t i = from; i < all.size(); ++i) {
    old_unsubscribed += unsubscribes(bedroom.index())(all[i]) ? 1 : 0;
    if (subscribes(kitchen.index())(all[i]) &&
        all[i].header("CALLBACK")->find("/" + bedroom.uuid() + "/") != std::string::npos) {
      ++new_subscribed;
    }
  }
  EXPECT_EQ(old_unsubscribed, 4u);
  EXPECT_EQ(new_subscribed, 4u);
}

// ---- the pass loop

TEST(CoreRun, OneTopologyFetchPerHouseholdAndTheNextSpeakerStandsInForAFailedOne) {
  sim::Sim s(sim::Household::three_rooms());
  s.speaker(0).script("ZoneGroupTopology", "GetZoneGroupState", sim::Fault{501, "Action Failed"});
  // The failing speaker is found first; which of the others comes next does not matter here (a
  // loaded machine may swap them).
  s.speaker(1).script("", "GET", sim::Delay{1s});
  s.speaker(2).script("", "GET", sim::Delay{1s});
  wexo_model::CoreConfig config = config_for(s);
  config.manual_ips = {s.speaker(0).address(), s.speaker(1).address(), s.speaker(2).address()};
  Output output;
  Running run(config);
  ASSERT_TRUE(run.listener->wait_status(K::Ready));
  const std::string& text = output.text();
  EXPECT_EQ(count_of(text, " WARN topology fetch failed url=" + s.speaker(0).base_url() +
                               " error=UPnP fault 501: Action Failed\n"),
            1u)
      << text;
  // The failed speaker's household is tried again through the next one; the third is covered.
  EXPECT_EQ(s.log().count({.action = "GetZoneGroupState"}), 2u);
  EXPECT_EQ(s.log().count({.speaker = 0, .action = "GetZoneGroupState"}), 1u);
  EXPECT_EQ(run.core->snapshot().size(), 1u);
}

TEST(CoreRun, RescanAndNetworkChangeEndTheLongWait) {
  sim::Sim s(sim::Household::three_rooms());
  Running run(config_for(s));
  ASSERT_TRUE(run.listener->wait_status(K::Ready));
  for (int round = 0; round < 2; ++round) {
    const size_t from = s.log().size();
    const auto asked = Clock::now();
    if (round == 0) {
      run.core->rescan();
    } else {
      run.core->network_changed();
    }
    const auto pass = s.log().wait_for(description_gets(0), 5s, from);
    ASSERT_TRUE(pass) << "round " << round;
    EXPECT_LT(pass->at - asked, 1s) << "round " << round;
    // Let the pass finish (its household refresh reads every player's mute last) before the
    // next round.
    ASSERT_TRUE(wait_until([&] { return count_since(s, from, {.action = "GetMute"}) >= 3; }));
  }
}

TEST(CoreRun, NoSpeakersAndThePassRhythm) {
  sim::Sim s(sim::Household::rooms(1));
  s.speaker(0).set_description(sim::Description::NonSonos);
  // The loop's age comes from a clock of the test's own: it stays young until the test ends the
  // short-wait window. The retry wait is long enough that a pass after it never comes by itself.
  const Clock::time_point born = Clock::now();
  const auto age = std::make_shared<std::atomic<int64_t>>(0);
  engine::EngineSeams seams;
  seams.pass_clock = [born, age] { return born + std::chrono::milliseconds(age->load()); };
  engine::EngineTiming timing = fast_timing();
  timing.retry_wait = std::chrono::hours(1);
  Running run(config_for(s), timing, seams);
  ASSERT_TRUE(run.listener->wait_status(K::NoSpeakers));

  // Inside the window every pass is followed by the short wait.
  ASSERT_TRUE(s.log().wait_count(description_gets(0), 5));
  std::vector<Clock::time_point> passes;
  for (const sim::Request& r : s.log().matching(description_gets(0))) {
    passes.push_back(r.at);
  }
  for (size_t i = 1; i < passes.size(); ++i) {
    EXPECT_GE(passes[i] - passes[i - 1], timing.short_wait) << "pass " << i;
  }

  // Once the window is over, the retry wait: a pass that had not asked by then chooses it, and
  // so does every later one, so at most one more pass comes.
  age->store(
      std::chrono::duration_cast<std::chrono::milliseconds>(timing.short_wait_window).count());
  const size_t at_window_end = s.log().count(description_gets(0));
  std::this_thread::sleep_for(10 * (timing.short_wait + timing.search_time));
  const size_t after_window = s.log().count(description_gets(0));
  EXPECT_LE(after_window, at_window_end + 1);
  // It is a wait, which a rescan ends.
  run.core->rescan();
  EXPECT_TRUE(s.log().wait_count(description_gets(0), after_window + 1));

  // The status is reported once, not after every pass.
  size_t reported = 0;
  for (const Callback& c : run.listener->all()) {
    reported += c.is_status(K::NoSpeakers) ? 1 : 0;
  }
  EXPECT_EQ(reported, 1u);
}

// ---- S1

TEST(CoreRun, S1HouseholdsAreLeftAloneUnlessTheirSupportIsOn) {
  for (const bool support : {false, true}) {
    SCOPED_TRACE(support ? "support on" : "support off");
    sim::Household household = sim::Household::three_rooms();
    for (sim::Player& p : household.players) {
      p.sw_gen = "1";
    }
    sim::Sim s(household);
    wexo_model::CoreConfig config = config_for(s);
    config.enable_s1_experimental = support;
    Running run(config);
    ASSERT_TRUE(run.listener->wait_status(K::Ready));
    const Household home = run.core->snapshot().at(0);
    EXPECT_EQ(home.generation, wexo_model::SonosGen::S1);
    auto target = run.engine().resolve_group(home.groups.at(0).id);
    if (support) {
      EXPECT_TRUE(target.ok());
      EXPECT_EQ(subscribed(s), expected_subscriptions(s, home.players.at(0).id));
    } else {
      ASSERT_FALSE(target.ok());
      EXPECT_EQ(target.error(),
                wexo_model::WexoError::unsupported("S1 households (enable_s1_experimental)"));
      EXPECT_EQ(s.log().count(subscribes()), 0u);
      EXPECT_EQ(s.log().count(sim::Match{.action = "GetTransportInfo"}), 0u);
    }
  }
}

// ---- shutdown

TEST(CoreShutdown, UnsubscribesEverySubscription) {
  sim::Sim s(sim::Household::three_rooms());
  engine::EngineTiming timing = fast_timing();
  // What is sent is looked at here, not the budget (see TheUnsubscribeStepKeepsToItsBudget): slow
  // round trips must not be cut short on a loaded machine.
  timing.shutdown_limit = 30s;
  Running run(config_for(s), timing);
  ASSERT_TRUE(run.listener->wait_status(K::Ready));
  ASSERT_EQ(s.log().count(subscribes()), 14u);
  for (size_t i = 0; i < s.size(); ++i) {
    s.speaker(i).script("*", "UNSUBSCRIBE", sim::Delay{40ms});
  }
  Output output;
  run.core->shutdown();
  const std::string& text = output.text();
  EXPECT_EQ(count_of(text, " DEBUG unsubscribed timed_out=false\n"), 1u) << text;
  std::set<std::string> sids;
  for (const sim::Request& r : s.log().matching(unsubscribes())) {
    ASSERT_TRUE(r.header("SID").has_value());
    EXPECT_TRUE(sids.insert(*r.header("SID")).second) << *r.header("SID");
  }
  EXPECT_EQ(sids.size(), 14u);
  for (size_t i = 0; i < s.size(); ++i) {
    EXPECT_TRUE(s.speaker(i).subscriptions().empty()) << i;
  }
}

TEST(CoreShutdown, AHangingSpeakerCostsOneSecondAndNoRenewalSurvives) {
  sim::Sim s(sim::Household::three_rooms());
  engine::EngineTiming timing = fast_timing();
  timing.renewal_second = 1ms;  // a grant of 1800 s is renewed every 0.9 s
  Running run(config_for(s), timing);
  ASSERT_TRUE(run.listener->wait_status(K::Ready));
  ASSERT_TRUE(s.log().wait_count(renewals(), 1, 5s));
  for (size_t i = 0; i < s.size(); ++i) {
    s.speaker(i).script("*", "UNSUBSCRIBE", sim::Hang{});
  }
  Output output;
  const auto begun = Clock::now();
  run.core->shutdown();
  const auto ended = Clock::now();
  const std::string& text = output.text();
  // The budget ends it, far sooner than the 14 requests' own limits one after the other would;
  // they all went out at once, and nothing follows them.
  EXPECT_GE(ended - begun, timing.shutdown_limit - 100ms);
  EXPECT_LT(ended - begun, 7 * timing.unsubscribe_limit);
  EXPECT_EQ(count_of(text, " DEBUG unsubscribed timed_out=true\n"), 1u) << text;

  // A renewal still on its way when the shutdown returned may arrive a moment later; one that
  // survived would come again every 0.9 s.
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(s.log().count(unsubscribes()), 14u);
  size_t late = 0;
  for (const sim::Request& r : s.log().matching(renewals())) {
    late += r.at > ended + 500ms ? 1 : 0;
  }
  EXPECT_EQ(late, 0u);
}

// A reconcile pass waiting on a SUBSCRIBE that never ends does not keep the shutdown from
// cancelling what is held: the pass is cut short, and every subscription gets its UNSUBSCRIBE.
TEST(CoreShutdown, APassWaitingOnAHangingSubscribeIsCutShort) {
  sim::Household home = sim::Household::three_rooms();
  sim::Player& study = home.add("Study");
  study.invisible = true;
  const std::string study_id = study.uuid;
  ASSERT_TRUE(home.join(study_id, home.players.at(2).uuid));
  sim::Sim s(home);
  // The hanging SUBSCRIBE outlasts the shutdown's budget, which is ample for 14 UNSUBSCRIBEs: a
  // shutdown that waited for the pass would run out of it before sending any.
  engine::EngineTiming timing = fast_timing();
  timing.subscribe_limit = 120s;
  timing.shutdown_limit = 30s;
  Running run(config_for(s), timing);
  ASSERT_TRUE(run.listener->wait_status(K::Ready));
  ASSERT_TRUE(wait_until([&] { return s.log().count(subscribes()) == 14u; }));
  const size_t study_index = s.speaker("Study").index();
  s.speaker(study_index).script("*", "SUBSCRIBE", sim::Hang{});
  // The stereo pair is split: the pass subscribes the second speaker, which never answers.
  s.set_invisible(study_id, false);
  ASSERT_TRUE(s.log().wait_count(subscribes(study_index), 4));

  Output output;
  run.core->shutdown();
  const std::string& text = output.text();
  EXPECT_EQ(count_of(text, " DEBUG unsubscribed timed_out=false\n"), 1u) << text;
  EXPECT_EQ(s.log().count(unsubscribes()), 14u);
  for (size_t i = 0; i < s.size(); ++i) {
    EXPECT_TRUE(s.speaker(i).subscriptions().empty()) << i;
  }
}

// The shutdown step keeps to its budget by itself: the UNSUBSCRIBEs go out side by side, each
// gets at most what is left of the budget, and none starts once it is spent, whatever the speakers
// do.
TEST(CoreShutdown, TheUnsubscribeStepKeepsToItsBudget) {
  struct Case {
    const char* name;
    bool answer_first;  // each speaker answers its first UNSUBSCRIBE
    bool hang;          // and hangs on the others
    Clock::duration budget;
  };
  const Case cases[] = {
      {"hanging", false, true, 2s},
      {"hanging after answering", true, true, 3s},
      {"prompt", false, false, 30s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Sim s(sim::Household::three_rooms());
    engine::EngineTiming timing = fast_timing();
    // Far beyond any budget here: only the budget can cut a hanging request short.
    timing.unsubscribe_limit = 120s;
    Running run(config_for(s), timing);
    ASSERT_TRUE(run.listener->wait_status(K::Ready));
    ASSERT_EQ(s.log().count(subscribes()), 14u);
    for (size_t i = 0; i < s.size(); ++i) {
      if (c.answer_first) {
        s.speaker(i).script_once("*", "UNSUBSCRIBE", sim::Delay{0ms});
      }
      if (c.hang) {
        s.speaker(i).script("*", "UNSUBSCRIBE", sim::Hang{});
      }
    }
    const auto begun = Clock::now();
    const auto budget_end = begun + c.budget;
    const bool finished =
        run.core->runtime()->block_on(engine::Engine::shutdown(run.core->engine(), budget_end));
    const auto ended = Clock::now();
    EXPECT_EQ(finished, !c.hang);
    if (c.hang) {
      EXPECT_GE(ended, budget_end - 100ms);
      EXPECT_LT(ended - begun, timing.unsubscribe_limit / 2);
    }
    // Nothing goes out after the step.
    std::this_thread::sleep_for(500ms);
    const auto sent = s.log().matching(unsubscribes());
    for (const sim::Request& r : sent) {
      EXPECT_LT(r.at, budget_end);
    }
    // Every subscription got its UNSUBSCRIBE, hanging speakers or not.
    EXPECT_EQ(sent.size(), 14u);
  }
}

// One speaker that never answers an UNSUBSCRIBE, the one whose subscriptions are held first,
// costs the others nothing: every other speaker's subscriptions are cancelled before the budget
// runs out.
TEST(CoreShutdown, OneHangingSpeakerCostsTheOthersNothing) {
  sim::Sim s(sim::Household::rooms(8));
  engine::EngineTiming timing = fast_timing();
  timing.unsubscribe_limit = 120s;
  Running run(config_for(s), timing);
  ASSERT_TRUE(run.listener->wait_status(K::Ready));
  ASSERT_TRUE(wait_until([&] { return s.log().count(subscribes()) == 34u; }));
  size_t first = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    first = s.speaker(i).uuid() < s.speaker(first).uuid() ? i : first;
  }
  s.speaker(first).script("*", "UNSUBSCRIBE", sim::Hang{});
  const size_t held_first = s.speaker(first).subscriptions().size();
  ASSERT_GE(held_first, 4u);

  const auto budget_end = Clock::now() + 2s;
  const bool finished =
      run.core->runtime()->block_on(engine::Engine::shutdown(run.core->engine(), budget_end));
  EXPECT_FALSE(finished);
  EXPECT_EQ(s.log().count(unsubscribes()), 34u);
  for (size_t i = 0; i < s.size(); ++i) {
    EXPECT_EQ(s.speaker(i).subscriptions().size(), i == first ? held_first : 0u) << i;
  }
}

// Half the speakers hanging, and theirs the subscriptions taken first, are more UNSUBSCRIBEs than
// can be in flight at once: they cost the others nothing either, every answering speaker gets all
// its goodbyes before the budget runs out.
TEST(CoreShutdown, HalfTheSpeakersHangingCostTheOthersNothing) {
  constexpr size_t kRooms = 32;
  sim::Sim s(sim::Household::rooms(kRooms));
  engine::EngineTiming timing = fast_timing();
  // Only the budget ends a hanging request: it holds its place in flight throughout.
  timing.unsubscribe_limit = 120s;
  Running run(config_for(s), timing);
  ASSERT_TRUE(run.listener->wait_status(K::Ready));
  ASSERT_TRUE(wait_until([&] { return s.log().count(subscribes()) == 4 * kRooms + 2; }));
  std::vector<size_t> by_uuid(kRooms);
  for (size_t i = 0; i < kRooms; ++i) {
    by_uuid[i] = i;
  }
  std::sort(by_uuid.begin(), by_uuid.end(),
            [&s](size_t a, size_t b) { return s.speaker(a).uuid() < s.speaker(b).uuid(); });
  std::vector<bool> hanging(kRooms, false);
  for (size_t i = 0; i < kRooms / 2; ++i) {
    hanging[by_uuid[i]] = true;
    s.speaker(by_uuid[i]).script("*", "UNSUBSCRIBE", sim::Hang{});
  }

  // Twice the product's budget, for a loaded machine: the hanging requests hold their places in
  // flight to its end either way.
  const auto budget_end = Clock::now() + 2 * timing.shutdown_limit;
  const bool finished =
      run.core->runtime()->block_on(engine::Engine::shutdown(run.core->engine(), budget_end));
  EXPECT_FALSE(finished);
  for (size_t i = 0; i < kRooms; ++i) {
    if (!hanging[i]) {
      EXPECT_TRUE(s.speaker(i).subscriptions().empty()) << s.speaker(i).room();
    }
  }
}

// ---- a callback server that cannot start

TEST(CoreRun, WithoutACallbackServerTheEnginePolls) {
  sim::Sim s(sim::Household::three_rooms());
  engine::EngineSeams seams;
  seams.bind_callback =
      [](const wexo_runtime::Executor&) -> wexo_model::Result<wexo_events::Listener> {
    return wexo_model::WexoError::io("Address already in use");
  };
  Output output;
  Running run(config_for(s), fast_timing(), seams);
  ASSERT_TRUE(run.listener->wait_status(K::Ready));
  const std::string& text = output.text();
  EXPECT_EQ(count_of(text,
                     " WARN GENA server failed to start; polling instead error=Address "
                     "already in use\n"),
            1u)
      << text;
  EXPECT_TRUE(run.engine().polling());
  EXPECT_EQ(run.engine().subscriptions(), nullptr);
  std::vector<CoreStatus::Kind> statuses;
  for (const Callback& c : run.listener->all()) {
    if (c.status()) {
      statuses.push_back(c.status()->kind);
    }
  }
  EXPECT_EQ(statuses, (std::vector<CoreStatus::Kind>{K::Discovering, K::Ready}));
  EXPECT_EQ(s.log().count(subscribes()), 0u);
}

}  // namespace
}  // namespace wexo_core::testing
