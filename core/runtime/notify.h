#pragma once

// A wake-up signal with one stored permit.
//
//   notify.notify_one();              // wakes one waiting task, or stores the permit
//   co_await notify.async_wait();     // takes the stored permit at once, or waits for one
//
// At most one permit is stored: two notify_one() calls while nobody waits end only one later
// wait. Waiters are woken in the order they started waiting. Thread safe. Destroying the
// Notify ends the waits still pending with operation_aborted.

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>

#include "runtime/parked.h"

namespace wexo_runtime {

class Notify {
 public:
  using Waiter = detail::Parked<void(ErrorCode)>;

  Notify();
  ~Notify();
  Notify(const Notify&) = delete;
  Notify& operator=(const Notify&) = delete;

  void notify_one();

  // Signature void(ErrorCode); cancellable (operation_aborted, the permit is not taken).
  template <class Token = asio::use_awaitable_t<>>
  auto async_wait(Token&& token = {}) {
    return asio::async_initiate<Token, void(ErrorCode)>(
        [state = m_state](auto handler) { start_wait(state, Waiter::create(std::move(handler))); },
        token);
  }

 private:
  struct State;
  static void start_wait(const std::shared_ptr<State>& state, std::shared_ptr<Waiter> waiter);

  std::shared_ptr<State> m_state;
};

}  // namespace wexo_runtime
