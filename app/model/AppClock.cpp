/*
 * Reads the system's wall and continuous clocks, and converts wall times to unsigned milliseconds.
 */
#include "model/AppClock.h"

#include <time.h>

namespace ombrix {

ContinuousClock::time_point ContinuousClock::now() noexcept {
  timespec ts{};
#ifdef CLOCK_BOOTTIME
  clock_gettime(CLOCK_BOOTTIME, &ts);
#else
  clock_gettime(CLOCK_MONOTONIC, &ts);
#endif
  return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

WallTime SystemAppClock::wallNow() const {
  return std::chrono::system_clock::now();
}

ContinuousTime SystemAppClock::continuousNow() const {
  return ContinuousClock::now();
}

uint64_t epochMs(WallTime t) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  // Clamped before the cast, since a negative count would turn into a huge unsigned one; -5 ms
  // gives 0.
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

}  // namespace ombrix
