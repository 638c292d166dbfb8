#pragma once

// Spawning tasks, and the handles that abort and join them.
//
//   TaskHandle<int> h = spawn(rt.executor(), count_things(), "counter");
//   h.abort();                                   // cancels at the task's next suspension point
//   Outcome<int> out = co_await h.async_join();  // value, or TaskError{aborted | failed}
//
// Each task runs on a strand of its own, so it never runs on two threads at once. abort()
// delivers a terminal cancellation on that strand through the task's cancellation slot: the
// operation the task waits on ends with operation_aborted and the task unwinds. A task that ends
// by an exception is failed: the exception is logged (target "wexo_runtime", "task failed") and
// becomes a TaskError, never a rethrow. A task that unwinds with operation_aborted after abort()
// is aborted and is not logged. A task dropped with its runtime counts as aborted.
//
// Dropping a TaskHandle does NOT abort the task: it runs on, detached (the core's long-lived tasks
// are started that way). Keep a ScopedTask where the task must die with its owner.
//
// Pass coroutine arguments by value: a coroutine outlives the expression that created it.

#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "runtime/parked.h"

namespace wexo_runtime {

template <class T>
class TaskHandle;

// Starts the task on a new strand of `ex` (normally Runtime::executor()). `name` labels the log
// event if the task fails.
template <class T>
TaskHandle<T> spawn(const Executor& ex, asio::awaitable<T> task, std::string name = "task");

struct TaskError {
  enum class Kind { aborted, failed };
  Kind kind = Kind::aborted;
  std::string what;  // failed: the exception's text
};

// How a task ended: its value (std::monostate for void tasks) or a TaskError.
template <class T>
class Outcome {
 public:
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

  // Aborted, as the default.
  Outcome() : m_v(std::in_place_index<0>) {}
  Outcome(TaskError error) : m_v(std::in_place_index<0>, std::move(error)) {}
  static Outcome completed(Value value) {
    Outcome o;
    o.m_v.template emplace<1>(std::move(value));
    return o;
  }

  bool ok() const { return m_v.index() == 1; }
  bool aborted() const { return !ok() && error().kind == TaskError::Kind::aborted; }
  bool failed() const { return !ok() && error().kind == TaskError::Kind::failed; }

  Value& value() & { return std::get<1>(m_v); }
  Value&& value() && { return std::get<1>(std::move(m_v)); }
  const TaskError& error() const { return std::get<0>(m_v); }

 private:
  std::variant<TaskError, Value> m_v;
};

namespace detail {

// The part of a task that abort() needs: its strand and cancellation signal.
class TaskCore : public std::enable_shared_from_this<TaskCore> {
 public:
  TaskCore(Executor strand, std::string name);

  const std::string& name() const { return m_name; }
  asio::cancellation_slot slot() { return m_signal.slot(); }

  // Idempotent; a no-op once the task has ended.
  void abort();
  bool abort_requested() const;
  bool finished() const;
  // Called once when the task ends or is dropped. Lets go of the strand: a handle may outlive the
  // runtime, and a strand must not outlive its io_context.
  void mark_finished();

 private:
  mutable std::mutex m_mutex;
  Executor m_strand;
  const std::string m_name;
  asio::cancellation_signal m_signal;  // emitted on the strand only
  bool m_abort_requested = false;
  bool m_finished = false;
};

// How a task ended, for the code that spawned it: nothing when it completed (its value, if any,
// was stored by the task itself), or the TaskError.
using TaskEnd = std::function<void(std::optional<TaskError>)>;

// Starts the task on a new strand of `ex`. `end` runs exactly once, on the task's strand when it
// ends, or wherever the runtime drops it (then as aborted). An escaped exception is logged.
std::shared_ptr<TaskCore> start_task(const Executor& ex, asio::awaitable<void> task,
                                     std::string name, TaskEnd end);

template <class T>
struct HandleState {
  using Joiner = Parked<void(ErrorCode, Outcome<T>)>;
  using Value = typename Outcome<T>::Value;

  std::optional<Value> value;  // written by the task on its strand, read by its end on the strand

  std::mutex mutex;
  std::optional<Outcome<T>> outcome;
  bool taken = false;
  std::shared_ptr<Joiner> joiner;

