#include "runtime/async_lock.h"

#include <deque>
#include <mutex>

namespace wexo_runtime {

struct AsyncLock::State {
  std::mutex mutex;
  bool locked = false;
  std::deque<std::shared_ptr<Waiter>> waiters;
};

AsyncLock::Guard& AsyncLock::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    unlock();
    m_state = std::move(other.m_state);
  }
  return *this;
}

void AsyncLock::Guard::unlock() {
  if (auto state = std::move(m_state)) {
    AsyncLock::release(state);
  }
}

AsyncLock::AsyncLock() : m_state(std::make_shared<State>()) {}

AsyncLock::Guard AsyncLock::try_lock() {
  std::lock_guard lock(m_state->mutex);
  if (m_state->locked) {
    return Guard();
  }
  m_state->locked = true;
  return Guard(m_state);
}

void AsyncLock::start_lock(const std::shared_ptr<State>& state, std::shared_ptr<Waiter> waiter) {
  std::lock_guard lock(state->mutex);
  if (!state->locked) {
    Guard guard(state);
    if (waiter->try_complete(ErrorCode(), std::move(guard))) {
      state->locked = true;
    } else {
      guard.m_state.reset();  // never owned: must not unlock
    }
    return;
  }
  std::erase_if(state->waiters, [](const std::shared_ptr<Waiter>& w) { return !w->pending(); });
  state->waiters.push_back(std::move(waiter));
}

void AsyncLock::release(const std::shared_ptr<State>& state) {
  std::lock_guard lock(state->mutex);
  while (!state->waiters.empty()) {
    auto w = std::move(state->waiters.front());
    state->waiters.pop_front();
    // Hand the lock over directly: it stays locked, now owned by the guard inside the completion.
    Guard guard(state);
    if (w->try_complete(ErrorCode(), std::move(guard))) {
      return;
    }
    guard.m_state.reset();  // the waiter was cancelled; this guard never owned the lock
  }
  state->locked = false;
}

}  // namespace wexo_runtime
