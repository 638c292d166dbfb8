#pragma once

// A group's sleep timer counts down by computation only: the core reports the seconds left at one
// sampled moment, and the views derive the current value from the clock.

#include <QString>

#include <cstdint>
#include <optional>

#include "bindings/Records.h"

namespace ombrix {

// The seconds left on the group's sleep timer at `nowMs` (milliseconds since the Unix epoch), never
// below 0; none while no timer runs. A sample later than now counts as taken now.
std::optional<uint32_t> sleepTimerRemaining(const Group& group, int64_t nowMs);

// "m:ss" below an hour, "h:mm:ss" from an hour on.
QString formatSleepRemaining(uint32_t seconds);

// The time left as a person says it, in whole minutes rounded up ("15 minutes", "1 minute",
// "1 hour 5 minutes", "2 hours"): what a screen reader reads, which changes once a minute.
QString spokenSleepRemaining(uint32_t seconds);

}  // namespace ombrix
