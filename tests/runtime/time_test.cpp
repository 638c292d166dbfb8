#include "runtime/time.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "runtime/task.h"
#include "support.h"

namespace wexo_runtime {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::make_flag;
using testing::SetOnExit;
using testing::start_runtime;
using wexo_model::Result;
using wexo_model::WexoError;

asio::awaitable<int> value_after(Clock::duration d, int v, [[maybe_unused]] SetOnExit mark = {}) {
  co_await sleep_for(d);
  co_return v;
}

asio::awaitable<Result<int>> fails_with(WexoError e) {
  co_await sleep_for(0ms);
  co_return e;
}

asio::awaitable<void> throws_now() {
  co_await sleep_for(0ms);
  throw std::runtime_error("inner");
}

TEST(WithDeadline, ResultsOfTheOperationAndOfTheClock) {
  auto rt = start_runtime();

  Result<int> fast = rt->block_on(with_deadline(value_after(0ms, 7), 10s));
  ASSERT_TRUE(fast.ok());
  EXPECT_EQ(*fast, 7);

  // Past the deadline the operation is cancelled where it waits, and has unwound on return.
  auto unwound = make_flag();
  Result<int> slow = rt->block_on(with_deadline(value_after(1h, 8, SetOnExit(unwound)), 20ms));
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(slow.error(), WexoError::timeout());
  EXPECT_TRUE(unwound->load());

  // The operation's own error passes through unchanged (no Result<Result<...>>).
  Result<int> own = rt->block_on(with_deadline(fails_with(WexoError::parse("reply")), 10s));
  ASSERT_FALSE(own.ok());
  EXPECT_EQ(own.error(), WexoError::parse("reply"));

  // A limit beyond the clock's range is no limit.
  Result<int> unlimited = rt->block_on(with_deadline(value_after(1ms, 9), Clock::duration::max()));
  ASSERT_TRUE(unlimited.ok());
  EXPECT_EQ(*unlimited, 9);

  EXPECT_THROW((void)rt->block_on(with_deadline(throws_now(), 10s)), std::runtime_error);

  Result<void> void_timeout = rt->block_on(with_deadline(sleep_for(1h), 10ms));
  ASSERT_FALSE(void_timeout.ok());
  EXPECT_EQ(void_timeout.error(), WexoError::timeout());
}

asio::awaitable<int> start_then_sleep(std::shared_ptr<std::atomic<bool>> started,
                                      [[maybe_unused]] SetOnExit mark) {
  started->store(true);
  co_await sleep_for(1h);
  co_return 1;
}

TEST(WithDeadline, CancellingTheCallerIsNotATimeout) {
  auto rt = start_runtime();
  auto started = make_flag();
  auto unwound = make_flag();
  auto h = spawn(rt->executor(),
                 [](std::shared_ptr<std::atomic<bool>> s,
                    std::shared_ptr<std::atomic<bool>> u) -> asio::awaitable<bool> {
                   Result<int> r =
                       co_await with_deadline(start_then_sleep(std::move(s), SetOnExit(u)), 1h);
                   co_return !r.ok() && r.error() == WexoError::timeout();
                 }(started, unwound));
  ASSERT_TRUE(eventually([&] { return started->load(); }));
  h.abort();
  auto out = rt->block_on(h.async_join());
  EXPECT_TRUE(out.aborted()) << "the caller's own cancellation must unwind it, not become Timeout";
  EXPECT_TRUE(unwound->load());
}

TEST(DeadlineAfter, SaturatesAtTheEndOfTheClock) {
  const auto now = Clock::now();
  EXPECT_EQ(deadline_after(now, 5s), now + 5s);
  EXPECT_EQ(deadline_after(now, -5s), now);
  EXPECT_EQ(deadline_after(now, Clock::duration::max()), std::nullopt);
  EXPECT_EQ(deadline_after(Clock::time_point::max() - 1s, 2s), std::nullopt);
}

TEST(Interval, FirstTickAtOnceThenMissedTicksAreSkipped) {
  auto rt = start_runtime();
  // A period far longer than the test: the first tick can only come from "at once".
  auto first = rt->block_on([](Executor ex) -> asio::awaitable<Result<Clock::time_point>> {
    Interval slow(ex, 1h);
    co_return co_await with_deadline(slow.next(), 10s);
  }(rt->executor()));
  ASSERT_TRUE(first.ok()) << "the first tick must not wait a period";

  const auto period = 20ms;
  struct Ticks {
    Clock::time_point t0, t0_returned, late, late_returned, after;
  };
  Ticks t = rt->block_on([](Executor ex, Clock::duration p) -> asio::awaitable<Ticks> {
    Interval interval(ex, p);
    Ticks r{};
    r.t0 = co_await interval.next();
    r.t0_returned = Clock::now();
    co_await sleep_for(4 * p + p / 2);  // miss several ticks
    r.late = co_await interval.next();
    r.late_returned = Clock::now();
    r.after = co_await interval.next();
    co_return r;
  }(rt->executor(), period));

  // The late tick is the next one that was due after the first was taken (t0 + period, unless
  // a busy machine took the first later than that), delivered at once...
  EXPECT_GT(t.late, t.t0);
  EXPECT_LE(t.late, t.t0_returned + period);
  EXPECT_EQ((t.late - t.t0) % period, Clock::duration::zero());
  // ...and the one after it is back on the grid, after the moment the late one was taken:
  // the missed ticks are not delivered in a burst.
  EXPECT_GT(t.after, t.late_returned);
  EXPECT_EQ((t.after - t.t0) % period, Clock::duration::zero());
}

}  // namespace
}  // namespace wexo_runtime
