#pragma once

// Reading a household's topology from one of its speakers: the household id with its fallback,
// the player ids a topology covers, and the device descriptions of its players.

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/records.h"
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

// Players a household may hold. Real households hold a few dozen at most; a topology listing more
// is not one, and everything the core does per player (probes, subscriptions, reads) stays bounded
// by this.
inline constexpr size_t kMaxPlayersPerHousehold = 128;

// Keeps the first `cap` players of the document (members and their satellites, in document
// order), dropping the rest and the groups left empty; logs one warn line when it drops any.
// Returns how many were dropped.
size_t cap_players(std::vector<wexo_upnp::zgt::ZoneGroup>& groups,
                   size_t cap = kMaxPlayersPerHousehold);

// Keeps offline, in a household rebuilt from a topology, every visible player that `before` (the
// household as the store held it) shows offline at the same address: a topology lists the players
// of a household, not which of them answer, and a player found gone is back only once a read of
// it is answered. A household from the cache (stale) is taken as the topology has it.
void keep_gone_players(const wexo_model::Household* before, wexo_model::Household& rebuilt);

// Completes `descriptions` for every member and satellite (one level) it has no entry for (at a
// host of `only`, when given): every probe that finds a Sonos speaker adds its description under
// its udn. At most 8 probes run at once, one at a time per host; an address is probed once, and a
// host that times out or cannot be reached is not asked again in the same call. Failed and
// non-Sonos probes are dropped silently. Never fails.
wexo_runtime::asio::awaitable<wexo_state::Descriptions> fetch_descriptions(
    wexo_upnp::soap::SoapClient soap, std::vector<wexo_upnp::zgt::ZoneGroup> groups,
    wexo_state::Descriptions descriptions,
    std::optional<std::set<std::string, std::less<>>> only = std::nullopt);

// The host of every member and satellite (one level) that `descriptions` has no entry for, each
// once, in document order.
std::vector<std::string> undescribed_hosts(const std::vector<wexo_upnp::zgt::ZoneGroup>& groups,
                                           const wexo_state::Descriptions& descriptions);

}  // namespace wexo_core::topology
