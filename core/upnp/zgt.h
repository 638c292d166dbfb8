#pragma once

// The zone-group topology ("ZoneGroupState") and the URL routines that go with a member's
// Location.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "model/result.h"

namespace wexo_upnp::zgt {

// One "ZoneGroupMember" or "Satellite". Attribute values as the document holds them (untrimmed).
struct ZoneMember {
  std::string uuid;
  std::string location;
  std::string zone_name;
  std::string software_version;
  // "Satellite" children, read by the same rules. Satellites nested deeper than
  // kMaxSatelliteDepth levels below the member are dropped: real players nest one level.
  std::vector<ZoneMember> satellites;
  std::optional<std::string> icon;
  std::optional<std::string> channel_map_set;
  std::optional<std::string> ht_sat_chan_map_set;
  bool invisible = false;
  wexo_model::SonosGen generation = wexo_model::SonosGen::Unknown;
  // "BootSeq": a player counts its boots, so a new value means it restarted and has forgotten
  // every event subscription it held. Empty when absent.
  std::string boot_seq;

  // base_url_of(location); none when the location is refused.
  std::optional<std::string> base_url() const;

  bool operator==(const ZoneMember&) const = default;
};

inline constexpr size_t kMaxSatelliteDepth = 4;

struct ZoneGroup {
  std::string id;
  std::string coordinator;
  std::vector<ZoneMember> members;
  bool operator==(const ZoneGroup&) const = default;
};

wexo_model::Result<std::vector<ZoneGroup>> parse_zone_group_state(std::string_view text);

// The URL up to the first '/' after its "://" (or after its start when it has none):
// "http://h:1400/xml/x.xml" gives "http://h:1400". None when that text holds '?', '#', '@',
// white space or a control character: such a Location would smuggle something other than a
// host and port into the URLs built on it.
std::optional<std::string> base_url_of(std::string_view url);

// The host of base_url_of(url): after "://", before the port. A bracketed IPv6 literal gives the
// address without its brackets. Empty when base_url_of refuses the URL.
std::string host_of(std::string_view url);

}  // namespace wexo_upnp::zgt
