/*
 * Computes what is left of a sleep timer from a stored sample and formats it for display and for
 * speech.
 */
#include "model/SleepTimer.h"

namespace ombrix {

std::optional<uint32_t> sleepTimerRemaining(const Group& group, int64_t nowMs) {
  if (!group.sleepTimerRemainingS) {
    return std::nullopt;
  }
  const uint64_t now = nowMs < 0 ? 0 : static_cast<uint64_t>(nowMs);
  // Whole seconds only: 90 s sampled at 10000 ms is still 88 at 12999. Comparing first keeps the
  // unsigned subtraction from wrapping.
  const uint64_t elapsedS =
      now > group.sleepTimerSampledAtMs ? (now - group.sleepTimerSampledAtMs) / 1000 : 0;
  const uint32_t stored = *group.sleepTimerRemainingS;
  return elapsedS >= stored ? 0 : stored - static_cast<uint32_t>(elapsedS);
}

QString formatSleepRemaining(uint32_t seconds) {
  if (seconds < 3600) {
    return QString::asprintf("%u:%02u", seconds / 60, seconds % 60);
  }
  return QString::asprintf("%u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

QString spokenSleepRemaining(uint32_t seconds) {
  // Widened so that adding 59 cannot overflow. 61 seconds give 2 minutes, and 3541 already give "1
  // hour".
  const uint64_t minutes = (uint64_t{seconds} + 59) / 60;
  const auto count = [](uint64_t n, const char* one, const char* many) {
    return QString::number(n) + QLatin1Char(' ') + QLatin1StringView(n == 1 ? one : many);
  };
  if (minutes < 60) {
    return count(minutes, "minute", "minutes");
  }
  const QString hours = count(minutes / 60, "hour", "hours");
  return minutes % 60 == 0 ? hours
                           : hours + QLatin1Char(' ') + count(minutes % 60, "minute", "minutes");
}

}  // namespace ombrix
