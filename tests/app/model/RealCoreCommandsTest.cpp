// Commands through the real core to the speaker simulator on loopback: a join ends its
// expectation when the core reports the new topology, and a slider volume reaches the speaker.

#include <chrono>
#include <string>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "EventLoopWait.h"
#include "SimulatedSpeakers.h"
#include "model/AppModel.h"
#include "sim/sim.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

TEST(RealCoreCommandsTest, AJoinIsMetByTheNewTopologyAndASliderVolumeReachesTheSpeaker) {
  sim::Sim s(sim::Household::three_rooms());
  AppModel model;
  model.startCore(testing::simulatedSpeakerConfig(s.speaker("Living Room").address()));
  ASSERT_TRUE(waitUntil(
      [&] { return model.households().size() == 1 && model.households()[0].players.size() == 3; },
      20s));
  ASSERT_TRUE(waitUntil([&] { return model.hasCore(); }, 20s));

  const std::string living = s.speaker("Living Room").uuid();
  const std::string bedroom = s.speaker("Bedroom").uuid();
  ASSERT_TRUE(model.groupOfPlayer(bedroom));
  ASSERT_NE(model.groupOfPlayer(bedroom)->coordinatorId, living);

  model.join(bedroom, living);
  EXPECT_EQ(model.pendingPlayers(), AppModel::IdSet{bedroom});
  // Met well before the 5 s watchdog, which would have shown a toast.
  EXPECT_TRUE(waitUntil(
      [&] {
        return model.pendingPlayers().empty() && model.groupOfPlayer(bedroom) &&
               model.groupOfPlayer(bedroom)->coordinatorId == living;
      },
      20s));
  EXPECT_FALSE(model.toast().has_value());

  const std::string kitchen = s.speaker("Kitchen").uuid();
  ASSERT_TRUE(model.player(kitchen));
  const uint8_t target = model.player(kitchen)->volume == 37 ? 38 : 37;
  model.setPlayerVolume(kitchen, target);
  EXPECT_TRUE(waitUntil([&] { return s.speaker("Kitchen").state().volume == target; }, 20s))
      << "the volume never reached the speaker";
  EXPECT_FALSE(model.toast().has_value());
  model.stopCore();
}

// Media keys in a flood (a D-Bus client calling PlayPause in a loop): the speaker gets one
// transport command at a time, at most one per lane interval, and ends as the last press shows.
TEST(RealCoreCommandsTest, AFloodOfPlayPausePressesCostsTheSpeakerAFewRequestsASecond) {
  sim::Sim s(sim::Household::three_rooms());
  sim::Speaker& speaker = s.speaker("Living Room");
  sim::Item track;
  track.title = "Track";
  track.uri = "x-file-cifs://nas/track.flac";
  track.duration = "0:03:00";
  speaker.set_queue({track});
  speaker.set_transport_state("PLAYING");
  AppModel model;
  model.startCore(testing::simulatedSpeakerConfig(speaker.address()));
  const std::string living = speaker.uuid();
  ASSERT_TRUE(waitUntil(
      [&] {
        return model.hasCore() && model.group(living) &&
               model.group(living)->transport == TransportState::playing;
      },
      20s));
  model.setSelectedCoordinatorId(living);

  const auto isTransport = [](const sim::Request& r) {
    return r.service == "AVTransport" && (r.action == "Play" || r.action == "Pause");
  };
  const size_t before = s.log().count(isTransport);
  const auto start = std::chrono::steady_clock::now();
  // The speaker's reports come in between the presses, so what the last press shows is read
  // right after it.
  TransportState last = TransportState::playing;
  for (int i = 0; i < 5'000; ++i) {
    QCoreApplication::processEvents();
    model.togglePlayPause();
    last = model.group(living)->transport;
  }
  const std::string lastText = last == TransportState::playing ? "PLAYING" : "PAUSED_PLAYBACK";
  ASSERT_TRUE(waitUntil([&] { return speaker.state().transport_state == lastText; }, 20s))
      << "the speaker never ended as the last press shows";
  // Anything still waiting in the lane would go out within an interval or two.
  waitUntil([] { return false; }, 300ms);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const size_t sent = s.log().count(isTransport) - before;
  EXPECT_LE(static_cast<double>(sent), 2 + seconds * 10)
      << sent << " commands in " << seconds << " s";
  EXPECT_TRUE(waitUntil([&] { return speaker.state().transport_state == lastText; }, 20s));
  EXPECT_TRUE(waitUntil([&] { return model.group(living)->transport == last; }, 20s));
  model.stopCore();
}

}  // namespace
}  // namespace ombrix
