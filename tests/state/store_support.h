#pragma once

// Small households and a hand-driven clock for the store's tests.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "model/records.h"

namespace wexo_state::testing {

inline constexpr uint64_t kT0 = 1'700'000'000'000;

inline wexo_model::Player make_player(const std::string& id, const std::string& ip) {
  wexo_model::Player p;
  p.id = id;
  p.room_name = id + " room";
  p.ip = ip;
  p.software_version = "80.1-55010";
  p.online = true;
  return p;
}

inline wexo_model::Group make_group(const std::string& id, const std::string& coordinator,
                                    std::vector<std::string> members) {
  wexo_model::Group g;
  g.id = id;
  g.coordinator_id = coordinator;
  g.member_ids = std::move(members);
  g.display_name = coordinator + " room";
  g.transport = wexo_model::TransportState::Stopped;
  g.position_sampled_at_ms = kT0;
  g.source = wexo_model::SourceKind::Queue;
  return g;
}

// One household: players A (port 1400) and B (port 1401), one group of A with B.
inline wexo_model::Household household_ab(const std::string& id = "HH1") {
  wexo_model::Household h;
  h.id = id;
  h.generation = wexo_model::SonosGen::S2;
  h.players = {make_player("A", "192.168.1.20"), make_player("B", "192.168.1.21:1401")};
  h.groups = {make_group("A:1", "A", {"A", "B"})};
  h.last_updated_ms = kT0;
  return h;
}

// The group or player a delta carries, or none for another kind of delta.
inline std::optional<wexo_model::Group> updated_group(
    const std::optional<wexo_model::StateDelta>& delta) {
  if (!delta) {
    return std::nullopt;
  }
  const auto* updated = std::get_if<wexo_model::GroupUpdated>(&*delta);
  return updated == nullptr ? std::nullopt : std::optional(updated->group);
}

}  // namespace wexo_state::testing
