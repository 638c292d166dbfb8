// Event handling against the speaker simulator: the NOTIFYs speakers send when their state
// changes reach the store, the listener and the reads they start; real captured bodies give what
// a real speaker's event should give. The live loop is kept quiet here (one tick), so every read
// the simulator logs comes from the events.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core_support.h"
#include "discovery/topology_cache.h"
#include "engine/topology.h"
#include "sim/tarpit.h"

namespace wexo_core::testing {
namespace {

using wexo_model::AlarmsChanged;
using wexo_model::ContentChanged;
using wexo_model::GroupUpdated;
using wexo_model::HouseholdUpdated;
using wexo_model::PlayerUpdated;
using wexo_model::QueueChanged;
using wexo_model::TransportState;
using K = CoreStatus::Kind;

// Only the first tick comes, at start: no position reads, no watchdog.
engine::EngineTiming one_tick_timing() {
  engine::EngineTiming t = fast_timing();
  t.tick = std::chrono::hours(1);
  return t;
}

std::optional<std::filesystem::path> fixtures() {
  for (const std::filesystem::path& root :
       {std::filesystem::path(OMBRIX_SOURCE_DIR) / ".." / "shared" / "fixtures",
        std::filesystem::path("/work/shared/fixtures")}) {
    if (std::filesystem::is_directory(root / "node-sonos-discovery")) {
      return root / "node-sonos-discovery";
    }
  }
  return std::nullopt;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A core on a simulated household, started and settled: every first notification of every
// subscription delivered and everything it started finished.
class Live : public ::testing::Test {
 protected:
  void start(sim::Household household = sim::Household::three_rooms(), std::string cache_dir = {}) {
    m_sim = std::make_unique<sim::Sim>(std::move(household));
    m_run = std::make_unique<Running>(config_for(*m_sim, std::move(cache_dir)), one_tick_timing());
    ASSERT_TRUE(m_run->listener->wait_status(K::Ready));
    const size_t subscriptions = s().log().count(subscribes());
    ASSERT_TRUE(s().notifications().wait_count(
        [](const sim::Notification& n) { return n.status == 200; }, subscriptions));
    ASSERT_TRUE(wait_quiet(s(), *m_run->listener));
    mark();
  }
  void TearDown() override { stop(); }
  void stop() {
    m_run.reset();
    m_sim.reset();
  }

  sim::Sim& s() { return *m_sim; }
  Running& run() { return *m_run; }
  RecordingListener& listener() { return *m_run->listener; }
  sim::Speaker& living() { return s().speaker("Living Room"); }
  sim::Speaker& kitchen() { return s().speaker("Kitchen"); }
  sim::Speaker& bedroom() { return s().speaker("Bedroom"); }

  // From here on, requests and callbacks count.
  void mark() {
    m_requests = s().log().size();
    m_callbacks = listener().size();
  }
  size_t requests_since_mark(const sim::Match& match) {
    return count_since(s(), m_requests, match);
  }
  std::vector<sim::Request> all_requests_since_mark() {
    const auto all = s().log().all();
    return {all.begin() + static_cast<std::ptrdiff_t>(m_requests), all.end()};
  }
  std::vector<Callback> callbacks_since_mark() {
    const std::vector<Callback> all = listener().all();
    return {all.begin() + static_cast<std::ptrdiff_t>(m_callbacks), all.end()};
  }
  std::vector<StateDelta> deltas_since_mark() {
    std::vector<StateDelta> out;
    const std::vector<Callback> all = listener().all();
    for (size_t i = m_callbacks; i < all.size(); ++i) {
      if (const StateDelta* d = all[i].delta()) {
        out.push_back(*d);
      }
    }
    return out;
  }
  // The first delta since the mark that passes, waiting for it.
  template <class T>
  std::optional<T> wait_delta(const std::function<bool(const T&)>& pred = {}) {
    const auto found = listener().wait_for(
        [&pred](const Callback& c) {
          const T* d = c.delta_as<T>();
          return d != nullptr && (!pred || pred(*d));
        },
        10s, m_callbacks);
    if (!found) {
      return std::nullopt;
    }
    return *listener().all()[*found].template delta_as<T>();
  }
  template <class T>
  size_t count_deltas_since_mark() {
    size_t n = 0;
    for (const StateDelta& d : deltas_since_mark()) {
      n += std::holds_alternative<T>(d) ? 1 : 0;
    }
    return n;
  }
  // Sends the body from the speaker as its service's NOTIFY and waits until the core answered.
  void notify(sim::Speaker& speaker, std::string_view service, std::string body) {
    const size_t from = s().notifications().size();
    speaker.notify_raw(service, body);
    const auto sent = s().notifications().wait_for(
        [&](const sim::Notification& n) {
          return n.speaker == speaker.index() && n.service == service && n.body == body;
        },
        kWait, from);
    ASSERT_TRUE(sent) << service;
    EXPECT_EQ(sent->status, 200u);
  }
  std::string last_body(sim::Speaker& speaker, std::string_view service) {
    std::string body;
    for (const sim::Notification& n : s().notifications().all()) {
      if (n.speaker == speaker.index() && n.service == service) {
        body = n.body;
      }
    }
    return body;
  }
  sim::Speaker& topology_speaker() {
    for (size_t i = 0; i < s().size(); ++i) {
      for (const sim::SubscriptionInfo& sub : s().speaker(i).subscriptions()) {
        if (sub.service == "ZoneGroupTopology") {
          return s().speaker(i);
        }
      }
    }
    ADD_FAILURE() << "nobody has a ZoneGroupTopology subscription";
    return s().speaker(0);
  }
  std::string household_id() { return s().household().id; }

  static constexpr std::chrono::milliseconds kWait{30000};

 private:
  std::unique_ptr<sim::Sim> m_sim;
  std::unique_ptr<Running> m_run;
  size_t m_requests = 0;
  size_t m_callbacks = 0;
};

sim::Match position_reads() {
  return sim::Match{.action = "GetPositionInfo"};
}
sim::Match sleep_reads() {
  return sim::Match{.action = "GetRemainingSleepTimerDuration"};
}

TEST_F(Live, ACoordinatorsTransportEventUpdatesTheGroupAndReadsItsPositionOnce) {
  start();
  living().set_queue({sim::track("First Song", "Band", "Record", "0:04:05"), sim::track("Next")});
  ASSERT_TRUE(wait_quiet(s(), listener()));
  mark();

  living().set_transport_state("PLAYING");
  const auto playing = wait_delta<GroupUpdated>([this](const GroupUpdated& u) {
    return u.group.coordinator_id == living().uuid() &&
           u.group.transport == TransportState::Playing;
  });
  ASSERT_TRUE(playing);
  ASSERT_TRUE(playing->group.now_playing);
  EXPECT_EQ(playing->group.now_playing->title, "First Song");
  EXPECT_EQ(playing->group.now_playing->queue_position, 1u);
  EXPECT_EQ(playing->group.now_playing->duration_ms, 245000u);
  EXPECT_EQ(playing->group.source, wexo_model::SourceKind::Queue);
  ASSERT_TRUE(wait_quiet(s(), listener()));
  // The member mirrors the change in an event of its own, which reads nothing.
  const std::vector<sim::Request> reads = s().log().matching(position_reads());
  ASSERT_EQ(requests_since_mark(position_reads()), 1u);
  EXPECT_EQ(reads.back().speaker, living().index());

  // The coordinator's very event, sent by a member: nothing is read, nothing changes.
  const std::string body = last_body(living(), "AVTransport");
  ASSERT_NE(body.find("PLAYING"), std::string::npos);
  mark();
  notify(kitchen(), "AVTransport", body);
  ASSERT_TRUE(wait_quiet(s(), listener()));
  EXPECT_EQ(requests_since_mark(position_reads()), 0u);
  EXPECT_EQ(count_deltas_since_mark<GroupUpdated>(), 0u);
}

TEST_F(Live, VolumeAndGroupVolumeEvents) {
  start();
  // Speakers report the channels beside Master; only Master is the player's volume.
  living().set_volume(25);
  ASSERT_NE(last_body(living(), "RenderingControl").find("channel=&quot;LF&quot; val=&quot;100"),
            std::string::npos);
  const auto volume = wait_delta<PlayerUpdated>(
      [this](const PlayerUpdated& u) { return u.player.id == living().uuid(); });
  ASSERT_TRUE(volume);
  EXPECT_EQ(volume->player.volume, 25);

  ASSERT_TRUE(wait_quiet(s(), listener()));
  mark();
  notify(living(), "GroupRenderingControl",
         sim::property_set(
             {{"GroupMute", "1"}, {"GroupVolume", "40"}, {"GroupVolumeChangeable", "1"}}));
  const auto group = wait_delta<GroupUpdated>(
      [this](const GroupUpdated& u) { return u.group.coordinator_id == living().uuid(); });
  ASSERT_TRUE(group);
  EXPECT_EQ(group->group.group_volume, 40);
  EXPECT_TRUE(group->group.group_muted);
  EXPECT_EQ(group->household_id, household_id());
}

TEST_F(Live, TopologyEventsRegroupSaveAndSubscribe) {
  sim::Household home = sim::Household::three_rooms();
  const std::string bedroom_id = home.players.at(2).uuid;
  sim::Player& study = home.add("Study");
  study.invisible = true;
  const std::string study_id = study.uuid;
  ASSERT_TRUE(home.join(study_id, bedroom_id));
  ScratchDir dir;
  start(home, dir.str());
  ASSERT_EQ(bedroom().uuid(), bedroom_id);
  const std::filesystem::path cache = dir.path() / "topology.json";
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(cache); }));
  const size_t study_index = s().speaker("Study").index();
  EXPECT_EQ(s().log().count(subscribes(study_index)), 0u);

