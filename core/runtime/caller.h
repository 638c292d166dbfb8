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
//
// A body may also wait for a socket of its own to become readable on the waiting thread itself
// (async_wait_readable below): while such a wait is pending, the thread sleeps in poll() on those
// descriptors and on a wake-up event instead of on the condition variable, so a reply wakes the
// thread that reads it, rather than a worker that would read it and then wake this thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_type.hpp>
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
    std::vector<std::unique_ptr<Job>>& batch = m_batch;  // the waiting thread's alone
    take(deadline, batch);
    if (batch.empty()) {
      return false;
    }
    size_t next = 0;
    while (next < batch.size()) {
      std::unique_ptr<Job> job = std::move(batch[next++]);
      job->run();
      job.reset();
      if (stop()) {
        break;
      }
    }
    if (next < batch.size()) {
      // What is left of the batch after the body ended goes back in front, for close().
      std::lock_guard lock(m_mutex);
      m_jobs.insert(m_jobs.begin(),
                    std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(next)),
                    std::make_move_iterator(batch.end()));
    }
    batch.clear();  // keeps its storage for the next batch
    return true;
  }

  // Destroys what is queued and every pending readiness wait; later arrivals are destroyed as
  // they come. Idempotent.
  void close();

  // A pending readiness wait's completion.
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void complete(ErrorCode ec) = 0;
  };

  // On the waiting thread only (from the body): an id for add_wait, known before the wait is
  // added so that its cancellation can be in place first.
  uint64_t next_wait_id() { return ++m_next_wait; }
  // On the waiting thread only: `waiter` completes on this thread once `fd` is readable or has an
  // error or hang-up pending (no error), or with asio::error::timed_out once `deadline` passes.
  void add_wait(uint64_t id, int fd, std::optional<Clock::time_point> deadline,
                std::unique_ptr<Waiter> waiter);
  // On the waiting thread only: the wait completes with asio::error::operation_aborted (queued,
  // not run here). Nothing when it has completed already.
  void cancel_wait(uint64_t id);

 private:
  struct Wait {
    uint64_t id;
    int fd;
    std::optional<Clock::time_point> deadline;
    std::unique_ptr<Waiter> waiter;
  };

  // Waits as run_batch_until says, then swaps what is queued into `batch` (empty on entry).
  void take(std::optional<Clock::time_point> deadline, std::vector<std::unique_ptr<Job>>& batch);
  // With the lock held and readiness waits pending: sleeps in poll() until a descriptor is ready,
  // a job is pushed, a wait's deadline or `deadline` passes; ready and expired waits become jobs.
  void poll_locked(std::unique_lock<std::mutex>& lock, std::optional<Clock::time_point> deadline);
  void finish_wait_locked(size_t index, ErrorCode ec);

  const Executor m_runtime;
  asio::execution_context* const m_context;
  std::mutex m_mutex;  // never held while a job runs or is destroyed
  std::condition_variable m_arrived;
  std::vector<std::unique_ptr<Job>> m_jobs;
  std::vector<std::unique_ptr<Job>> m_batch;  // the batch being run, kept for its storage
  std::vector<Wait> m_waits;
  uint64_t m_next_wait = 0;
  int m_wake_fd = -1;      // the waiting thread's wake-up event, once it has had a wait
  bool m_polling = false;  // the waiting thread sleeps in poll(): a push writes m_wake_fd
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
  CallerQueue& queue() const noexcept { return *m_queue; }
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

namespace detail {

template <class Handler>
class BoundWaiter final : public CallerQueue::Waiter {
 public:
  explicit BoundWaiter(Handler handler) : m_handler(std::move(handler)) {}
  ~BoundWaiter() override {
    if (!m_completed) {
      clear_slot();
    }
  }
  BoundWaiter(const BoundWaiter&) = delete;
  BoundWaiter& operator=(const BoundWaiter&) = delete;

  void complete(ErrorCode ec) override {
    clear_slot();
    m_completed = true;  // the handler is spent: its slot is not asked again
    std::move(m_handler)(ec);
  }

 private:
  void clear_slot() {
    auto slot = asio::get_associated_cancellation_slot(m_handler);
    if (slot.is_connected()) {
      slot.clear();
    }
  }

  Handler m_handler;
  bool m_completed = false;
};

class CancelWait {
 public:
  CancelWait(CallerQueue* queue, uint64_t id) : m_queue(queue), m_id(id) {}
  void operator()(asio::cancellation_type type) {
    if ((type & (asio::cancellation_type::terminal | asio::cancellation_type::partial |
                 asio::cancellation_type::total)) != asio::cancellation_type::none) {
      m_queue->cancel_wait(m_id);
    }
  }

 private:
  CallerQueue* m_queue;
  uint64_t m_id;
};

}  // namespace detail

// Waits on the calling thread of `queue` (see the top of this file) until `fd` is readable, or
// has an error or a hang-up pending, then completes with no error; with asio::error::timed_out
// once `deadline` passes; with asio::error::operation_aborted when cancelled through the
// handler's cancellation slot. Only for a body running on a CallerExecutor of `queue`, which
// must outlive the wait (the executor holds it).
template <class Token>
auto async_wait_readable(CallerQueue& queue, int fd, std::optional<Clock::time_point> deadline,
                         Token&& token) {
  return asio::async_initiate<Token, void(ErrorCode)>(
      [&queue, fd, deadline](auto handler) {
        using Handler = std::decay_t<decltype(handler)>;
        auto slot = asio::get_associated_cancellation_slot(handler);
        const uint64_t id = queue.next_wait_id();
        if (slot.is_connected()) {
          slot.template emplace<detail::CancelWait>(&queue, id);
        }
        queue.add_wait(id, fd, deadline,
                       std::make_unique<detail::BoundWaiter<Handler>>(std::move(handler)));
      },
      token);
}

}  // namespace wexo_runtime
