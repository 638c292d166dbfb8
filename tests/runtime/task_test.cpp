/*
 * Exercises single spawned tasks and the JoinSet that owns several: how an outcome is collected,
 * what an abort does at different moments, and what becomes of a task whose handle or owner goes
 * away. The small coroutines at the top park on a timer or on a Notify, so a test decides when a
 * task ends. Test bodies stay outside the runtime: they spawn onto its executor, then block on a
 * join or on async_next for the outcome. Each test declares the runtime first, so it outlives the
 * handles and sets that use it.
 */
#include "runtime/task.h"

#include <gtest/gtest.h>
#include <boost/asio/as_tuple.hpp>

#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/channel.h"
#include "runtime/join_set.h"
#include "runtime/notify.h"
#include "runtime/time.h"
#include "support.h"

namespace wexo_runtime {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::make_flag;
using testing::SetOnExit;
using testing::start_runtime;

asio::awaitable<int> sleep_then(Clock::duration d, int value,
                                [[maybe_unused]] SetOnExit mark = {}) {
  co_await sleep_for(d);
  co_return value;
}

// Holding the Notify by shared_ptr keeps it alive in the frame; if it were destroyed during the
// wait, the wait would end with operation_aborted instead of a wake-up.
asio::awaitable<int> wait_then(std::shared_ptr<Notify> n, int value) {
  co_await n->async_wait();
  co_return value;
}

asio::awaitable<int> throws_after(std::shared_ptr<Notify> n, std::string what) {
  co_await n->async_wait();
  throw std::runtime_error(what);
}

TEST(Task, JoinGivesTheValueOnceAndAbortEndsAWait) {
  auto rt = start_runtime();
  auto unwound = make_flag();
  auto quick = spawn(rt->executor(), sleep_then(0ms, 7));
  auto slow = spawn(rt->executor(), sleep_then(1h, 8, SetOnExit(unwound)));

  auto out = rt->block_on(quick.async_join());
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.value(), 7);
  EXPECT_TRUE(quick.is_finished());
  // as_tuple delivers the error code as a value; with plain use_awaitable the second join would
  // throw out of block_on.
  auto [ec, again] = rt->block_on(quick.async_join(asio::as_tuple(asio::use_awaitable)));
  EXPECT_EQ(ec, asio::error::in_progress) << "the outcome is taken by the first join";

  EXPECT_FALSE(slow.is_finished());
  slow.abort();
  slow.abort();  // idempotent
  auto aborted = rt->block_on(slow.async_join());
  EXPECT_TRUE(aborted.aborted());
  // A plain load is enough here: the join completes only once the task's frame is gone.
  EXPECT_TRUE(unwound->load()) << "the task unwound through its own frame";
}

TEST(Task, AbortBeforeTheFirstSuspensionAndAfterTheEnd) {
  auto rt = start_runtime();
  // Aborted before it could run at all: it ends at its first wait.
  for (int i = 0; i < 50; ++i) {
    // Whether a worker has already started the coroutine when abort() arrives varies from round to
    // round; both orders must end as aborted.
    auto h = spawn(rt->executor(), sleep_then(1h, i));
    h.abort();
    EXPECT_TRUE(rt->block_on(h.async_join()).aborted());
  }
  // Aborting a finished task changes nothing.
  auto done = spawn(rt->executor(), sleep_then(0ms, 1));
  // Polls instead of joining, because a join would take the outcome that is checked after the
  // abort.
  while (!done.is_finished()) {
    std::this_thread::sleep_for(1ms);
  }
  done.abort();
  auto out = rt->block_on(done.async_join());
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.value(), 1);
}

TEST(Task, AnExceptionIsAFailedOutcomeNotARethrow) {
  auto rt = start_runtime();
  auto n = std::make_shared<Notify>();
  auto h = spawn(rt->executor(), throws_after(n, "boom\nsecond line"), "thrower");
  // The task may not have reached its wait yet; the permit is then stored and ends the wait later.
  n->notify_one();
  auto out = rt->block_on(h.async_join());
  ASSERT_TRUE(out.failed());
  EXPECT_EQ(out.error().what, "boom\nsecond line");
}