  // Kitchen leaves the Living Room for the Bedroom.
  s().join(kitchen().uuid(), bedroom_id);
  const auto regrouped = wait_delta<HouseholdUpdated>([&](const HouseholdUpdated& u) {
    for (const wexo_model::Group& g : u.household.groups) {
      if (g.coordinator_id == bedroom_id && std::find(g.member_ids.begin(), g.member_ids.end(),
                                                      kitchen().uuid()) != g.member_ids.end()) {
        return true;
      }
    }
    return false;
  });
  ASSERT_TRUE(regrouped);
  EXPECT_TRUE(wait_until([&] {
    return read_file(cache) == *wexo_discovery::write_topology({regrouped->household});
  })) << read_file(cache);

  // The stereo pair is split: the second speaker shows up and is subscribed.
  s().set_invisible(study_id, false);
  const auto visible = wait_delta<HouseholdUpdated>([&](const HouseholdUpdated& u) {
    for (const wexo_model::Player& p : u.household.players) {
      if (p.id == study_id && p.is_visible) {
        return true;
      }
    }
    return false;
  });
  ASSERT_TRUE(visible);
  ASSERT_TRUE(s().log().wait_count(subscribes(study_index), 4));
  std::vector<std::string> services;
  for (const sim::Request& r : s().log().matching(subscribes(study_index))) {
    services.push_back(r.service);
  }
  std::sort(services.begin(), services.end());
  EXPECT_EQ(services, (std::vector<std::string>{"AVTransport", "ContentDirectory",
                                                "GroupRenderingControl", "RenderingControl"}));

