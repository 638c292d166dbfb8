// The watchdog on the product's own timing: speakers that accept the subscriptions but never send
// a notification put the engine into polling mode ten seconds after the first subscription (the
// first one-second tick at or after that moment).

#include <gtest/gtest.h>

#include "core_support.h"

namespace wexo_core::testing {
namespace {

using K = CoreStatus::Kind;

TEST(LiveLoopRealTime, SilentSpeakersSwitchToPollingBetweenTenAndTwelveSeconds) {
  sim::Sim s(sim::Household::three_rooms());
  silence(s);
  Running run(config_for(s), engine::EngineTiming{});
  const auto fallback = run.listener->wait_status(K::PollingFallback, 30s);
  ASSERT_TRUE(fallback);
  const std::optional<Clock::time_point> subscribed = run.engine().subscribed_at();
  ASSERT_TRUE(subscribed);
  const auto after = run.listener->all()[*fallback].at - *subscribed;
  EXPECT_GE(after, 10s);
  EXPECT_LE(after, 12s);
  EXPECT_TRUE(run.engine().polling());
}

}  // namespace
}  // namespace wexo_core::testing
