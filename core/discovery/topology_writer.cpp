// The topology cache's text: records to pretty-printed JSON, keys in declaration order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "discovery/topology_cache.h"
#include "discovery/topology_names.h"

namespace wexo_discovery {

using wexo_model::Group;
using wexo_model::Household;
using wexo_model::NowPlaying;
using wexo_model::Player;
using wexo_model::PlayMode;
using wexo_model::Result;
using wexo_model::WexoError;

using detail::names_of;

namespace {

// Every field is written, empty optionals as null; ordered_json keeps insertion order, which is
// the declaration order of the records.
using ordered_json = nlohmann::ordered_json;

// Thrown from inside the nested builders so that they can return plain JSON, and caught in
// write_topology(). It does not derive from std::exception, hence its separate catch. `type`
// refers to string literals at the call sites, which outlive the throw.
struct BadEnum {
  std::string_view type;
};

// The inverse of the reader's enumeration(): RepeatMode 3 becomes index 2, "One". A value of 0
// gives index -1 and throws, as does one past the last name, so no file is written with a name
// that the reader would refuse.
template <class E>
std::string_view enum_name(E value, std::string_view type) {
  const auto names = names_of<E>();
  // Widened to a signed type before the subtraction, so 0 becomes -1 and does not wrap round to a
  // large index.
  const auto index = static_cast<int64_t>(value) - 1;
  if (index < 0 || index >= static_cast<int64_t>(names.size())) {
    throw BadEnum{type};
  }
  return names[static_cast<size_t>(index)];
}

// Only an empty optional becomes null; one that holds 0 or an empty string is written with that
// value.
template <class T>
ordered_json optional_json(const std::optional<T>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

// The keys must match those of kPlayerFields exactly. A required key that is misspelt or left out
// here makes the reader refuse the whole file, not just this player.
ordered_json player_json(const Player& p) {
  ordered_json caps = ordered_json::object();
  caps["line_in"] = p.capabilities.line_in;
  caps["tv_input"] = p.capabilities.tv_input;
  caps["fixed_volume"] = p.capabilities.fixed_volume;
  caps["is_portable"] = p.capabilities.is_portable;

  ordered_json j = ordered_json::object();
  j["id"] = p.id;
  j["room_name"] = p.room_name;
  j["model_name"] = p.model_name;
  j["model_number"] = p.model_number;
  j["ip"] = p.ip;
  j["software_version"] = p.software_version;
  j["icon"] = optional_json(p.icon);
  j["is_visible"] = p.is_visible;
  j["capabilities"] = std::move(caps);
  j["volume"] = p.volume;
  j["muted"] = p.muted;
  j["online"] = p.online;
  return j;
}

ordered_json now_playing_json(const NowPlaying& n) {
  ordered_json j = ordered_json::object();
  j["title"] = n.title;
  j["artist"] = optional_json(n.artist);
  j["album"] = optional_json(n.album);
  j["station"] = optional_json(n.station);
  j["duration_ms"] = optional_json(n.duration_ms);
  j["art_key"] = optional_json(n.art_key);
  j["uri"] = n.uri;
  j["queue_position"] = optional_json(n.queue_position);
  return j;
}

ordered_json group_json(const Group& g) {
  // Created as an array explicitly: a default JSON value is null, and a group without members
  // would then be written as null, which the reader's list() refuses.
  ordered_json members = ordered_json::array();
  for (const auto& id : g.member_ids) {
    members.push_back(id);
  }
  ordered_json play_mode = ordered_json::object();
  play_mode["shuffle"] = g.play_mode.shuffle;
  play_mode["repeat"] = enum_name(g.play_mode.repeat, "RepeatMode");

  ordered_json j = ordered_json::object();
  j["id"] = g.id;
  j["coordinator_id"] = g.coordinator_id;
  j["member_ids"] = std::move(members);
  j["display_name"] = g.display_name;
  j["transport"] = enum_name(g.transport, "TransportState");
  j["play_mode"] = std::move(play_mode);
  j["crossfade"] = g.crossfade;
  // With nothing playing the key is still written, as null, which optional_record() reads back as
  // an empty optional.
  j["now_playing"] = g.now_playing ? now_playing_json(*g.now_playing) : ordered_json(nullptr);
  j["position_ms"] = g.position_ms;
  j["position_sampled_at_ms"] = g.position_sampled_at_ms;
  j["group_volume"] = g.group_volume;
  j["group_muted"] = g.group_muted;
  j["sleep_timer_remaining_s"] = optional_json(g.sleep_timer_remaining_s);
  j["sleep_timer_sampled_at_ms"] = g.sleep_timer_sampled_at_ms;
  j["source"] = enum_name(g.source, "SourceKind");
  return j;
}

// Players and groups keep the order of their vectors. A bad enumeration value anywhere below
// throws out of this function, so one such value fails the whole text.
ordered_json household_json(const Household& h) {
  ordered_json players = ordered_json::array();
  for (const auto& p : h.players) {
    players.push_back(player_json(p));
  }
  ordered_json groups = ordered_json::array();
  for (const auto& g : h.groups) {
    groups.push_back(group_json(g));
  }
  ordered_json j = ordered_json::object();
  j["id"] = h.id;
  j["generation"] = enum_name(h.generation, "SonosGen");
  j["players"] = std::move(players);
  j["groups"] = std::move(groups);
  j["last_updated_ms"] = h.last_updated_ms;
  j["stale"] = h.stale;
  return j;
}

}  // namespace

Result<std::string> write_topology(const std::vector<Household>& households) {
  try {
    // With no households the text is "[]", which the reader accepts as an empty list.
    ordered_json root = ordered_json::array();
    for (const auto& household : households) {
      root.push_back(household_json(household));
    }
    return root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  } catch (const BadEnum& e) {
    return WexoError::io(fmt::format("cannot serialise topology: invalid {} value", e.type));
  } catch (const nlohmann::json::exception& e) {
    // Covers the JSON library's own exceptions; others, such as running out of memory, pass
    // through to the caller.
    return WexoError::io(fmt::format("cannot serialise topology: {}", e.what()));
  }
}

}  // namespace wexo_discovery
