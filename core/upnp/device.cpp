/*
 * Turns the XML in which a speaker describes itself into a plain record, then answers questions
 * from that record alone. Parsing copies the values into owned strings, so the record outlives
 * both the text and the tree. The capability and brand checks work on those copies, and they rely
 * on two steps done while reading: the UDN loses its prefix and service ids are cut to their last
 * part.
 */
#include "upnp/device.h"

#include <algorithm>

#include <fmt/format.h>

#include "model/text.h"
#include "upnp/xml.h"

namespace wexo_upnp::device {

using wexo_model::WexoError;

// Service ids must match whole and in case, while the model name is matched by substring after
// ASCII lower-casing: "Sonos Move 2" becomes "sonos move 2" and counts as portable.
wexo_model::PlayerCaps DeviceDescription::capabilities() const {
  const auto has_service = [this](std::string_view id) {
    return std::find(service_ids.begin(), service_ids.end(), id) != service_ids.end();
  };
  std::string model = model_name;
  for (char& c : model) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  wexo_model::PlayerCaps caps;
  caps.line_in = has_service("AudioIn");
  caps.tv_input = has_service("HTControl");
  caps.fixed_volume = false;
  caps.is_portable =
      model.find("move") != std::string::npos || model.find("roam") != std::string::npos;
  return caps;
}

bool DeviceDescription::is_sonos() const {
  return udn.starts_with("RINCON_");
}

wexo_model::Result<DeviceDescription> parse_device_description(std::string_view text) {
  const xml::ParseResult document = xml::parse(text);
  if (!document) {
    return WexoError::parse(fmt::format("device description: {}", document.error().display()));
  }
  const xml::Element root = document->root();
  const std::optional<xml::Element> device = root.child("device");
  if (!device) {
    return WexoError::parse("device description has no <device>");
  }
  DeviceDescription description;
  std::string_view udn = device->child_text("UDN");
  // is_sonos tests how the stored UDN starts, so a prefix left in place would make it fail.
  if (udn.starts_with("uuid:")) {
    udn.remove_prefix(5);
  }
  description.udn = udn;
  for (const xml::Element id : root.find_all("serviceId")) {
    const std::string_view value = id.text();
    // "urn:upnp-org:serviceId:AudioIn" is stored as "AudioIn", the form capabilities() looks for;
    // an id without a colon is kept whole.
    const size_t colon = value.rfind(':');
    description.service_ids.emplace_back(colon == std::string_view::npos ? value
                                                                         : value.substr(colon + 1));
  }
  // What the settings and the sidebar show keeps to the metadata bound like a track's title.
  const auto shown = [&](std::string_view name) {
    return wexo_model::bounded_text(device->child_text(name));
  };
  description.room_name = shown("roomName");
  description.model_name = shown("modelName");
  description.model_number = shown("modelNumber");
  description.software_version = shown("softwareVersion");
  description.display_version = shown("displayVersion");
  description.manufacturer = shown("manufacturer");
  // An absent swGen reaches the mapping as nullopt, an empty element as an empty string.
  const std::optional<xml::Element> sw_gen = device->child("swGen");
  description.generation = wexo_model::sonos_gen_from_sw_gen(
      sw_gen ? std::optional<std::string>(sw_gen->text()) : std::nullopt);
  return description;
}

}  // namespace wexo_upnp::device
