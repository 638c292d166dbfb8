// Group and volume refreshes against the speaker simulator: what is stored, what the listener
// hears, what is logged and how reachability follows the reads, when speakers misbehave.

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine_support.h"
#include "sim/sim.h"

namespace wexo_core::testing {
namespace {

using engine::Engine;
using wexo_model::GroupUpdated;
using wexo_model::PlayerUpdated;
using wexo_model::TransportState;

// One scripted misbehaviour for a speaker action. Rig installs a list of these on the Living Room
// only, once its own first read of the household is over.
struct Script {
  std::string service;
  std::string action;
  sim::Behaviour behaviour;
};

// A household of three on the simulator, read once into a fresh engine (no subscriptions).
class Rig {
 public:
  // The order matters: the topology is read while every speaker still answers normally, then what
  // that read sent to the listener is drained, and only then do the scripts take effect. Installed
  // earlier, a hanging or faulting action could spoil the starting state that the tests compare
  // with.
  explicit Rig(std::vector<Script> scripts = {})
      : m_sim(sim::Household::three_rooms()), m_runtime(start_runtime()) {
    wexo_model::CoreConfig config;
    // Short enough for the reads that hang, long enough for the rest on a loaded machine.
    config.command_timeout_ms = 4000;
    auto created = Engine::create(config, m_runtime->executor());
    engine = std::move(created.engine);
    outgoing = std::move(created.outgoing);
    auto ids = m_runtime->block_on(Engine::fetch_topology(engine, living().base_url()));
    EXPECT_TRUE(ids.ok()) << ids.error().display();
    (void)drain(outgoing);
    for (Script& s : scripts) {
      living().script(s.service, s.action, std::move(s.behaviour));
    }
  }
  ~Rig() {
    // Tasks hold the engine; the runtime goes first.
    m_runtime.reset();
  }

  sim::Sim& sim() { return m_sim; }
  sim::Speaker& living() { return m_sim.speaker("Living Room"); }
  std::string coordinator() { return living().uuid(); }

  // Blocks the test thread until the task has finished, so the store, the outgoing queue and the
  // request log can be checked right after it returns.
  template <class T>
  T run(asio::awaitable<T> task) {
    return m_runtime->block_on(std::move(task));
  }

  // Copies the coordinator's group out of the store into m_group and returns a reference to that
  // copy. The next call overwrites it, so a test that compares before with after must keep the
  // first result by value. The coordinator has to be in the store, since the lookup is
  // dereferenced unchecked.
  const wexo_model::Group& group() {
    m_group = engine->read_store(
        [this](const wexo_state::Store& s) { return *s.group(coordinator())->group; });
    return m_group;
  }
  // Returns a copy, as the store may only be looked at inside the callback. The id must be known,
  // since the lookup is dereferenced unchecked.
  wexo_model::Player player(const std::string& id) {
    return engine->read_store([&id](const wexo_state::Store& s) { return *s.player(id); });
  }

  std::shared_ptr<Engine> engine;
  engine::OutgoingReceiver outgoing;

