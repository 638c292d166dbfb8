#pragma once

// An unbounded multi-producer, single-consumer channel.
//
//   auto [tx, rx] = wexo_runtime::make_channel<GenaEvent>();
//   tx.send(event);                                 // never waits; false once the channel is
//   closed while (auto event = co_await rx.async_receive()) { ... }   // nullopt: closed and
//   drained
//
// Senders are counted: copying a Sender adds one, destroying one removes it. The receiver sees
// the channel closed (after draining what is queued) when the last Sender is gone or when any
// handle called close(). Destroying the Receiver closes the channel and drops what is queued;
// later sends return false.
//
// Thread safety: Senders may be used from any thread at once. The Receiver belongs to one task;
// only one receive may wait at a time (a second one fails with asio::error::in_progress).

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/parked.h"

namespace wexo_runtime {

template <class T>
class Sender;
template <class T>
class Receiver;

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel();

namespace detail {

template <class T>
struct ChannelState {
  using Waiter = Parked<void(ErrorCode, std::optional<T>)>;

  std::mutex mutex;
  std::deque<T> queue;
  std::shared_ptr<Waiter> waiter;
  std::size_t senders = 0;
  bool closed = false;
  bool receiver_alive = true;

  bool finished() const { return closed || senders == 0; }

  // Under mutex: a receiver waiting on an empty, finished channel learns that it is closed.
  void wake_if_finished() {
    if (waiter && queue.empty() && finished()) {
      waiter->try_complete(ErrorCode(), std::nullopt);
      waiter.reset();
    }
  }

  void close() {
    std::lock_guard lock(mutex);
    closed = true;
    wake_if_finished();
  }

  void start_receive(std::shared_ptr<Waiter> w) {
    std::lock_guard lock(mutex);
    if (!queue.empty()) {
      if (w->try_complete(ErrorCode(), std::move(queue.front()))) {
        queue.pop_front();
      }
      return;
    }
    if (finished()) {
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
class Sender {
 public:
  // An empty sender: send() returns false.
  Sender() = default;

  Sender(const Sender& other) : m_state(other.m_state) { add_sender(); }
  Sender(Sender&& other) noexcept : m_state(std::move(other.m_state)) {}
  Sender& operator=(const Sender& other) {
    if (this != &other) {
      Sender copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      drop_sender();
      m_state = std::move(other.m_state);
    }
    return *this;
  }
  ~Sender() { drop_sender(); }

  // Queues the value, or hands it to the waiting receiver. Never waits. Returns false (and drops
  // the value) when the channel is closed or the receiver is gone.
  bool send(T value) const {
    if (!m_state) {
      return false;
    }
    std::lock_guard lock(m_state->mutex);
    if (m_state->closed || !m_state->receiver_alive) {
      return false;
    }
    if (auto w = std::move(m_state->waiter)) {
      if (w->try_complete(ErrorCode(), std::move(value))) {
        return true;
      }
    }
    m_state->queue.push_back(std::move(value));
    return true;
  }

  // Closes the channel for every handle. Values already queued are still delivered.
  void close() const {
    if (m_state) {
      m_state->close();
    }
  }

  bool is_closed() const {
    if (!m_state) {
      return true;
    }
    std::lock_guard lock(m_state->mutex);
    return m_state->closed || !m_state->receiver_alive;
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make_channel<T>();
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : m_state(std::move(state)) {
    add_sender();
  }

  void add_sender() {
    if (m_state) {
      std::lock_guard lock(m_state->mutex);
      ++m_state->senders;
    }
  }

  void drop_sender() {
    if (!m_state) {
      return;
    }
    {
      std::lock_guard lock(m_state->mutex);
      --m_state->senders;
      m_state->wake_if_finished();
    }
    m_state.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> m_state;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      release();
      m_state = std::move(other.m_state);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { release(); }

  // Completes with the next value in send order, or with nullopt once the channel is closed and
  // drained. Signature: void(ErrorCode, std::optional<T>); cancellable (operation_aborted, no
  // value lost).
  template <class Token = asio::use_awaitable_t<>>
  auto async_receive(Token&& token = {}) {
    return asio::async_initiate<Token, void(ErrorCode, std::optional<T>)>(
        [state = m_state](auto handler) {
          auto w = detail::ChannelState<T>::Waiter::create(std::move(handler));
          if (!state) {
            w->try_complete(ErrorCode(), std::nullopt);
            return;
          }
          state->start_receive(std::move(w));
        },
        token);
  }

  // The next queued value, if any; never waits.
  std::optional<T> try_receive() {
    if (!m_state) {
      return std::nullopt;
    }
    std::lock_guard lock(m_state->mutex);
    if (m_state->queue.empty()) {
      return std::nullopt;
    }
    std::optional<T> value(std::move(m_state->queue.front()));
    m_state->queue.pop_front();
    return value;
  }

  // Closes the channel: sends fail from now on; what is queued can still be received.
  void close() {
    if (m_state) {
      m_state->close();
    }
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make_channel<T>();
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : m_state(std::move(state)) {}

  void release() {
    if (!m_state) {
      return;
    }
    std::deque<T> dropped;
    {
      std::lock_guard lock(m_state->mutex);
      m_state->receiver_alive = false;
      m_state->closed = true;
      dropped.swap(m_state->queue);
    }
    // Queued values are destroyed without the lock: their destructors may use the channel.
    m_state.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> m_state;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace wexo_runtime
