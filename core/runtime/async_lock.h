#pragma once

// A mutex for tasks: it may be held across co_await, which a std::mutex must never be.
//
//   auto guard = co_await lock.async_lock();   // waits without blocking a thread
//   ... co_await anything ...
//   // unlocked when the guard is destroyed (or guard.unlock())
//
// Waiters get the lock in the order they asked for it; unlocking hands it straight to the next
// waiter. A wait cancelled before it got the lock takes nothing. A guard may outlive the
// AsyncLock it came from. Thread safe.

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>

#include "runtime/parked.h"

namespace wexo_runtime {

class AsyncLock {
  struct State;

 public:
  // Ownership of the lock; empty when default-constructed, moved from or unlocked.
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept : m_state(std::move(other.m_state)) {}
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { unlock(); }

    void unlock();
    bool owns_lock() const { return m_state != nullptr; }
    explicit operator bool() const { return owns_lock(); }

   private:
    friend class AsyncLock;
    explicit Guard(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
  };

  using Waiter = detail::Parked<void(ErrorCode, Guard)>;

  AsyncLock();
  AsyncLock(const AsyncLock&) = delete;
  AsyncLock& operator=(const AsyncLock&) = delete;

  // Signature void(ErrorCode, Guard); cancellable (operation_aborted, empty guard).
  template <class Token = asio::use_awaitable_t<>>
  auto async_lock(Token&& token = {}) {
    return asio::async_initiate<Token, void(ErrorCode, Guard)>(
        [state = m_state](auto handler) { start_lock(state, Waiter::create(std::move(handler))); },
        token);
  }

  // The lock if it is free now; an empty guard otherwise.
  Guard try_lock();

 private:
  static void start_lock(const std::shared_ptr<State>& state, std::shared_ptr<Waiter> waiter);
  static void release(const std::shared_ptr<State>& state);

  std::shared_ptr<State> m_state;
};

}  // namespace wexo_runtime
