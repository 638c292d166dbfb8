// Commands through the real core to the speaker simulator on loopback: a join ends its
// expectation when the core reports the new topology, and a slider volume reaches the speaker.

#include <chrono>
#include <string>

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

}  // namespace
}  // namespace ombrix
