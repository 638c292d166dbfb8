#pragma once

// Track times: UPnP writes durations, positions and remaining times as "H:MM:SS"; the core keeps
// milliseconds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wexo_upnp {

// "{hours}:{MM}:{SS}"; hours do not wrap at 24, milliseconds below a second are dropped.
std::string format_hms(uint64_t ms);

// "H:M:S" with whole hours and minutes (not limited to 59) and decimal seconds; none for any
// other form. Huge values saturate at the largest millisecond count instead of wrapping.
std::optional<uint64_t> parse_hms(std::string_view text);

}  // namespace wexo_upnp
