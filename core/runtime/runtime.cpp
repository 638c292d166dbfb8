#include "runtime/runtime.h"

#include <pthread.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <future>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace wexo_runtime {

namespace {

thread_local unsigned t_core_depth = 0;

void name_this_thread(const std::string& name) {
  // The kernel keeps 15 bytes and a terminator; longer names make the call fail.
  const std::string shortened = name.substr(0, 15);
  pthread_setname_np(pthread_self(), shortened.c_str());
}

}  // namespace

bool is_core_thread() {
  return t_core_depth > 0;
}

namespace detail {
CoreThreadMark::CoreThreadMark() {
  ++t_core_depth;
}
CoreThreadMark::~CoreThreadMark() {
  --t_core_depth;
}
}  // namespace detail

struct Runtime::Impl {
  using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;

  explicit Impl(const RuntimeOptions& options)
      : name(options.thread_name),
        io_work(io.get_executor()),
        blocking_work(blocking.get_executor()) {}

  ~Impl() { stop_and_join(); }

  void start_threads(asio::io_context& context, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      threads.emplace_back([this, &context] {
        name_this_thread(name);
        detail::CoreThreadMark mark;
        context.run();
      });
    }
  }

  void stop() {
    io_work.reset();
    blocking_work.reset();
    io.stop();
    blocking.stop();
  }

  void stop_and_join() {
    stop();
    for (std::thread& t : threads) {
      if (t.joinable()) {
        t.join();
      }
    }
    threads.clear();
  }

  const std::string name;
  // Destroyed in reverse order: the blocking pool's pending work can hold tasks of the workers'
  // context (an awaiting offload), so it goes first.
  asio::io_context io;
  asio::io_context blocking;
  std::optional<WorkGuard> io_work;
  std::optional<WorkGuard> blocking_work;
  std::vector<std::thread> threads;
};

Runtime::Runtime(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

wexo_model::Result<std::unique_ptr<Runtime>> Runtime::start(RuntimeOptions options) {
  if (options.worker_threads == 0) {
    return wexo_model::WexoError::io("no worker threads");
  }
  std::unique_ptr<Impl> impl;
  try {
    impl = std::make_unique<Impl>(options);
    impl->threads.reserve(options.worker_threads + options.blocking_threads);
    impl->start_threads(impl->io, options.worker_threads);
    impl->start_threads(impl->blocking, std::max(options.blocking_threads, 1u));
  } catch (const std::exception& e) {
    // Impl's destructor stops and joins whatever had started.
    return wexo_model::WexoError::io(e.what());
  }
  return std::unique_ptr<Runtime>(new Runtime(std::move(impl)));
}

Runtime::~Runtime() {
  if (!m_impl) {
    return;
  }
  if (is_core_thread()) {
    shutdown_background(std::unique_ptr<Runtime>(new Runtime(std::move(m_impl))));
    return;
  }
  m_impl.reset();
}

Executor Runtime::executor() const {
  return m_impl->io.get_executor();
}

Executor Runtime::blocking_executor() const {
  return m_impl->blocking.get_executor();
}

void Runtime::block_on_erased(asio::awaitable<void> task) {
  if (is_core_thread()) {
    throw std::logic_error("Runtime::block_on called on a core thread");
  }
  std::promise<void> promise;
  std::future<void> done = promise.get_future();
  asio::co_spawn(asio::make_strand(executor()), std::move(task),
                 [promise = std::move(promise)](std::exception_ptr e) mutable {
                   if (e) {
                     promise.set_exception(e);
                   } else {
                     promise.set_value();
                   }
                 });
  detail::CoreThreadMark mark;
  done.get();
}

namespace detail {

asio::awaitable<void> run_on_pool(Executor pool, std::function<void()> fn) {
  co_await asio::co_spawn(
      std::move(pool),
      [fn = std::move(fn)]() -> asio::awaitable<void> {
        fn();
        co_return;
      },
      asio::use_awaitable);
}

}  // namespace detail

void Runtime::shutdown_background(std::unique_ptr<Runtime> runtime) {
  if (!runtime || !runtime->m_impl) {
    return;
  }
  Impl* impl = runtime->m_impl.release();
  // Stop at once so no task runs past this call, whatever the helper thread does later.
  impl->stop();
  try {
    std::thread([impl] {
      name_this_thread(impl->name);
      // Frames destroyed here run core code; keep it refusing blocking calls.
      detail::CoreThreadMark mark;
      delete impl;
    }).detach();
  } catch (const std::system_error&) {
    // No thread to join with: the stopped runtime is left behind rather than joining a thread
    // that may be the caller's own.
  }
}

}  // namespace wexo_runtime
