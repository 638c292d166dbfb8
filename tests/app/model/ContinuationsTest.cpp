// Continuing futures on the GUI thread: once each, never inside the call, whatever thread the
// future finishes on and whenever it does.

#include "model/Continuations.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace ombrix {
namespace {

using namespace std::chrono_literals;

bool onGuiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Turns the event loop until `done` holds or 20 s have passed.
template <class Done>
bool processUntil(Done done) {
  QDeadlineTimer deadline(20s);
  while (!done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return done();
}

// Thousands of pool tasks, each watched the moment it is started, so that many finish just as
// they are taken: every one calls back exactly once, on the GUI thread, after the call.
TEST(WhenFinished, FuturesFinishingWhileTheyAreTakenCallBackOnceEachOnTheGuiThread) {
  QThreadPool pool;
  pool.setMaxThreadCount(4);
  constexpr int kFutures = 4000;
  std::vector<int> calls(kFutures, 0);
  int arrived = 0;
  int wrongThread = 0;
  int wrongValue = 0;
  bool inside = false;
  int insideCalls = 0;
  for (int i = 0; i < kFutures; ++i) {
    QFuture<int> future = QtConcurrent::run(&pool, [i] { return i; });
    inside = true;
    whenFinished(future, [&, i](const QFuture<int>& done) {
      insideCalls += inside ? 1 : 0;
      wrongThread += onGuiThread() ? 0 : 1;
      wrongValue += done.resultCount() == 1 && done.result() == i ? 0 : 1;
      ++calls[i];
      ++arrived;
    });
    inside = false;
  }
  pool.waitForDone();
  ASSERT_TRUE(processUntil([&] { return arrived >= kFutures; })) << arrived;
  QCoreApplication::processEvents();
  EXPECT_EQ(arrived, kFutures);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), 1), kFutures);
  EXPECT_EQ(insideCalls, 0);
  EXPECT_EQ(wrongThread, 0);
  EXPECT_EQ(wrongValue, 0);
}

// Taken on a worker thread, a future still calls back on the GUI thread.
TEST(WhenFinished, AFutureTakenOnAWorkerThreadCallsBackOnTheGuiThread) {
  QPromise<int> promise;
  promise.start();
  std::optional<bool> gui;
  std::thread worker([&] {
    whenFinished(promise.future(), [&](const QFuture<int>&) { gui = onGuiThread(); });
  });
  worker.join();
  promise.addResult(7);
  promise.finish();
  ASSERT_TRUE(processUntil([&] { return gui.has_value(); }));
  EXPECT_TRUE(*gui);
}

// How a future ends and whether its guard still lives decide whenReady's one call.
TEST(WhenReady, OnlyAResultForALivingGuardIsHandedOn) {
  enum class End { result, failed, cancelled, guardGone };
  const struct {
    End end;
    std::optional<int> seen;
  } cases[] = {
      {End::result, 42},
      {End::failed, std::nullopt},
      {End::cancelled, std::nullopt},
      {End::guardGone, std::nullopt},
  };
  for (const auto& c : cases) {
    auto guard = std::make_unique<QObject>();
    QPromise<int> promise;
    promise.start();
    std::optional<int> seen;
    bool voidSeen = false;
    whenReady(promise.future(), guard.get(), [&](int value) { seen = value; });
    whenReady(QFuture<void>(promise.future()), guard.get(), [&] { voidSeen = true; });
    switch (c.end) {
      case End::result:
        promise.addResult(42);
        break;
      case End::failed:
        promise.setException(std::make_exception_ptr(std::runtime_error("speaker gone")));
        break;
      case End::cancelled:
        promise.future().cancel();
        break;
      case End::guardGone:
        promise.addResult(42);
        guard.reset();
        break;
    }
    promise.finish();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, c.seen) << static_cast<int>(c.end);
    EXPECT_EQ(voidSeen, c.seen.has_value()) << static_cast<int>(c.end);
  }
}

}  // namespace
}  // namespace ombrix
