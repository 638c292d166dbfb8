#pragma once

// Turns what the speakers say about a household (the zone groups of its topology and their device
// descriptions) into one Household record.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "upnp/device.h"
#include "upnp/zgt.h"

namespace wexo_state {

// Device descriptions by speaker UUID.
using Descriptions = std::map<std::string, wexo_upnp::device::DeviceDescription, std::less<>>;

// The `ip` text of a member's player: the host of its base URL, with the port only when it is
// not 1400 ("http://h:1400" gives "h", "http://h:1401" gives "h:1401"). None when the member's
// Location is refused (see wexo_upnp::zgt::base_url_of).
std::optional<std::string> player_ip(const wexo_upnp::zgt::ZoneMember& member);

// The household of `groups` (in document order). Every member and each of its satellites (one
// level) becomes a player once, the first entry of a UUID winning; each zone group with a visible
// member becomes a group, coordinator first; what the topology does not say (volumes, mute, fixed
// volume, model without a description, the whole playing state of a group with the same
// coordinator) is carried over from `previous`. Groups are sorted stably by lower-cased name.
//
// A member entry whose address cannot make a base URL (player_ip or base_url_for_ip refuses it)
// is read as if the topology did not list it: it gives no player and no member id, and a later
// entry with the same UUID may still give the player. Its satellites are still visited.
//
// `now` stamps the household and the position sample of new groups.
wexo_model::Household build_household(std::string_view household_id,
                                      const std::vector<wexo_upnp::zgt::ZoneGroup>& groups,
                                      const Descriptions& descriptions,
                                      const wexo_model::Household* previous,
                                      uint64_t now = wexo_model::now_ms());

// The lower-case form by which groups are sorted: full Unicode lower-casing, root locale.
std::string sort_key(std::string_view display_name);

}  // namespace wexo_state
