#pragma once

// The vocabulary of SOAP control shared by the client and the pure request builders: the seven
// UPnP services with their keys and paths, the argument list and the reply map. No I/O here, so
// the body parsers can use it without pulling in the network layer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wexo_upnp::soap {

// An ordered SOAP argument list: (name, value) pairs. The client escapes the values.
using Args = std::vector<std::pair<std::string, std::string>>;
// A SOAP reply: output-argument local name to its text.
using Reply = std::map<std::string, std::string, std::less<>>;

// One of the seven UPnP services the core talks to, named like an enum: Service::AVTransport.
class Service {
 public:
  // Declaration order is the order of the service table; it is never stored.
  enum Value : uint8_t {
    AVTransport,
    RenderingControl,
    GroupRenderingControl,
    ZoneGroupTopology,
    ContentDirectory,
    AlarmClock,
    DeviceProperties,
  };

  constexpr Service(Value value) : m_value(value) {}

  // The service whose short key equals the text exactly; none for any other text.
  static std::optional<Service> from_short(std::string_view key);

  constexpr Value value() const { return m_value; }
  // "avt", "rc", ...: the last segment of the event-callback path.
  std::string_view short_key() const;
  // "/MediaRenderer/AVTransport/Control", appended to a speaker's base URL.
  std::string_view control_path() const;
  // "/MediaRenderer/AVTransport/Event".
  std::string_view event_path() const;
  // "urn:schemas-upnp-org:service:AVTransport:1".
  std::string_view service_type() const;
  // "AVTransport": the text form in log fields.
  std::string_view name() const;

  constexpr auto operator<=>(const Service&) const = default;

 private:
  Value m_value;
};

inline constexpr std::array<Service, 7> kAllServices = {
    Service::AVTransport,       Service::RenderingControl, Service::GroupRenderingControl,
    Service::ZoneGroupTopology, Service::ContentDirectory, Service::AlarmClock,
    Service::DeviceProperties};

}  // namespace wexo_upnp::soap

template <>
struct std::hash<wexo_upnp::soap::Service> {
  std::size_t operator()(wexo_upnp::soap::Service s) const noexcept {
    return std::hash<int>()(static_cast<int>(s.value()));
  }
};