  // A body that does not read: one warn line and nothing else at all.
  ASSERT_TRUE(wait_quiet(s(), listener()));
  const std::string saved = read_file(cache);
  const auto saved_at = std::filesystem::last_write_time(cache);
  Output output;
  mark();
  notify(topology_speaker(), "ZoneGroupTopology",
         sim::property_set({{"ZoneGroupState", "<ZoneGroupState><ZoneGroups><ZoneGroup"}}));
  ASSERT_TRUE(wait_quiet(s(), listener()));
  const std::string& text = output.text();
  EXPECT_EQ(count_of(text, " WARN unparseable ZoneGroupState event\n"), 1u) << text;
  EXPECT_EQ(count_of(text, "\n"), 1u) << text;
  EXPECT_TRUE(callbacks_since_mark().empty());
  EXPECT_TRUE(all_requests_since_mark().empty());
  EXPECT_EQ(read_file(cache), saved);
  EXPECT_EQ(std::filesystem::last_write_time(cache), saved_at);
}

// A topology document that lists a thousand players at one host (a device that never answers, or a
// third party the document aims the core at): the household keeps to the player cap, that host
// gets a bounded number of connections at a time and one description request, and while its
// description is still outstanding another speaker's volume change comes through.
TEST(LiveFlood, AHugeTopologyIsBoundedAndHoldsUpNoOtherSpeaker) {
  sim::Sim s(sim::Household::three_rooms());
  wexo_model::CoreConfig config = config_for(s);
  config.command_timeout_ms = 30000;  // the held description request outlasts the whole test
  Running run(config, one_tick_timing());
  ASSERT_TRUE(run.listener->wait_status(K::Ready));
  ASSERT_TRUE(wait_quiet(s, *run.listener));
  sim::Speaker& kitchen = s.speaker("Kitchen");
  std::string pit_ip = s.speaker(0).ip();
  pit_ip = pit_ip.substr(0, pit_ip.rfind('.') + 1) + "15";  // in the simulator's own block
  sim::Tarpit pit(pit_ip);

  constexpr int kListed = 1000;
  std::string members;
  for (int i = 0; i < kListed; ++i) {
    const std::string uuid = fmt::format("RINCON_F100D{:07}01400", i);
    members += fmt::format(
        "<ZoneGroup Coordinator=\"{0}\" ID=\"{0}:1\"><ZoneGroupMember UUID=\"{0}\" "
        "Location=\"http://{1}:1400/xml/device_description.xml\" ZoneName=\"Pit {2}\"/>"
        "</ZoneGroup>",
        uuid, pit_ip, i);
  }
  std::string document = s.household().zone_group_state();
  document.insert(document.find("</ZoneGroups>"), members);
  const size_t from = run.listener->size();
  s.speaker(topology_holder(s))
      .notify_raw("ZoneGroupTopology", sim::property_set({{"ZoneGroupState", document}}));
  ASSERT_TRUE(wait_until([&] { return pit.open() > 0; }));

  kitchen.set_volume(57);
  const auto volume = run.listener->wait_for(
      [&](const Callback& c) {
        const auto* u = c.delta_as<wexo_model::PlayerUpdated>();
        return u != nullptr && u->player.id == kitchen.uuid() && u->player.volume == 57;
      },
      10s, from);
  ASSERT_TRUE(volume);
  EXPECT_FALSE(pit.peer_gave_up()) << "the volume change waited for the description request";
  EXPECT_EQ(pit.max_open(), 1u);  // one description request, nothing else yet

  pit.release();
  const auto rebuilt = run.listener->wait_for(
      [&](const Callback& c) {
        const auto* u = c.delta_as<wexo_model::HouseholdUpdated>();
        return u != nullptr && u->household.players.size() > s.size();
      },
      10s, from);
  ASSERT_TRUE(rebuilt);
  const wexo_model::Household household =
      run.listener->all()[*rebuilt].delta_as<wexo_model::HouseholdUpdated>()->household;
  EXPECT_EQ(household.players.size(), topology::kMaxPlayersPerHousehold);
  // Every player of the cap is subscribed to and read once; the host is never asked more at once
  // than one pass's SUBSCRIBEs, or one refresh's reads, at one speaker.
  const size_t listed = topology::kMaxPlayersPerHousehold - s.size();
  ASSERT_TRUE(wait_until([&] { return pit.count("SUBSCRIBE") >= 4 * listed; }, 30s))
      << pit.count("SUBSCRIBE");
  ASSERT_TRUE(wait_until([&] { return pit.count("POST") >= listed * 2; }, 30s)) << pit.count("POST");
  ASSERT_TRUE(wait_quiet(s, *run.listener, 500ms, 30s));
  EXPECT_EQ(pit.count("GET"), 1u);
  EXPECT_EQ(pit.count("SUBSCRIBE"), 4 * listed);
  EXPECT_LE(pit.max_open(), 16u);
}

