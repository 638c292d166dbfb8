#pragma once

// The Asio vocabulary every core module shares: one namespace alias, the executor type the
// coroutines run on and the clock that deadlines and intervals use.
//
// The build compiles Asio's implementation once (BOOST_ASIO_SEPARATE_COMPILATION, set PUBLIC on
// wexo_runtime): every target that includes Asio must link wexo_runtime so that the macro and the
// one implementation unit come along. A target that uses asio::ssl must also compile
// <boost/asio/ssl/impl/src.hpp> in exactly one of its files.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <utility>

namespace wexo_runtime {

namespace asio = boost::asio;

// Every task of the core is an asio::awaitable<T> on this executor type (in practice a strand of
// the runtime's io_context).
using Executor = asio::any_io_executor;

// Deadlines, intervals and sleeps are measured on the monotonic clock.
using Clock = std::chrono::steady_clock;

using ErrorCode = boost::system::error_code;

namespace detail {
// Runs the task and stores its value through `out` (a pointer or shared_ptr to std::optional<T>).
// The spawning machinery (co_spawn, parallel groups, completion handlers) is instantiated once for
// awaitable<void> in the library's own files, and each result type only costs this small
// coroutine: a Beast- or Asio-heavy file compiles noticeably faster that way. It also lifts
// co_spawn's demand for a default-constructible result, which Result<T> is not.
template <class T, class Out>
asio::awaitable<void> store_result(asio::awaitable<T> task, Out out) {
  out->emplace(co_await std::move(task));
}
}  // namespace detail

}  // namespace wexo_runtime
