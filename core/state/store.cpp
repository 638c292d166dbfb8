/*
 * Holds the known households and applies speaker events to them. Each apply method finds its
 * target, compares the reading with what is stored, and returns a delta only when something
 * changed, so an empty result means there is nothing to announce. AVTransport variables are also
 * gathered per coordinator in m_raw, apart from the households, so that a group appearing later
 * can be filled in from them. Lookups return pointers into m_households, which adding, replacing
 * or removing households can invalidate. Nothing here takes a lock; callers must serialise access.
 */
#include "state/store.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace wexo_state {

using wexo_model::Group;
using wexo_model::GroupUpdated;
using wexo_model::Household;
using wexo_model::HouseholdRemoved;
using wexo_model::HouseholdUpdated;
using wexo_model::Player;
using wexo_model::PlayerUpdated;
using wexo_model::StateDelta;
using wexo_model::TransportState;

namespace {

// Readings closer than this to the extrapolated position are the clock drifting, not a seek.
constexpr uint64_t kPositionToleranceMs = 1500;
// A sleep-timer reading within this many seconds of the countdown is not news.
constexpr uint64_t kSleepTimerToleranceS = 2;

// Subtracts the smaller from the larger, because an unsigned 3 - 5 would wrap to a huge value.
uint64_t distance(uint64_t a, uint64_t b) {
  return a > b ? a - b : b - a;
}

// Equal for the listener: everything but the time the household was built.
bool same_household(const Household& a, const Household& b) {
  // last_updated_ms is left out on purpose: comparing it would turn each rebuild of an unchanged
  // topology into an update.
  return a.id == b.id && a.generation == b.generation && a.stale == b.stale &&
         a.players == b.players && a.groups == b.groups;
}

}  // namespace

// Empty both for an unknown player and for one whose address base_url_for_ip refuses.
std::string base_url_of_player(const Household& household, std::string_view player_id) {
  for (const Player& player : household.players) {
    if (player.id == player_id) {
      return base_url_for_ip(player.ip).value_or("");
    }
  }
  return {};
}

Store::Store() : Store(wexo_model::now_ms) {}

// Time is read through m_clock in all the methods below, so a caller that supplies its own clock
// controls every sample stamp.
Store::Store(Clock clock) : m_clock(std::move(clock)) {}

const Household* Store::household(std::string_view household_id) const {
  for (const Household& household : m_households) {
    if (household.id == household_id) {
      return &household;
    }
  }
  return nullptr;
}

// Accepts a group id or a coordinator's player id. The first group matching either one wins, in
// stored order.
std::optional<Store::GroupRef> Store::group(std::string_view id) const {
  for (const Household& household : m_households) {
    for (const Group& group : household.groups) {
      if (group.id == id || group.coordinator_id == id) {
        return GroupRef{&household, &group};
      }
    }
  }
  return std::nullopt;
}

const Player* Store::player(std::string_view player_id) const {
  for (const Household& household : m_households) {
    for (const Player& player : household.players) {
      if (player.id == player_id) {
        return &player;
      }
    }
  }
  return nullptr;
}

// Searches member_ids, not players. build_household leaves invisible members and satellites out of
// member_ids, so player() can find such a speaker while this gives none.
std::optional<Store::GroupRef> Store::group_of_player(std::string_view player_id) const {
  for (const Household& household : m_households) {
    for (const Group& group : household.groups) {
      if (std::find(group.member_ids.begin(), group.member_ids.end(), player_id) !=
          group.member_ids.end()) {
        return GroupRef{&household, &group};
      }
    }
  }
  return std::nullopt;
}

const Household* Store::household_of_player(std::string_view player_id) const {
  for (const Household& household : m_households) {
    for (const Player& player : household.players) {
      if (player.id == player_id) {
        return &household;
      }
    }
  }
  return nullptr;
}

// Returns a copy, which stays valid and unchanged whatever is applied to the store afterwards.
std::vector<Household> Store::snapshot() const {
  return m_households;
}

// The mutable lookup behind the group events. It matches the coordinator only, never the group id,
// and its base URL is empty when the coordinator is not among the household's players.
std::optional<Store::CoordinatorGroup> Store::coordinator_group(std::string_view coordinator_id) {
  for (Household& household : m_households) {
    for (Group& group : household.groups) {
      if (group.coordinator_id == coordinator_id) {
        return CoordinatorGroup{&household, &group, base_url_of_player(household, coordinator_id)};
      }
    }
  }
  return std::nullopt;
}