  void finish(Outcome<T>&& o) {
    std::lock_guard lock(mutex);
    if (joiner && joiner->try_complete(ErrorCode(), std::move(o))) {
      taken = true;
    } else {
      outcome.emplace(std::move(o));
    }
    joiner.reset();
  }

  void start_join(std::shared_ptr<Joiner> j) {
    std::lock_guard lock(mutex);
    if (taken || (joiner && joiner->pending())) {
      j->try_complete(ErrorCode(asio::error::in_progress), Outcome<T>());
      return;
    }
    if (outcome) {
      if (j->try_complete(ErrorCode(), std::move(*outcome))) {
        outcome.reset();
        taken = true;
      }
      return;
    }
    joiner = std::move(j);
  }
};

}  // namespace detail

template <class T>
class TaskHandle {
 public:
  // An empty handle: abort() does nothing, is_finished() is true.
  TaskHandle() = default;

  void abort() const {
    if (m_core) {
      m_core->abort();
    }
  }
  bool is_finished() const { return !m_core || m_core->finished(); }

  // Waits for the end of the task. Signature void(ErrorCode, Outcome<T>). The outcome can be
  // taken once: a second join (or one while another waits) fails with asio::error::in_progress.
  // Cancelling the join does not abort the task.
  template <class Token = asio::use_awaitable_t<>>
  auto async_join(Token&& token = {}) {
    return asio::async_initiate<Token, void(ErrorCode, Outcome<T>)>(
        [state = m_state](auto handler) {
          auto j = detail::HandleState<T>::Joiner::create(std::move(handler));
          if (!state) {
            j->try_complete(ErrorCode(asio::error::in_progress), Outcome<T>());
            return;
          }
          state->start_join(std::move(j));
        },
        token);
  }

 private:
  template <class U>
  friend TaskHandle<U> spawn(const Executor&, asio::awaitable<U>, std::string);
  friend class ScopedTask;

  std::shared_ptr<detail::TaskCore> m_core;
  std::shared_ptr<detail::HandleState<T>> m_state;
};

template <class T>
TaskHandle<T> spawn(const Executor& ex, asio::awaitable<T> task, std::string name) {
  TaskHandle<T> handle;
  auto state = std::make_shared<detail::HandleState<T>>();
  handle.m_state = state;
  const auto end = [state](std::optional<TaskError> error) {
    if (error) {
      state->finish(Outcome<T>(std::move(*error)));
    } else if constexpr (std::is_void_v<T>) {
      state->finish(Outcome<T>::completed({}));
    } else {
      state->finish(Outcome<T>::completed(std::move(*state->value)));
    }
  };
  if constexpr (std::is_void_v<T>) {
    handle.m_core = detail::start_task(ex, std::move(task), std::move(name), end);
  } else {
    // The value lives in the handle's state (aliasing pointer) until the end moves it out.
    std::shared_ptr<std::optional<typename Outcome<T>::Value>> slot(state, &state->value);
    handle.m_core =
        detail::start_task(ex, detail::store_result(std::move(task), slot), std::move(name), end);
  }
  return handle;
}

// A task that dies with its owner: destroying (or reassigning) a ScopedTask aborts the task.
class ScopedTask {
 public:
  ScopedTask() = default;
  template <class T>
  ScopedTask(TaskHandle<T> handle) : m_core(std::move(handle.m_core)) {}
  ScopedTask(ScopedTask&&) noexcept = default;
  ScopedTask& operator=(ScopedTask&& other) noexcept {
    if (this != &other) {
      abort();
      m_core = std::move(other.m_core);
    }
    return *this;
  }
  ~ScopedTask() { abort(); }

  void abort() const {
    if (m_core) {
      m_core->abort();
    }
  }
  bool is_finished() const { return !m_core || m_core->finished(); }
  // Lets the task run on without an owner.
  void release() { m_core.reset(); }

 private:
  std::shared_ptr<detail::TaskCore> m_core;
};

// Completion handler for a co_spawn made outside spawn() (for instance a connection handler):
// logs an exception that escapes the coroutine, except the operation_aborted of a cancelled one.
struct LogEscaped {
  std::string task;
  void operator()(std::exception_ptr e) const;
  template <class V>
  void operator()(std::exception_ptr e, V&&) const {
    (*this)(e);
  }
};

inline LogEscaped log_escaped(std::string task) {
  return LogEscaped{std::move(task)};
}

}  // namespace wexo_runtime