// Speakers that restart, vanish and come back are followed within a few ticks of the live loop
// (compressed here to 50 ms): a restart shows as a new boot sequence in the topology the holder
// gives, a vanished speaker's players go offline and the household's subscriptions move to those
// that answer, and a speaker that answers again is subscribed and its household read again, also
// when it is back before its subscriptions have been moved away.
TEST(LivePresence, RestartedVanishedAndReturningSpeakersAreFollowed) {
  enum class What { RestartHolder, RestartAll, StopAndBringBack, MissOnePresenceRead };
  for (const What what : {What::RestartHolder, What::RestartAll, What::StopAndBringBack,
                          What::MissOnePresenceRead}) {
    SCOPED_TRACE(static_cast<int>(what));
    sim::Sim s(sim::Household::three_rooms());
    engine::EngineTiming timing = fast_timing();
    timing.tick = 50ms;
    timing.presence_holder = 250ms;
    timing.presence_all = 750ms;
    timing.presence_retry = 50ms;
    Running run(config_for(s), timing);
    ASSERT_TRUE(run.listener->wait_status(K::Ready));
    ASSERT_TRUE(wait_until([&] { return s.log().count(subscribes()) == 14u; }));
    // The household read that follows the subscriptions is over (it reads each player's mute
    // last): from now on a volume read is a presence check's.
    const size_t subscribed_at = s.log().size();
    ASSERT_TRUE(wait_until(
        [&] { return count_since(s, subscribed_at, {.action = "GetMute"}) >= s.size(); }));
    const size_t holder = topology_holder(s);
    const auto volume_heard = [&](size_t speaker, uint32_t volume) {
      return run.listener->wait_for([&](const Callback& c) {
        const auto* u = c.delta_as<PlayerUpdated>();
        return u != nullptr && u->player.id == s.speaker(speaker).uuid() &&
               u->player.volume == volume;
      });
    };
    // Reported through the player, or through its household read again.
    const auto online_is = [&](size_t speaker, bool online, size_t from) {
      const std::string id = s.speaker(speaker).uuid();
      return run.listener->wait_for(
          [&](const Callback& c) {
            if (const auto* u = c.delta_as<PlayerUpdated>()) {
              return u->player.id == id && u->player.online == online;
            }
            if (const auto* u = c.delta_as<HouseholdUpdated>()) {
              return std::any_of(
                  u->household.players.begin(), u->household.players.end(),
                  [&](const wexo_model::Player& p) { return p.id == id && p.online == online; });
            }
            return false;
          },
          30s, from);
    };
    std::vector<size_t> changed;
    if (what == What::RestartHolder) {
      s.speaker(holder).restart();
      changed = {holder};
    } else if (what == What::RestartAll) {
      for (size_t i = 0; i < s.size(); ++i) {
        s.speaker(i).restart();
        changed.push_back(i);
      }
    } else if (what == What::MissOnePresenceRead) {
      // Each speaker leaves the next volume read, a presence check's, unanswered: taken for gone,
      // they answer the household read that follows the move of their subscriptions.
      const size_t from = run.listener->size();
      for (size_t i = 0; i < s.size(); ++i) {
        s.speaker(i).script("RenderingControl", "GetVolume", sim::Hang{}, {.times = 1});
        changed.push_back(i);
      }
      for (size_t i = 0; i < s.size(); ++i) {
        const auto gone = online_is(i, false, from);
        ASSERT_TRUE(gone) << i;
        EXPECT_TRUE(online_is(i, true, *gone + 1)) << i;
      }
    } else {
      const size_t from = run.listener->size();
      for (size_t i = 0; i < s.size(); ++i) {
        s.speaker(i).stop();
        changed.push_back(i);
      }
      for (size_t i = 0; i < s.size(); ++i) {
        EXPECT_TRUE(online_is(i, false, from)) << i;
      }
      // Regrouped while nobody could hear it.
      s.join(s.speaker("Bedroom").uuid(), s.speaker("Living Room").uuid());
      const size_t back = run.listener->size();
      for (size_t i = 0; i < s.size(); ++i) {
        s.speaker(i).start();
      }
      for (size_t i = 0; i < s.size(); ++i) {
        EXPECT_TRUE(online_is(i, true, back)) << i;
      }
      const auto regrouped = run.listener->wait_for(
          [&](const Callback& c) {
            const auto* u = c.delta_as<HouseholdUpdated>();
            if (u == nullptr) {
              return false;
            }
            for (const wexo_model::Group& g : u->household.groups) {
              if (g.coordinator_id == s.speaker("Living Room").uuid() && g.member_ids.size() == 3) {
                return true;
              }
            }
            return false;
          },
          30s, back);
      EXPECT_TRUE(regrouped);
    }
    // Subscribed again, and what changes at them is heard.
    for (const size_t i : changed) {
      EXPECT_TRUE(wait_until([&] { return s.speaker(i).subscriptions().size() >= 4; })) << i;
    }
    ASSERT_TRUE(wait_until([&] {
      for (size_t i = 0; i < s.size(); ++i) {
        for (const sim::SubscriptionInfo& sub : s.speaker(i).subscriptions()) {
          if (sub.service == "ZoneGroupTopology") {
            return true;
          }
        }
      }
      return false;
    }));
    for (const size_t i : changed) {
      s.speaker(i).set_volume(40 + static_cast<uint32_t>(i));
      EXPECT_TRUE(volume_heard(i, 40 + static_cast<uint32_t>(i))) << i;
    }
  }
}