std::optional<std::pair<Household*, Player*>> Store::find_player(std::string_view player_id) {
  for (Household& household : m_households) {
    for (Player& player : household.players) {
      if (player.id == player_id) {
        return std::make_pair(&household, &player);
      }
    }
  }
  return std::nullopt;
}

std::optional<StateDelta> Store::apply_household(Household household) {
  // A group that the topology built afresh knows nothing of what its coordinator plays; the
  // coordinator's last AVTransport variables tell it.
  if (!household.groups.empty() && !m_raw.empty()) {
    // Read once, so that all groups filled in here share one sample time.
    const uint64_t now = m_clock();
    // Players by id, made at the first group that needs one: a household can be large, and this
    // runs under the engine's store lock.
    std::unordered_map<std::string_view, const Player*> players;
    for (Group& group : household.groups) {
      // Playing state carried over from the previous household is kept; only groups without any
      // are filled in.
      if (group.now_playing) {
        continue;
      }
      const auto raw = m_raw.find(group.coordinator_id);
      if (raw == m_raw.end()) {
        continue;
      }
      // An empty map means it has not been built yet. Its keys are views into household.players,
      // which must not be changed while the loop runs.
      if (players.empty()) {
        players.reserve(household.players.size());
        for (const Player& player : household.players) {
          players.emplace(player.id, &player);
        }
      }
      const auto coordinator = players.find(group.coordinator_id);
      // The coordinator is looked up in the incoming household, because the store may still hold
      // an older one or none. With no usable address the rebuild goes on with an empty base URL.
      const std::string base_url = coordinator == players.end()
                                       ? std::string()
                                       : base_url_for_ip(coordinator->second->ip).value_or("");
      rebuild_group(group, raw->second, base_url, now);
    }
  }
  // A known household is replaced in place, which keeps the order of households stable for lookups
  // and snapshots.
  for (Household& stored : m_households) {
    if (stored.id != household.id) {
      continue;
    }
    if (same_household(stored, household)) {
      return std::nullopt;
    }
    // `household` is moved from here, so the delta has to be built from `stored`.
    stored = std::move(household);
    return HouseholdUpdated{stored};
  }
  m_households.push_back(std::move(household));
  return HouseholdUpdated{m_households.back()};
}

std::optional<StateDelta> Store::remove_household(std::string_view household_id) {
  // Only the household goes; the variables in m_raw stay and can fill in its groups if it comes
  // back.
  const auto removed = std::erase_if(
      m_households, [&](const Household& household) { return household.id == household_id; });
  if (removed == 0) {
    return std::nullopt;
  }
  return HouseholdRemoved{std::string(household_id)};
}

// Cached households go in only while the store is empty, so they cannot overwrite anything a
// speaker has already reported. No delta is returned.
void Store::load_cached(std::vector<Household> households) {
  if (m_households.empty()) {
    m_households = std::move(households);
  }
}

std::optional<StateDelta> Store::set_online(std::string_view player_id, bool online) {
  const auto found = find_player(player_id);
  if (!found || found->second->online == online) {
    return std::nullopt;
  }
  found->second->online = online;
  return PlayerUpdated{found->first->id, *found->second};
}

// Variables missing from the event leave their fields alone. Several changes in one event give a
// single delta carrying the whole player.
std::optional<StateDelta> Store::apply_rc(std::string_view player_id,
                                          const VariableMap& variables) {
  const auto found = find_player(player_id);
  if (!found || variables.empty()) {
    return std::nullopt;
  }
  Player& player = *found->second;
  bool changed = false;
  if (const auto it = variables.find("Volume"); it != variables.end()) {
    const std::optional<uint8_t> volume = read_volume(it->second);
    // A volume that read_volume cannot read is skipped, and the old value stands.
    if (volume && *volume != player.volume) {
      player.volume = *volume;
      changed = true;
    }
  }
  if (const auto it = variables.find("Mute"); it != variables.end()) {
    const bool muted = read_flag(it->second);
    if (muted != player.muted) {
      player.muted = muted;
      changed = true;
    }
  }
  // This is where fixed volume is learnt; build_household then carries it from one household to
  // the next.
  if (const auto it = variables.find("OutputFixed"); it != variables.end()) {
    const bool fixed = read_flag(it->second);
    if (fixed != player.capabilities.fixed_volume) {
      player.capabilities.fixed_volume = fixed;
      changed = true;
    }
  }
  if (!changed) {
    return std::nullopt;
  }
  return PlayerUpdated{found->first->id, player};
}

