#pragma once

// The one runner of every blocking core operation: the body runs on the calling thread, at most
// until the call's deadline.
//
//   Result<void> r = run_blocking(runtime, 2 * command_timeout, commands::play(engine, id));
//
// The body's coroutine runs on an executor that the calling thread drains while it waits
// (runtime/caller.h): its sockets and timers belong to the runtime, whose workers drive them and
// hand each completion back to the caller. No worker ever runs the body, so a call costs the
// workers only its socket and timer work, and the body's next step can only happen here.
//
// The deadline is checked after the body: every time the caller wakes it first runs what the
// body has ready, and a body that ended there wins, its own error included. Otherwise, past the
// deadline, the caller gets Timeout: the body is cancelled where it waits and then dropped
// unfinished (what it had ready is destroyed, not run; so is whatever a worker completes for it
// later), so no request of the body leaves the core after the deadline. Tasks the body spawned on
// the runtime (confirmation refreshes) are tasks of their own and run on.
//
// A core thread (a runtime worker, a listener callback, a thread already waiting here) is refused
// before anything else: blocking there could leave the runtime waiting on itself.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/result.h"
#include "runtime/asio.h"
#include "runtime/runtime.h"

namespace wexo_core {

namespace asio = wexo_runtime::asio;
using Clock = wexo_runtime::Clock;

inline constexpr std::string_view kCoreThreadRefusal =
    "blocking core call from a core or async thread";
inline constexpr std::string_view kRuntimeMissing = "core runtime not running";
inline constexpr std::string_view kLimitOverflow = "overflow when multiplying duration by scalar";

// `duration` times `factor`; throws std::overflow_error (kLimitOverflow) when that does not fit.
Clock::duration checked_limit(Clock::duration duration, unsigned factor);

namespace detail {

// Runs `body` on this thread until it ends (true) or `limit` passes (false, the body dropped).
// An exception escaping the body is rethrown here.
bool run_on_caller(const wexo_runtime::Executor& runtime, Clock::duration limit,
                   asio::awaitable<void> body);

}  // namespace detail

// Runs `body` under `limit` (see the top of this file). The body is built by the caller but has
// not started; on a refusal it is dropped unstarted. An exception escaping the body is rethrown
// here.
template <class T>
wexo_model::Result<T> run_blocking(wexo_runtime::Runtime* runtime, Clock::duration limit,
                                   asio::awaitable<wexo_model::Result<T>> body) {
  if (wexo_runtime::is_core_thread()) {
    return wexo_model::WexoError::unsupported(std::string(kCoreThreadRefusal));
  }
  if (runtime == nullptr) {
    return wexo_model::WexoError::io(std::string(kRuntimeMissing));
  }
  // Shared: a dropped body's frame may outlive this call for a moment.
  auto result = std::make_shared<std::optional<wexo_model::Result<T>>>();
  if (!detail::run_on_caller(runtime->executor(), limit,
                             wexo_runtime::detail::store_result(std::move(body), result))) {
    return wexo_model::WexoError::timeout();
  }
  return std::move(**result);
}

}  // namespace wexo_core
