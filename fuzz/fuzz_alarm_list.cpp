#include <cstddef>
#include <cstdint>
#include <string_view>

#include "upnp/alarms.h"

// An alarm list, then every alarm read from it checked and written back as arguments. The same
// bytes, split at the first newline, also go through the clock and sleep-timer readers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto alarms = wexo_upnp::alarms::parse_alarm_list(input);
  if (alarms) {
    for (const auto& alarm : *alarms) {
      (void)wexo_upnp::alarms::validate(alarm);
      (void)wexo_upnp::alarms::alarm_args(alarm, true);
    }
  }
  const size_t newline = input.find('\n');
  if (newline != std::string_view::npos) {
    (void)wexo_upnp::alarms::parse_speaker_clock(input.substr(0, newline),
                                                 input.substr(newline + 1));
  }
  (void)wexo_upnp::alarms::parse_remaining(input);
  return 0;
}
