#pragma once

// The one runner of every blocking core operation: the body runs as a task on the core's runtime
// while the calling thread waits for it, at most until the call's deadline.
//
//   Result<void> r = run_blocking(runtime, 2 * command_timeout, commands::play(engine, id));
//
// At the deadline the caller gets Timeout at once and the body is aborted: the cancellation
// reaches the request it waits on (the HTTP client drops the connection) and every later await
// of the body throws, so no further request leaves the core. A body that ended before the deadline
// wins, its own error included. Tasks the body spawned (confirmation refreshes) are tasks of their
// own and run on.
//
// A core thread (a runtime worker, a listener callback, a thread already waiting here) is refused
// before anything else: blocking there could leave the runtime waiting on itself.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "model/result.h"
#include "runtime/asio.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "runtime/time.h"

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

// Where the body's task leaves its outcome for the waiting caller.
template <class T>
struct CallSlot {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<wexo_model::Result<T>> result;
  std::exception_ptr failure;
  bool ended = false;

  void finish(std::optional<wexo_model::Result<T>> value, std::exception_ptr error) {
    {
      std::lock_guard lock(mutex);
      if (ended) {
        return;
      }
      result = std::move(value);
      failure = error;
      ended = true;
    }
    done.notify_all();
  }
};

// Ends the slot without an outcome when the body's frame goes without finishing: the runtime
// dropped the task.
template <class T>
class SlotGuard {
 public:
  explicit SlotGuard(std::shared_ptr<CallSlot<T>> slot) : m_slot(std::move(slot)) {}
  ~SlotGuard() { m_slot->finish(std::nullopt, nullptr); }
  SlotGuard(const SlotGuard&) = delete;
  SlotGuard& operator=(const SlotGuard&) = delete;

 private:
  std::shared_ptr<CallSlot<T>> m_slot;
};

template <class T>
asio::awaitable<void> drive(asio::awaitable<wexo_model::Result<T>> body,
                            std::shared_ptr<CallSlot<T>> slot) {
  SlotGuard<T> guard(slot);
  std::optional<wexo_model::Result<T>> value;
  std::exception_ptr error;
  try {
    wexo_model::Result<T> outcome = co_await std::move(body);
    value.emplace(std::move(outcome));
  } catch (...) {
    // Also the cancellation of an aborted body; its caller is gone by then and nobody reads it.
    error = std::current_exception();
  }
  slot->finish(std::move(value), error);
}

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
  auto slot = std::make_shared<detail::CallSlot<T>>();
  const std::optional<Clock::time_point> deadline =
      wexo_runtime::deadline_after(Clock::now(), limit);
  const wexo_runtime::TaskHandle<void> task = wexo_runtime::spawn(
      runtime->executor(), detail::drive<T>(std::move(body), slot), "blocking call");

  // While it waits, this thread counts as a core thread: a nested blocking call is refused.
  const wexo_runtime::detail::CoreThreadMark mark;
  std::unique_lock lock(slot->mutex);
  const auto ended = [&slot] { return slot->ended; };
  if (deadline) {
    if (!slot->done.wait_until(lock, *deadline, ended)) {
      lock.unlock();
      task.abort();
      return wexo_model::WexoError::timeout();
    }
  } else {
    slot->done.wait(lock, ended);
  }
  if (slot->failure) {
    std::rethrow_exception(slot->failure);
  }
  if (!slot->result) {
    return wexo_model::WexoError::io(std::string(kRuntimeMissing));
  }
  return std::move(*slot->result);
}

}  // namespace wexo_core
