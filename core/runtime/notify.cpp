#include "runtime/notify.h"

#include <deque>
#include <mutex>

namespace wexo_runtime {

struct Notify::State {
  std::mutex mutex;
  bool permit = false;
  std::deque<std::shared_ptr<Waiter>> waiters;
};

Notify::Notify() : m_state(std::make_shared<State>()) {}

Notify::~Notify() {
  std::deque<std::shared_ptr<Waiter>> waiters;
  {
    std::lock_guard lock(m_state->mutex);
    waiters.swap(m_state->waiters);
  }
  for (auto& w : waiters) {
    w->try_complete(ErrorCode(asio::error::operation_aborted));
  }
}

void Notify::notify_one() {
  std::lock_guard lock(m_state->mutex);
  while (!m_state->waiters.empty()) {
    auto w = std::move(m_state->waiters.front());
    m_state->waiters.pop_front();
    // A waiter cancelled since it parked is skipped; the permit goes to the next one.
    if (w->try_complete(ErrorCode())) {
      return;
    }
  }
  m_state->permit = true;
}

void Notify::start_wait(const std::shared_ptr<State>& state, std::shared_ptr<Waiter> waiter) {
  std::lock_guard lock(state->mutex);
  if (state->permit) {
    if (waiter->try_complete(ErrorCode())) {
      state->permit = false;
    }
    return;
  }
  // Drop waiters that were cancelled meanwhile so a Notify nobody signals does not grow.
  std::erase_if(state->waiters, [](const std::shared_ptr<Waiter>& w) { return !w->pending(); });
  state->waiters.push_back(std::move(waiter));
}

}  // namespace wexo_runtime
