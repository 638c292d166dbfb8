#pragma once

// Work that a waiting thread runs itself: the executor of a blocking call's body.
//
//   auto queue = std::make_shared<CallerQueue>(runtime.executor());
//   asio::co_spawn(CallerExecutor(queue), body(), on_done);   // nothing runs yet
//   while (!done) {
//     if (!queue->run_batch_until(deadline)) { queue->close(); break; }   // the deadline passed
//   }
//   queue->close();
//
// Sockets and timers opened on a CallerExecutor belong to the runtime's io_context (it is the
// executor's context), so the runtime's workers drive them; what they complete comes back here,
// and the waiting thread runs it. The body therefore runs on the waiting thread only, one handler
// at a time, and two workers serve any number of waiting threads.
//
// close() ends the queue for good: what is queued is destroyed without running, and whatever
// arrives later is handed to a worker to be destroyed there, never run. Destroying a coroutine's
// pending handler destroys its frame where it waits, so nothing of it runs again. (A late
// arrival is not destroyed where it arrives: the runtime's primitives hand completions over while
// holding their own locks, which the frame's destruction may need.)

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>

#include "runtime/asio.h"

namespace wexo_runtime {

class CallerQueue {
 public:
  // `runtime` is the executor whose io_context drives the sockets and timers of the work here.
  explicit CallerQueue(const Executor& runtime);
  ~CallerQueue();
  CallerQueue(const CallerQueue&) = delete;
  CallerQueue& operator=(const CallerQueue&) = delete;

  struct Job {
    virtual ~Job() = default;
    virtual void run() = 0;
  };

  asio::execution_context& context() const { return *m_context; }

  // From any thread; never waits for more than the queue's own short lock. After close(), the
  // job goes to a worker to be destroyed without running.
  void push(std::unique_ptr<Job> job);

  // Waits until work is queued or the deadline passes (none: no limit), then runs what was queued
  // at that moment, in order, stopping early once `stop()` is true. False when the deadline had
  // passed and nothing was queued.
  template <class Stop>
  bool run_batch_until(std::optional<Clock::time_point> deadline, Stop stop) {
    std::deque<std::unique_ptr<Job>> batch = take(deadline);
    if (batch.empty()) {
      return false;
    }
    while (!batch.empty()) {
      std::unique_ptr<Job> job = std::move(batch.front());
      batch.pop_front();
      job->run();
      job.reset();
      if (stop()) {
        break;
      }
    }
    if (!batch.empty()) {
      // What is left of the batch after the body ended goes back in front, for close().
      std::lock_guard lock(m_mutex);
      for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
        m_jobs.push_front(std::move(*it));
      }
    }
    return true;
  }

  // Destroys what is queued; later arrivals are destroyed as they come. Idempotent.
  void close();

 private:
  std::deque<std::unique_ptr<Job>> take(std::optional<Clock::time_point> deadline);

  const Executor m_runtime;
  asio::execution_context* const m_context;
  std::mutex m_mutex;  // never held while a job runs or is destroyed
  std::condition_variable m_arrived;
  std::deque<std::unique_ptr<Job>> m_jobs;
  bool m_closed = false;
};

template <class F>
class BoundJob final : public CallerQueue::Job {
 public:
  template <class G>
  explicit BoundJob(G&& fn) : m_fn(std::forward<G>(fn)) {}
  void run() override { std::move(m_fn)(); }

 private:
  F m_fn;
};

// The executor over a CallerQueue. Never runs anything inline: every submission is queued.
class CallerExecutor {
 public:
  explicit CallerExecutor(std::shared_ptr<CallerQueue> queue) : m_queue(std::move(queue)) {}

  template <class F>
  void execute(F&& f) const {
    m_queue->push(std::make_unique<BoundJob<std::decay_t<F>>>(std::forward<F>(f)));
  }

  asio::execution_context& query(asio::execution::context_t) const noexcept {
    return m_queue->context();
  }
  static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
    return asio::execution::blocking.never;
  }
  CallerExecutor require(asio::execution::blocking_t::never_t) const { return *this; }

  friend bool operator==(const CallerExecutor& a, const CallerExecutor& b) noexcept {
    return a.m_queue == b.m_queue;
  }
  friend bool operator!=(const CallerExecutor& a, const CallerExecutor& b) noexcept {
    return !(a == b);
  }

 private:
  std::shared_ptr<CallerQueue> m_queue;
};

}  // namespace wexo_runtime
