#pragma once

// The device description a speaker serves at "/xml/device_description.xml".

#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "model/result.h"

namespace wexo_upnp::device {

struct DeviceDescription {
  std::string udn;  // without its "uuid:" prefix
  std::string room_name;
  std::string model_name;
  std::string model_number;
  std::string software_version;
  std::string display_version;
  std::string manufacturer;
  // The last ':'-separated part of every serviceId in the document, in document order.
  std::vector<std::string> service_ids;
  wexo_model::SonosGen generation = wexo_model::SonosGen::Unknown;

  // What the description implies about the player; fixed volume is learnt from events instead.
  wexo_model::PlayerCaps capabilities() const;
  // Sonos players have UDNs of the form RINCON_...
  bool is_sonos() const;

  bool operator==(const DeviceDescription&) const = default;
};

wexo_model::Result<DeviceDescription> parse_device_description(std::string_view text);

}  // namespace wexo_upnp::device
