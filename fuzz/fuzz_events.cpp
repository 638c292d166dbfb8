/*
 * Parses arbitrary bytes as a property set, passes each LastChange value to the nested parser,
 * then gives that parser the raw input whatever came before.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "upnp/events.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto properties = wexo_upnp::events::parse_property_set(input);
  if (properties) {
    for (const auto& [name, value] : *properties) {
      if (name == "LastChange") {
        (void)wexo_upnp::events::parse_last_change(value);
      }
    }
  }
  (void)wexo_upnp::events::parse_last_change(input);
  return 0;
}