 private:
  // Still there when the destructor ends the runtime, so tasks that are running until then keep a
  // simulator to talk to.
  sim::Sim m_sim;
  std::unique_ptr<wexo_runtime::Runtime> m_runtime;
  wexo_model::Group m_group;
};

TEST(GroupRefresh, AllReadsAnswer) {
  Rig rig;
  // Taken offline by hand so that a successful refresh has something to bring back; the drain
  // after it removes the update this sets off, which would otherwise shift the indices below.
  rig.engine->with_store(
      [&rig](engine::StoreSection& s) { (void)s.store().set_online(rig.coordinator(), false); });
  (void)drain(rig.outgoing);
  rig.living().set_transport_state("PLAYING");
  rig.living().update([](sim::SpeakerState& st) { st.play_mode = "SHUFFLE"; });
  rig.living().set_position(65s);
  rig.living().set_volume(60);
  // The engine has no subscriptions, so this is still the volume from the first read although the
  // speaker is already at 60.
  const uint8_t volume_before = rig.group().group_volume;

  rig.run(Engine::refresh_group(rig.engine, rig.coordinator()));
  const std::vector<StateDelta> deltas = deltas_of(drain(rig.outgoing));
  // Transport and now playing, then group volume, then position; the coordinator back online.
  ASSERT_EQ(deltas.size(), 4u);
  // Each delta carries the whole group as it stood at that step: the first has the new transport
  // and play mode but still the old group volume, which changes only in the second.
  const auto& av = std::get<GroupUpdated>(deltas[0]).group;
  EXPECT_EQ(av.transport, TransportState::Playing);
  EXPECT_TRUE(av.play_mode.shuffle);
  EXPECT_EQ(av.group_volume, volume_before);
  const auto& grc = std::get<GroupUpdated>(deltas[1]).group;
  EXPECT_NE(grc.group_volume, volume_before);
  EXPECT_EQ(std::get<GroupUpdated>(deltas[2]).group.position_ms, 65000u);
  const auto& back = std::get<PlayerUpdated>(deltas[3]);
  EXPECT_EQ(back.player.id, rig.coordinator());
  EXPECT_TRUE(back.player.online);
}

// Each case breaks one or more reads of the coordinator and checks what the refresh stored,
// whether the coordinator stays online and what was logged. A failed required read keeps the whole
// transport update out of the store, while a failed optional one costs only its own value. Only
// the timeout takes the speaker offline: a fault or an unreadable reply is still an answer.
TEST(GroupRefresh, OutcomesWhenReadsFail) {
  struct Case {
    const char* name;
    std::vector<Script> scripts;
    bool stored;      // the transport state reached the store
    bool mode_kept;   // the play mode stayed as it was
    bool position;    // the position reached the store
    bool online;      // the coordinator afterwards
    std::string log;  // the error of the debug line; empty: no line
  };
  const std::vector<Case> cases = {
      {"optional read faults",
       {{"AVTransport", "GetTransportSettings", sim::Fault{701, "Transition not available"}}},
       true,
       true,
       true,
       true,
       ""},
      {"required read times out",
       {{"AVTransport", "GetPositionInfo", sim::Hang{}}},
       false,
       true,
       false,
       false,
       "timed out"},
      {"first failed required read is reported",
       {{"AVTransport", "GetTransportInfo", sim::Fault{701, "A"}},
        {"AVTransport", "GetMediaInfo", sim::Fault{702, "B"}}},
       false,
       true,
       false,
       true,
       "UPnP fault 701: A"},
      {"unreadable reply still counts as reachable",
       {{"AVTransport", "GetMediaInfo", sim::RawReply{200, "not xml", "text/plain"}}},
       false,
       true,
       false,
       true,
       "parse error: "},
      {"no RelTime",
       {{"AVTransport", "GetPositionInfo", sim::Omit{{"RelTime"}}}},
       true,
       false,
       false,
       true,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.scripts);
    rig.living().set_transport_state("PLAYING");
    rig.living().update([](sim::SpeakerState& st) { st.play_mode = "SHUFFLE"; });
    rig.living().set_position(65s);
    // A copy on purpose: group() is called again after the refresh and would overwrite a
    // reference.
    const wexo_model::Group before = rig.group();
    // Starting from Stopped, a Playing seen afterwards can only have come from the refresh.
    ASSERT_EQ(before.transport, TransportState::Stopped);

    Output output;
    rig.run(Engine::refresh_group(rig.engine, rig.coordinator()));
    const std::string& text = output.text();

    const wexo_model::Group& after = rig.group();
    EXPECT_EQ(after.transport == TransportState::Playing, c.stored);
    EXPECT_EQ(after.play_mode == before.play_mode, c.mode_kept);
    EXPECT_EQ(after.position_ms == 65000, c.position);
    EXPECT_EQ(rig.player(rig.coordinator()).online, c.online);
    // The expected error is matched as a prefix, so "parse error: " fits whatever detail follows.
    // With faults 701 and 702 both scripted, the line must name 701.
    const std::string line =
        " DEBUG group refresh failed coordinator_id=" + rig.coordinator() + " error=" + c.log;
    EXPECT_EQ(count_of(text, line), c.log.empty() ? 0u : 1u) << text;
    // Counted without the error text as well, so a second line reporting another error would fail
    // the case.
    EXPECT_EQ(count_of(text, "group refresh failed"), c.log.empty() ? 0u : 1u) << text;
  }
}

TEST(GroupRefresh, AGroupVolumeReplyWithoutItsValueLeavesTheVolume) {
  Rig rig({{"GroupRenderingControl", "GetGroupVolume", sim::Omit{{"CurrentVolume"}}}});
  const uint8_t before = rig.group().group_volume;
  rig.living().set_volume(77);
  // Kitchen is in the Living Room's group; moving both members gives the group volume a reason to
  // change, so an unchanged value shows that nothing was stored for the incomplete reply.
  rig.sim().speaker("Kitchen").set_volume(77);
  rig.living().set_transport_state("PLAYING");
  rig.run(Engine::refresh_group(rig.engine, rig.coordinator()));
  EXPECT_EQ(rig.group().group_volume, before);
  EXPECT_EQ(rig.group().transport, TransportState::Playing);
}

// The mute read succeeds in both cases, so the online flag can only follow the volume read: a
// fault is an answer and leaves the player online, a timeout does not. The result is an error
// either way.
TEST(VolumeRefresh, OnlyTheVolumeReadDecidesReachability) {
  struct Case {
    const char* name;
    sim::Behaviour get_volume;
    bool online;
  };
  const std::vector<Case> cases = {
      {"volume read faults", sim::Fault{501, "Action Failed"}, true},
      {"volume read times out", sim::Hang{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    sim::Speaker& bedroom = rig.sim().speaker("Bedroom");
    bedroom.script("RenderingControl", "GetVolume", c.get_volume);
    bedroom.set_mute(true);
    const wexo_model::Result<void> read =
        rig.run(Engine::refresh_volume(rig.engine, bedroom.uuid()));
    EXPECT_FALSE(read.ok());
    const wexo_model::Player p = rig.player(bedroom.uuid());
    EXPECT_TRUE(p.muted);  // the mute read is applied either way
    EXPECT_EQ(p.online, c.online);
  }
}

// An id the store does not know is no error: refresh_volume reports success, and neither call
// sends a request, tells the listener anything or logs a failed refresh.
TEST(GroupRefresh, AnUnknownIdSendsNothing) {
  Rig rig;
  const size_t requests = rig.sim().log().size();
  Output output;
  rig.run(Engine::refresh_group(rig.engine, "RINCON_NOBODY"));
  EXPECT_TRUE(rig.run(Engine::refresh_volume(rig.engine, "RINCON_NOBODY")).ok());
  EXPECT_EQ(rig.sim().log().size(), requests);
  EXPECT_TRUE(drain(rig.outgoing).empty());
  EXPECT_EQ(count_of(output.text(), "group refresh failed"), 0u);
}

TEST(HouseholdRefresh, ReadsEveryGroupAndVisiblePlayerOnce) {
  Rig rig;
  // Leaves out the requests that Rig's own first read made.
  const size_t from = rig.sim().log().size();
  const std::string household = rig.engine->snapshot().at(0).id;
  rig.run(Engine::refresh_household(rig.engine, household));
  const auto requests = rig.sim().log().all();
  std::map<std::string, int> per_action;
  for (size_t i = from; i < requests.size(); ++i) {
    per_action[requests[i].uuid + " " + requests[i].action] += 1;
  }
  // Group reads go to the two coordinators only, Living Room and Bedroom, and volume and mute to
  // each room: 7 x 2 + 3 x 2 = 20 requests. Comparing whole maps also catches a repeated request
  // or one nobody expected.
  std::map<std::string, int> expected;
  for (const char* action :
       {"GetTransportInfo", "GetPositionInfo", "GetMediaInfo", "GetTransportSettings",
        "GetCrossfadeMode", "GetGroupVolume", "GetGroupMute"}) {
    expected[rig.living().uuid() + " " + action] = 1;
    expected[rig.sim().speaker("Bedroom").uuid() + " " + action] = 1;
  }
  for (const char* room : {"Living Room", "Kitchen", "Bedroom"}) {
    expected[rig.sim().speaker(room).uuid() + " GetVolume"] = 1;
    expected[rig.sim().speaker(room).uuid() + " GetMute"] = 1;
  }
  EXPECT_EQ(per_action, expected);
}

TEST(Confirmations, RefreshOnlyWhilePolling) {
  Rig rig;
  sim::Speaker& kitchen = rig.sim().speaker("Kitchen");
  const auto reads_since = [&rig](size_t from) {
    std::map<std::string, int> out;
    const auto all = rig.sim().log().all();
    for (size_t i = from; i < all.size(); ++i) {
      out[all[i].uuid + " " + all[i].action] += 1;
    }
    return out;
  };

  // Event mode: the speakers' notifications bring the change; nothing is sent.
  size_t from = rig.sim().log().size();
  rig.engine->confirm_group(rig.coordinator());
  rig.engine->confirm_player(kitchen.uuid());
  // There is no event to wait for when nothing should happen, so a request sent by mistake gets
  // this long to show up in the log.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(reads_since(from).empty());

  rig.engine->set_polling(true);
  from = rig.sim().log().size();
  rig.engine->confirm_group(rig.coordinator());
  // Counted from the start of the log: Rig's first read made two of these, one for each group, so
  // the third belongs to this confirmation. The short sleep after it lets any surplus request
  // arrive before the exact comparison.
  ASSERT_TRUE(rig.sim().log().wait_count({.action = "GetGroupMute"}, 3));
  std::this_thread::sleep_for(100ms);
  std::map<std::string, int> group_reads;
  for (const char* action :
       {"GetTransportInfo", "GetPositionInfo", "GetMediaInfo", "GetTransportSettings",
        "GetCrossfadeMode", "GetGroupVolume", "GetGroupMute"}) {
    group_reads[rig.coordinator() + " " + action] = 1;
  }
  EXPECT_EQ(reads_since(from), group_reads);

  // A player's confirmation reads its volume, then its group from the coordinator.
  from = rig.sim().log().size();
  rig.engine->confirm_player(kitchen.uuid());
  // The fourth one, after the three counted above, comes from the group refresh that follows the
  // player's own reads.
  ASSERT_TRUE(rig.sim().log().wait_count({.action = "GetGroupMute"}, 4));
  std::this_thread::sleep_for(100ms);
  // Kitchen does not coordinate its group, so the group reads are the same ones as before, sent to
  // the Living Room; only volume and mute are asked of Kitchen itself.
  std::map<std::string, int> player_reads = group_reads;
  player_reads[kitchen.uuid() + " GetVolume"] = 1;
  player_reads[kitchen.uuid() + " GetMute"] = 1;
  EXPECT_EQ(reads_since(from), player_reads);
}

}  // namespace
}  // namespace wexo_core::testing
