#pragma once

// The short keys that end every event-callback path ("/{player id}/{short key}"). The service
// type itself is the one of the SOAP layer; these free functions keep the event code's spelling.

#include <optional>
#include <string_view>

#include "upnp/soap_types.h"

namespace wexo_upnp::soap {

// The last segment of the event-callback path; frozen, speakers echo it back to us.
inline std::string_view service_short(Service service) {
  return service.short_key();
}

// The service whose short key is exactly `key` (case-sensitive), or none.
inline std::optional<Service> service_from_short(std::string_view key) {
  return Service::from_short(key);
}

}  // namespace wexo_upnp::soap
