#pragma once

// The app's two clocks, injected so that every time rule can be tested without sleeping.
//
//   - the wall clock (time points since the Unix epoch): position and sleep-timer samples (the
//     speakers report them in wall time), when discovery started;
//   - the continuous clock: monotonic and still counting while the machine sleeps
//     (CLOCK_BOOTTIME on Linux); every duration rule uses it (volume holds, the throttle,
//     watchdogs, retries), so setting the wall clock moves none of them.

#include <chrono>
#include <cstdint>

namespace ombrix {

using WallTime = std::chrono::system_clock::time_point;
using Duration = std::chrono::nanoseconds;

// A std::chrono clock over CLOCK_BOOTTIME.
struct ContinuousClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<ContinuousClock>;
  static constexpr bool is_steady = true;
  static time_point now() noexcept;
};

using ContinuousTime = ContinuousClock::time_point;

class AppClock {
 public:
  virtual ~AppClock() = default;
  virtual WallTime wallNow() const = 0;
  virtual ContinuousTime continuousNow() const = 0;
};

// The system's clocks.
class SystemAppClock final : public AppClock {
 public:
  WallTime wallNow() const override;
  ContinuousTime continuousNow() const override;
};

// Milliseconds since the Unix epoch, 0 for times before it (fractions dropped).
uint64_t epochMs(WallTime t);

}  // namespace ombrix
