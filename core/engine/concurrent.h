#pragma once

// Running a few operations side by side inside one task.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <utility>
#include <vector>

#include "runtime/asio.h"

namespace wexo_core::engine {

// Runs every operation at once on the calling task's own executor (its strand) and waits until
// all have ended; one that fails does not cut the others short. The first exception is rethrown
// afterwards (a cancelled caller's operation_aborted). Operations hand their results back through
// their own storage (see wexo_runtime::detail::store_result).
inline wexo_runtime::asio::awaitable<void> run_all(
    std::vector<wexo_runtime::asio::awaitable<void>> operations) {
  namespace asio = wexo_runtime::asio;
  const wexo_runtime::Executor executor = co_await asio::this_coro::executor;
  using Deferred =
      decltype(asio::co_spawn(executor, std::declval<asio::awaitable<void>>(), asio::deferred));
  std::vector<Deferred> spawned;
  spawned.reserve(operations.size());
  for (asio::awaitable<void>& op : operations) {
    spawned.push_back(asio::co_spawn(executor, std::move(op), asio::deferred));
  }
  auto [order, errors] = co_await asio::experimental::make_parallel_group(std::move(spawned))
                             .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  (void)order;
  for (const std::exception_ptr& error : errors) {
    if (error) {
      std::rethrow_exception(error);
    }
  }
}

// The executor a task's own tasks are spread over: the runtime's, not the strand the task runs on
// (each spawned task gets a strand of its own).
inline wexo_runtime::Executor spawn_executor_of(const wexo_runtime::Executor& current) {
  namespace asio = wexo_runtime::asio;
  if (const auto* strand = current.target<asio::strand<wexo_runtime::Executor>>()) {
    return strand->get_inner_executor();
  }
  return current;
}

}  // namespace wexo_core::engine
