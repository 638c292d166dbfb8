#pragma once

// A set of tasks of one result type whose outcomes come back in the order the tasks end.
//
//   JoinSet<Found> probes(executor);
//   for (auto& host : hosts) probes.spawn(probe(host), "probe");
//   while (auto out = co_await probes.async_next()) {   // nullopt: no task left
//     if (out->ok()) use(out->value());                 // else out->error(): aborted or failed
//   }
//
// A task that throws is reported as failed (and logged), never rethrown. Destroying the JoinSet
// aborts every task still running: the set owns its tasks. Spawning is thread safe; async_next
// belongs to one task at a time.

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/task.h"

namespace wexo_runtime {

namespace detail {

template <class T>
struct JoinSetState {
  using Waiter = Parked<void(ErrorCode, std::optional<Outcome<T>>)>;

  std::mutex mutex;
  std::uint64_t next_id = 0;
  std::unordered_map<std::uint64_t, std::shared_ptr<TaskCore>> running;
  std::deque<Outcome<T>> ended;
  std::shared_ptr<Waiter> waiter;

  void finish(std::uint64_t id, Outcome<T>&& outcome) {
    std::shared_ptr<TaskCore> core;
    std::lock_guard lock(mutex);
    if (auto it = running.find(id); it != running.end()) {
      core = std::move(it->second);
      running.erase(it);
    }
    if (auto w = std::move(waiter)) {
      if (w->try_complete(ErrorCode(), std::move(outcome))) {
        return;
      }
    }
    ended.push_back(std::move(outcome));
  }

  void start_next(std::shared_ptr<Waiter> w) {
    std::lock_guard lock(mutex);
    if (!ended.empty()) {
      if (w->try_complete(ErrorCode(), std::move(ended.front()))) {
        ended.pop_front();
      }
      return;
    }
    if (running.empty()) {
      w->try_complete(ErrorCode(), std::nullopt);
      return;
    }
    if (waiter && waiter->pending()) {
      w->try_complete(ErrorCode(asio::error::in_progress), std::nullopt);
      return;
    }
    waiter = std::move(w);
  }
};

}  // namespace detail

template <class T>
class JoinSet {
 public:
  // Tasks run on strands of `ex`.
  explicit JoinSet(Executor ex)
      : m_executor(std::move(ex)), m_state(std::make_shared<detail::JoinSetState<T>>()) {}
  ~JoinSet() { abort_all(); }
  JoinSet(const JoinSet&) = delete;
  JoinSet& operator=(const JoinSet&) = delete;

  void spawn(asio::awaitable<T> task, std::string name = "task") {
    std::uint64_t id = 0;
    {
      // Counted before it starts: the task may end on another thread before start_task returns.
      std::lock_guard lock(m_state->mutex);
      id = m_state->next_id++;
      m_state->running.emplace(id, nullptr);
    }
    using Value = typename Outcome<T>::Value;
    auto value = std::make_shared<std::optional<Value>>();
    const auto end = [state = m_state, id, value](std::optional<TaskError> error) {
      if (error) {
        state->finish(id, Outcome<T>(std::move(*error)));
      } else if constexpr (std::is_void_v<T>) {
        state->finish(id, Outcome<T>::completed({}));
      } else {
        state->finish(id, Outcome<T>::completed(std::move(**value)));
      }
    };
    std::shared_ptr<detail::TaskCore> core;
    if constexpr (std::is_void_v<T>) {
      core = detail::start_task(m_executor, std::move(task), std::move(name), end);
    } else {
      core = detail::start_task(m_executor, detail::store_result(std::move(task), value),
                                std::move(name), end);
    }
    std::lock_guard lock(m_state->mutex);
    if (auto it = m_state->running.find(id); it != m_state->running.end()) {
      it->second = std::move(core);
    }
  }

  // The outcome of the next task to end, in order of ending; nullopt when no task is left.
  // Signature void(ErrorCode, std::optional<Outcome<T>>); cancellable (no outcome is lost).
  template <class Token = asio::use_awaitable_t<>>
  auto async_next(Token&& token = {}) {
    return asio::async_initiate<Token, void(ErrorCode, std::optional<Outcome<T>>)>(
        [state = m_state](auto handler) {
          state->start_next(detail::JoinSetState<T>::Waiter::create(std::move(handler)));
        },
        token);
  }

  // An outcome that is ready now, if any.
  std::optional<Outcome<T>> try_next() {
    std::lock_guard lock(m_state->mutex);
    if (m_state->ended.empty()) {
      return std::nullopt;
    }
    std::optional<Outcome<T>> out(std::move(m_state->ended.front()));
    m_state->ended.pop_front();
    return out;
  }

  // Tasks whose outcome has not been taken yet (running or ended).
  std::size_t size() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->running.size() + m_state->ended.size();
  }
  bool empty() const { return size() == 0; }

  // Aborts every running task; their outcomes (aborted, or whatever they ended with first)
  // still come out of async_next.
  void abort_all() {
    std::vector<std::shared_ptr<detail::TaskCore>> cores;
    {
      std::lock_guard lock(m_state->mutex);
      for (auto& [id, core] : m_state->running) {
        if (core) {
          cores.push_back(core);
        }
      }
    }
    for (auto& core : cores) {
      core->abort();
    }
  }

 private:
  Executor m_executor;
  std::shared_ptr<detail::JoinSetState<T>> m_state;
};

}  // namespace wexo_runtime
