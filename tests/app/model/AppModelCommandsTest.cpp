// Playback, mode, volume, sleep-timer and input commands over FakeCore: what each shows at once,
// what it sends, and what stands after the core accepts or refuses it.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "CommandFixture.h"

namespace ombrix {
namespace {

using testing::CommandFixture;
using testing::settle;
using testing::waitUntil;
using namespace std::chrono_literals;

const uint64_t kNowMs = epochMs(FakeTime().wallNow());

// Household H: group A (members A, B) playing a 60 s track, 10 s in, sampled 2 s ago.
Household initialHousehold() {
  Group g = testing::group("A", {"A", "B"});
  g.transport = TransportState::playing;
  g.nowPlaying = NowPlaying{};
  g.nowPlaying->title = "Track";
  g.nowPlaying->durationMs = 60'000;
  g.positionMs = 10'000;
  g.positionSampledAtMs = kNowMs - 2'000;
  g.groupVolume = 40;
  g.playMode = PlayMode{false, RepeatMode::one};
  return testing::household("H", {g});
}

FakeCall call(std::string method, std::vector<FakeArgument> arguments) {
  return FakeCall{std::move(method), std::move(arguments)};
}

const std::string A = "A";
const std::string B = "B";

struct CommandCase {
  const char* name;
  // Changes group A and player B before the command (null: as built).
  std::function<void(Group&, Player&)> before;
  int volumeStep;
  std::function<void(AppModel&)> command;
  FakeCall sent;
  // What the command shows at once (null: nothing changes).
  std::function<void(Group&, Player&)> shows;
  // When the core refuses: the saved copy comes back (true) or the optimistic state stays.
  bool rolledBack;
};

const std::vector<CommandCase>& commandCases() {
  static const std::vector<CommandCase> cases = {
      {"togglePlayPause pauses a playing group where it stands", nullptr, 3,
       [](AppModel& m) { m.togglePlayPause(); }, call("pause", {A}),
       [](Group& g, Player&) {
         g.transport = TransportState::pausedPlayback;
         g.positionMs = 12'000;
         g.positionSampledAtMs = kNowMs;
       },
       true},
      {"togglePlayPause starts a stopped group from its stored position",
       [](Group& g, Player&) { g.transport = TransportState::stopped; }, 3,
       [](AppModel& m) { m.togglePlayPause(A); }, call("play", {A}),
       [](Group& g, Player&) {
         g.transport = TransportState::playing;
         g.positionSampledAtMs = kNowMs;
       },
       true},
      {"togglePlayPause pauses a transitioning group",
       [](Group& g, Player&) { g.transport = TransportState::transitioning; }, 3,
       [](AppModel& m) { m.togglePlayPause(); }, call("pause", {A}),
       [](Group& g, Player&) {
         g.transport = TransportState::pausedPlayback;
         g.positionSampledAtMs = kNowMs;
       },
       true},
      {"play", [](Group& g, Player&) { g.transport = TransportState::pausedPlayback; }, 3,
       [](AppModel& m) { m.play(); }, call("play", {A}),
       [](Group& g, Player&) { g.transport = TransportState::playing; }, true},
      {"pause", nullptr, 3, [](AppModel& m) { m.pause(); }, call("pause", {A}),
       [](Group& g, Player&) { g.transport = TransportState::pausedPlayback; }, true},
      {"next", nullptr, 3, [](AppModel& m) { m.next(); }, call("next", {A}), nullptr, false},
      {"previous", nullptr, 3, [](AppModel& m) { m.previous(); }, call("previous", {A}), nullptr,
       false},
      {"seek", nullptr, 3, [](AppModel& m) { m.seek(30'000); }, call("seek", {A, uint64_t{30'000}}),
       [](Group& g, Player&) {
         g.positionMs = 30'000;
         g.positionSampledAtMs = kNowMs;
       },
       true},
      {"setShuffle keeps repeat", nullptr, 3, [](AppModel& m) { m.setShuffle(true); },
       call("setPlayMode", {A, PlayMode{true, RepeatMode::one}}),
       [](Group& g, Player&) { g.playMode.shuffle = true; }, true},
      {"cycleRepeat from one gives off and keeps shuffle",
       [](Group& g, Player&) { g.playMode.shuffle = true; }, 3,
       [](AppModel& m) { m.cycleRepeat(); },
       call("setPlayMode", {A, PlayMode{true, RepeatMode::off}}),
       [](Group& g, Player&) { g.playMode.repeat = RepeatMode::off; }, true},
      {"cycleRepeat from off gives all",
       [](Group& g, Player&) { g.playMode.repeat = RepeatMode::off; }, 3,
       [](AppModel& m) { m.cycleRepeat(); },
       call("setPlayMode", {A, PlayMode{false, RepeatMode::all}}),
       [](Group& g, Player&) { g.playMode.repeat = RepeatMode::all; }, true},
      {"setPlayMode", nullptr, 3, [](AppModel& m) { m.setPlayMode(true, RepeatMode::all); },
       call("setPlayMode", {A, PlayMode{true, RepeatMode::all}}),
       [](Group& g, Player&) {
         g.playMode = PlayMode{true, RepeatMode::all};
       },
       true},
      {"setCrossfade", nullptr, 3, [](AppModel& m) { m.setCrossfade(true); },
       call("setCrossfade", {A, true}), [](Group& g, Player&) { g.crossfade = true; }, true},
      {"toggleGroupMute", nullptr, 3, [](AppModel& m) { m.toggleGroupMute(); },
       call("setGroupMute", {A, true}), [](Group& g, Player&) { g.groupMuted = true; }, true},
      {"volume up from 98 by 5 shows 100 and sends +5",
       [](Group& g, Player&) { g.groupVolume = 98; }, 5,
       [](AppModel& m) { m.adjustGroupVolume(true); }, call("adjustGroupVolume", {A, int8_t{5}}),
       [](Group& g, Player&) { g.groupVolume = 100; }, true},
      {"volume down from 3 by 5 shows 0 and sends -5", [](Group& g, Player&) { g.groupVolume = 3; },
       5, [](AppModel& m) { m.adjustGroupVolume(false); },
       call("adjustGroupVolume", {A, int8_t{-5}}), [](Group& g, Player&) { g.groupVolume = 0; },
       true},
      {"a volume step of 0 steps by 1", nullptr, 0, [](AppModel& m) { m.adjustGroupVolume(true); },
       call("adjustGroupVolume", {A, int8_t{1}}), [](Group& g, Player&) { g.groupVolume = 41; },
       true},
      {"a volume step of 25 steps by 10", nullptr, 25,
       [](AppModel& m) { m.adjustGroupVolume(false); }, call("adjustGroupVolume", {A, int8_t{-10}}),
       [](Group& g, Player&) { g.groupVolume = 30; }, true},
      {"togglePlayerMute", nullptr, 3, [](AppModel& m) { m.togglePlayerMute(B); },
       call("setPlayerMute", {B, true}), [](Group&, Player& p) { p.muted = true; }, true},
      {"group slider 49.5 gives 50 and is never rolled back", nullptr, 3,
       [](AppModel& m) { m.setGroupVolume(std::nullopt, 49.5); },
       call("setGroupVolume", {A, uint8_t{50}}), [](Group& g, Player&) { g.groupVolume = 50; },
       false},
      {"group slider -3 gives 0", nullptr, 3, [](AppModel& m) { m.setGroupVolume(A, -3); },
       call("setGroupVolume", {A, uint8_t{0}}), [](Group& g, Player&) { g.groupVolume = 0; },
       false},
      {"player slider 100.4 gives 100", nullptr, 3,
       [](AppModel& m) { m.setPlayerVolume(B, 100.4); }, call("setPlayerVolume", {B, uint8_t{100}}),
       [](Group&, Player& p) { p.volume = 100; }, false},
      {"sleep timer of 30 minutes", nullptr, 3, [](AppModel& m) { m.setSleepTimer(30u); },
       call("setSleepTimer", {A, std::optional<uint32_t>(30)}),
       [](Group& g, Player&) {
         g.sleepTimerRemainingS = 1800;
         g.sleepTimerSampledAtMs = kNowMs;
       },
       true},
      {"sleep timer cancelled",
       [](Group& g, Player&) {
         g.sleepTimerRemainingS = 600;
         g.sleepTimerSampledAtMs = kNowMs - 5'000;
       },
       3, [](AppModel& m) { m.setSleepTimer(std::nullopt, A); },
       call("setSleepTimer", {A, std::optional<uint32_t>()}),
       [](Group& g, Player&) {
         g.sleepTimerRemainingS = std::nullopt;
         g.sleepTimerSampledAtMs = kNowMs;
       },
       true},
      {"a sleep timer too long for its seconds shows the longest, not a wrapped time", nullptr, 3,
       [](AppModel& m) { m.setSleepTimer(std::numeric_limits<uint32_t>::max() / 60 + 1); },
       call("setSleepTimer",
            {A, std::optional<uint32_t>(std::numeric_limits<uint32_t>::max() / 60 + 1)}),
       [](Group& g, Player&) {
         g.sleepTimerRemainingS = std::numeric_limits<uint32_t>::max();
         g.sleepTimerSampledAtMs = kNowMs;
       },
       true},
      {"playLineIn", nullptr, 3, [](AppModel& m) { m.playLineIn(B); }, call("playLineIn", {A, B}),
       nullptr, false},
      {"playTv", nullptr, 3, [](AppModel& m) { m.playTv(B, A); }, call("playTv", {A, B}), nullptr,
       false},
  };
  return cases;
}

// A test name from a case's description.
std::string caseName(const char* text) {
  std::string out;
  bool upper = false;
  for (const char* c = text; *c != 0; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c)) != 0) {
      out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
      upper = false;
    } else {
      upper = true;
    }
  }
  return out;
}

