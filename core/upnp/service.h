#pragma once

// The UPnP services the core talks to, with the short keys that end every event-callback path
// ("/{player id}/{short key}").

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace wexo_upnp::soap {

// Declaration order is part of the subscription map's key order; do not reorder.
enum class Service : uint8_t {
  AVTransport,
  RenderingControl,
  GroupRenderingControl,
  ZoneGroupTopology,
  ContentDirectory,
  AlarmClock,
  DeviceProperties,
};

inline constexpr std::array<Service, 7> kAllServices = {
    Service::AVTransport,       Service::RenderingControl, Service::GroupRenderingControl,
    Service::ZoneGroupTopology, Service::ContentDirectory, Service::AlarmClock,
    Service::DeviceProperties,
};

// The last segment of the event-callback path; frozen, speakers echo it back to us.
constexpr std::string_view service_short(Service service) {
  switch (service) {
    case Service::AVTransport:
      return "avt";
    case Service::RenderingControl:
      return "rc";
    case Service::GroupRenderingControl:
      return "grc";
    case Service::ZoneGroupTopology:
      return "zgt";
    case Service::ContentDirectory:
      return "cd";
    case Service::AlarmClock:
      return "alarm";
    case Service::DeviceProperties:
      return "dp";
  }
  return {};
}

// The service whose short key is exactly `key` (case-sensitive), or none.
constexpr std::optional<Service> service_from_short(std::string_view key) {
  for (const Service service : kAllServices) {
    if (service_short(service) == key) {
      return service;
    }
  }
  return std::nullopt;
}

}  // namespace wexo_upnp::soap
