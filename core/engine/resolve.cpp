// Target resolution and the command side's access to the store: which speaker a command goes to,
// the refreshes that make a command's effect visible while polling, and the few reads and writes
// a command makes. Each operation takes the store lock for one short section.

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"

namespace wexo_core::engine {

using wexo_model::Group;
using wexo_model::Household;
using wexo_model::Player;
using wexo_model::Result;
using wexo_model::SonosGen;
using wexo_model::SourceKind;
using wexo_model::StateDelta;
using wexo_model::WexoError;
using wexo_upnp::soap::Args;
using wexo_upnp::soap::Reply;

namespace {

// The pointer leads into `household.players`, so it holds only as long as that list stays
// unchanged. The callers here use it under the store lock and copy out what they need. Null when
// no player has the id.
const Player* find_player(const Household& household, std::string_view player_id) {
  for (const Player& player : household.players) {
    if (player.id == player_id) {
      return &player;
    }
  }
  return nullptr;
}

// Visible, online and with an address a URL can be built on.
std::optional<std::string> available_base_url(const Player& player) {
  if (!player.is_visible || !player.online) {
    return std::nullopt;
  }
  return wexo_state::base_url_for_ip(player.ip);
}

// Shared by the generation checks, so that a refused household gives the same error whichever
// operation noticed it.
WexoError s1_refusal() {
  return WexoError::unsupported(std::string(kS1Feature));
}

// The arguments are taken by value: the coroutine may still be running when the caller's own
// strings are gone, so its frame has to own them.
asio::awaitable<Result<Reply>> call_once(wexo_upnp::soap::SoapClient soap, std::string target_id,
                                         std::string base_url, Service service, std::string action,
                                         Args args) {
  Result<Reply> reply =
      co_await soap.call(std::move(base_url), service, std::move(action), std::move(args));
  // An unreachable error is replaced by one that carries `target_id`, the id the caller passed in.
  // Other failures go back as they came.
  if (!reply && reply.error().is(WexoError::Kind::Unreachable)) {
    co_return WexoError::unreachable(std::move(target_id));
  }
  co_return reply;
}

// The group is looked up only after the volume read has ended, so the second refresh goes to the
// coordinator the player has by then. A failed lookup just ends the task.
asio::awaitable<void> confirm_player_task(std::shared_ptr<Engine> self, std::string player_id) {
  (void)co_await Engine::refresh_volume(self, player_id);
  Result<GroupTarget> target = self->resolve_group(player_id);
  if (target) {
    co_await Engine::refresh_group(self, target->coordinator_id);
  }
}

}  // namespace

// An S1 household passes only with `enable_s1_experimental` set; the other generations pass
// whatever the setting.
bool Engine::controllable_generation(const Household& household) const {
  return household.generation != SonosGen::S1 || m_config.enable_s1_experimental;
}

// ---- resolution

Result<GroupTarget> Engine::resolve_group(std::string_view id) const {
  // Filled with copies, because the store may change once the lock is released. It stays empty for
  // an unknown id, for a coordinator missing from the household's players and for an address no
  // URL can be built on; all three end as not found.
  std::optional<GroupTarget> target;
  {
    // This section must end before `check_generation` is called below: that locks the same
    // `std::mutex`, which a thread may not lock twice.
    std::lock_guard lock(m_store_mutex);
    // The id is tried as a group's first and then as a player's. If player B is in a group led by
    // A, asking for B yields A's id and address together with the group's full member list.
    std::optional<wexo_state::Store::GroupRef> found = m_store.group(id);
    if (!found) {
      found = m_store.group_of_player(id);
    }
    if (found) {
      const Group& group = *found->group;
      const Player* coordinator = find_player(*found->household, group.coordinator_id);
      std::optional<std::string> base_url;
      // Visibility and the online flag are not tested here, unlike in `available_base_url`: a
      // coordinator marked offline still resolves.
      if (coordinator != nullptr) {
        base_url = wexo_state::base_url_for_ip(coordinator->ip);
      }
      if (base_url) {
        target = GroupTarget{group.coordinator_id, std::move(*base_url), group.transport,
                             group.member_ids, found->household->id};
      }
    }
  }
  if (!target) {
    return WexoError::not_found(std::string(id));
  }
  // The lock was free for a moment, so the household may have left the store since; the check then
  // refuses the command.
  Result<void> allowed = check_generation(target->household_id);
  if (!allowed) {
    return std::move(allowed).error();
  }
  return std::move(*target);
}

// Gives the address of the player itself, not of its coordinator. The steps are those of
// `resolve_group`: copy under the lock, release it, then check the generation.
Result<PlayerPlace> Engine::resolve_player(std::string_view player_id) const {
  std::optional<PlayerPlace> place;
  {
    std::lock_guard lock(m_store_mutex);
    if (const Household* household = m_store.household_of_player(player_id)) {
      const Player* player = find_player(*household, player_id);
      std::optional<std::string> base_url;
      if (player != nullptr) {
        base_url = wexo_state::base_url_for_ip(player->ip);
      }
      if (base_url) {
        place = PlayerPlace{std::move(*base_url), household->id};
      }
    }
  }
  if (!place) {
    return WexoError::not_found(std::string(player_id));
  }
  Result<void> allowed = check_generation(place->household_id);
  if (!allowed) {
    return std::move(allowed).error();
  }
  return std::move(*place);
}

Result<PlayerAddress> Engine::household_player(std::string_view household_id) const {
  // Held to the end, so the generation is tested with `controllable_generation` directly;
  // `check_generation` would lock again.
  std::lock_guard lock(m_store_mutex);
  const Household* household = m_store.household(household_id);
  if (household == nullptr) {
    return WexoError::not_found(std::string(household_id));
  }
  // Refused before any player is looked at.
  if (!controllable_generation(*household)) {
    return s1_refusal();
  }
  for (const Player& player : household->players) {
    if (std::optional<std::string> base_url = available_base_url(player)) {
      return PlayerAddress{player.id, std::move(*base_url)};
    }
  }
  return WexoError::not_found(std::string(household_id));
}

Result<PlayerAddress> Engine::browse_target(std::string_view household_id) const {
  // Read before the store lock is taken, so `focused_coordinator` never runs inside this section.
  const std::optional<std::string> focused = focused_coordinator();
  std::lock_guard lock(m_store_mutex);
  const Household* household = m_store.household(household_id);
  if (household == nullptr || household->players.empty()) {
    return WexoError::not_found(std::string(household_id));
  }
  std::optional<PlayerAddress> chosen;
  if (focused) {
    // A focus in another household is not found here, and a hidden or offline one gives no URL.
    // Both cases fall through to the first available player in the household's order.
    if (const Player* player = find_player(*household, *focused)) {
      if (std::optional<std::string> base_url = available_base_url(*player)) {
        chosen = PlayerAddress{player->id, std::move(*base_url)};
      }
    }
  }
  if (!chosen) {
    for (const Player& player : household->players) {
      if (std::optional<std::string> base_url = available_base_url(player)) {
        chosen = PlayerAddress{player.id, std::move(*base_url)};
        break;
      }
    }
  }
  if (!chosen) {
    return WexoError::not_found(std::string(household_id));
  }
  // Refused only once a player was found: a household without one is simply not found.
  if (!controllable_generation(*household)) {
    return s1_refusal();
  }
  return std::move(*chosen);
}

// Locks the store itself, so the caller must not hold the lock. An unknown household is refused
// just as an S1 one is.
Result<void> Engine::check_generation(std::string_view household_id) const {
  std::lock_guard lock(m_store_mutex);
  const Household* household = m_store.household(household_id);
  if (household == nullptr || !controllable_generation(*household)) {
    return s1_refusal();
  }
  return {};
}

// ---- confirmations

void Engine::confirm_group(std::string coordinator_id) {
  if (!polling()) {
    return;
  }
  // `shared_from_this` hands the task its own reference, which keeps the engine alive while the
  // refresh runs. The engine must therefore be owned by a `shared_ptr`.
  spawn_detached(refresh_group(shared_from_this(), std::move(coordinator_id)), "confirm group");
}

// Has the same polling condition as `confirm_group` and, like it, does not wait for the refresh.
void Engine::confirm_group_now(std::string coordinator_id) {
  confirm_group(std::move(coordinator_id));
}

void Engine::confirm_player(std::string player_id) {
  if (!polling()) {
    return;
  }
  spawn_detached(confirm_player_task(shared_from_this(), std::move(player_id)), "confirm player");
}

void Engine::confirm_topology() {
  if (!polling()) {
    return;
  }
  spawn_detached(poll_topology(shared_from_this()), "confirm topology");
}

// Announces the change without reading anything from the speaker; outside polling no event is
// emitted from here.
void Engine::after_queue_change(const GroupTarget& target) {
  if (!polling()) {
    return;
  }
  emit({wexo_model::QueueChanged{target.household_id, target.coordinator_id}});
}

// ---- store reads

std::optional<uint32_t> Engine::queue_position(const GroupTarget& target) const {
  // The coordinator's id serves as the group's key. The group is looked up afresh, because its
  // source may have changed since the target was resolved.
  std::lock_guard lock(m_store_mutex);
  std::optional<wexo_state::Store::GroupRef> found = m_store.group(target.coordinator_id);
  if (!found || found->group->source != SourceKind::Queue || !found->group->now_playing) {
    return std::nullopt;
  }
  return found->group->now_playing->queue_position;
}

bool Engine::on_queue_source(const GroupTarget& target) const {
  std::lock_guard lock(m_store_mutex);
  std::optional<wexo_state::Store::GroupRef> found = m_store.group(target.coordinator_id);
  return found && found->group->source == SourceKind::Queue;
}

bool Engine::group_source_is_tv(const GroupTarget& target) const {
  std::lock_guard lock(m_store_mutex);
  std::optional<wexo_state::Store::GroupRef> found = m_store.group(target.coordinator_id);
  return found && found->group->source == SourceKind::Tv;
}

// False for a player in no known group as well, so false alone does not prove that it is grouped
// with others.
bool Engine::player_is_standalone(std::string_view player_id) const {
  std::lock_guard lock(m_store_mutex);
  std::optional<wexo_state::Store::GroupRef> found = m_store.group_of_player(player_id);
  return found && found->group->member_ids.size() == 1;
}

bool Engine::household_has_player(std::string_view household_id, std::string_view player_id) const {
  std::lock_guard lock(m_store_mutex);
  const Household* household = m_store.household(household_id);
  return household != nullptr && find_player(*household, player_id) != nullptr;
}

namespace {

// `flag` picks one capability from the player's set. The answer and the room name are copied out
// so that the message is built after the lock is released.
template <class Flag>
Result<void> require_capability(std::mutex& mutex, const wexo_state::Store& store,
                                std::string_view household_id, std::string_view player_id,
                                std::string_view feature, Flag flag) {
  bool capable = false;
  std::string room;
  {
    std::lock_guard lock(mutex);
    const Household* household = store.household(household_id);
    const Player* player = household ? find_player(*household, player_id) : nullptr;
    // An unknown household ends here too, and the error names the player in both cases.
    if (player == nullptr) {
      return WexoError::not_found(std::string(player_id));
    }
    capable = flag(player->capabilities);
    room = player->room_name;
  }
  if (capable) {
    return {};
  }
  // With feature "Line-in" and room "Kitchen" the error reads "Line-in on Kitchen".
  return WexoError::unsupported(fmt::format("{} on {}", feature, room));
}

}  // namespace

Result<void> Engine::require_line_in(std::string_view household_id, std::string_view player_id,
                                     std::string_view feature) const {
  return require_capability(m_store_mutex, m_store, household_id, player_id, feature,
                            [](const wexo_model::PlayerCaps& caps) { return caps.line_in; });
}

Result<void> Engine::require_tv_input(std::string_view household_id, std::string_view player_id,
                                      std::string_view feature) const {
  return require_capability(m_store_mutex, m_store, household_id, player_id, feature,
                            [](const wexo_model::PlayerCaps& caps) { return caps.tv_input; });
}

// ---- store writes

void Engine::store_sleep_timer(std::string_view coordinator_id,
                               std::optional<uint32_t> remaining_s) {
  // The change is applied and its delta sent within one store section, as for the seek position
  // below.
  with_store(
      [&](StoreSection& s) { s.send(s.store().apply_sleep_timer(coordinator_id, remaining_s)); });
}

void Engine::store_seek_position(std::string_view coordinator_id, uint64_t position_ms) {
  with_store(
      [&](StoreSection& s) { s.send(s.store().apply_position(coordinator_id, position_ms)); });
}

void Engine::alarms_changed(std::string_view household_id) {
  // The remembered version goes before the event is emitted, so whoever reacts to the event no
  // longer finds the old one. A household without an entry is still announced.
  with_alarm_versions([&](auto& versions) {
    if (auto it = versions.find(household_id); it != versions.end()) {
      versions.erase(it);
    }
  });
  emit({wexo_model::AlarmsChanged{std::string(household_id)}});
}

// ---- one action

asio::awaitable<Result<Reply>> Engine::send_action(std::string target_id, std::string base_url,
                                                   Service service, std::string action,
                                                   Args args) const {
  // The client is copied into the operation: it does not depend on the engine's lifetime.
  return call_once(m_soap, std::move(target_id), std::move(base_url), service, std::move(action),
                   std::move(args));
}

}  // namespace wexo_core::engine