class CommandTable : public CommandFixture,
                     public ::testing::WithParamInterface<std::tuple<size_t, bool>> {};

TEST_P(CommandTable, ShowsAtOnceSendsOneCallAndRollsBackOnlyWhereItShould) {
  const CommandCase& row = commandCases().at(std::get<0>(GetParam()));
  const bool refused = std::get<1>(GetParam());
  AppModel& m = startModel();
  Household saved = initialHousehold();
  if (row.before) {
    row.before(saved.groups.at(0), saved.players.at(1));
  }
  m.applySnapshot({saved});
  m.setSelectedCoordinatorId(A);
  m.setVolumeStep(row.volumeStep);
  if (refused) {
    core->setError(row.sent.method, WexoError(WexoError::Timeout{}));
  }
  Household shown = saved;
  if (row.shows) {
    row.shows(shown.groups.at(0), shown.players.at(1));
  }
  QSignalSpy changes(&m, &AppModel::householdsChanged);

  row.command(m);

  EXPECT_EQ(m.households().at(0), shown);
  EXPECT_EQ(changes.count(), shown == saved ? 0 : 1);
  ASSERT_TRUE(waitForCommandCalls(1));
  if (refused) {
    ASSERT_TRUE(waitUntil([&] { return m.toast().has_value(); }));
    EXPECT_FALSE(m.toast()->message.isEmpty());
    EXPECT_EQ(m.households().at(0), row.rolledBack ? saved : shown);
  } else {
    settle();
    EXPECT_FALSE(m.toast().has_value());
    EXPECT_EQ(m.households().at(0), shown);
  }
  EXPECT_EQ(commandCalls(), std::vector<FakeCall>{row.sent});
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, CommandTable,
                         ::testing::Combine(::testing::Range(size_t{0}, commandCases().size()),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, bool>>& param) {
                           return caseName(commandCases().at(std::get<0>(param.param)).name) +
                                  (std::get<1>(param.param) ? "_Refused" : "_Accepted");
                         });