TEST_F(Live, ContentEventsAnnounceEachChangeOnce) {
  start();
  const std::string home = household_id();
  const std::string owner = s().household().players.at(0).uuid;

  // Every speaker reports the new favourites version: the household hears of it once.
  s().set_container("FV:2", {sim::track("Favourite")});
  const std::string favourites = "FavoritesUpdateID>" + owner + ",2<";
  ASSERT_TRUE(s().notifications().wait_count(
      [&favourites](const sim::Notification& n) {
        return n.service == "ContentDirectory" && n.status == 200 &&
               n.body.find(favourites) != std::string::npos;
      },
      3));
  ASSERT_TRUE(wait_quiet(s(), listener()));
  EXPECT_EQ(deltas_since_mark(), (std::vector<StateDelta>{ContentChanged{home, "FV:2"}}));

  // The library's index run ends as its share list changes: one library change.
  mark();
  notify(bedroom(), "ContentDirectory", sim::property_set({{"ShareIndexInProgress", "1"}}));
  notify(bedroom(), "ContentDirectory",
         sim::property_set({{"ShareListUpdateID", owner + ",9"}, {"ShareIndexInProgress", "0"}}));
  ASSERT_TRUE(wait_quiet(s(), listener()));
  EXPECT_EQ(deltas_since_mark(), (std::vector<StateDelta>{ContentChanged{home, "A:"}}));

  // A new alarm list version, once.
  mark();
  sim::Alarm alarm;
  alarm.room_uuid = living().uuid();
  s().set_alarms({alarm});
  ASSERT_TRUE(wait_quiet(s(), listener()));
  EXPECT_EQ(deltas_since_mark(), (std::vector<StateDelta>{AlarmsChanged{home}}));

  // The coordinator's queue version, then the same again.
  mark();
  const std::string queue = sim::property_set({{"ContainerUpdateIDs", "Q:0,12"}});
  notify(living(), "ContentDirectory", queue);
  notify(living(), "ContentDirectory", queue);
  ASSERT_TRUE(wait_quiet(s(), listener()));
  EXPECT_EQ(deltas_since_mark(), (std::vector<StateDelta>{QueueChanged{home, living().uuid()}}));
  // ContentDirectory events start no request.
  EXPECT_TRUE(all_requests_since_mark().empty());
}

