#pragma once

// Reading a household's topology from one of its speakers: the household id with its fallback,
// the player ids a topology covers, and the device descriptions of its players.

#include <optional>
#include <string>
#include <vector>

#include "runtime/asio.h"
#include "state/builder.h"
#include "upnp/soap.h"
#include "upnp/zgt.h"

namespace wexo_core::topology {

// The "CurrentHouseholdID" a speaker gave when it is not empty; otherwise "household:" followed
// by the smallest uuid (byte order) of the groups' direct members, or "household:unknown".
std::string household_id_for(const std::optional<std::string>& reported,
                             const std::vector<wexo_upnp::zgt::ZoneGroup>& groups);

// The uuid of every member and of each member's satellites (one level), in document order.
std::vector<std::string> player_ids_of(const std::vector<wexo_upnp::zgt::ZoneGroup>& groups);

// Completes `descriptions` for every member and satellite (one level) it has no entry for: all
// missing ones are probed at once, and every probe that finds a Sonos speaker adds its
// description under its udn. Failed and non-Sonos probes are dropped silently. Never fails.
wexo_runtime::asio::awaitable<wexo_state::Descriptions> fetch_descriptions(
    wexo_upnp::soap::SoapClient soap, std::vector<wexo_upnp::zgt::ZoneGroup> groups,
    wexo_state::Descriptions descriptions);

}  // namespace wexo_core::topology
