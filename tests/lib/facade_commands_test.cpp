// The transport, play-mode and crossfade operations of the core object against the speaker
// simulator: what reaches which speaker, the refusals that send nothing, the pause fall-backs,
// seek's stored position, and the confirmation refresh while polling.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "engine/commands.h"
#include "facade_support.h"

namespace wexo_core::testing {
namespace {

using wexo_model::GroupUpdated;
using wexo_model::PlayMode;
using wexo_model::RepeatMode;
using wexo_model::TransportState;
using wexo_model::WexoError;
using Pairs = std::vector<std::pair<std::string, std::string>>;
using Call = std::function<Result<void>(WexoCore&, const std::string&)>;

// One operation and the single request it must put on the wire. `args` is a vector of pairs, so
// comparing it with a logged request checks the order of the arguments as well as their values.
struct Command {
  const char* name;
  Call call;
  std::string action;
  Pairs args;
};

// Builds the table that both the exact-argument test and the refusal test walk, so a row added
// here is checked by both. A row must send exactly one request while the store has the group
// stopped and the simulated speaker plays the second of three tracks.
std::vector<Command> transport_commands() {
  using R = RepeatMode;
  auto mode = [](bool shuffle, R repeat) { return PlayMode{shuffle, repeat}; };
  // In the seek row 3'723'500 ms is 3723 whole seconds, that is 3600 + 2 * 60 + 3, so the target
  // is 1:02:03 and the remaining 500 ms do not reach the speaker.
  std::vector<Command> commands = {
      {"play",
       [](WexoCore& c, const std::string& id) { return c.play(id); },
       "Play",
       {{"InstanceID", "0"}, {"Speed", "1"}}},
      {"pause",
       [](WexoCore& c, const std::string& id) { return c.pause(id); },
       "Pause",
       {{"InstanceID", "0"}}},
      {"next",
       [](WexoCore& c, const std::string& id) { return c.next(id); },
       "Next",
       {{"InstanceID", "0"}}},
      {"previous",
       [](WexoCore& c, const std::string& id) { return c.previous(id); },
       "Previous",
       {{"InstanceID", "0"}}},
      {"seek",
       [](WexoCore& c, const std::string& id) { return c.seek(id, 3'723'500); },
       "Seek",
       {{"InstanceID", "0"}, {"Unit", "REL_TIME"}, {"Target", "1:02:03"}}},
      {"crossfade on",
       [](WexoCore& c, const std::string& id) { return c.set_crossfade(id, true); },
       "SetCrossfadeMode",
       {{"InstanceID", "0"}, {"CrossfadeMode", "1"}}},
      {"crossfade off",
       [](WexoCore& c, const std::string& id) { return c.set_crossfade(id, false); },
       "SetCrossfadeMode",
       {{"InstanceID", "0"}, {"CrossfadeMode", "0"}}},
      // The store shows the group stopped: the toggle plays.
      {"toggle",
       [](WexoCore& c, const std::string& id) { return c.toggle_play_pause(id); },
       "Play",
       {{"InstanceID", "0"}, {"Speed", "1"}}},
  };
  // Shuffle off and on, each with the repeat modes Off, All and One. The words follow no single
  // pattern: plain SHUFFLE also repeats the whole queue, while shuffling without repeat needs
  // SHUFFLE_NOREPEAT, so each pairing is spelled out.
  const std::vector<std::pair<PlayMode, std::string>> words = {
      {mode(false, R::Off), "NORMAL"},     {mode(false, R::All), "REPEAT_ALL"},
      {mode(false, R::One), "REPEAT_ONE"}, {mode(true, R::Off), "SHUFFLE_NOREPEAT"},
      {mode(true, R::All), "SHUFFLE"},     {mode(true, R::One), "SHUFFLE_REPEAT_ONE"},
  };
  for (const auto& [m, word] : words) {
    // `m = m` copies the mode into the closure. `words` is gone by the time a test runs the call,
    // so a reference into it would dangle.
    commands.push_back(
        {"play mode",
         [m = m](WexoCore& c, const std::string& id) { return c.set_play_mode(id, m); },
         "SetPlayMode",
         {{"InstanceID", "0"}, {"NewPlayMode", word}}});
  }
  return commands;
}

// Every transport command reaches the coordinator with its exact action, SOAPACTION and ordered
// arguments, whether it is given the group id, the coordinator's id or a member's id.
TEST(TransportCommands, GoToTheCoordinatorWithTheirExactArguments) {
  Rig rig;
  rig.living().set_queue({sim::track("One"), sim::track("Two"), sim::track("Three")});
  const std::string group_id = rig.living_group().id;
  const std::vector<std::pair<const char*, std::string>> ids = {
      {"group id", group_id},
      {"coordinator id", rig.living().uuid()},
      {"member id", rig.kitchen().uuid()},
  };
  for (const Command& command : transport_commands()) {
    for (const auto& [form, id] : ids) {
      SCOPED_TRACE(std::string(command.name) + " by " + form);
      // Playing the second track, so that every action is one the speaker can carry out.
      rig.living().update([](sim::SpeakerState& st) {
        // Set anew for each call, because commands such as pause and next change the simulated
        // speaker. The store is not refreshed afterwards and still shows the group stopped, which
        // is why the toggle row expects Play although the speaker is playing.
        st.transport_state = "PLAYING";
        st.track = 2;
      });
      const size_t from = rig.sim().log().size();
      const Result<void> result = command.call(*rig.core, id);
      EXPECT_TRUE(result.ok()) << result.error().display();
      const std::vector<sim::Request> sent = rig.since(from);
      // Exactly one: a second request, such as a follow-up read, would fail here. The assertion
      // also guards the access to `sent[0]`.
      ASSERT_EQ(sent.size(), 1u);
      const sim::Request& r = sent[0];
      EXPECT_EQ(r.speaker, rig.living().index());
      EXPECT_EQ(r.path, "/MediaRenderer/AVTransport/Control");
      EXPECT_EQ(r.action, command.action);
      EXPECT_EQ(r.header("SOAPACTION"), av_soap_action(command.action));
      EXPECT_EQ(r.args, command.args);
    }
  }
}

TEST(TransportCommands, RefusalsSendNothing) {
  // `id` is a function because a group id can only be read once the rig of that case exists.
  // `expected` holds the full error, including the id or the feature it names.
  struct Case {
    const char* name;
    sim::Household household;
    bool s1_support;
    std::function<std::string(Rig&)> id;
    WexoError expected;
  };
  sim::Household s1 = sim::Household::three_rooms();
  for (sim::Player& p : s1.players) {
    p.sw_gen = "1";
  }
  std::vector<Case> cases;
  cases.push_back({"unknown id", sim::Household::three_rooms(), false,
                   [](Rig&) { return std::string("RINCON_NOBODY01400:9"); },
                   WexoError::not_found("RINCON_NOBODY01400:9")});
  cases.push_back({"S1 household", s1, false, [](Rig& rig) { return rig.living_group().id; },
                   WexoError::unsupported("S1 households (enable_s1_experimental)")});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(kRigTimeoutMs, std::move(c.household), c.s1_support);
    const std::string id = c.id(rig);
    // Taken once per case, before the whole table runs, so the zero checked at the end covers all
    // the commands together. Whatever the rig sent while being set up lies before the mark.
    const size_t from = rig.sim().log().size();
    for (const Command& command : transport_commands()) {
      SCOPED_TRACE(command.name);
      const Result<void> result = command.call(*rig.core, id);
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.expected);
    }
    EXPECT_EQ(rig.since(from).size(), 0u);
  }
}

