#include "runtime/caller.h"

#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>

namespace wexo_runtime {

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
      lock.unlock();
      m_arrived.notify_one();
      return;
    }
  }
  asio::post(m_runtime, [job = std::move(job)]() mutable { job.reset(); });
}

std::deque<std::unique_ptr<CallerQueue::Job>> CallerQueue::take(
    std::optional<Clock::time_point> deadline) {
  std::unique_lock lock(m_mutex);
  const auto ready = [this] { return !m_jobs.empty(); };
  if (deadline) {
    m_arrived.wait_until(lock, *deadline, ready);
  } else {
    m_arrived.wait(lock, ready);
  }
  return std::exchange(m_jobs, {});
}

void CallerQueue::close() {
  std::deque<std::unique_ptr<Job>> left;
  {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    left.swap(m_jobs);
  }
  // Destroying a frame may queue its unwinding here again: that goes to a worker (see push).
  left.clear();
}

}  // namespace wexo_runtime