using AppModelCommands = CommandFixture;

TEST_F(AppModelCommands, AMissingTargetDoesNothingButUncheckedCommandsStillSend) {
  AppModel& m = startModel();
  m.applySnapshot({initialHousehold()});
  QSignalSpy changes(&m, &AppModel::householdsChanged);

  // No selection, or an unknown group or player.
  const std::vector<std::function<void()>> nothing = {
      [&] { m.togglePlayPause(); },
      [&] { m.play(); },
      [&] { m.pause(); },
      [&] { m.next(); },
      [&] { m.previous(); },
      [&] { m.seek(1'000); },
      [&] { m.setShuffle(true); },
      [&] { m.cycleRepeat(); },
      [&] { m.setPlayMode(true, RepeatMode::all); },
      [&] { m.setCrossfade(true); },
      [&] { m.toggleGroupMute(); },
      [&] { m.adjustGroupVolume(true); },
      [&] { m.setGroupVolume(std::nullopt, 70); },
      [&] { m.setSleepTimer(10u); },
      [&] { m.playLineIn(B); },
      [&] { m.playTv(B); },
      [&] { m.togglePlayPause(std::string("X")); },
      [&] { m.toggleGroupMute(std::string("X")); },
      [&] { m.setGroupVolume(std::string("X"), 70); },
      [&] { m.togglePlayerMute("X"); },
      [&] { m.setPlayerVolume("X", 70); },
  };
  for (const auto& command : nothing) {
    command();
  }
  // A slider value that rounds to the current volume.
  m.setGroupVolume(A, 40.4);
  m.setPlayerVolume(B, 19.5);

  // A selected group the model does not know: the commands that need the record do nothing;
  // those that do not look it up still send.
  m.setSelectedCoordinatorId(std::string("X"));
  m.togglePlayPause();
  m.setShuffle(true);
  m.cycleRepeat();
  m.setPlayMode(true, RepeatMode::all);
  m.toggleGroupMute();
  m.adjustGroupVolume(true);
  m.setGroupVolume(std::nullopt, 70);
  m.play();
  m.pause();
  m.seek(1'000);
  m.setCrossfade(true);
  m.setSleepTimer(10u);

  // Jobs run in order: once the last one is in, every earlier one would be too. The pause
  // waits in the transport's lane until the play is answered and the lane's interval is over.
  ASSERT_TRUE(waitUntil([&] {
    time->advance(CommandLane::kDefaultInterval);
    return commandCalls().size() >= 5;
  }));
  settle();
  const std::string X = "X";
  EXPECT_EQ(
      commandCalls(),
      (std::vector<FakeCall>{
          call("play", {X}), call("seek", {X, uint64_t{1'000}}), call("setCrossfade", {X, true}),
          call("setSleepTimer", {X, std::optional<uint32_t>(10)}), call("pause", {X})}));
  EXPECT_EQ(changes.count(), 0);
  EXPECT_TRUE(m.volumeHolds().empty());
}

// Presses faster than the speaker reports: the first is sent at once, the others merge into
// the state the last one shows, sent once the first is answered and the lane's interval is
// over. Three presses on a playing group end paused, as the screen says.
TEST_F(AppModelCommands, RapidPlayPausePressesSendWhatEachPressShows) {
  AppModel& m = startModel();
  m.applySnapshot({initialHousehold()});
  m.setSelectedCoordinatorId(A);
  m.togglePlayPause();
  m.togglePlayPause();
  m.togglePlayPause(A);
  ASSERT_TRUE(waitForCommandCalls(1));
  time->advance(CommandLane::kDefaultInterval);
  ASSERT_TRUE(waitForCommandCalls(2));
  settle();
  EXPECT_EQ(commandCalls(), (std::vector<FakeCall>{call("pause", {A}), call("pause", {A})}));
  EXPECT_EQ(m.group(A)->transport, TransportState::pausedPlayback);
}

// Media keys held down or a D-Bus client in a loop: thousands of presses while the speaker
// holds the first command. Nothing else goes out until it answers; then one command, the state
// the last press shows, and the model ends as shown. Play, pause and the toggle are one lane.
TEST_F(AppModelCommands, AFloodOfTransportPressesSendsOneCommandInFlightAndThenTheLatest) {
  struct Case {
    const char* name;
    std::function<void(AppModel&, int)> press;
    FakeCall last;
    TransportState shown;
  };
  const std::vector<Case> cases = {
      {"an even number of toggles", [](AppModel& m, int) { m.togglePlayPause(); },
       call("play", {A}), TransportState::playing},
      {"an odd number of toggles",
       [](AppModel& m, int i) {
         m.togglePlayPause();
         if (i == 4'999) {
           m.togglePlayPause();
         }
       },
       call("pause", {A}), TransportState::pausedPlayback},
      {"pause and play in turn, play last",
       [](AppModel& m, int i) { i % 2 == 0 ? m.pause() : m.play(); }, call("play", {A}),
       TransportState::playing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppModel& m = startModel();
    m.applySnapshot({initialHousehold()});
    m.setSelectedCoordinatorId(A);
    const auto gate = core->holdCalls("pause");
    for (int i = 0; i < 5'000; ++i) {
      c.press(m, i);
    }
    ASSERT_TRUE(gate->waitForArrivals(1));
    time->advance(CommandLane::kDefaultInterval);
    settle();
    EXPECT_EQ(commandCalls(), (std::vector<FakeCall>{call("pause", {A})}));

    gate->open();
    core->releaseAll();
    ASSERT_TRUE(waitForCommandCalls(2));
    time->advance(CommandLane::kDefaultInterval);
    settle();
    EXPECT_EQ(commandCalls(), (std::vector<FakeCall>{call("pause", {A}), c.last}));
    EXPECT_EQ(m.group(A)->transport, c.shown);
    core->clearCalls();
  }
}

// Presses spread over a second of a speaker that answers at once: at most one command per lane
// interval, the first at once and the last press's state at the end.
TEST_F(AppModelCommands, PressesOverASecondSendAtMostOneCommandPerInterval) {
  AppModel& m = startModel();
  m.applySnapshot({initialHousehold()});
  m.setSelectedCoordinatorId(A);
  for (int i = 0; i < 1'000; ++i) {
    m.togglePlayPause();
    m.seek(static_cast<uint64_t>(i) * 10);
    time->advance(1ms);
    QCoreApplication::processEvents();
  }
  // The latest call of each lane, once the lane has sent everything that waited in it.
  const auto lastOf = [&](const std::vector<std::string>& methods) -> std::optional<FakeCall> {
    std::optional<FakeCall> last;
    for (const FakeCall& f : commandCalls()) {
      if (std::find(methods.begin(), methods.end(), f.method) != methods.end()) {
        last = f;
      }
    }
    return last;
  };
  const FakeCall lastSeek = call("seek", {A, uint64_t{9'990}});
  const FakeCall lastToggle = call("play", {A});  // 1,000 toggles from playing
  ASSERT_TRUE(waitUntil([&] {
    time->advance(CommandLane::kDefaultInterval);
    return lastOf({"seek"}) == lastSeek && lastOf({"play", "pause"}) == lastToggle;
  })) << commandCalls().size()
      << " calls";
  for (int i = 0; i < 3; ++i) {
    time->advance(CommandLane::kDefaultInterval);
    settle();
  }
  EXPECT_EQ(lastOf({"play", "pause"}), lastToggle);
  const std::vector<FakeCall> calls = commandCalls();
  const auto count = [&](const char* method) {
    return std::count_if(calls.begin(), calls.end(),
                         [&](const FakeCall& f) { return f.method == method; });
  };
  // One second and the waits after it: 1,000 presses of each kind, 10 intervals in that second.
  EXPECT_LE(count("seek"), 16);
  EXPECT_LE(count("play") + count("pause"), 16);
  EXPECT_EQ(m.group(A)->transport, TransportState::playing);
}

TEST_F(AppModelCommands, ASliderDragSendsItsFirstAndLastValueAndHoldsFromTheLastSend) {
  AppModel& m = startModel();
  m.applySnapshot({initialHousehold()});
  m.setSelectedCoordinatorId(A);
  const ContinuousTime t0 = time->continuousNow();
  auto hold = [&](const std::string& key) { return m.volumeHolds().at(key); };

  m.setGroupVolume(std::nullopt, 30);
  EXPECT_EQ(hold("g:A"), t0 + 800ms);
  time->advance(40ms);
  m.setGroupVolume(std::nullopt, 31);
  EXPECT_EQ(hold("g:A"), t0 + 840ms);
  time->advance(40ms);
  m.setGroupVolume(std::nullopt, 32);
  EXPECT_EQ(hold("g:A"), t0 + 880ms);
  EXPECT_EQ(m.group(A)->groupVolume, 32);

  time->advance(20ms);  // the throttle's delayed fire, 100 ms after the first send
  EXPECT_EQ(hold("g:A"), t0 + 900ms);
  ASSERT_TRUE(waitForCommandCalls(2));

  // The same value again, after rounding: no hold, no job.
  m.setGroupVolume(A, 31.6);
  time->advance(200ms);
  EXPECT_EQ(hold("g:A"), t0 + 900ms);

  // A player's slider has its own key and throttle: it sends at once.
  m.setPlayerVolume(B, 70);
  EXPECT_EQ(hold("p:B"), t0 + 1100ms);
  EXPECT_EQ(m.player(B)->volume, 70);

  ASSERT_TRUE(waitForCommandCalls(3));
  settle();
  EXPECT_EQ(commandCalls(), (std::vector<FakeCall>{call("setGroupVolume", {A, uint8_t{30}}),
                                                   call("setGroupVolume", {A, uint8_t{32}}),
                                                   call("setPlayerVolume", {B, uint8_t{70}})}));
}

TEST_F(AppModelCommands, InputPlayersAndTheSleepTimerCountdown) {
  AppModel& m = startModel();
  Group g = testing::group("A", {"A", "T2", "T1"});
  Group other = testing::group("L", {"L", "T3", "Hidden"});
  Household hh = testing::household("H", {g, other});
  auto caps = [&](const std::string& id, bool lineIn, bool tv, const std::string& room) {
    for (Player& p : hh.players) {
      if (p.id == id) {
        p.capabilities.lineIn = lineIn;
        p.capabilities.tvInput = tv;
        p.roomName = room;
      }
    }
  };
  caps("A", true, false, "Kitchen");
  caps("T2", false, true, "Den");
  caps("T1", true, true, "attic");
  caps("L", true, false, "Lounge");
  caps("T3", false, true, "Bar");  // a TV player outside the group
  caps("Hidden", true, true, "Aaa");
  hh.players.back().isVisible = false;
  m.applySnapshot({hh});

  auto ids = [](const std::vector<Player>& players) {
    std::vector<std::string> out;
    for (const Player& p : players) {
      out.push_back(p.id);
    }
    return out;
  };
  // Any visible line-in player of the household, by room name as a file browser orders them.
  EXPECT_EQ(ids(m.lineInPlayers(g)), (std::vector<std::string>{"T1", "A", "L"}));
  // Only the group's own TV players, in member order.
  EXPECT_EQ(ids(m.tvPlayers(g)), (std::vector<std::string>{"T2", "T1"}));
  Group stranger = testing::group("Z", {"Z"});
  EXPECT_TRUE(m.lineInPlayers(stranger).empty());

  m.setSleepTimer(30u, A);
  time->advance(61'500ms);
  EXPECT_EQ(m.sleepTimerRemaining(*m.group(A)), std::optional<uint32_t>(1800 - 61));
  EXPECT_EQ(m.sleepTimerRemaining(other), std::nullopt);
}

// A refused command that the core overtook: while the call was out, the core reported the group
// or player anew. The rollback puts back only what the command changed, and only where the model
// still shows the command's value.
TEST_F(AppModelCommands, ARollbackKeepsWhatTheCoreReportedMeanwhile) {
  struct Case {
    const char* name;
    std::string method;
    std::function<void(AppModel&)> command;
    // The core's report while the call is out, made to the optimistic state.
    std::function<void(Group&, Player&)> reported;
    // What the rollback then changes of the reported state.
    std::function<void(Group&, Player&)> rolledBack;
  };
  const std::vector<Case> cases = {
      {"play: the new track and volume stay, the transport goes back", "play",
       [](AppModel& m) { m.play(); },
       [](Group& g, Player&) {
         g.nowPlaying->title = "Next track";
         g.groupVolume = 55;
       },
       [](Group& g, Player&) { g.transport = TransportState::pausedPlayback; }},
      {"play: a transport the core reported stays", "play", [](AppModel& m) { m.play(); },
       [](Group& g, Player&) { g.transport = TransportState::stopped; }, nullptr},
      {"toggle: a newer position sample stays with its transport", "play",
       [](AppModel& m) { m.togglePlayPause(); },
       [](Group& g, Player&) {
         g.positionMs = 45'000;
         g.positionSampledAtMs = kNowMs + 1;
       },
       [](Group& g, Player&) { g.transport = TransportState::pausedPlayback; }},
      {"seek: a newer position sample stays", "seek", [](AppModel& m) { m.seek(30'000); },
       [](Group& g, Player&) {
         g.positionMs = 31'000;
         g.positionSampledAtMs = kNowMs + 1'000;
       },
       nullptr},
      {"setPlayMode: the crossfade the core reported stays", "setPlayMode",
       [](AppModel& m) { m.setPlayMode(true, RepeatMode::all); },
       [](Group& g, Player&) { g.crossfade = true; },
       [](Group& g, Player&) {
         g.playMode = PlayMode{false, RepeatMode::one};
       }},
      {"adjustGroupVolume: a volume the core reported stays", "adjustGroupVolume",
       [](AppModel& m) { m.adjustGroupVolume(true); },
       [](Group& g, Player&) { g.groupVolume = 10; }, nullptr},
      {"togglePlayerMute: the new volume stays, the mute goes back", "setPlayerMute",
       [](AppModel& m) { m.togglePlayerMute(B); }, [](Group&, Player& p) { p.volume = 70; },
       [](Group&, Player& p) { p.muted = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppModel& m = startModel();
    Household initial = initialHousehold();
    initial.groups[0].transport = TransportState::pausedPlayback;
    m.applySnapshot({initial});
    m.setSelectedCoordinatorId(A);
    const auto gate = core->holdCalls(c.method);
    core->setError(c.method, WexoError(WexoError::Timeout{}));

    c.command(m);
    ASSERT_TRUE(gate->waitForArrivals(1));
    Household reported = m.households().at(0);
    c.reported(reported.groups[0], reported.players[1]);
    m.applyDelta(StateDelta::GroupUpdated{"H", reported.groups[0]});
    m.applyDelta(StateDelta::PlayerUpdated{"H", reported.players[1]});
    ASSERT_EQ(m.households().at(0), reported);
    Household expected = reported;
    if (c.rolledBack) {
      c.rolledBack(expected.groups[0], expected.players[1]);
    }
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return m.toast().has_value(); }));
    EXPECT_EQ(m.households().at(0), expected);

    core->releaseAll();
    core->clearScript(c.method);
    core->clearCalls();
  }
}

// Holds run on the continuous clock: the wall clock set back an hour does not make a volume
// hold last an hour longer, nor does setting it forward end one early.
TEST_F(AppModelCommands, VolumeHoldsIgnoreTheWallClock) {
  for (const auto step : {-std::chrono::hours(1), std::chrono::hours(1)}) {
    AppModel& m = startModel();
    m.applySnapshot({initialHousehold()});
    m.setGroupVolume(A, 30);
    time->setWall(time->wallNow() + step);
    Group louder = *m.group(A);
    louder.groupVolume = 55;
    time->advance(500ms);
    m.applyDelta(StateDelta::GroupUpdated{"H", louder});
    EXPECT_EQ(m.group(A)->groupVolume, 30) << "held for 0.8 s of continuous time";
    time->advance(400ms);
    m.applyDelta(StateDelta::GroupUpdated{"H", louder});
    EXPECT_EQ(m.group(A)->groupVolume, 55) << "the hold is over";
  }
}

}  // namespace
}  // namespace ombrix