TEST(TransportCommands, AnS1HouseholdIsControlledWhenItsSupportIsOn) {
  sim::Household s1 = sim::Household::three_rooms();
  for (sim::Player& p : s1.players) {
    p.sw_gen = "1";
  }
  // The last argument is the switch that the refusal test leaves off.
  Rig rig(kRigTimeoutMs, s1, true);
  rig.living().set_queue({sim::track("One")});
  EXPECT_TRUE(rig.core->play(rig.living_group().id).ok());
  EXPECT_EQ(rig.sim().log().count({.action = "Play"}), 1u);
}

TEST(TransportCommands, ASpeakerFaultPassesThroughUnchanged) {
  Rig rig;
  // The fault is scripted on the coordinator, which is where Next goes. Both its code and its text
  // must come back as the speaker sent them.
  rig.living().script("AVTransport", "Next", sim::Fault{711, "Illegal seek target"});
  const Result<void> result = rig.core->next(rig.living().uuid());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), WexoError::upnp_fault(711, "Illegal seek target"));
}

TEST(TransportCommands, AnUnreachableCoordinatorIsNamedByItsId) {
  Rig rig;
  rig.living().stop();
  // The call names the kitchen, but the speaker that cannot be reached is the living room, so the
  // error must carry the living room's id and not the one passed in.
  const Result<void> result = rig.core->play(rig.kitchen().uuid());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), WexoError::unreachable(rig.living().uuid()));
}

