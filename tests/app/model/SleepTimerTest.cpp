/*
 * Checks how a stored sleep timer sample becomes the time left, and how that number of seconds is
 * written and spoken. The time left comes from the group's sampled value and the current time,
 * while both text functions take plain seconds, so each part is tested alone with a table of
 * cases. The largest 32-bit value appears in every table to catch arithmetic that would wrap.
 */
#include "model/SleepTimer.h"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "QtPrinters.h"

namespace ombrix {
namespace {

using namespace Qt::StringLiterals;

TEST(SleepTimerTest, RemainingCountsDownFromTheSample) {
  constexpr uint64_t kSampled = 1'700'000'000'000;
  struct Case {
    std::optional<uint32_t> stored;
    int64_t nowMs;
    std::optional<uint32_t> remaining;
  };
  // Only whole elapsed seconds are taken off: 1500 ms after the sample leaves 10 - 1 = 9, and 9999
  // ms still leaves 1. No stored value gives no result, which differs from 0.
  const std::vector<Case> cases = {
      {10, kSampled + 1500, 9},
      {10, kSampled + 9999, 1},
      {10, kSampled + 10'000, 0},
      {10, kSampled + 86'400'000, 0},  // never below 0
      {10, kSampled - 5000, 10},       // a sample from the future counts as taken now
      {10, -1, 10},
      {4'294'967'295u, kSampled + 1000, 4'294'967'294u},
      {std::nullopt, kSampled, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nowMs);
    Group group;
    group.sleepTimerRemainingS = c.stored;
    group.sleepTimerSampledAtMs = kSampled;
    EXPECT_EQ(sleepTimerRemaining(group, c.nowMs), c.remaining);
  }
}

TEST(SleepTimerTest, FormatsMinutesBelowAnHourAndHoursFromThenOn) {
  const std::vector<std::pair<uint32_t, QString>> cases = {
      {0, u"0:00"_s},         {59, u"0:59"_s},
      {600, u"10:00"_s},      {3599, u"59:59"_s},
      {3600, u"1:00:00"_s},   {3661, u"1:01:01"_s},
      {86399, u"23:59:59"_s}, {4'294'967'295u, u"1193046:28:15"_s},
  };
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(formatSleepRemaining(seconds), text) << seconds;
  }
}

// Whole minutes, rounded up: 14:43 left is read "15 minutes" until 14:00 is.
TEST(SleepTimerTest, SpeaksWholeMinutesRoundedUp) {
  // Rounding up comes before the split into hours: 3541 s is 59 minutes and 1 second, which
  // becomes 60 minutes and is read as "1 hour". For the largest value, adding 59 in 32 bits would
  // wrap round to almost nothing.
  const std::vector<std::pair<uint32_t, QString>> cases = {
      {0, u"0 minutes"_s},
      {1, u"1 minute"_s},
      {60, u"1 minute"_s},
      {61, u"2 minutes"_s},
      {883, u"15 minutes"_s},
      {840, u"14 minutes"_s},
      {3541, u"1 hour"_s},
      {3600, u"1 hour"_s},
      {3601, u"1 hour 1 minute"_s},
      {3900, u"1 hour 5 minutes"_s},
      {7200, u"2 hours"_s},
      {86340, u"23 hours 59 minutes"_s},
      {4'294'967'295u, u"1193046 hours 29 minutes"_s},
  };
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(spokenSleepRemaining(seconds), text) << seconds;
  }
}

}  // namespace
}  // namespace ombrix
