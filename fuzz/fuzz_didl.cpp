/*
 * Parses arbitrary bytes as DIDL and hands each duration found to the time parser, which also gets
 * the raw input even when DIDL refuses it.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "upnp/didl.h"
#include "upnp/hms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto objects = wexo_upnp::didl::parse_didl(input);
  if (objects) {
    for (const auto& object : *objects) {
      if (object.duration) {
        (void)wexo_upnp::parse_hms(*object.duration);
      }
    }
  }
  (void)wexo_upnp::parse_hms(input);
  return 0;
}
