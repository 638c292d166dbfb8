// The model over the real core libraries and the speaker simulator on loopback: it reaches ready
// with the simulated household, and a change made on a speaker shows up in the model.

#include <chrono>
#include <optional>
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

// A track whose title, artist and album are a megabyte each: the model gets each cut to the
// metadata bound (the artist, of two-byte letters after one ASCII one, at a letter's start), so
// no view ever lays out more.
TEST(RealCoreModelTest, AMegabyteTitleArtistAndAlbumReachTheModelCutToTheBound) {
  constexpr size_t kBound = 4096;
  constexpr size_t kMegabyte = size_t{1} << 20;
  sim::Sim s(sim::Household::three_rooms());
  std::string artist = "a";
  while (artist.size() < kMegabyte) {
    artist += "\u00e9";
  }
  sim::Item track;
  track.title = std::string(kMegabyte, 't');
  track.creator = artist;
  track.album = std::string(kMegabyte, 'b');
  track.uri = "x-file-cifs://nas/long.flac";
  track.duration = "0:03:00";
  // Playing first: each change of the simulator's state costs it a build of every body.
  s.speaker("Living Room").set_transport_state("PLAYING");
  s.speaker("Living Room").set_queue({track});

  AppModel model;
  model.startCore(testing::simulatedSpeakerConfig(s.speaker("Living Room").address()));
  const std::string living = s.speaker("Living Room").uuid();
  ASSERT_TRUE(waitUntil(
      [&] {
        const std::optional<Group> g = model.group(living);
        return g && g->nowPlaying && !g->nowPlaying->title.empty();
      },
      20s))
      << "the track never reached the model";
  const NowPlaying shown = *model.group(living)->nowPlaying;
  EXPECT_EQ(shown.title, std::string(kBound, 't'));
  EXPECT_EQ(shown.artist, artist.substr(0, kBound - 1));
  EXPECT_EQ(shown.album, std::string(kBound, 'b'));
  model.stopCore();
}

}  // namespace
}  // namespace ombrix
