// The model's lifecycle over FakeCore: starting and stopping the core, the event pump, jobs and
// their failure handling, notices, the path monitor and awaited calls.

#include "model/AppModel.h"

#include <atomic>
#include <future>
#include <thread>

#include <QSignalSpy>

#include "ModelFixture.h"
#include "bindings/WexoCore.h"
#include "model/CoreBridge.h"

namespace ombrix::testing {
namespace {

using namespace std::chrono_literals;

using AppModelTest = ModelFixture;

TEST_F(AppModelTest, EventsReportedWhileTheCoreStartsAreApplied) {
  // Emits on the listener before handing back the core, so both events are reported to a model
  // that has no core yet. They must be kept, not dropped.
  factory = [this](const CoreConfig& config, std::shared_ptr<CoreListener> l) {
    auto started = core->start(config, std::move(l));
    core->emitSnapshot({household("H", {group("A", {"A", "B"})})});
    core->emitStatus(CoreStatus::Ready{});
    return started;
  };
  AppModel& model = makeModel();
  startAndWait();
  // Ready was sent after the snapshot and events apply in the order sent, so once it shows, the
  // households are in too.
  ASSERT_TRUE(waitUntil([&] { return model.status().kind() == CoreStatus::Kind::ready; }));
  ASSERT_EQ(model.households().size(), 1U);
  EXPECT_EQ(model.selectedCoordinatorId(), "A") << "the first group is selected";
  EXPECT_EQ(core->callsTo("coreStart").size(), 1U);
}

TEST_F(AppModelTest, FocusIsSentOnceWhenTheCoreArrivesThenOnlyOnRealChanges) {
  // Keeps the factory from returning until the gate is set, which leaves time to select a group
  // while the start is under way.
  std::promise<void> gate = holdFactory();
  AppModel& model = makeModel();
  model.startCore({});
  model.setSelectedCoordinatorId("A");  // no core yet: nothing is sent
  gate.set_value();
  ASSERT_TRUE(waitUntil([&] { return model.hasCore(); }));
  // The model sends its current selection when the core arrives, so repeating A is no change and
  // must add no call. A fourth entry in the list below would betray it.
  model.setSelectedCoordinatorId("A");
  model.setSelectedCoordinatorId(std::nullopt);
  model.setSelectedCoordinatorId("B");
  ASSERT_TRUE(core->waitForCallCount("setFocus", 3));
  settle();
  std::vector<std::optional<std::string>> focus;
  for (const FakeCall& call : core->callsTo("setFocus")) {
    focus.push_back(call.argument<std::optional<std::string>>(0));
  }
  EXPECT_EQ(focus, (std::vector<std::optional<std::string>>{"A", std::nullopt, "B"}));
}

TEST_F(AppModelTest, FocusIsSentWithNoneWhenNothingIsSelected) {
  makeModel();
  startAndWait();
  ASSERT_TRUE(core->waitForCallCount("setFocus", 1));
  EXPECT_EQ(core->callsTo("setFocus")[0].argument<std::optional<std::string>>(0), std::nullopt);
}

TEST_F(AppModelTest, CommandsBeforeTheCoreExistsAreDroppedWithoutRollback) {
  std::promise<void> gate = holdFactory();
  AppModel& model = makeModel();
  bool rolledBack = false;
  // A dropped command never ran, so it counts neither as done nor as failed, and its rollback must
  // not be called.
  model.submit([](WexoCoreProtocol& c) { c.play("before start"); }, [&] { rolledBack = true; });
  model.startCore({});
  EXPECT_TRUE(model.isStarting());
  model.submit([](WexoCoreProtocol& c) { c.play("while starting"); }, [&] { rolledBack = true; });
  gate.set_value();
  ASSERT_TRUE(waitUntil([&] { return model.hasCore(); }));
  model.submit([](WexoCoreProtocol& c) { c.play("running"); });
  ASSERT_TRUE(core->waitForCallCount("play", 1));
  settle();
  ASSERT_EQ(core->callsTo("play").size(), 1U);
  EXPECT_EQ(core->callsTo("play")[0].argument<std::string>(0), "running");
  EXPECT_FALSE(rolledBack);
}

TEST_F(AppModelTest, ACoreFromASupersededStartIsShutDownAndNeverStored) {
  auto late = std::make_shared<FakeCore>();
  std::promise<void> gate;
  // Shared, so that the lambda holding it stays copyable; a std::future can only be moved.
  std::shared_future<void> open = gate.get_future().share();
  factory = [this, late, open](const CoreConfig& config, std::shared_ptr<CoreListener> l) {
    if (config.cacheDir == "first") {
      open.wait();
      auto started = late->start(config, l);
      late->emitSnapshot({household("LATE", {group("L", {"L"})})});
      return started;
    }
    return core->start(config, std::move(l));
  };
  AppModel& model = makeModel();
  model.startCore(CoreConfig{.cacheDir = "first"});
  model.startCore(CoreConfig{.cacheDir = "second"});
  // The second start must finish while the first is still blocked in the factory; starts that
  // queued behind one another would hang here until the wait gives up.
  ASSERT_TRUE(waitUntil([&] { return model.hasCore(); }));
  gate.set_value();
  ASSERT_TRUE(waitUntil([&] { return late->callCount("shutdown") == 1U; }))
      << "the late core was not shut down";
  settle();
  // Sent after the late core has come and gone: it must go to the core of the second start, which
  // is still in place.
  model.submit([](WexoCoreProtocol& c) { c.next("G"); });
  ASSERT_TRUE(core->waitForCallCount("next", 1));
  EXPECT_EQ(late->callCount("next"), 0U);
  EXPECT_EQ(late->callCount("setFocus"), 0U);
  EXPECT_EQ(core->callCount("shutdown"), 0U);
  EXPECT_TRUE(model.households().empty()) << "the late core's events were applied";
}

TEST_F(AppModelTest, OnlyPathUpdatesAfterTheFirstSendNetworkChanged) {
  AppModel& model = makeModel();
  model.startCore({});
  ASSERT_NE(monitor_, nullptr);
  EXPECT_EQ(monitor_->starts, 1);
  ASSERT_TRUE(waitUntil([&] { return model.hasCore(); }));
  monitor_->update();
  model.rescan();  // the notice queue is serial: once rescan arrived, anything before it did too
  ASSERT_TRUE(core->waitForCallCount("rescan", 1));
  EXPECT_EQ(core->callCount("networkChanged"), 0U);
  monitor_->update();
  monitor_->update();
  ASSERT_TRUE(core->waitForCallCount("networkChanged", 2));

  // A restart gets a new monitor whose first update is silent again.
  model.startCore({});
  ASSERT_TRUE(waitUntil([&] { return model.hasCore(); }));
  monitor_->update();
  model.rescan();
  // The fixture's core is reused by the restart, so its counts go on: the second rescan, and still
  // the two networkChanged calls from before.
  ASSERT_TRUE(core->waitForCallCount("rescan", 2));
  EXPECT_EQ(core->callCount("networkChanged"), 2U);
}

TEST_F(AppModelTest, NoticesWithoutACoreSendNothing) {
  AppModel& model = makeModel();
  model.rescan();
  model.networkChanged();
  model.setSelectedCoordinatorId("A");
  settle();
  EXPECT_TRUE(core->calls().empty());
}

TEST_F(AppModelTest, FailingJobsRollBackAndToastBeforeTheNextJobStarts) {
  AppModel& model = makeModel();
  startAndWait();
  // Two different errors, so that the message tells which job's toast is showing.
  const WexoError first = WexoError::Timeout{};
  const WexoError second = WexoError::NotCoordinator{};
  core->pushError("play", first);
  core->pushError("pause", second);
  QSignalSpy toasts(&model, &AppModel::toastChanged);

  std::vector<std::string> steps;
  model.submit([](WexoCoreProtocol& c) { c.play("G"); },
               [&] {
                 steps.push_back("rollback 1");
                 // Holds only because a failed job is dealt with on the model's side before the
                 // next one is taken up. The rollback itself comes before the toast, so none is
                 // showing yet.
                 EXPECT_EQ(core->callCount("pause"), 0U) << "the second job started too early";
                 EXPECT_FALSE(model.toast());
               });
  model.submit([](WexoCoreProtocol& c) { c.pause("G"); },
               [&] {
                 steps.push_back("rollback 2");
                 // The first job's toast is up and the second's isn't yet, which fixes the whole
                 // order: rollback, toast, rollback, toast.
                 ASSERT_TRUE(model.toast());
                 EXPECT_EQ(model.toast()->message, QString::fromStdString(wexoErrorMessage(first)));
               });
  ASSERT_TRUE(waitUntil([&] { return steps.size() == 2 && toasts.count() == 2; }));
  EXPECT_EQ(steps, (std::vector<std::string>{"rollback 1", "rollback 2"}));
  ASSERT_TRUE(model.toast());
  EXPECT_EQ(model.toast()->message, QString::fromStdString(wexoErrorMessage(second)));
}

TEST_F(AppModelTest, TheSameErrorTwiceIsTwoToasts) {
  AppModel& model = makeModel();
  QSignalSpy toasts(&model, &AppModel::toastChanged);
  model.showError(CoreError(CoreUnavailable::notConnected));
  const QUuid firstId = model.toast()->id;
  model.showError(CoreError(CoreUnavailable::notConnected));
  EXPECT_EQ(toasts.count(), 2);
  EXPECT_NE(model.toast()->id, firstId);
  EXPECT_EQ(model.toast()->message, QStringLiteral("Ombrix isn't connected to your speakers yet"));
}

TEST_F(AppModelTest, AFailingJobAfterTheModelIsGoneStillRollsBackWithoutAToast) {
  AppModel& model = makeModel();
  startAndWait();
  // Holds the job inside the core call, so that the model can be destroyed while the job is still
  // running.
  auto gate = core->holdCalls("play");
  core->pushError("play", WexoError::Timeout{});
  bool rolledBack = false;
  model.submit([](WexoCoreProtocol& c) { c.play("G"); }, [&] { rolledBack = true; });
  ASSERT_TRUE(gate->waitForArrivals(1));
  // `model` dangles from here on. A rollback can outlive the model it was submitted to, so it must
  // not rely on it.
  model_.reset();
  gate->open();
  EXPECT_TRUE(waitUntil([&] { return rolledBack; }));
}

TEST_F(AppModelTest, StopCoreKeepsStatusSelectionAndRevisions) {
  AppModel& model = makeModel();
  startAndWait();
  core->emitSnapshot({household("H", {group("A", {"A"}), group("B", {"B"})})});
  core->emitStatus(CoreStatus::NoSpeakers{});
  core->emitDelta(StateDelta::QueueChanged{"H", "A"});
  // The queue change is the last of the three events sent, so the snapshot and the status are
  // applied by now as well.
  ASSERT_TRUE(waitUntil([&] { return model.queueRevision().contains("A"); }));
  model.setSelectedCoordinatorId("B");
  // Gives stopCore something to clear. The entry must outlast the 5 s below, or the pending count
  // would be 0 instead of 1; one made with addExpectation would have timed out by then.
  model.setExpectation("A", "B");
  const WallTime started = model.discoveryStartedAt();
  // Moves the clock so that a start time taken anew by stopCore would differ from `started`.
  time->advance(5s);

  QSignalSpy households(&model, &AppModel::householdsChanged);
  QSignalSpy pending(&model, &AppModel::pendingPlayersChanged);
  QSignalSpy status(&model, &AppModel::statusChanged);
  model.stopCore();
  EXPECT_FALSE(model.hasCore());
  EXPECT_TRUE(model.households().empty());
  EXPECT_TRUE(model.expectations().empty());
  EXPECT_TRUE(model.pendingPlayers().empty());
  EXPECT_EQ(households.count(), 1);
  EXPECT_EQ(pending.count(), 1);
  // The status keeps its last value with no core behind it, here NoSpeakers, until the next start
  // puts it back to discovering.
  EXPECT_EQ(status.count(), 0);
  EXPECT_EQ(model.status().kind(), CoreStatus::Kind::noSpeakers);
  EXPECT_EQ(model.selectedCoordinatorId(), "B");
  EXPECT_EQ(model.queueRevision().at("A"), 1);
  EXPECT_EQ(model.discoveryStartedAt(), started);
  ASSERT_TRUE(core->waitForCallCount("shutdown", 1));

  // Stopping again, without a core, changes nothing observable.
  model.stopCore();
  EXPECT_EQ(households.count(), 1);
  EXPECT_EQ(pending.count(), 1);

  // A restart resets the status and the start time.
  model.startCore({});
  EXPECT_EQ(model.status().kind(), CoreStatus::Kind::discovering);
  EXPECT_EQ(model.discoveryStartedAt(), started + 5s);
}

TEST_F(AppModelTest, EventsOfAStoppedCoreAreDropped) {
  AppModel& model = makeModel();
  startAndWait();
  // Held so that reports can still be made through it after the stop, as a core that is slow to
  // finish could do.
  const std::shared_ptr<CoreListener> old = core->listener();
  // Queued but not yet applied when the core stops.
  core->emitSnapshot({household("H", {group("A", {"A"})})});
  core->emitDelta(StateDelta::AlarmsChanged{"H"});
  // No wait stands between the emits and this call: one would let the events through before the
  // stop.
  model.stopCore();
  // Reported after the stop.
  old->onDelta(StateDelta::AlarmsChanged{"H"});
  old->onStatus(CoreStatus::Ready{});
  settle();
  EXPECT_TRUE(model.households().empty());
  EXPECT_TRUE(model.alarmsRevision().empty());
  EXPECT_EQ(model.status().kind(), CoreStatus::Kind::discovering);
}

TEST_F(AppModelTest, StoppingTheCoreWhileAnEventIsAppliedDropsTheRest) {
  AppModel& model = makeModel();
  startAndWait();
  bool stopped = false;
  QObject::connect(&model, &AppModel::householdsChanged, &model, [&] {
    // stopCore empties the households and so emits this signal again from inside this slot; the
    // guard keeps it from stopping twice.
    if (!stopped && !model.households().empty()) {
      stopped = true;
      model.stopCore();
    }
  });
  core->emitSnapshot({household("H", {group("A", {"A"})})});
  // Sent behind the snapshot, whose signal stops the core, so it must be discarded even if it was
  // already queued.
  core->emitDelta(StateDelta::AlarmsChanged{"H"});
  ASSERT_TRUE(waitUntil([&] { return stopped; }));
  settle();
  EXPECT_TRUE(model.alarmsRevision().empty());
  startAndWait();  // and the model starts again as usual
}

// Events held (while the launch's window draws its first frame) wait, then follow in the order
// the core sent them, and later ones after them; a stop meanwhile drops them, and the next start
// is not held.
TEST_F(AppModelTest, HeldEventsWaitThenFollowInTheirOrderUnlessTheCoreStops) {
  AppModel& model = makeModel();
  startAndWait();
  core->emitSnapshot({household("H", {group("A", {"A"})})});
  ASSERT_TRUE(waitUntil([&] { return !model.households().empty(); }));

  model.holdEvents();
  core->emitDelta(
      StateDelta::HouseholdUpdated{household("H", {group("A", {"A"}), group("B", {"B"})})});
  core->emitDelta(StateDelta::QueueChanged{"H", "B"});
  core->emitStatus(CoreStatus::Ready{});
  settle();
  EXPECT_EQ(model.households().front().groups.size(), 1U);
  EXPECT_TRUE(model.queueRevision().empty());
  EXPECT_EQ(model.status().kind(), CoreStatus::Kind::discovering);
  // Records the groups at the moment the queue's change is signalled: 2 if the household update
  // came first, 1 if it was overtaken.
  size_t groupsAtQueueChange = 0;
  QObject::connect(&model, &AppModel::queueRevisionChanged, &model,
                   [&] { groupsAtQueueChange = model.households().front().groups.size(); });
  // Applies what was held before it returns; the checks below don't wait.
  model.releaseEvents();
  EXPECT_EQ(groupsAtQueueChange, 2U) << "the queue's change came before the household's";
  EXPECT_EQ(model.queueRevision(), (AppModel::Revisions{{"B", 1}}));
  EXPECT_EQ(model.status().kind(), CoreStatus::Kind::ready);
  core->emitDelta(StateDelta::AlarmsChanged{"H"});
  ASSERT_TRUE(waitUntil([&] { return !model.alarmsRevision().empty(); }));

  model.holdEvents();
  core->emitDelta(StateDelta::AlarmsChanged{"H"});
  settle();
  model.stopCore();
  model.releaseEvents();
  settle();
  // The 1 comes from the change sent between the two holds. The one held when the core stopped
  // would have made it 2.
  EXPECT_EQ(model.alarmsRevision(), (AppModel::Revisions{{"H", 1}}));
  startAndWait();
  core->emitSnapshot({household("H2", {group("C", {"C"})})});
  EXPECT_TRUE(waitUntil([&] { return !model.households().empty(); }));
}

TEST_F(AppModelTest, CallCoreWithoutACoreFailsWithTheAppsText) {
  AppModel& model = makeModel();
  QObject context;
  std::optional<CoreResult<uint64_t>> result;
  bool ran = false;
  model.callCore(
      &context,
      [&ran](WexoCoreProtocol& c) {
        ran = true;
        return c.artCacheBytes();
      },
      [&](CoreResult<uint64_t> r) { result = std::move(r); });
  // Even a failure known at once comes later through the event loop, so the callback has not run
  // by the time callCore returns.
  EXPECT_FALSE(result) << "delivered inside the call";
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
  EXPECT_FALSE(ran);
  ASSERT_FALSE(result->ok());
  EXPECT_TRUE(result->error().isCoreUnavailable());
  EXPECT_EQ(result->error().userMessage(),
            QStringLiteral("Ombrix isn't connected to your speakers yet"));
}

TEST_F(AppModelTest, CallCoreResultsReachALiveContextOnTheGuiThread) {
  AppModel& model = makeModel();
  startAndWait();
  // Taken in the order pushed: the first call gets 42, the second NotFound.
  core->pushResult<uint32_t>("browseLetterIndex", 42);
  core->pushError("browseLetterIndex", WexoError::NotFound{"H"});
  std::vector<CoreResult<uint32_t>> results;
  QObject context;
  for (int i = 0; i < 2; ++i) {
    model.callCore(
        &context, [](WexoCoreProtocol& c) { return c.browseLetterIndex("H", "A:ARTIST", "M"); },
        [&](CoreResult<uint32_t> r) {
          // Delivery on this thread is what lets the callback touch `results` without a lock.
          EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
          results.push_back(std::move(r));
        });
    ASSERT_TRUE(waitUntil([&] { return results.size() == static_cast<size_t>(i + 1); }));
  }
  ASSERT_TRUE(results[0].ok());
  EXPECT_EQ(results[0].value(), 42U);
  ASSERT_FALSE(results[1].ok());
  ASSERT_NE(results[1].error().wexoError(), nullptr);
  EXPECT_EQ(*results[1].error().wexoError(), WexoError(WexoError::NotFound{"H"}));
}

TEST_F(AppModelTest, ACallCoreResultWhoseContextDiedIsDropped) {
  AppModel& model = makeModel();
  startAndWait();
  auto gate = core->holdCalls("browseLetterIndex");
  bool delivered = false;
  auto context = std::make_unique<QObject>();
  model.callCore(
      context.get(), [](WexoCoreProtocol& c) { return c.browseLetterIndex("H", "A:", "M"); },
      [&](CoreResult<uint32_t>) { delivered = true; });
  // Makes sure the call is already inside the core before its context dies, so what is dropped is
  // the result and not the call.
  ASSERT_TRUE(gate->waitForArrivals(1));
  context.reset();
  // The model stopping meanwhile does not cut the call short: it still runs to its end.
  model.stopCore();
  gate->open();
  ASSERT_TRUE(core->waitForCallCount("browseLetterIndex", 1));
  // A dropped result leaves no sign to wait for, so only a longer pause can show that none comes.
  settle(100ms);
  EXPECT_FALSE(delivered);
}

// A job's completion waits for the GUI thread; when the queued call is dropped (the application
// quits before it runs), the worker is released all the same.
TEST(GuiHandoverTest, AWaitIsReleasedWhenItsCallIsDropped) {
  std::atomic<bool> ran = false;
  // Plays the worker's part: it blocks until the posted call has run or been destroyed.
  auto waited = std::async(std::launch::async, [&] { runOnGuiThreadAndWait([&] { ran = true; }); });
  const auto end = std::chrono::steady_clock::now() + 30s;
  // This loop never processes events, so the posted call can't run. It repeats because the other
  // thread may post only after a removal has found the queue empty.
  while (waited.wait_for(1ms) != std::future_status::ready &&
         std::chrono::steady_clock::now() < end) {
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
  }
  ASSERT_EQ(waited.wait_for(0s), std::future_status::ready) << "the waiter was never released";
  // Still false, so the release came from the dropped call and not from running it.
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace ombrix::testing
