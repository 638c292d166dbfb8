/*
 * Drives TaskSlot with promises that the tests complete themselves, so the order of start, finish,
 * failure, cancel and destruction is scripted and not left to timing. A case hands a promise's
 * future to a slot, ends the promise, pumps the event loop, and then compares what the callbacks
 * recorded in local variables. A QCoreApplication must exist before these tests run, because they
 * process its events and compare against its thread.
 */
#include "widgets/TaskSlot.h"

#include <QFuture>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

// Two tasks in one slot, finished in a scripted order; only what the slot should let through
// reaches the view.
TEST(TaskSlot, OnlyTheLatestTaskCallsBack) {
  enum class Step { finishFirst, finishSecond, failFirst, failSecond, cancel, destroy };
  const struct {
    const char* name;
    std::vector<Step> steps;  // after both tasks were started
    // Callback output in order of arrival: the number for a result, "failed: " plus the message
    // for an exception, nothing when the slot should stay silent.
    QStringList seen;
  } cases[] = {
      {"old finishes after the restart", {Step::finishFirst, Step::finishSecond}, {u"2"_s}},
      {"old finishes last", {Step::finishSecond, Step::finishFirst}, {u"2"_s}},
      {"old fails", {Step::failFirst, Step::finishSecond}, {u"2"_s}},
      {"new fails", {Step::finishFirst, Step::failSecond}, {u"failed: second"_s}},
      {"cancelled", {Step::cancel, Step::finishSecond, Step::finishFirst}, {}},
      {"slot destroyed", {Step::destroy, Step::finishFirst, Step::finishSecond}, {}},
  };
  for (const auto& c : cases) {
    QStringList seen;
    // Held by pointer so that the destroy step can end the slot's life while both promises are
    // still open.
    auto slot = std::make_unique<TaskSlot>();
    QPromise<int> first;
    QPromise<int> second;
    first.start();
    second.start();
    // An exception_ptr can only be inspected by rethrowing it. Anything but a std::runtime_error
    // would escape this lambda.
    const auto onFailure = [&seen](const std::exception_ptr& error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::runtime_error& e) {
        seen << u"failed: "_s + QString::fromUtf8(e.what());
      }
    };
    slot->start(
        first.future(), [&seen](int v) { seen << QString::number(v); }, onFailure);
    // Starting again without waiting makes the first task the outdated one. In "old finishes last"
    // the promises deliver 2 and then 1, yet seen must hold just "2".
    slot->start(
        second.future(), [&seen](int v) { seen << QString::number(v); }, onFailure);
    EXPECT_TRUE(slot->isPending()) << c.name;
    // The result has to go in before finish(), since a finished promise takes no more results.
    const auto finish = [](QPromise<int>& p, int value) {
      p.addResult(value);
      p.finish();
    };
    const auto fail = [](QPromise<int>& p, const char* what) {
      p.setException(std::make_exception_ptr(std::runtime_error(what)));
      p.finish();
    };
    for (const Step step : c.steps) {
      switch (step) {
        case Step::finishFirst:
          finish(first, 1);
          break;
        case Step::finishSecond:
          finish(second, 2);
          break;
        case Step::failFirst:
          fail(first, "first");
          break;
        case Step::failSecond:
          fail(second, "second");
          break;
        case Step::cancel:
          slot->cancel();
          break;
        case Step::destroy:
          // Later steps touch the promises alone, so they may still run after this.
          slot.reset();
          break;
      }
    }
    // Lets callbacks that were posted to this thread's event loop run before seen is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, c.seen) << c.name;
    if (slot) {
      EXPECT_FALSE(slot->isPending()) << c.name;
    }
  }
}

// Results made on a worker thread come back on the GUI thread, and a slot destroyed while the
// work runs drops them without touching the dead view.
TEST(TaskSlot, WorkerResultsArriveOnTheGuiThreadOrNotAtAll) {
  for (const bool destroyFirst : {false, true}) {
    auto slot = std::make_unique<TaskSlot>();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // Empty means the callback never ran, which is a different outcome from running on the wrong
    // thread.
    std::optional<bool> onGuiThread;
    slot->start(promise->future(), [&onGuiThread] {
      onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    // The reset comes before the worker exists, so the task always finishes after its slot is
    // gone.
    if (destroyFirst) {
      slot.reset();
    }
    std::thread worker([promise] { promise->finish(); });
    // Joining first guarantees that the promise is finished before events are processed.
    worker.join();
    QCoreApplication::processEvents();
    // A second pass picks up events posted while the first one ran.
    QCoreApplication::processEvents();
    if (destroyFirst) {
      EXPECT_FALSE(onGuiThread.has_value());
    } else {
      // Must be the fatal form, as the next line dereferences the optional.
      ASSERT_TRUE(onGuiThread.has_value());
      EXPECT_TRUE(*onGuiThread);
    }
  }
}

// How a QFuture<void> ends decides the one callback: done, failed, or none when its producer
// cancelled it.
TEST(TaskSlot, EachEndOfAVoidTaskCallsItsCallback) {
  enum class End { finished, failed, cancelled };
  const struct {
    End end;
    QStringList seen;
  } cases[] = {
      {End::finished, {u"done"_s}},
      {End::failed, {u"failed"_s}},
      {End::cancelled, {}},
  };
  for (const auto& c : cases) {
    TaskSlot slot;
    QPromise<void> promise;
    promise.start();
    QStringList seen;
    slot.start(
        promise.future(), [&seen] { seen << u"done"_s; },
        [&seen](const std::exception_ptr&) { seen << u"failed"_s; });
    switch (c.end) {
      case End::finished:
        break;
      case End::failed:
        promise.setException(std::make_exception_ptr(std::runtime_error("speaker gone")));
        break;
      case End::cancelled:
        promise.future().cancel();
        break;
    }
    // Runs for all three ends: it completes the plain case and closes the failed and cancelled
    // ones.
    promise.finish();
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, c.seen) << int(c.end);
    EXPECT_FALSE(slot.isPending()) << int(c.end);
  }
}

}  // namespace
