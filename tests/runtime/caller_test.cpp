#include "runtime/caller.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <optional>
#include <thread>

#include "runtime/time.h"
#include "support.h"

namespace wexo_runtime {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::make_flag;
using testing::SetOnExit;
using testing::start_runtime;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// Two connected local sockets; writing to one makes the other readable.
class SocketPair {
 public:
  SocketPair() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds) != 0) {
      ADD_FAILURE() << "socketpair failed";
    }
  }
  ~SocketPair() {
    ::close(m_fds[0]);
    ::close(m_fds[1]);
  }
  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;

  int reader() const { return m_fds[0]; }
  void send_byte() const { ASSERT_EQ(::write(m_fds[1], "x", 1), 1); }

 private:
  int m_fds[2] = {-1, -1};
};

// Drives bodies on a caller queue as the blocking runner does: this thread runs everything.
class Caller {
 public:
  explicit Caller(const Executor& runtime) : m_queue(std::make_shared<CallerQueue>(runtime)) {}
  ~Caller() { m_queue->close(); }
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  CallerQueue& queue() { return *m_queue; }
  CallerExecutor executor() const { return CallerExecutor(m_queue); }

  // Runs `body` until it ends (true) or `limit` passes (false: the queue is closed and the body
  // dropped where it waits).
  bool run(asio::awaitable<void> body, Clock::duration limit) {
    bool ended = false;
    asio::co_spawn(executor(), std::move(body),
                   asio::bind_cancellation_slot(m_cancel.slot(), [&ended](std::exception_ptr e) {
                     ended = true;
                     if (e) {
                       std::rethrow_exception(e);
                     }
                   }));
    const auto deadline = Clock::now() + limit;
    while (!ended) {
      if (!m_queue->run_batch_until(deadline, [&ended] { return ended; })) {
        m_queue->close();
        return false;
      }
    }
    return true;
  }

  asio::cancellation_signal& cancel() { return m_cancel; }

 private:
  std::shared_ptr<CallerQueue> m_queue;
  asio::cancellation_signal m_cancel;
};

struct WaitOutcome {
  std::optional<ErrorCode> ec;
  std::thread::id thread;
};

asio::awaitable<void> wait_readable(CallerQueue& queue, int fd,
                                    std::optional<Clock::time_point> deadline, WaitOutcome& out) {
  auto [ec] = co_await async_wait_readable(queue, fd, deadline, kTuple);
  out.ec = ec;
  out.thread = std::this_thread::get_id();
}

TEST(CallerWait, ReadinessWakesTheWaitingThreadWhichRunsTheBody) {
  auto rt = start_runtime();
  ASSERT_TRUE(rt);
  Caller caller(rt->executor());
  SocketPair pair;
  std::thread writer([&] {
    std::this_thread::sleep_for(30ms);
    pair.send_byte();
  });
  WaitOutcome out;
  const bool ended =
      caller.run(wait_readable(caller.queue(), pair.reader(), std::nullopt, out), 20s);
  writer.join();
  ASSERT_TRUE(ended);
  EXPECT_EQ(out.ec, ErrorCode());
  EXPECT_EQ(out.thread, std::this_thread::get_id());
}

TEST(CallerWait, ASocketThatStaysQuietTimesOutAtTheWaitsDeadline) {
  auto rt = start_runtime();
  ASSERT_TRUE(rt);
  Caller caller(rt->executor());
  SocketPair pair;
  WaitOutcome out;
  const auto begun = Clock::now();
  ASSERT_TRUE(caller.run(wait_readable(caller.queue(), pair.reader(), begun + 50ms, out), 20s));
  EXPECT_EQ(out.ec, ErrorCode(asio::error::timed_out));
  EXPECT_GE(Clock::now() - begun, 50ms);
}

// While the thread sleeps on the socket, a completion from a worker (a timer) still reaches it;
// the step it runs cancels the wait, which ends as aborted.
asio::awaitable<void> cancel_later(asio::cancellation_signal& signal) {
  co_await sleep_for(30ms);
  signal.emit(asio::cancellation_type::terminal);
}

TEST(CallerWait, AWorkersCompletionStillWakesTheThreadAndCanCancelTheWait) {
  auto rt = start_runtime();
  ASSERT_TRUE(rt);
  Caller caller(rt->executor());
  SocketPair pair;
  asio::co_spawn(caller.executor(), cancel_later(caller.cancel()), asio::detached);
  WaitOutcome out;
  ASSERT_TRUE(caller.run(wait_readable(caller.queue(), pair.reader(), std::nullopt, out), 20s));
  EXPECT_EQ(out.ec, ErrorCode(asio::error::operation_aborted));
}

asio::awaitable<void> wait_forever(CallerQueue& queue, int fd, SetOnExit) {
  co_await async_wait_readable(queue, fd, std::nullopt, asio::use_awaitable);
  ADD_FAILURE() << "a dropped body went on";
}

TEST(CallerWait, ClosingTheQueueDropsABodyWaitingOnASocket) {
  auto rt = start_runtime();
  ASSERT_TRUE(rt);
  Caller caller(rt->executor());
  SocketPair pair;
  auto freed = make_flag();
  EXPECT_FALSE(caller.run(wait_forever(caller.queue(), pair.reader(), SetOnExit(freed)), 50ms));
  // The frame is unwound through its executor: being closed, the queue hands that to a worker.
  EXPECT_TRUE(eventually([&] { return freed->load(); }));
  // Readiness after the queue closed reaches nobody.
  pair.send_byte();
  std::this_thread::sleep_for(20ms);
}

}  // namespace
}  // namespace wexo_runtime