TEST_F(Live, ANewSleepTimerGenerationIsReadOnce) {
  start();
  living().set_sleep_timer(600s);
  const auto timed = wait_delta<GroupUpdated>([this](const GroupUpdated& u) {
    return u.group.coordinator_id == living().uuid() && u.group.sleep_timer_remaining_s;
  });
  ASSERT_TRUE(timed);
  EXPECT_EQ(timed->group.sleep_timer_remaining_s, 600u);
  ASSERT_TRUE(wait_quiet(s(), listener()));
  const std::vector<sim::Request> reads = s().log().matching(sleep_reads());
  ASSERT_EQ(requests_since_mark(sleep_reads()), 1u);
  EXPECT_EQ(reads.back().speaker, living().index());

  // The same generation again: no second read.
  mark();
  notify(living(), "AVTransport", last_body(living(), "AVTransport"));
  ASSERT_TRUE(wait_quiet(s(), listener()));
  EXPECT_EQ(requests_since_mark(sleep_reads()), 0u);
  // Its transport state still asks for the position.
  EXPECT_EQ(requests_since_mark(position_reads()), 1u);
}

// A speaker that restarts at its address forgets our subscriptions. The core hears of it from the
// topology (the player counts a new boot) or, after a rescan or a network change, from the
// speaker refusing to renew what the core holds; either way it subscribes again at once, so the
// speaker's next change arrives.
TEST_F(Live, ASpeakerThatForgotItsSubscriptionsIsSubscribedAgainAtOnce) {
  enum class Notice { None, Rescan, NetworkChanged };
  struct Case {
    const char* name;
    size_t rooms;  // 0: three rooms, and the speaker is one without the topology subscription
    bool restart;  // false: its subscriptions lapse without a restart
    Notice notice;
  };
  const Case cases[] = {
      {"one room restarts, then a rescan", 1, true, Notice::Rescan},
      {"one room restarts, then a network change", 1, true, Notice::NetworkChanged},
      {"another room's topology event shows the restart", 0, true, Notice::None},
      {"one room's subscriptions lapse, then a network change", 1, false, Notice::NetworkChanged},
      {"a room's subscriptions lapse, then a rescan", 0, false, Notice::Rescan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.rooms == 0 ? sim::Household::three_rooms() : sim::Household::rooms(c.rooms));
    sim::Speaker* speaker = &s().speaker(0);
    if (c.rooms == 0) {
      const size_t topology = topology_speaker().index();
      speaker = &s().speaker(topology == 0 ? 1 : 0);
    }
    const size_t held = speaker->subscriptions().size();
    ASSERT_GT(held, 0u);
    mark();
    if (c.restart) {
      speaker->restart();
    } else {
      speaker->forget_subscriptions();
    }
    if (c.notice == Notice::Rescan) {
      run().core->rescan();
    } else if (c.notice == Notice::NetworkChanged) {
      run().core->network_changed();
    }
    // Subscribed again once per service, nothing cancelled at the speaker that forgot it, and
    // no other speaker subscribed anew.
    ASSERT_TRUE(wait_quiet(s(), listener()));
    EXPECT_EQ(speaker->subscriptions().size(), held);
    EXPECT_EQ(requests_since_mark(unsubscribes(speaker->index())), 0u);
    for (size_t i = 0; i < s().size(); ++i) {
      if (i != speaker->index()) {
        EXPECT_EQ(requests_since_mark(subscribes(i)), 0u) << s().speaker(i).room();
      }
    }

    // Once the reads the rescan started are over, only an event can bring the change.
    mark();
    speaker->set_volume(57);
    const std::string id = speaker->uuid();
    EXPECT_TRUE(wait_delta<PlayerUpdated>(
        [&id](const PlayerUpdated& u) { return u.player.id == id && u.player.volume == 57; }));
    stop();
  }
}

