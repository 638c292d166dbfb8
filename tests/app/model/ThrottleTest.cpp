// The throttle's timelines on the fake clock: when each submitted function runs, if at all.

#include "model/Throttle.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/FakeTime.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;

// One function that ran: its index in the case's runs, and the time since t0.
struct Fired {
  int function;
  std::chrono::milliseconds at;
  bool operator==(const Fired&) const = default;
};

// GoogleTest finds this by argument type and prints a failed entry as, say, #5@100.
void PrintTo(const Fired& f, std::ostream* os) {
  *os << "#" << f.function << "@" << f.at.count();
}

TEST(ThrottleTest, Timelines) {
  struct Case {
    const char* name;
    std::vector<std::chrono::milliseconds> runs;  // when run() is called, from t0
    std::vector<Fired> expected;
  };
  // In the last case the run at 60 ms waits for 100 ms and is replaced by the one at 90 ms, which
  // fires as #2. The run at 250 ms comes 150 ms after that fire, so it goes at once, and the one
  // at 260 ms waits until 350 ms.
  const std::vector<Case> cases = {
      {"the first run on a new throttle fires at once", {0ms}, {{0, 0ms}}},
      {"two runs 10 ms apart: the second 100 ms after the first",
       {0ms, 10ms},
       {{0, 0ms}, {1, 100ms}}},
      {"five runs within 50 ms of a fire: only the fifth, at fire + 100 ms",
       {0ms, 10ms, 20ms, 30ms, 40ms, 50ms},
       {{0, 0ms}, {5, 100ms}}},
      {"a run 150 ms after the last fire fires at once", {0ms, 150ms}, {{0, 0ms}, {1, 150ms}}},
      {"a run exactly 100 ms after the last fire fires at once",
       {0ms, 100ms},
       {{0, 0ms}, {1, 100ms}}},
      {"a burst ends with its last submission, then the throttle is idle again",
       {0ms, 60ms, 90ms, 250ms, 260ms},
       {{0, 0ms}, {2, 100ms}, {3, 250ms}, {4, 350ms}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto time = std::make_shared<FakeTime>();
    Throttle throttle(time, time);
    const ContinuousTime t0 = time->continuousNow();
    std::vector<Fired> fired;
    for (size_t i = 0; i < c.runs.size(); ++i) {
      // Run times count from t0, so the clock moves by the difference. A function already waiting
      // can fire during this step, before the next run is submitted.
      time->advance(t0 + c.runs[i] - time->continuousNow());
      // The index is captured by value because a waiting function may run after its loop pass has
      // ended.
      throttle.run([&fired, &time, t0, i] {
        fired.push_back({static_cast<int>(i), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  time->continuousNow() - t0)});
      });
    }
    // Long enough for a last waiting function to fire.
    time->advance(1s);
    EXPECT_EQ(fired, c.expected);
    EXPECT_FALSE(throttle.isWaiting());
  }
}

TEST(ThrottleTest, ReleasedWhileWaitingRunsNothing) {
  auto time = std::make_shared<FakeTime>();
  bool ran = false;
  {
    // The inner scope destroys the throttle while its second function, submitted 10 ms after the
    // first fired, is still waiting. The clock and the flag outlive it, so a late run would show.
    Throttle throttle(time, time);
    throttle.run([] {});
    time->advance(10ms);
    throttle.run([&ran] { ran = true; });
    EXPECT_TRUE(throttle.isWaiting());
  }
  time->advance(1s);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace ombrix
