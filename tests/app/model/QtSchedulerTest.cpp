// The real scheduler on Qt timers and the continuous clock: single shots run once and not before
// their deadline, cancelled or orphaned ones never, repeating ones until cancelled.

#include "model/Scheduler.h"

#include <memory>

#include <gtest/gtest.h>

#include "EventLoopWait.h"

namespace ombrix::testing {
namespace {

using namespace std::chrono_literals;

TEST(QtSchedulerTest, SingleShotsRepeatsCancelsAndContexts) {
  QtScheduler scheduler;
  QObject context;
  auto orphanContext = std::make_unique<QObject>();

  const ContinuousTime start = ContinuousClock::now();
  std::optional<ContinuousTime> firedAt;
  int fired = 0;
  int cancelled = 0;
  int orphaned = 0;
  int repeats = 0;
  TimerHandle once = scheduler.singleShot(30ms, &context, [&] {
    ++fired;
    firedAt = ContinuousClock::now();
  });
  TimerHandle cancelledShot = scheduler.singleShot(10ms, &context, [&] { ++cancelled; });
  scheduler.singleShot(10ms, orphanContext.get(), [&] { ++orphaned; });
  TimerHandle repeating = scheduler.repeating(5ms, &context, [&] { ++repeats; });
  EXPECT_TRUE(once.isActive());
  cancelledShot.cancel();
  orphanContext.reset();

  ASSERT_TRUE(waitUntil([&] { return fired == 1 && repeats >= 3; }));
  EXPECT_GE(*firedAt - start, 30ms) << "ran before its deadline";
  EXPECT_FALSE(once.isActive());
  repeating.cancel();
  const int repeatsAtCancel = repeats;
  waitUntil([] { return false; }, 60ms);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(cancelled, 0);
  EXPECT_EQ(orphaned, 0);
  EXPECT_EQ(repeats, repeatsAtCancel);
}

}  // namespace
}  // namespace ombrix::testing