TEST_F(Live, CapturedSpeakerBodies) {
  const std::optional<std::filesystem::path> dir = fixtures();
  if (!dir) {
    GTEST_SKIP() << "the captured bodies (shared/fixtures/node-sonos-discovery) are not here";
  }
  start();
  const std::string home = household_id();

  notify(living(), "AVTransport", read_file(*dir / "avtransportlastchange.xml"));
  const auto playing = wait_delta<GroupUpdated>([this](const GroupUpdated& u) {
    return u.group.coordinator_id == living().uuid() &&
           u.group.transport == TransportState::Playing;
  });
  ASSERT_TRUE(playing);
  const wexo_model::Group& g = playing->group;
  ASSERT_TRUE(g.now_playing);
  EXPECT_EQ(g.now_playing->title, "Intermezzo No. 3 in C-sharp minor, Op. 117 - Andante con moto");
  EXPECT_EQ(g.now_playing->artist, "Johannes Brahms");
  EXPECT_EQ(g.now_playing->duration_ms, 318000u);
  EXPECT_EQ(g.now_playing->queue_position, 43u);
  EXPECT_EQ(g.source, wexo_model::SourceKind::Queue);
  EXPECT_TRUE(g.play_mode.shuffle);
  ASSERT_TRUE(wait_quiet(s(), listener()));
  EXPECT_EQ(requests_since_mark(position_reads()), 1u);

  mark();
  notify(living(), "RenderingControl", read_file(*dir / "renderingcontrollastchange.xml"));
  const auto volume = wait_delta<PlayerUpdated>(
      [this](const PlayerUpdated& u) { return u.player.id == living().uuid(); });
  ASSERT_TRUE(volume);
  EXPECT_EQ(volume->player.volume, 12);

  mark();
  notify(living(), "ContentDirectory", read_file(*dir / "favoritechange.xml"));
  notify(living(), "ContentDirectory", read_file(*dir / "queuechange.xml"));
  ASSERT_TRUE(wait_quiet(s(), listener()));
  EXPECT_EQ(deltas_since_mark(), (std::vector<StateDelta>{ContentChanged{home, "FV:2"},
                                                          QueueChanged{home, living().uuid()}}));
}

}  // namespace
}  // namespace wexo_core::testing
