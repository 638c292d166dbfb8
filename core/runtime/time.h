#pragma once

// Time inside tasks: sleeping, a deadline around an operation, and an interval timer.
//
//   co_await sleep_for(std::chrono::seconds(30));
//   Result<Reply> r = co_await with_deadline(client.call(...), std::chrono::seconds(4));
//   Interval tick(executor, std::chrono::seconds(1));
//   for (;;) { co_await tick.next(); ... }    // first tick at once; missed ticks are skipped

#include <boost/asio/steady_timer.hpp>

#include <optional>
#include <type_traits>
#include <utility>

#include "model/result.h"
#include "runtime/asio.h"

namespace wexo_runtime {

// Waits for the duration on the task's own executor; cancellable.
asio::awaitable<void> sleep_for(Clock::duration duration);

// The time point `duration` after `from`, or none when that is beyond the clock's range.
std::optional<Clock::time_point> deadline_after(Clock::time_point from, Clock::duration duration);

namespace detail {
template <class T>
struct DeadlineResult {
  using type = wexo_model::Result<T>;
};
template <class T>
struct DeadlineResult<wexo_model::Result<T>> {
  using type = wexo_model::Result<T>;
};
}  // namespace detail

// Result<T> for an operation returning T (or Result<T>), Result<void> for a void one.
template <class T>
using DeadlineResult = typename detail::DeadlineResult<T>::type;

namespace detail {
// Runs op, cancelling it when the limit passes first: true then (once op has unwound), false when
// op finished first. op's exception is rethrown, as is the caller's own cancellation.
asio::awaitable<bool> run_with_deadline(asio::awaitable<void> op, Clock::duration limit);
}  // namespace detail

// Runs the operation with a time limit. When the limit passes first, the operation is cancelled
// (terminal cancellation at the point where it waits; with_deadline waits until it has unwound)
// and the result is WexoError Timeout. An operation that finishes first gives its own result,
// its own error included; an exception from it is rethrown. A limit beyond the clock's range
// means no deadline. Cancelling the caller cancels the operation and rethrows its exception.
// Use it inside a task (a strand): the operation and the timer share the caller's executor.
template <class T>
asio::awaitable<DeadlineResult<T>> with_deadline(asio::awaitable<T> op, Clock::duration limit) {
  // The awaited flag goes into a variable first: GCC 12 miscompiles a bare `co_await` used as an
  // if or while condition (the coroutine crashes or spins).
  if constexpr (std::is_void_v<T>) {
    const bool timed_out = co_await detail::run_with_deadline(std::move(op), limit);
    if (timed_out) {
      co_return wexo_model::WexoError::timeout();
    }
    co_return DeadlineResult<T>();
  } else {
    // Written by op before run_with_deadline returns, which waits for op in every case.
    std::optional<T> value;
    const bool timed_out =
        co_await detail::run_with_deadline(detail::store_result(std::move(op), &value), limit);
    if (timed_out) {
      co_return wexo_model::WexoError::timeout();
    }
    co_return std::move(*value);
  }
}

// Ticks at start, start + period, start + 2 * period, ... A tick that is late is delivered at
// once, but the ticks missed meanwhile are skipped, not delivered in a burst: the next one is the
// next point of the grid after now. Used by one task at a time.
class Interval {
 public:
  // A period of zero or less counts as the smallest positive one.
  Interval(Executor executor, Clock::duration period);

  // Waits for the next tick and returns its scheduled time. The first call returns at once.
  // Cancellable.
  asio::awaitable<Clock::time_point> next();

  // Restarts the grid: the next tick is one period from now.
  void reset();

  Clock::duration period() const { return m_period; }

 private:
  asio::steady_timer m_timer;
  Clock::duration m_period;
  Clock::time_point m_next;
};

}  // namespace wexo_runtime
