// The model over the real core libraries and the speaker simulator on loopback: it reaches ready
// with the simulated household, and a change made on a speaker shows up in the model.

#include <chrono>
#include <string>

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include "EventLoopWait.h"
#include "SimulatedSpeakers.h"
#include "model/AppModel.h"
#include "sim/sim.h"

namespace ombrix {
namespace {

using testing::waitUntil;

using namespace std::chrono_literals;

TEST(RealCoreModelTest, ReachesReadyWithTheHouseholdAndFollowsASpeakersVolume) {
  sim::Sim s(sim::Household::three_rooms());
  AppModel model;
  model.startCore(testing::simulatedSpeakerConfig(s.speaker("Living Room").address()));
  ASSERT_TRUE(waitUntil([&] { return model.status().kind() == CoreStatus::Kind::ready; }, 20s))
      << "the model never got ready";
  ASSERT_TRUE(waitUntil(
      [&] { return model.households().size() == 1 && model.households()[0].players.size() == 3; }));
  const Household& h = model.households()[0];
  EXPECT_EQ(h.id, s.household().id);
  EXPECT_EQ(h.groups.size(), 2U);
  const std::string living = s.speaker("Living Room").uuid();
  EXPECT_TRUE(model.group(living)) << "the Living Room group is missing";
  EXPECT_TRUE(model.selectedCoordinatorId()) << "nothing was selected";

  const std::string bedroom = s.speaker("Bedroom").uuid();
  ASSERT_TRUE(model.player(bedroom));
  const uint8_t target = model.player(bedroom)->volume == 37 ? 38 : 37;
  s.speaker("Bedroom").set_volume(target);
  EXPECT_TRUE(waitUntil([&] { return model.player(bedroom)->volume == target; }, 20s))
      << "the speaker's volume never reached the model";
  model.stopCore();
}

}  // namespace
}  // namespace ombrix
