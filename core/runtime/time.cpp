#include "runtime/time.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <exception>

namespace wexo_runtime {

asio::awaitable<void> sleep_for(Clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto deadline = deadline_after(Clock::now(), duration);
  timer.expires_at(deadline ? *deadline : Clock::time_point::max());
  co_await timer.async_wait(asio::use_awaitable);
}

std::optional<Clock::time_point> deadline_after(Clock::time_point from, Clock::duration duration) {
  if (duration <= Clock::duration::zero()) {
    return from;
  }
  if (from > Clock::time_point::max() - duration) {
    return std::nullopt;
  }
  return from + duration;
}

namespace detail {

asio::awaitable<bool> run_with_deadline(asio::awaitable<void> op, Clock::duration limit) {
  namespace ex = asio::experimental;
  auto executor = co_await asio::this_coro::executor;
  const auto deadline = deadline_after(Clock::now(), limit);
  if (!deadline) {
    co_await std::move(op);
    co_return false;
  }
  asio::steady_timer timer(executor, *deadline);
  auto [order, error, timer_ec] =
      co_await ex::make_parallel_group(asio::co_spawn(executor, std::move(op), asio::deferred),
                                       timer.async_wait(asio::deferred))
          .async_wait(ex::wait_for_one(), asio::use_awaitable);
  // The timer ending without error means the deadline passed before the operation finished; a
  // cancelled timer means the operation won, or the caller itself is being cancelled (then the
  // operation's operation_aborted is rethrown below).
  if (order[0] == 1 && !timer_ec) {
    co_return true;
  }
  if (error) {
    std::rethrow_exception(error);
  }
  co_return false;
}

}  // namespace detail

Interval::Interval(Executor executor, Clock::duration period)
    : m_timer(std::move(executor)),
      // A period of zero or less would divide by zero below; the smallest period stands in.
      m_period(std::max(period, Clock::duration(1))),
      m_next(Clock::now()) {}

asio::awaitable<Clock::time_point> Interval::next() {
  m_timer.expires_at(m_next);
  co_await m_timer.async_wait(asio::use_awaitable);
  const Clock::time_point tick = m_next;
  const Clock::time_point now = Clock::now();
  m_next = tick + m_period;
  if (m_next <= now) {
    // Late by one period or more: skip to the first grid point after now.
    const auto missed = (now - tick) / m_period;
    m_next = tick + (missed + 1) * m_period;
  }
  co_return tick;
}

void Interval::reset() {
  m_next = Clock::now() + m_period;
}

}  // namespace wexo_runtime
