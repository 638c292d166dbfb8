#include "runtime/caller.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>

namespace wexo_runtime {

namespace {

// One wake-up event per thread that waits in a CallerQueue, made when the thread first waits on a
// descriptor. A thread waits in one queue at a time (a nested blocking call is refused).
class WakeEvent {
 public:
  WakeEvent() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (m_fd < 0) {
      throw std::system_error(errno, std::generic_category(), "eventfd");
    }
  }
  ~WakeEvent() { ::close(m_fd); }
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  int fd() const { return m_fd; }

 private:
  int m_fd;
};

int this_thread_wake_fd() {
  thread_local WakeEvent event;
  return event.fd();
}

class WaiterJob final : public CallerQueue::Job {
 public:
  WaiterJob(std::unique_ptr<CallerQueue::Waiter> waiter, ErrorCode ec)
      : m_waiter(std::move(waiter)), m_ec(ec) {}
  void run() override { m_waiter->complete(m_ec); }

 private:
  std::unique_ptr<CallerQueue::Waiter> m_waiter;
  ErrorCode m_ec;
};

// A waiter that is only to be destroyed, on a worker (see push).
class DropJob final : public CallerQueue::Job {
 public:
  explicit DropJob(std::unique_ptr<CallerQueue::Waiter> waiter) : m_waiter(std::move(waiter)) {}
  void run() override {}

 private:
  std::unique_ptr<CallerQueue::Waiter> m_waiter;
};

timespec to_timespec(Clock::duration d) {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(d, Clock::duration::zero()))
          .count();
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  return ts;
}

}  // namespace

CallerQueue::CallerQueue(const Executor& runtime)
    : m_runtime(runtime), m_context(&asio::query(runtime, asio::execution::context)) {}

CallerQueue::~CallerQueue() {
  close();
}

void CallerQueue::push(std::unique_ptr<Job> job) {
  {
    std::unique_lock lock(m_mutex);
    if (!m_closed) {
      m_jobs.push_back(std::move(job));
      if (m_polling) {
        // Written under the lock: once the waiting thread has the lock again, no write to its
        // event is still on its way (the thread may end, and its event with it).
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake_fd, &one, sizeof one);
        return;
      }
      lock.unlock();
      m_arrived.notify_one();
      return;
    }
  }
  asio::post(m_runtime, [job = std::move(job)]() mutable { job.reset(); });
}

void CallerQueue::add_wait(uint64_t id, int fd, std::optional<Clock::time_point> deadline,
                           std::unique_ptr<Waiter> waiter) {
  {
    std::lock_guard lock(m_mutex);
    if (!m_closed) {
      if (m_wake_fd < 0) {
        m_wake_fd = this_thread_wake_fd();
      }
      m_waits.push_back(Wait{id, fd, deadline, std::move(waiter)});
      return;
    }
  }
  push(std::make_unique<DropJob>(std::move(waiter)));
}

void CallerQueue::cancel_wait(uint64_t id) {
  std::lock_guard lock(m_mutex);
  for (size_t i = 0; i < m_waits.size(); ++i) {
    if (m_waits[i].id == id) {
      finish_wait_locked(i, asio::error::operation_aborted);
      return;
    }
  }
}

void CallerQueue::finish_wait_locked(size_t index, ErrorCode ec) {
  m_jobs.push_back(std::make_unique<WaiterJob>(std::move(m_waits[index].waiter), ec));
  m_waits.erase(m_waits.begin() + static_cast<std::ptrdiff_t>(index));
}

void CallerQueue::poll_locked(std::unique_lock<std::mutex>& lock,
                              std::optional<Clock::time_point> deadline) {
  std::optional<Clock::time_point> until = deadline;
  std::vector<pollfd> fds;
  fds.reserve(m_waits.size() + 1);
  fds.push_back(pollfd{m_wake_fd, POLLIN, 0});
  for (const Wait& w : m_waits) {
    fds.push_back(pollfd{w.fd, POLLIN, 0});
    if (w.deadline && (!until || *w.deadline < *until)) {
      until = w.deadline;
    }
  }
  // Only this thread adds or removes waits, so the descriptors keep their places in m_waits.
  m_polling = true;
  lock.unlock();
  timespec timeout{};
  if (until) {
    timeout = to_timespec(*until - Clock::now());
  }
  const int n = ::ppoll(fds.data(), fds.size(), until ? &timeout : nullptr, nullptr);
  lock.lock();
  m_polling = false;
  if (n > 0 && fds[0].revents != 0) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t r = ::read(m_wake_fd, &count, sizeof count);
  }
  const Clock::time_point now = Clock::now();
  for (size_t i = m_waits.size(); i-- > 0;) {
    // A readiness the reader finds to be nothing is waited for again by the reader itself.
    if (n > 0 && fds[i + 1].revents != 0) {
      finish_wait_locked(i, ErrorCode());
    } else if (m_waits[i].deadline && now >= *m_waits[i].deadline) {
      finish_wait_locked(i, asio::error::timed_out);
    }
  }
}

void CallerQueue::take(std::optional<Clock::time_point> deadline,
                       std::vector<std::unique_ptr<Job>>& batch) {
  std::unique_lock lock(m_mutex);
  const auto ready = [this] { return !m_jobs.empty(); };
  while (!m_waits.empty() && m_jobs.empty()) {
    if (deadline && Clock::now() >= *deadline) {
      break;
    }
    poll_locked(lock, deadline);
  }
  if (m_waits.empty() && m_jobs.empty()) {
    if (deadline) {
      m_arrived.wait_until(lock, *deadline, ready);
    } else {
      m_arrived.wait(lock, ready);
    }
  }
  batch.swap(m_jobs);
}

void CallerQueue::close() {
  std::vector<std::unique_ptr<Job>> left;
  std::vector<Wait> waits;
  {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    left.swap(m_jobs);
    waits.swap(m_waits);
  }
  // What a batch that ended in an exception did not run (only the waiting thread closes).
  std::vector<std::unique_ptr<Job>> unrun;
  unrun.swap(m_batch);
  // Destroying a frame may queue its unwinding here again: that goes to a worker (see push).
  left.clear();
  waits.clear();
  unrun.clear();
}

}  // namespace wexo_runtime
