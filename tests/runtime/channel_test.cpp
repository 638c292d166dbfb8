#include "runtime/channel.h"

#include <gtest/gtest.h>
#include <boost/asio/bind_cancellation_slot.hpp>

#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "runtime/task.h"
#include "runtime/time.h"
#include "support.h"

namespace wexo_runtime {
namespace {

using namespace std::chrono_literals;
using testing::start_runtime;

// Receives until the channel reports closed.
asio::awaitable<std::vector<int>> drain(Receiver<int> rx) {
  std::vector<int> got;
  while (auto v = co_await rx.async_receive()) {
    got.push_back(*v);
  }
  co_return got;
}

TEST(Channel, ManyProducersKeepTheirOrderAndTheLastSenderClosesIt) {
  auto rt = start_runtime();
  auto [tx, rx] = make_channel<int>();
  // The receiver starts first, so most values go to a waiting receive, not the queue.
  auto consumer = spawn(rt->executor(), drain(std::move(rx)), "drain");

  constexpr int kProducers = 4;
  constexpr int kEach = 2000;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([sender = tx, p] {
      for (int i = 0; i < kEach; ++i) {
        ASSERT_TRUE(sender.send(p * kEach + i));
      }
    });
  }
  tx = Sender<int>();  // the producers' copies are now the only senders
  for (auto& t : producers) {
    t.join();
  }

  auto out = rt->block_on(consumer.async_join());
  ASSERT_TRUE(out.ok());
  const std::vector<int>& got = out.value();
  ASSERT_EQ(got.size(), static_cast<size_t>(kProducers * kEach));
  std::map<int, int> last;  // producer -> last value seen
  for (int v : got) {
    const int p = v / kEach;
    if (last.count(p)) {
      EXPECT_LT(last[p], v) << "values of one producer out of order";
    }
    last[p] = v;
  }
}

TEST(Channel, CloseAndReceiverLifetime) {
  struct Case {
    const char* name;
    bool close_from_receiver;
  };
  for (const Case c : {Case{"receiver closes", true}, Case{"sender closes", false}}) {
    SCOPED_TRACE(c.name);
    auto [tx, rx] = make_channel<std::string>();
    ASSERT_TRUE(tx.send("a"));
    ASSERT_TRUE(tx.send("b"));
    if (c.close_from_receiver) {
      rx.close();
    } else {
      tx.close();
    }
    EXPECT_TRUE(tx.is_closed());
    EXPECT_FALSE(tx.send("c"));
    // What was queued before the close is still delivered, then the end.
    EXPECT_EQ(rx.try_receive(), "a");
    auto rt = start_runtime();
    auto rest =
        rt->block_on([](Receiver<std::string>& r) -> asio::awaitable<std::vector<std::string>> {
          std::vector<std::string> got;
          while (auto v = co_await r.async_receive()) {
            got.push_back(*v);
          }
          co_return got;
        }(rx));
    EXPECT_EQ(rest, std::vector<std::string>{"b"});
  }

  // Once the receiver is gone, sending fails and nothing piles up.
  auto [tx, rx] = make_channel<int>();
  ASSERT_TRUE(tx.send(1));
  { Receiver<int> gone = std::move(rx); }
  EXPECT_FALSE(tx.send(2));
  EXPECT_TRUE(tx.is_closed());
  EXPECT_FALSE(Sender<int>().send(3));
}

asio::awaitable<std::optional<int>> receive_one(std::shared_ptr<Receiver<int>> rx) {
  co_return co_await rx->async_receive();
}

TEST(Channel, WaitingReceiverSeesTheLastSenderGoFromAnotherThread) {
  auto rt = start_runtime();
  auto [tx, rx] = make_channel<int>();
  auto shared_rx = std::make_shared<Receiver<int>>(std::move(rx));
  auto task = spawn(rt->executor(), receive_one(shared_rx));
  std::this_thread::sleep_for(10ms);  // let it park (the result is the same if it has not)
  std::thread([sender = std::move(tx)]() mutable { sender = Sender<int>(); }).join();
  auto out = rt->block_on(task.async_join());
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.value(), std::nullopt);
}

TEST(Channel, CancelledReceiveLosesNoValue) {
  // A callback receive parks at once, so the cancellation surely finds it waiting.
  auto [tx, rx] = make_channel<int>();
  asio::cancellation_signal cancel;
  std::promise<std::pair<ErrorCode, std::optional<int>>> cancelled;
  rx.async_receive(
      asio::bind_cancellation_slot(cancel.slot(), [&](ErrorCode ec, std::optional<int> v) {
        cancelled.set_value({ec, v});
      }));
  cancel.emit(asio::cancellation_type::terminal);
  const auto [ec, value] = cancelled.get_future().get();
  EXPECT_EQ(ec, asio::error::operation_aborted);
  EXPECT_EQ(value, std::nullopt);

  ASSERT_TRUE(tx.send(42)) << "the cancelled wait must not have closed anything";
  EXPECT_EQ(rx.try_receive(), 42) << "the value went to the queue, not to the cancelled wait";
}

TEST(Channel, CallbackReceiversAndASecondConcurrentReceive) {
  // Plain callbacks initiate at once on the calling thread, which makes the order certain; they
  // complete on the system executor.
  auto [tx, rx] = make_channel<int>();
  std::promise<std::pair<ErrorCode, std::optional<int>>> first, second;
  rx.async_receive([&](ErrorCode ec, std::optional<int> v) { first.set_value({ec, v}); });
  rx.async_receive([&](ErrorCode ec, std::optional<int> v) { second.set_value({ec, v}); });
  auto refused = second.get_future().get();
  EXPECT_EQ(refused.first, asio::error::in_progress);

  ASSERT_TRUE(tx.send(5));
  auto got = first.get_future().get();
  EXPECT_FALSE(got.first);
  EXPECT_EQ(got.second, 5);
}

}  // namespace
}  // namespace wexo_runtime
