#pragma once

// A parked asynchronous operation: the one mechanism under the channel, the notify, the async lock,
// the join set and the task handles.
//
// An operation that cannot complete at once keeps its completion handler in a Parked node until
// another thread completes it. Completion never runs the handler inline: it is posted to the
// handler's own executor (for a coroutine, its strand), so callers may complete while holding
// their own mutex. A cancellation request arriving through the handler's cancellation slot
// completes the node with operation_aborted; the owning primitive notices the node is spent the
// next time it looks at it.
//
// Every node is registered with the execution context its handler runs on. When that context
// shuts down, the handlers still parked are destroyed with it (like Asio's own pending
// operations), which frees the coroutine frames they own and keeps later completions from
// posting to a dead context.
//
// Only the handler's type-erased call is a template here; executor work, posting and
// registration live in parked.cpp, so each file using the primitives instantiates little.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution_context.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "runtime/asio.h"

namespace wexo_runtime::detail {

class ParkedBase;

// The nodes parked on one execution context. Outlives the context for as long as a node refers
// to it; after the context's shutdown it accepts no node.
class ParkRegistry {
 public:
  static std::shared_ptr<ParkRegistry> of(asio::execution_context& context);

  std::mutex& mutex() { return m_mutex; }

  // Both under mutex(). add() fails once the context has shut down.
  bool add(ParkedBase* node);
  void remove(ParkedBase* node);

  // Called by the context's service at shutdown: destroys every handler still parked.
  void shutdown();

 private:
  std::mutex m_mutex;
  bool m_shut = false;
  std::unordered_set<ParkedBase*> m_nodes;
};

// A completed operation on its way to the handler's executor: owns the handler and its arguments,
// so a node that is still referenced afterwards owns no coroutine frame.
class CompletionJob {
 public:
  virtual ~CompletionJob() = default;
  virtual void run() = 0;
};

class ParkedBase {
 public:
  ParkedBase(const ParkedBase&) = delete;
  ParkedBase& operator=(const ParkedBase&) = delete;

 protected:
  // Takes tracked work on the handler's executor and finds its context's registry.
  explicit ParkedBase(const Executor& handler_executor);
  ~ParkedBase();

  std::mutex& registry_mutex() { return m_registry->mutex(); }
  // Under registry_mutex(): registers the node; false when the context has shut down (the work
  // guard is then released).
  bool register_locked();
  // Under registry_mutex(): unregisters and posts the job to the handler's executor.
  void post_completion_locked(std::unique_ptr<CompletionJob> job);
  // Under registry_mutex(): unregisters and releases the work guard.
  void release_locked();

 private:
  friend class ParkRegistry;
  // Under the registry mutex: hands over the handler for destruction.
  virtual std::shared_ptr<void> take_for_shutdown() = 0;

  std::shared_ptr<ParkRegistry> m_registry;
  Executor m_work;  // keeps the handler's context running while parked
};

template <class Signature>
class Parked;

// Only signatures that lead with an error code: cancellation completes with operation_aborted
// and value-initialised remaining arguments.
template <class... Rest>
class Parked<void(ErrorCode, Rest...)> final : public ParkedBase {
  struct Private {};

 public:
  using Handler = asio::any_completion_handler<void(ErrorCode, Rest...)>;

  // Parks the handler of an operation being initiated. Call from the initiating function, on the
  // handler's executor (as co_await does).
  template <class H>
  static std::shared_ptr<Parked> create(H&& handler) {
    auto node =
        std::make_shared<Parked>(Private{}, Executor(asio::get_associated_executor(handler)));
    std::optional<Handler> refused;
    {
      std::lock_guard lock(node->registry_mutex());
      node->m_handler.emplace(std::forward<H>(handler));
      // The type-erased handler puts its own cancellation state on the caller's slot and offers
      // a slot of its own; that one is where the cancellation request arrives.
      auto slot = asio::get_associated_cancellation_slot(*node->m_handler);
      if (slot.is_connected()) {
        slot.template emplace<CancelOnSignal>(std::weak_ptr<Parked>(node));
      }
      if (!node->register_locked()) {
        // The context is shutting down; nothing may be posted to it any more.
        refused = std::move(node->m_handler);
        node->m_handler.reset();
      }
    }
    return node;
  }

  Parked(Private, const Executor& handler_executor) : ParkedBase(handler_executor) {}

  ~Parked() {
    std::optional<Handler> handler;
    {
      std::lock_guard lock(registry_mutex());
      release_locked();
      handler = std::move(m_handler);
      m_handler.reset();
    }
    // Destroyed outside the lock: a handler owns a coroutine frame whose destructors may park or
    // complete other nodes.
  }

  // Completes the operation once. The arguments are consumed only when this returns true; false
  // means the node was already completed, cancelled or dropped with its context.
  template <class... A>
  bool try_complete(ErrorCode ec, A&&... args) {
    std::lock_guard lock(registry_mutex());
    if (!m_handler) {
      return false;
    }
    auto job = std::make_unique<Job>(std::move(*m_handler), ec, std::forward<A>(args)...);
    m_handler.reset();
    post_completion_locked(std::move(job));
    return true;
  }

  // True while the operation waits for completion.
  bool pending() {
    std::lock_guard lock(registry_mutex());
    return m_handler.has_value();
  }

 private:
  struct CancelOnSignal {
    explicit CancelOnSignal(std::weak_ptr<Parked> n) : node(std::move(n)) {}
    std::weak_ptr<Parked> node;
    void operator()(asio::cancellation_type type) const {
      if (type == asio::cancellation_type::none) {
        return;
      }
      if (auto n = node.lock()) {
        n->try_complete(ErrorCode(asio::error::operation_aborted), Rest{}...);
      }
    }
  };

  std::shared_ptr<void> take_for_shutdown() override {
    auto handler = std::make_shared<std::optional<Handler>>(std::move(m_handler));
    m_handler.reset();
    return handler;
  }

  class Job final : public CompletionJob {
   public:
    template <class... A>
    explicit Job(Handler handler, A&&... args)
        : m_handler(std::move(handler)), m_values(std::forward<A>(args)...) {}

    void run() override {
      asio::get_associated_cancellation_slot(m_handler).clear();
      std::apply([&](auto&&... v) { std::move(m_handler)(std::move(v)...); }, std::move(m_values));
    }

   private:
    Handler m_handler;
    std::tuple<ErrorCode, Rest...> m_values;
  };

  std::optional<Handler> m_handler;  // guarded by the registry mutex; empty once completed
};

}  // namespace wexo_runtime::detail