TEST(Task, DroppingTheHandleDetachesButAScopedTaskAborts) {
  auto rt = start_runtime();
  auto n = std::make_shared<Notify>();
  auto [tx, rx] = make_channel<int>();
  auto shared_rx = std::make_shared<Receiver<int>>(std::move(rx));
  {
    // The lambda captures nothing and takes its state as parameters. The closure dies with this
    // statement while the coroutine runs on, so captures would dangle, whereas parameters are
    // copied into the frame.
    auto detached = spawn(rt->executor(),
                          [](std::shared_ptr<Notify> w, Sender<int> s) -> asio::awaitable<void> {
                            co_await w->async_wait();
                            s.send(1);
                          }(n, tx));
  }
  n->notify_one();
  auto got = rt->block_on(shared_rx->async_receive());
  EXPECT_EQ(got, 1) << "a dropped handle must not stop the task";

  auto unwound = make_flag();
  {
    ScopedTask scoped(spawn(rt->executor(), sleep_then(1h, 0, SetOnExit(unwound))));
    EXPECT_FALSE(scoped.is_finished());
  }
  // Nothing joins the scoped task, so its unwinding has to be polled for.
  EXPECT_TRUE(eventually([&] { return unwound->load(); }));
}

TEST(Task, ManyAbortsFromOtherThreadsWhileTasksRun) {
  // Races abort() on foreign threads against tasks that keep re-arming their waits; run under
  // the sanitizers this is what catches a signal touched off the task's strand.
  auto rt = start_runtime();
  constexpr int kTasks = 64;
  std::vector<TaskHandle<int>> handles;
  for (int i = 0; i < kTasks; ++i) {
    handles.push_back(spawn(rt->executor(), [](int id) -> asio::awaitable<int> {
      for (;;) {
        co_await sleep_for(std::chrono::microseconds(50 + id));
      }
    }(i)));
  }
  std::vector<std::thread> aborters;
  for (int t = 0; t < 4; ++t) {
    aborters.emplace_back([&handles, t] {
      // Strides of four split the handles without overlap: thread 1 takes 1, 5, 9 and so on up to
      // 61.
      for (size_t i = t; i < handles.size(); i += 4) {
        handles[i].abort();
      }
    });
  }
  for (auto& t : aborters) {
    t.join();
  }
  for (auto& h : handles) {
    EXPECT_TRUE(rt->block_on(h.async_join()).aborted());
  }
}

TEST(JoinSet, YieldsOutcomesInTheOrderTasksEnd) {
  auto rt = start_runtime();
  JoinSet<int> set(rt->executor());
  std::vector<std::shared_ptr<Notify>> gates;
  for (int i = 0; i < 4; ++i) {
    gates.push_back(std::make_shared<Notify>());
    if (i == 2) {
      set.spawn(throws_after(gates.back(), "task 2 failed"), "thrower");
    } else {
      set.spawn(wait_then(gates.back(), i), "waiter");
    }
  }
  EXPECT_EQ(set.size(), 4u);

  std::vector<int> order;
  // Opening one gate and collecting its outcome before opening the next fixes the order in which
  // tasks end.
  for (int i : {3, 0, 2, 1}) {
    gates[static_cast<size_t>(i)]->notify_one();
    auto out = rt->block_on(set.async_next());
    ASSERT_TRUE(out.has_value());
    if (i == 2) {
      ASSERT_TRUE(out->failed());
      EXPECT_EQ(out->error().what, "task 2 failed");
      order.push_back(2);
    } else {
      ASSERT_TRUE(out->ok());
      order.push_back(out->value());
    }
  }
  EXPECT_EQ(order, (std::vector<int>{3, 0, 2, 1}));
  EXPECT_TRUE(set.empty());
  EXPECT_EQ(rt->block_on(set.async_next()), std::nullopt) << "an empty set ends at once";
}

TEST(JoinSet, AbortAllAndDestructionAbortTheRunningTasks) {
  auto rt = start_runtime();
  std::vector<std::shared_ptr<std::atomic<bool>>> flags;
  {
    JoinSet<int> set(rt->executor());
    for (int i = 0; i < 3; ++i) {
      flags.push_back(make_flag());
      set.spawn(sleep_then(1h, i, SetOnExit(flags.back())));
    }
    set.spawn(sleep_then(0ms, 99));
    auto first = rt->block_on(set.async_next());
    ASSERT_TRUE(first && first->ok());
    EXPECT_EQ(first->value(), 99);

    set.abort_all();
    int aborted = 0;
    // Aborted tasks still yield an outcome each, so the set is drained until it reports that it is
    // empty.
    while (auto out = rt->block_on(set.async_next())) {
      aborted += out->aborted();
    }
    EXPECT_EQ(aborted, 3);
  }
  for (auto& f : flags) {
    EXPECT_TRUE(f->load());
  }

  auto unwound = make_flag();
  {
    JoinSet<int> owner(rt->executor());
    owner.spawn(sleep_then(1h, 0, SetOnExit(unwound)));
  }
  EXPECT_TRUE(eventually([&] { return unwound->load(); })) << "the set owns its tasks";
}

}  // namespace
}  // namespace wexo_runtime
