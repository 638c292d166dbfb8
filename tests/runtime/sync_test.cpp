#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/async_lock.h"

#include <boost/asio/bind_cancellation_slot.hpp>

#include "runtime/channel.h"
#include "runtime/join_set.h"
#include "runtime/notify.h"
#include "runtime/task.h"
#include "runtime/time.h"
#include "support.h"

namespace wexo_runtime {
namespace {

using namespace std::chrono_literals;
using testing::start_runtime;

// True when the wait ended by itself within `limit`, false when the deadline passed first.
asio::awaitable<bool> waits_within(std::shared_ptr<Notify> n, Clock::duration limit) {
  auto r = co_await with_deadline(n->async_wait(), limit);
  co_return r.ok();
}

TEST(Notify, StoresOnePermitAtMost) {
  auto rt = start_runtime();
  auto n = std::make_shared<Notify>();
  n->notify_one();
  n->notify_one();
  EXPECT_TRUE(rt->block_on(waits_within(n, 10s))) << "a stored permit ends the wait";
  EXPECT_FALSE(rt->block_on(waits_within(n, 30ms))) << "the second notify stored nothing";
  n->notify_one();
  EXPECT_TRUE(rt->block_on(waits_within(n, 10s)));
}

TEST(Notify, WakesWaitersInOrderAndSkipsCancelledOnes) {
  auto rt = start_runtime();
  auto n = std::make_shared<Notify>();
  // Callback waits park at once and in this order; they complete on the system executor.
  asio::cancellation_signal cancel_first;
  std::promise<ErrorCode> first, second;
  n->async_wait(asio::bind_cancellation_slot(cancel_first.slot(),
                                             [&](ErrorCode ec) { first.set_value(ec); }));
  n->async_wait([&](ErrorCode ec) { second.set_value(ec); });
  cancel_first.emit(asio::cancellation_type::terminal);
  EXPECT_EQ(first.get_future().get(), asio::error::operation_aborted);

  // The cancelled waiter, first in line, must not swallow the wake-up meant for the live one...
  n->notify_one();
  EXPECT_EQ(second.get_future().get(), ErrorCode());
  // ...and nothing is left over as a permit.
  EXPECT_FALSE(rt->block_on(waits_within(n, 30ms)));
}

TEST(Notify, DestroyingItEndsPendingWaits) {
  auto rt = start_runtime();
  auto n = std::make_unique<Notify>();
  std::promise<ErrorCode> ended;
  n->async_wait([&](ErrorCode ec) { ended.set_value(ec); });
  n.reset();
  EXPECT_EQ(ended.get_future().get(), asio::error::operation_aborted);
}

struct Counter {
  AsyncLock lock;
  int value = 0;  // only touched under `lock`
  std::atomic<int> holders{0};
  std::atomic<int> max_holders{0};
};

asio::awaitable<void> increment(std::shared_ptr<Counter> c) {
  auto guard = co_await c->lock.async_lock();
  const int now = ++c->holders;
  int seen = c->max_holders.load();
  while (now > seen && !c->max_holders.compare_exchange_weak(seen, now)) {
  }
  const int before = c->value;
  co_await sleep_for(1ms);  // held across a suspension, where other tasks run
  c->value = before + 1;
  --c->holders;
}

TEST(AsyncLock, ExcludesAcrossSuspensions) {
  auto rt = start_runtime();
  auto c = std::make_shared<Counter>();
  JoinSet<void> tasks(rt->executor());
  constexpr int kTasks = 40;
  for (int i = 0; i < kTasks; ++i) {
    tasks.spawn(increment(c), "increment");
  }
  rt->block_on([](JoinSet<void>& set) -> asio::awaitable<void> {
    while (auto out = co_await set.async_next()) {
      EXPECT_TRUE(out->ok());
    }
  }(tasks));
  EXPECT_EQ(c->value, kTasks);
  EXPECT_EQ(c->max_holders.load(), 1);
}

TEST(AsyncLock, FirstComeFirstServedAndCancelledWaitersTakeNothing) {
  auto lock = std::make_shared<AsyncLock>();
  auto held = lock->try_lock();
  ASSERT_TRUE(held);
  EXPECT_FALSE(lock->try_lock()) << "try_lock must fail while held";

  // Callback waits are initiated at once, in this order; they complete on the system executor.
  std::mutex mutex;
  std::vector<int> events;  // id when granted, -id when the wait was aborted
  std::atomic<int> finished{0};
  std::promise<void> all_done;
  const auto waiter = [&](int id) {
    return [&, id](ErrorCode ec, AsyncLock::Guard guard) {
      {
        std::lock_guard l(mutex);
        EXPECT_EQ(static_cast<bool>(guard), !ec);
        events.push_back(ec ? -id : id);
      }
      guard.unlock();
      if (++finished == 3) {
        all_done.set_value();
      }
    };
  };
  asio::cancellation_signal cancel_second;
  lock->async_lock(waiter(1));
  lock->async_lock(asio::bind_cancellation_slot(cancel_second.slot(), waiter(2)));
  lock->async_lock(waiter(3));
  cancel_second.emit(asio::cancellation_type::terminal);
  held.unlock();
  all_done.get_future().wait();

  std::lock_guard l(mutex);
  // 1 is granted before 3 (3 waits for 1's guard); 2 gave up and never held the lock.
  const auto pos = [&](int e) {
    return std::find(events.begin(), events.end(), e) - events.begin();
  };
  ASSERT_EQ(events.size(), 3u);
  EXPECT_LT(pos(1), pos(3));
  EXPECT_LT(pos(-2), 3);
  EXPECT_TRUE(lock->try_lock()) << "the lock is free after the last guard went";
}

}  // namespace
}  // namespace wexo_runtime
