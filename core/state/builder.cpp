#include "state/builder.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "state/base_url.h"

namespace wexo_state {

using wexo_model::Group;
using wexo_model::Household;
using wexo_model::Player;
using wexo_model::SonosGen;
using wexo_upnp::device::DeviceDescription;
using wexo_upnp::zgt::ZoneGroup;
using wexo_upnp::zgt::ZoneMember;

namespace {

constexpr std::string_view kSchemeSeparator = "://";
constexpr std::string_view kDefaultPort = ":1400";

// An entry that can be a player: its address makes a base URL.
std::optional<std::string> usable_ip(const ZoneMember& member) {
  std::optional<std::string> ip = player_ip(member);
  if (!ip || !base_url_for_ip(*ip)) {
    return std::nullopt;
  }
  return ip;
}

// Lookups by id, built once per build: a topology can list tens of thousands of members (a
// NOTIFY may carry 4 MiB), and the build runs under the store lock, so nothing here may scan a
// list once per member.
template <class T>
using IdIndex = std::unordered_map<std::string_view, const T*>;

// `items` by the id `key` gives each; the first entry of an id wins, as a scan from the front
// would find it.
template <class T, class Key>
IdIndex<T> index_by(const std::vector<T>& items, Key key) {
  IdIndex<T> index;
  index.reserve(items.size());
  for (const T& item : items) {
    index.emplace(key(item), &item);
  }
  return index;
}

template <class T>
const T* find_in(const IdIndex<T>& index, std::string_view id) {
  const auto it = index.find(id);
  return it == index.end() ? nullptr : it->second;
}

const DeviceDescription* find_description(const Descriptions& descriptions, std::string_view id) {
  const auto it = descriptions.find(id);
  return it == descriptions.end() ? nullptr : &it->second;
}

Player make_player(const ZoneMember& member, std::string ip, const DeviceDescription* description,
                   const Player* before) {
  Player player;
  player.id = member.uuid;
  player.room_name = member.zone_name;
  if (description != nullptr) {
    player.model_name = description->model_name;
    player.model_number = description->model_number;
  } else if (before != nullptr) {
    player.model_name = before->model_name;
    player.model_number = before->model_number;
  }
  player.ip = std::move(ip);
  player.software_version = member.software_version;
  player.icon = member.icon;
  player.is_visible = !member.invisible;
  if (description != nullptr) {
    player.capabilities = description->capabilities();
    // Fixed volume is learnt from RenderingControl events, never from a description.
    if (before != nullptr) {
      player.capabilities.fixed_volume = before->capabilities.fixed_volume;
    }
  } else if (before != nullptr) {
    player.capabilities = before->capabilities;
  }
  if (before != nullptr) {
    player.volume = before->volume;
    player.muted = before->muted;
  }
  player.online = true;
  return player;
}

// What the build knows of the household before it: its players by id, its groups by coordinator.
struct Before {
  IdIndex<Player> players;
  IdIndex<Group> groups;
};

struct PlayerList {
  std::vector<Player> players;
  // Ids of `players` (views into the topology, which outlives the build) to their positions.
  std::unordered_map<std::string_view, size_t> index;
  SonosGen generation = SonosGen::Unknown;
};

void add_entry(PlayerList& list, const ZoneMember& member, const Descriptions& descriptions,
               const Before& before_map) {
  if (list.index.contains(member.uuid)) {
    return;
  }
  std::optional<std::string> ip = usable_ip(member);
  if (!ip) {
    return;
  }
  const DeviceDescription* description = find_description(descriptions, member.uuid);
  const Player* before = find_in(before_map.players, member.uuid);
  const SonosGen generation = description != nullptr && description->generation != SonosGen::Unknown
                                  ? description->generation
                                  : member.generation;
  // The household takes the generation of its first entry, known or not, and keeps looking only
  // while that is Unknown.
  if (list.generation == SonosGen::Unknown) {
    list.generation = generation;
  }
  list.index.emplace(member.uuid, list.players.size());
  list.players.push_back(make_player(member, std::move(*ip), description, before));
}

Group make_group(const ZoneGroup& zone_group, std::vector<std::string> member_ids,
                 const PlayerList& list, const Before& before, uint64_t now) {
  std::vector<std::string> rooms;
  rooms.reserve(member_ids.size());
  for (const std::string& id : member_ids) {
    if (const auto it = list.index.find(id); it != list.index.end()) {
      rooms.push_back(list.players[it->second].room_name);
    }
  }
  std::string display_name = wexo_model::group_display_name(rooms);
  if (const Group* old = find_in(before.groups, zone_group.coordinator)) {
    Group group = *old;
    group.id = zone_group.id;
    group.member_ids = std::move(member_ids);
    group.display_name = std::move(display_name);
    return group;
  }
  Group group;
  group.id = zone_group.id;
  group.coordinator_id = zone_group.coordinator;
  group.member_ids = std::move(member_ids);
  group.display_name = std::move(display_name);
  group.transport = wexo_model::TransportState::Stopped;
  group.play_mode = {};
  group.crossfade = false;
  group.position_ms = 0;
  group.position_sampled_at_ms = now;
  group.group_volume = 0;
  group.group_muted = false;
  group.sleep_timer_sampled_at_ms = 0;
  group.source = wexo_model::SourceKind::Queue;
  return group;
}

}  // namespace

std::optional<std::string> player_ip(const ZoneMember& member) {
  const std::optional<std::string> base = member.base_url();
  if (!base) {
    return std::nullopt;
  }
  std::string_view ip = *base;
  const size_t scheme = ip.find(kSchemeSeparator);
  if (scheme != std::string_view::npos) {
    ip.remove_prefix(scheme + kSchemeSeparator.size());
    ip = ip.substr(0, ip.find(kSchemeSeparator));
  }
  if (ip.ends_with(kDefaultPort)) {
    ip.remove_suffix(kDefaultPort.size());
  }
  return std::string(ip);
}

std::string sort_key(std::string_view display_name) {
  std::string key;
  icu::UnicodeString::fromUTF8(
      icu::StringPiece(display_name.data(), static_cast<int32_t>(display_name.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(key);
  return key;
}

Household build_household(std::string_view household_id, const std::vector<ZoneGroup>& groups,
                          const Descriptions& descriptions, const Household* previous,
                          uint64_t now) {
  Before before;
  if (previous != nullptr) {
    before.players =
        index_by(previous->players, [](const Player& p) -> std::string_view { return p.id; });
    before.groups = index_by(previous->groups,
                             [](const Group& g) -> std::string_view { return g.coordinator_id; });
  }
  PlayerList list;
  for (const ZoneGroup& zone_group : groups) {
    for (const ZoneMember& member : zone_group.members) {
      add_entry(list, member, descriptions, before);
      // One level only: a satellite's own satellites are not speakers of this household.
      for (const ZoneMember& satellite : member.satellites) {
        add_entry(list, satellite, descriptions, before);
      }
    }
  }

  std::vector<Group> built;
  for (const ZoneGroup& zone_group : groups) {
    std::vector<std::string> member_ids;
    for (const ZoneMember& member : zone_group.members) {
      if (!member.invisible && usable_ip(member)) {
        member_ids.push_back(member.uuid);
      }
    }
    if (member_ids.empty()) {
      continue;
    }
    const auto coordinator =
        std::find(member_ids.begin(), member_ids.end(), zone_group.coordinator);
    if (coordinator != member_ids.end()) {
      std::rotate(member_ids.begin(), coordinator, std::next(coordinator));
    }
    built.push_back(make_group(zone_group, std::move(member_ids), list, before, now));
  }

  // Keys first: lower-casing each name once, not once per comparison.
  std::vector<std::pair<std::string, size_t>> order;
  order.reserve(built.size());
  for (size_t i = 0; i < built.size(); ++i) {
    order.emplace_back(sort_key(built[i].display_name), i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  Household household;
  household.id = std::string(household_id);
  household.generation = list.generation;
  household.players = std::move(list.players);
  household.groups.reserve(built.size());
  for (const auto& [key, index] : order) {
    household.groups.push_back(std::move(built[index]));
  }
  household.last_updated_ms = now;
  household.stale = false;
  return household;
}

}  // namespace wexo_state
