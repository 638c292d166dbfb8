/*
 * Parses arbitrary bytes as a device description and, if accepted, derives its capabilities and
 * Sonos check, discarding both answers.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "upnp/device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto description = wexo_upnp::device::parse_device_description(input);
  if (description) {
    (void)description->capabilities();
    (void)description->is_sonos();
  }
  return 0;
}