// ---- pause and its fall-backs

TEST(Pause, TvQueueAndFaultMatrix) {
  struct Case {
    const char* name;
    bool tv;
    std::string state;                 // the group's transport state, read into the store
    std::optional<int> pause_fault;    // the speaker's answer to Pause
    std::vector<std::string> actions;  // what reaches the coordinator, in order
    std::optional<int> fault;          // the operation's failure; none: success
  };
  // On the TV input, pause sends no Pause but points the speaker back to its queue; the second row
  // scripts a Pause fault that would show if one were sent. Fault 701 is followed by Stop only if
  // the store has the group as PLAYING or TRANSITIONING. In the STOPPED and PAUSED_PLAYBACK rows,
  // and for the other code 714, the fault is returned and nothing more is sent.
  const std::vector<Case> cases = {
      {"TV input, playing", true, "PLAYING", std::nullopt, {"SetAVTransportURI"}, std::nullopt},
      {"TV input, Pause would fault", true, "PLAYING", 701, {"SetAVTransportURI"}, std::nullopt},
      {"701 while playing", false, "PLAYING", 701, {"Pause", "Stop"}, std::nullopt},
      {"701 while transitioning", false, "TRANSITIONING", 701, {"Pause", "Stop"}, std::nullopt},
      {"701 while stopped", false, "STOPPED", 701, {"Pause"}, 701},
      {"701 while paused", false, "PAUSED_PLAYBACK", 701, {"Pause"}, 701},
      {"another fault while playing", false, "PLAYING", 714, {"Pause"}, 714},
      {"plain pause", false, "PLAYING", std::nullopt, {"Pause"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    sim::Speaker& living = rig.living();
    living.set_queue({sim::track("One")});
    if (c.tv) {
      living.play_stream("x-sonos-htastream:" + living.uuid() + ":spdif");
    }
    // Comes after `play_stream`, so that the row's state is the one in force when the store is
    // read.
    living.set_transport_state(c.state);
    if (c.pause_fault) {
      living.script("AVTransport", "Pause", sim::Fault{*c.pause_fault, "refused"});
    }
    // The choice between Pause, Stop and the queue depends on the stored source and state, so the
    // store must read the speaker before the call. The assertion below ends a case whose source
    // the store did not recognise, as it would otherwise test the wrong path.
    rig.refresh();
    ASSERT_EQ(rig.living_group().source == wexo_model::SourceKind::Tv, c.tv);

    const size_t from = rig.sim().log().size();
    const Result<void> result = rig.core->pause(rig.kitchen().uuid());
    if (c.fault) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), WexoError::upnp_fault(*c.fault, "refused"));
    } else {
      EXPECT_TRUE(result.ok()) << result.error().display();
    }
    std::vector<std::string> actions;
    for (const sim::Request& r : rig.since(from)) {
      EXPECT_EQ(r.speaker, living.index());
      actions.push_back(r.action);
      // The queue must be the coordinator's own, although pause was given the kitchen's id.
      if (r.action == "SetAVTransportURI") {
        EXPECT_EQ(r.args, (Pairs{{"InstanceID", "0"},
                                 {"CurrentURI", "x-rincon-queue:" + living.uuid() + "#0"},
                                 {"CurrentURIMetaData", ""}}));
      } else {
        EXPECT_EQ(r.args, (Pairs{{"InstanceID", "0"}}));
      }
    }
    EXPECT_EQ(actions, c.actions);
  }
}

