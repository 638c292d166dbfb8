#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "upnp/zgt.h"

namespace {

void visit(const wexo_upnp::zgt::ZoneMember& member) {
  const auto base = member.base_url();
  if (base) {
    // A base URL that was let through names a host without anything that would end it early.
    for (const char c : *base) {
      if (c == '?' || c == '#' || c == '@' || c == ' ' || c == '\n') {
        __builtin_trap();
      }
    }
  }
  (void)wexo_upnp::zgt::host_of(member.location);
  for (const auto& satellite : member.satellites) {
    visit(satellite);  // depth bounded by kMaxSatelliteDepth
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto groups = wexo_upnp::zgt::parse_zone_group_state(input);
  if (groups) {
    for (const auto& group : *groups) {
      for (const auto& member : group.members) {
        visit(member);
      }
    }
  }
  return 0;
}
