// The scripted stand-in for the core object that the app model is tested against.

#include "support/FakeCore.h"

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace ombrix {
namespace {

// Pins down how the fake core behaves: scripted outcomes, recorded calls, gates that hold a call
// back, and events passed to a listener. The script is keyed by method name, and an outcome is
// picked when the method is called, not when it is scripted. Tests script and inspect through
// FakeCore, and partly call through WexoCoreProtocol, the interface the fake implements.
// RecordingListener has no lock, and its vectors are read straight after emitting, so delivery
// must be complete when an emit call returns.
class RecordingListener : public CoreListener {
 public:
  void onSnapshot(std::vector<Household> households) override { snapshots.push_back(households); }
  void onDelta(StateDelta delta) override { deltas.push_back(delta); }
  void onStatus(CoreStatus status) override { statuses.push_back(status); }

  std::vector<std::vector<Household>> snapshots;
  std::vector<StateDelta> deltas;
  std::vector<CoreStatus> statuses;
};

TEST(FakeCoreTest, OneShotOutcomesComeBeforeTheStandingOne) {
  const auto fake = std::make_shared<FakeCore>();
  WexoCoreProtocol& core = *fake;
  // Nothing is scripted yet, so the call succeeds with zero instead of failing.
  EXPECT_EQ(core.browseLetterIndex("H1", "A:ARTIST", "M"), 0U);

  // The standing 7 is set before the one-shots, yet the calls give 1, then the timeout, then 7
  // twice: one-shots are used up in the order they were pushed, the standing result is not.
  fake->setResult<uint32_t>("browseLetterIndex", 7);
  fake->pushResult<uint32_t>("browseLetterIndex", 1);
  fake->pushError("browseLetterIndex", WexoError::Timeout{});
  EXPECT_EQ(core.browseLetterIndex("H1", "A:ARTIST", "M"), 1U);
  EXPECT_THROW(core.browseLetterIndex("H1", "A:ARTIST", "M"), WexoError);
  EXPECT_EQ(core.browseLetterIndex("H1", "A:ARTIST", "M"), 7U);
  EXPECT_EQ(core.browseLetterIndex("H1", "A:ARTIST", "M"), 7U);

  // The same priority with the kinds swapped: the pushed success hides the standing error for one
  // call.
  fake->setError("play", WexoError::NotCoordinator{});
  fake->pushSuccess("play");
  EXPECT_NO_THROW(core.play("G1"));
  try {
    core.play("G1");
    // Without this line a play that returned normally would pass unnoticed, since the comparison
    // sits in the handler.
    ADD_FAILURE() << "play returned";
  } catch (const WexoError& e) {
    EXPECT_EQ(e, WexoError(WexoError::NotCoordinator{}));
  }
  // Clearing drops the standing error as well, so play is back to its unscripted success.
  fake->clearScript("play");
  EXPECT_NO_THROW(core.play("G1"));
}

TEST(FakeCoreTest, RecordsCallsWithTheirArguments) {
  const auto fake = std::make_shared<FakeCore>();
  WexoCoreProtocol& core = *fake;
  core.setGroupVolume("G1", 40);
  core.setFocus(std::nullopt);
  core.setSleepTimer("G1", 30);
  core.playItem("G1", BrowseItem{}, PlayAction::playNext);

  ASSERT_EQ(fake->calls().size(), 4U);
  EXPECT_EQ(fake->calls()[0], (FakeCall{"setGroupVolume", {std::string("G1"), uint8_t{40}}}));
  EXPECT_EQ(fake->calls()[1], (FakeCall{"setFocus", {std::optional<std::string>()}}));
  // Arguments are read by position from 0 and by the parameter's type, so the plain 30 passed
  // above comes back as an optional.
  EXPECT_EQ(fake->callsTo("setSleepTimer")[0].argument<std::optional<uint32_t>>(1), 30U);
  EXPECT_EQ(fake->callsTo("playItem")[0].argument<PlayAction>(2), PlayAction::playNext);
  EXPECT_EQ(fake->callCount("setFocus"), 1U);
  fake->clearCalls();
  EXPECT_TRUE(fake->calls().empty());
}

TEST(FakeCoreTest, GateHoldsCallsUntilOpened) {
  const auto fake = std::make_shared<FakeCore>();
  const auto gate = fake->holdCalls("browse");
  // A held call blocks its thread, so it needs one of its own.
  auto pending = std::async(std::launch::async, [fake] { return fake->browse("H1", "A:", 0, 10); });

  // The call is recorded before the gate lets it through, so both waits succeed while it is still
  // held.
  ASSERT_TRUE(gate->waitForArrivals(1));
  ASSERT_TRUE(fake->waitForCallCount("browse", 1));
  // This has to follow the arrival wait, or a thread that was merely slow to start would look like
  // a held call.
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // The script is read when the gate opens, so a held call can still be given its result.
  fake->setResult("browse", BrowsePage{.items = {}, .start = 0, .total = 12, .updateId = 1});
  gate->open();
  EXPECT_EQ(pending.get().total, 12U);
  // An opened gate stays open but goes on counting, hence two arrivals below.
  EXPECT_EQ(fake->browse("H1", "A:", 0, 10).total, 12U);
  EXPECT_EQ(gate->arrivals(), 2U);
}

TEST(FakeCoreTest, DrivesTheListener) {
  const auto fake = std::make_shared<FakeCore>();
  const auto listener = std::make_shared<RecordingListener>();
  const CoreConfig config{.cacheDir = "/c",
                          .manualIps = {},
                          .preferredInterface = std::nullopt,
                          .disableSsdp = false,
                          .enableS1Experimental = true,
                          .forcePolling = false,
                          .commandTimeoutMs = 0,
                          .internetArt = true};
  // The fake returns itself as the started core and records the call as coreStart.
  const std::shared_ptr<WexoCoreProtocol> core = fake->start(config, listener);
  EXPECT_EQ(core.get(), fake.get());
  EXPECT_EQ(fake->callsTo("coreStart")[0].argument<CoreConfig>(0), config);

  fake->emitSnapshot({Household{}});
  fake->emitDelta(StateDelta::HouseholdRemoved{"H1"});
  fake->emitStatus(CoreStatus::NoSpeakers{});
  EXPECT_EQ(listener->snapshots.size(), 1U);
  EXPECT_EQ(listener->deltas, std::vector<StateDelta>{StateDelta::HouseholdRemoved{"H1"}});
  EXPECT_EQ(listener->statuses, std::vector<CoreStatus>{CoreStatus::NoSpeakers{}});
}

TEST(FakeCoreTest, MethodsThatCannotFailStopOnAScriptedError) {
  const auto fake = std::make_shared<FakeCore>();
  fake->setError("rescan", WexoError::Timeout{});
  EXPECT_DEATH(fake->rescan(), "FakeCore: rescan never fails");
  // An int is not what snapshot returns, but the mismatch only stops the process when snapshot
  // reads the script, so this line can stay outside the death test.
  fake->setResult("snapshot", 5);
  EXPECT_DEATH(fake->snapshot(), "FakeCore: the result scripted for snapshot is not of the");
}

}  // namespace
}  // namespace ombrix