TEST(TogglePlayPause, FollowsTheStoredTransportState) {
  // TRANSITIONING counts as playing, so the toggle sends Pause for it too.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"PLAYING", "Pause"},
      {"TRANSITIONING", "Pause"},
      {"PAUSED_PLAYBACK", "Play"},
      {"STOPPED", "Play"},
  };
  for (const auto& [state, action] : cases) {
    SCOPED_TRACE(state);
    Rig rig;
    rig.living().set_queue({sim::track("One")});
    rig.living().set_transport_state(state);
    rig.refresh();
    const size_t from = rig.sim().log().size();
    const Result<void> result = rig.core->toggle_play_pause(rig.living_group().id);
    EXPECT_TRUE(result.ok()) << result.error().display();
    const std::vector<sim::Request> sent = rig.since(from);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].action, action);
  }
}

// ---- seek

TEST(Seek, SendsWholeSecondsAndStoresTheExactPosition) {
  // Milliseconds are cut, not rounded: 999 ms gives 0:00:00. Hours are neither padded nor limited,
  // so 360'000'000 ms is 100:00:00. The last row is 3'600'000'000 seconds, or 1'000'000 hours;
  // those seconds no longer fit a signed 32-bit integer, so the conversion has to stay in a wider
  // type.
  const std::vector<std::pair<uint64_t, std::string>> cases = {
      {0, "0:00:00"},           {999, "0:00:00"},           {3'723'500, "1:02:03"},
      {36'000'000, "10:00:00"}, {360'000'000, "100:00:00"}, {3'600'000'000'000ull, "1000000:00:00"},
  };
  Rig rig;
  rig.living().set_queue({sim::track("One")});
  for (const auto& [ms, target] : cases) {
    SCOPED_TRACE(target);
    // Somewhere else first, so that every seek changes the stored position.
    rig.engine->store_seek_position(rig.living().uuid(), 12'345);
    (void)drain(rig.outgoing);
    const size_t from = rig.sim().log().size();
    const Result<void> result = rig.core->seek(rig.kitchen().uuid(), ms);
    EXPECT_TRUE(result.ok()) << result.error().display();
    const std::vector<sim::Request> sent = rig.since(from);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].arg("Target"), target);
    // The store keeps the full value even where the wire loses part of it: for 999 the speaker is
    // sent 0:00:00 while 999 is stored.
    EXPECT_EQ(rig.living_group().position_ms, ms);
    const std::vector<StateDelta> deltas = deltas_of(drain(rig.outgoing));
    // The queue was drained after the stored position was moved away, so this single delta stems
    // from the seek.
    ASSERT_EQ(deltas.size(), 1u);
    EXPECT_EQ(std::get<GroupUpdated>(deltas[0]).group.position_ms, ms);
  }
}

