#pragma once

// The core's runtime: one io_context run by worker threads named "wexo-core", and a small pool
// of threads (same name) for blocking file I/O.
//
//   auto rt = wexo_runtime::Runtime::start();               // Result<std::unique_ptr<Runtime>>
//   wexo_runtime::spawn((*rt)->executor(), run_loop(...), "run loop");
//   auto bytes = co_await wexo_runtime::offload(blocking, [&] { return read_file(path); });
//
// Every thread the runtime starts is a core thread (is_core_thread()); so is a thread while it
// waits in block_on(). A core thread must never block on the runtime: the two workers could end
// up waiting on themselves.
//
// Stopping drops every task at its current suspension point: the io_context is stopped, the
// threads are joined and the contexts are destroyed, which destroys the coroutine frames. Tasks
// that need an orderly end are cancelled by their owners first. Destroying the Runtime on a core
// thread (say from inside a task or a listener callback) cannot join that thread, so it then
// stops in the background: the destructor returns at once and a helper thread joins.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "model/result.h"
#include "runtime/asio.h"

namespace wexo_runtime {

// True on every thread a Runtime started and on a thread waiting in Runtime::block_on.
bool is_core_thread();

namespace detail {
// Marks the current thread as a core thread for its lifetime (nestable).
class CoreThreadMark {
 public:
  CoreThreadMark();
  ~CoreThreadMark();
  CoreThreadMark(const CoreThreadMark&) = delete;
  CoreThreadMark& operator=(const CoreThreadMark&) = delete;
};
}  // namespace detail

struct RuntimeOptions {
  unsigned worker_threads = 2;
  unsigned blocking_threads = 2;
  std::string thread_name = "wexo-core";  // Linux keeps the first 15 bytes
};

class Runtime {
 public:
  // Starts every thread. Fails with Io when a thread cannot be started or no worker is asked for.
  static wexo_model::Result<std::unique_ptr<Runtime>> start(RuntimeOptions options = {});

  // Stops and joins; on a core thread, stops in the background (see above).
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The workers' io_context. Tasks go on strands of it (spawn() makes one per task).
  Executor executor() const;
  // The blocking pool, for offload(). Only plain functions run there, never coroutines that wait.
  Executor blocking_executor() const;

  // Runs the task on the workers and waits for it on the calling thread, which counts as a core
  // thread meanwhile. Returns its value or rethrows its exception; std::future_error
  // (broken_promise) if the runtime is destroyed first. Throws std::logic_error on a core thread.
  template <class T>
  T block_on(asio::awaitable<T> task);

  // Stops the runtime without waiting, from any thread: a helper thread stops, joins and
  // destroys it.
  static void shutdown_background(std::unique_ptr<Runtime> runtime);

 private:
  void block_on_erased(asio::awaitable<void> task);

  struct Impl;
  explicit Runtime(std::unique_ptr<Impl> impl);

  std::unique_ptr<Impl> m_impl;
};

namespace detail {
// Runs fn on the pool; resumes on the caller's executor; rethrows what fn threw.
asio::awaitable<void> run_on_pool(Executor pool, std::function<void()> fn);
}  // namespace detail

// Runs fn() on the given pool (Runtime::blocking_executor()) and resumes the awaiting task on its
// own executor with the result; an exception from fn is rethrown in the task. fn cannot be
// interrupted: a cancelled task still waits for it to return.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> offload(Executor pool, F fn) {
  using R = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<R>) {
    co_await detail::run_on_pool(std::move(pool), [&fn] { fn(); });
  } else {
    // run_on_pool returns only after fn has, so references into this frame stay valid.
    std::optional<R> result;
    co_await detail::run_on_pool(std::move(pool), [&fn, &result] { result.emplace(fn()); });
    co_return std::move(*result);
  }
}

template <class T>
T Runtime::block_on(asio::awaitable<T> task) {
  if constexpr (std::is_void_v<T>) {
    block_on_erased(std::move(task));
  } else {
    // Written by the task before block_on_erased returns; left alone if the task is dropped.
    std::optional<T> value;
    block_on_erased(detail::store_result(std::move(task), &value));
    return std::move(*value);
  }
}

}  // namespace wexo_runtime
