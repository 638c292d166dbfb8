/*
 * Follows a runtime from start to destruction: where its work runs, how values and exceptions come
 * back through block_on, and what happens to waiting tasks when it stops. The stopping tests park
 * coroutines that hold a SetOnExit, then read its flag to learn that the frame was destroyed.
 * Destroying the runtime from outside finishes that before returning; from one of its own threads
 * it finishes later, so those checks poll.
 */
#include "runtime/runtime.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>
#include <string>

#include "runtime/channel.h"
#include "runtime/task.h"
#include "runtime/time.h"
#include "support.h"

namespace wexo_runtime {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::make_flag;
using testing::SetOnExit;
using testing::start_runtime;

struct ThreadFacts {
  std::string name;
  bool core = false;
};

// Describes the calling thread, so it must run on the very thread under test. If the name cannot
// be read, the zeroed buffer gives an empty one.
ThreadFacts this_thread_facts() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return {name, is_core_thread()};
}

TEST(Runtime, WorkersAndBlockingPoolAreNamedCoreThreads) {
  EXPECT_FALSE(is_core_thread());
  auto rt = start_runtime();
  auto [worker, pool] =
      rt->block_on([](Executor blocking) -> asio::awaitable<std::pair<ThreadFacts, ThreadFacts>> {
        // Taken before the first co_await, while the body runs on a worker; the second call runs
        // inside offload on the blocking pool.
        ThreadFacts w = this_thread_facts();
        ThreadFacts p = co_await offload(blocking, [] { return this_thread_facts(); });
        co_return std::pair{w, p};
      }(rt->blocking_executor()));
  EXPECT_EQ(worker.name, "wexo-core");
  EXPECT_TRUE(worker.core);
  EXPECT_EQ(pool.name, "wexo-core");
  EXPECT_TRUE(pool.core);
  EXPECT_FALSE(is_core_thread()) << "block_on marks the caller only while it waits";
}

TEST(Runtime, OffloadReturnsValuesAndExceptions) {
  auto rt = start_runtime();
  EXPECT_EQ(rt->block_on(offload(rt->blocking_executor(), [] { return 41 + 1; })), 42);
  // The exception is thrown on a pool thread, carried back through the awaiting coroutine and
  // rethrown to the caller of block_on.
  EXPECT_THROW(rt->block_on(offload(rt->blocking_executor(),
                                    []() -> int { throw std::runtime_error("disk"); })),
               std::runtime_error);
}

TEST(Runtime, BlockOnFromACoreThreadIsRefused) {
  auto rt = start_runtime();
  // A plain pointer is enough: rt outlives the body because the outer block_on returns only after
  // it ends.
  Runtime* raw = rt.get();
  const bool refused = rt->block_on([](Runtime* r) -> asio::awaitable<bool> {
    try {
      r->block_on(sleep_for(0ms));
    } catch (const std::logic_error&) {
      co_return true;
    }
    co_return false;
  }(raw));
  EXPECT_TRUE(refused);
}

TEST(Runtime, ZeroWorkersIsAStartError) {
  // Start reports failure through its result rather than by throwing.
  auto rt = Runtime::start(RuntimeOptions{.worker_threads = 0});
  ASSERT_FALSE(rt.ok());
  EXPECT_TRUE(rt.error().is(wexo_model::WexoError::Kind::Io));
}

// Sets `started` just before its first wait: once the flag is seen, stopping the runtime finds the
// task parked (a running handler always reaches its suspension point before the thread stops).
asio::awaitable<void> park_on_channel(Receiver<int> rx, std::shared_ptr<std::atomic<bool>> started,
                                      [[maybe_unused]] SetOnExit mark) {
  started->store(true);
  // Received values are ignored; the loop ends only when the channel closes. The test keeps the
  // sender, so the task stays parked.
  while (auto value = co_await rx.async_receive()) {
  }
}

asio::awaitable<void> park_on_timer(std::shared_ptr<std::atomic<bool>> started,
                                    [[maybe_unused]] SetOnExit mark) {
  started->store(true);
  // Far longer than the test runs, so the frame can only go away by being dropped.
  co_await sleep_for(1h);
}

TEST(Runtime, StoppingDropsEveryTaskWhereItWaits) {
  auto rt = start_runtime();
  auto on_timer = make_flag();
  auto on_channel = make_flag();
  auto timer_started = make_flag();
  auto channel_started = make_flag();
  auto [tx, rx] = make_channel<int>();
  auto timer_task = spawn(rt->executor(), park_on_timer(timer_started, SetOnExit(on_timer)));
  auto channel_task =
      spawn(rt->executor(), park_on_channel(std::move(rx), channel_started, SetOnExit(on_channel)));
  ASSERT_TRUE(eventually([&] { return timer_started->load() && channel_started->load(); }));

  // The flags are read straight after this without polling, so the destructor must have destroyed
  // the parked frames before it returns.
  rt.reset();
  EXPECT_TRUE(on_timer->load());
  EXPECT_TRUE(on_channel->load()) << "a task parked on a channel dies with its runtime";
  EXPECT_TRUE(timer_task.is_finished());
  EXPECT_TRUE(channel_task.is_finished());
  EXPECT_FALSE(tx.send(1)) << "the receiver went with the task";

  // Joining a dropped task from elsewhere reports it aborted.
  auto other = start_runtime();
  // The first runtime is gone, so another one has to run the join; the task handle outlives its
  // runtime.
  EXPECT_TRUE(other->block_on(timer_task.async_join()).aborted());
}

TEST(Runtime, DestroyedFromItsOwnThreadItStopsInTheBackground) {
  auto rt = start_runtime();
  auto dropped = make_flag();
  auto sleeper = spawn(rt->executor(), park_on_timer(make_flag(), SetOnExit(dropped)));

  // A task takes the last reference to its own runtime and drops it, as a listener callback
  // releasing the core would.
  auto holder = std::make_shared<std::unique_ptr<Runtime>>(std::move(rt));
  auto returned = make_flag();
  // Copied out beforehand, because the task may empty the holder as soon as it is spawned.
  Executor ex = (*holder)->executor();
  spawn(ex,
        [](std::shared_ptr<std::unique_ptr<Runtime>> h,
           std::shared_ptr<std::atomic<bool>> r) -> asio::awaitable<void> {
          // The destructor runs here on the runtime's own worker; the next line is reached only
          // once it has returned.
          h->reset();
          r->store(true);
          co_return;
        }(holder, returned));
  // Gives up only this thread's share of the holder. The task's frame has its own, so the runtime
  // is not destroyed from here.
  holder.reset();

  EXPECT_TRUE(eventually([&] { return returned->load(); }))
      << "the destructor must not join its own thread";
  EXPECT_TRUE(eventually([&] { return dropped->load(); }));
  EXPECT_TRUE(eventually([&] { return sleeper.is_finished(); }));
}

}  // namespace
}  // namespace wexo_runtime