TEST(Seek, APlayingGroupKeepsAPositionWithinTheTolerance) {
  Rig rig;
  rig.living().set_queue({sim::track("One")});
  rig.living().set_transport_state("PLAYING");
  rig.living().set_position(60s);
  rig.refresh();
  ASSERT_EQ(rig.living_group().transport, TransportState::Playing);
  // If this sample time is the same after the seek, the stored position was left alone and not
  // rewritten with a nearby value.
  const uint64_t sampled = rig.living_group().position_sampled_at_ms;

  // Half a second from where the store has it now: not a change worth a delta.
  EXPECT_TRUE(rig.core->seek(rig.living_group().id, 60'500).ok());
  EXPECT_TRUE(deltas_of(drain(rig.outgoing)).empty());
  EXPECT_EQ(rig.living_group().position_sampled_at_ms, sampled);

  // About 30 s away from the stored position, which is beyond the tolerance: now the position is
  // replaced and one delta goes out.
  EXPECT_TRUE(rig.core->seek(rig.living_group().id, 90'000).ok());
  EXPECT_EQ(deltas_of(drain(rig.outgoing)).size(), 1u);
  EXPECT_EQ(rig.living_group().position_ms, 90'000u);
}

TEST(Seek, AFailedSeekStoresNothing) {
  Rig rig;
  rig.living().script("AVTransport", "Seek", sim::Fault{711, "Illegal seek target"});
  const uint64_t before = rig.living_group().position_ms;
  // The position may be stored only once the speaker has accepted the seek, so with the scripted
  // fault neither the store nor the outgoing queue may see 90'000.
  EXPECT_FALSE(rig.core->seek(rig.living_group().id, 90'000).ok());
  EXPECT_EQ(rig.living_group().position_ms, before);
  EXPECT_TRUE(deltas_of(drain(rig.outgoing)).empty());
}

// ---- confirmation refreshes

// How many times each of the seven refresh reads reached the coordinator since `from`: once
// `expected` of each have come, and 300 ms later for any more.
std::map<std::string, int> refresh_reads(Rig& rig, size_t from, int expected) {
  // Recounts the log from the mark at each call, so it serves both the waiting and the final
  // result. A read that did not occur has no entry in the map.
  const auto count = [&rig, from] {
    std::map<std::string, int> reads;
    for (const sim::Request& r : rig.since(from)) {
      for (const std::string& read : group_reads()) {
        if (r.action == read) {
          reads[read] += 1;
        }
      }
    }
    return reads;
  };
  // With `expected` 0 this holds at once, and the fixed wait below is what gives unwanted reads
  // time to show up.
  EXPECT_TRUE(eventually([&] {
    const std::map<std::string, int> reads = count();
    return std::all_of(group_reads().begin(), group_reads().end(), [&](const std::string& read) {
      const auto it = reads.find(read);
      return (it == reads.end() ? 0 : it->second) >= expected;
    });
  }));
  std::this_thread::sleep_for(300ms);
  // Group reads must go to the coordinator alone; requests with other actions pass by the first
  // half of the condition.
  for (const sim::Request& r : rig.since(from)) {
    for (const std::string& read : group_reads()) {
      EXPECT_TRUE(r.action != read || r.speaker == rig.living().index()) << read;
    }
  }
  return count();
}

TEST(Confirmation, OneRefreshPerSuccessfulCommandWhilePolling) {
  // `setup` runs before the log is marked, so the reads it causes are not counted against
  // `refreshes`.
  struct Case {
    const char* name;
    std::function<void(Rig&)> setup;
    std::function<Result<void>(Rig&)> call;
    bool ok;
    int refreshes;
  };
  const auto playing = [](Rig& rig) {
    rig.living().set_queue({sim::track("One"), sim::track("Two")});
    rig.living().set_transport_state("PLAYING");
    rig.refresh();
  };
  // A refresh belongs to the operation, not to each request: Pause refused with 701 and then Stop
  // gives one refresh, not two. A failed command starts none, and neither does the return from the
  // TV input to the queue.
  const std::vector<Case> cases = {
      {"play", playing, [](Rig& rig) { return rig.core->play(rig.kitchen().uuid()); }, true, 1},
      {"next", playing, [](Rig& rig) { return rig.core->next(rig.kitchen().uuid()); }, true, 1},
      {"seek", playing, [](Rig& rig) { return rig.core->seek(rig.kitchen().uuid(), 5000); }, true,
       1},
      {"Pause faulted, then Stop",
       [&playing](Rig& rig) {
         playing(rig);
         rig.living().script("AVTransport", "Pause", sim::Fault{701, ""});
       },
       [](Rig& rig) { return rig.core->pause(rig.kitchen().uuid()); }, true, 1},
      {"a faulted command",
       [&playing](Rig& rig) {
         playing(rig);
         rig.living().script("AVTransport", "Next", sim::Fault{711, ""});
       },
       [](Rig& rig) { return rig.core->next(rig.kitchen().uuid()); }, false, 0},
      {"a TV input back to its queue",
       [&playing](Rig& rig) {
         playing(rig);
         rig.living().play_stream("x-sonos-htastream:" + rig.living().uuid() + ":spdif");
         rig.refresh();
       },
       [](Rig& rig) { return rig.core->pause(rig.kitchen().uuid()); }, true, 0},
  };
  // In event mode no row may start a read, whatever its `refreshes` says.
  for (const bool polling : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (polling ? " while polling" : " in event mode"));
      Rig rig;
      c.setup(rig);
      rig.engine->set_polling(polling);
      const size_t from = rig.sim().log().size();
      const Result<void> result = c.call(rig);
      EXPECT_EQ(result.ok(), c.ok);
      const int expected = polling ? c.refreshes : 0;
      std::map<std::string, int> want;
      for (const std::string& read : group_reads()) {
        // Unexpected reads are left out and not entered as 0, because `refresh_reads` leaves them
        // out too and the maps are compared for equality.
        if (expected > 0) {
          want[read] = expected;
        }
      }
      EXPECT_EQ(refresh_reads(rig, from, expected), want);
    }
  }
}

}  // namespace
}  // namespace wexo_core::testing