// The group counterpart of apply_rc: volume and mute of the group as a whole, addressed by its
// coordinator. Member players are not touched.
std::optional<StateDelta> Store::apply_grc(std::string_view coordinator_id,
                                           const VariableMap& variables) {
  const auto found = coordinator_group(coordinator_id);
  if (!found || variables.empty()) {
    return std::nullopt;
  }
  Group& group = *found->group;
  bool changed = false;
  if (const auto it = variables.find("GroupVolume"); it != variables.end()) {
    const std::optional<uint8_t> volume = read_volume(it->second);
    if (volume && *volume != group.group_volume) {
      group.group_volume = *volume;
      changed = true;
    }
  }
  if (const auto it = variables.find("GroupMute"); it != variables.end()) {
    const bool muted = read_flag(it->second);
    if (muted != group.group_muted) {
      group.group_muted = muted;
      changed = true;
    }
  }
  if (!changed) {
    return std::nullopt;
  }
  return GroupUpdated{found->household->id, group};
}

std::optional<StateDelta> Store::apply_av(std::string_view coordinator_id,
                                          const VariableMap& variables) {
  // Variables are stored before the group is looked up, so an event that arrives ahead of the
  // topology is not lost: apply_household uses it once the group exists.
  auto raw = m_raw.find(coordinator_id);
  if (raw == m_raw.end()) {
    raw = m_raw.emplace(std::string(coordinator_id), AvRaw{}).first;
  }
  for (const auto& [name, value] : variables) {
    // Merged by name, so a variable that this event does not mention keeps its last reported value
    // for the rebuild.
    raw->second.insert_or_assign(name, value);
  }
  const auto found = coordinator_group(coordinator_id);
  if (!found) {
    return std::nullopt;
  }
  Group& group = *found->group;
  // rebuild_group does not say whether it changed anything, so a full copy is kept to compare with
  // afterwards.
  const Group before = group;
  rebuild_group(group, raw->second, found->base_url, m_clock());
  if (group == before) {
    return std::nullopt;
  }
  return GroupUpdated{found->household->id, group};
}

std::optional<StateDelta> Store::apply_position(std::string_view coordinator_id,
                                                uint64_t position_ms) {
  const auto found = coordinator_group(coordinator_id);
  if (!found) {
    return std::nullopt;
  }
  Group& group = *found->group;
  const uint64_t now = m_clock();
  // While playing, the reading is held against the extrapolated position: with 60000 expected,
  // 61200 is ignored and 61500 applies. In any other state the position stands still, so every
  // difference counts.
  const bool applies = group.transport == TransportState::Playing
                           ? distance(position_ms, group.position_at(now)) >= kPositionToleranceMs
                           : position_ms != group.position_ms;
  if (!applies) {
    return std::nullopt;
  }
  // Position and sample time belong together and are set as a pair. An ignored reading moves
  // neither, so slow drift adds up against the old sample until it reaches the tolerance.
  group.position_ms = position_ms;
  group.position_sampled_at_ms = now;
  return GroupUpdated{found->household->id, group};
}

std::optional<StateDelta> Store::apply_sleep_timer(std::string_view coordinator_id,
                                                   std::optional<uint32_t> remaining_s) {
  const auto found = coordinator_group(coordinator_id);
  if (!found) {
    return std::nullopt;
  }
  Group& group = *found->group;
  const uint64_t now = m_clock();
  const std::optional<uint32_t> expected = group.sleep_timer_remaining_at(now);
  // A timer that was started or cleared is news whatever its value. When both sides have one the
  // tolerance decides: with 600 expected, 598 is ignored and 597 applies.
  bool applies = expected.has_value() != remaining_s.has_value();
  if (expected && remaining_s) {
    applies = distance(*remaining_s, *expected) > kSleepTimerToleranceS;
  }
  if (!applies) {
    return std::nullopt;
  }
  // The countdown restarts from this reading, so the sample time has to change with it. An empty
  // value clears the timer.
  group.sleep_timer_remaining_s = remaining_s;
  group.sleep_timer_sampled_at_ms = now;
  return GroupUpdated{found->household->id, group};
}

}  // namespace wexo_state
