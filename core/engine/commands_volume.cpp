// Group volume and mute on the coordinator's GroupRenderingControl; player volume and mute on
// the player's own RenderingControl. No capability is checked here: a speaker with a fixed output
// refuses with its own UPnP fault.

#include "engine/commands.h"

#include "runtime/coroutine_frames.h"

#include <algorithm>
#include <string>
#include <utility>

namespace wexo_core::commands {

using engine::GroupTarget;
using engine::PlayerPlace;
using engine::Service;
using wexo_model::Result;
using wexo_upnp::soap::Args;
using wexo_upnp::soap::Reply;

namespace {

constexpr uint8_t kMaxVolume = 100;

// 42 gives "42" and 130 gives "100". The type is unsigned, so no lower bound is needed, and
// to_string promotes it to int and writes digits, not a character.
std::string volume_text(uint8_t volume) {
  return std::to_string(std::min(volume, kMaxVolume));
}

std::string bool_text(bool on) {
  return on ? "1" : "0";
}

// SnapshotGroupVolume, then `action` with ("InstanceID", "0") and `value`, both to the one
// coordinator resolved at the start.
VoidResult change_group_volume(std::shared_ptr<Engine> engine, std::string group_id,
                               std::string action, std::pair<std::string, std::string> value) {
  const Result<GroupTarget> target = engine->resolve_group(group_id);
  if (!target) {
    co_return target.error();
  }
  Args snapshot_args{{"InstanceID", "0"}};
  std::string snapshot_action = "SnapshotGroupVolume";
  const Result<Reply> snapshot = co_await engine->send_action(
      target->coordinator_id, target->base_url, Service::GroupRenderingControl,
      std::move(snapshot_action), std::move(snapshot_args));
  if (!snapshot) {
    // A failed snapshot ends the operation before any volume is changed, so members are never
    // scaled from an older starting point.
    co_return snapshot.error();
  }
  // For a requested volume of 130 this holds InstanceID "0" and DesiredVolume "100"; the cap was
  // applied by the caller when it built the value.
  Args args{{"InstanceID", "0"}, std::move(value)};
  const Result<Reply> changed = co_await engine->send_action(
      target->coordinator_id, target->base_url, Service::GroupRenderingControl, std::move(action),
      std::move(args));
  if (!changed) {
    co_return changed.error();
  }
  // Confirmed once, after the second action, because the snapshot alone alters no volume.
  engine->confirm_group(target->coordinator_id);
  co_return Result<void>();
}

// One RenderingControl action to the player itself: ("InstanceID", "0"), ("Channel", "Master")
// and `value`.
VoidResult player_rendering_action(std::shared_ptr<Engine> engine, std::string player_id,
                                   std::string action, std::pair<std::string, std::string> value) {
  // Needed for the player's own address; the group's coordinator plays no part, so a grouped
  // player is changed without touching the others.
  const Result<PlayerPlace> place = engine->resolve_player(player_id);
  if (!place) {
    co_return place.error();
  }
  Args args{{"InstanceID", "0"}, {"Channel", "Master"}, std::move(value)};
  // The player id is copied here because the confirmation below still needs it; only that last use
  // may move it.
  const Result<Reply> reply = co_await engine->send_action(
      player_id, place->base_url, Service::RenderingControl, std::move(action), std::move(args));
  if (!reply) {
    co_return reply.error();
  }
  // Confirms the player, not its group, to match where the action went. An error returns earlier,
  // so a refused change is not confirmed.
  engine->confirm_player(std::move(player_id));
  co_return Result<void>();
}

}  // namespace

VoidResult set_group_volume(std::shared_ptr<Engine> engine, std::string group_id, uint8_t volume) {
  return change_group_volume(std::move(engine), std::move(group_id), "SetGroupVolume",
                             {"DesiredVolume", volume_text(volume)});
}

// A step of -5 is sent as "-5". Unlike an absolute volume it is not capped, so the full int8_t
// range of -128 to 127 can go out.
VoidResult adjust_group_volume(std::shared_ptr<Engine> engine, std::string group_id, int8_t delta) {
  return change_group_volume(std::move(engine), std::move(group_id), "SetRelativeGroupVolume",
                             {"Adjustment", std::to_string(int{delta})});
}

// Sends its action directly instead of using change_group_volume, because muting scales no member
// and so needs no snapshot first. The coordinator resolved here serves for both the action and the
// confirmation.
VoidResult set_group_mute(std::shared_ptr<Engine> engine, std::string group_id, bool muted) {
  const Result<GroupTarget> target = engine->resolve_group(group_id);
  if (!target) {
    co_return target.error();
  }
  Args args{{"InstanceID", "0"}, {"DesiredMute", bool_text(muted)}};
  std::string action = "SetGroupMute";
  const Result<Reply> reply = co_await engine->send_action(target->coordinator_id, target->base_url,
                                                           Service::GroupRenderingControl,
                                                           std::move(action), std::move(args));
  if (!reply) {
    co_return reply.error();
  }
  engine->confirm_group(target->coordinator_id);
  co_return Result<void>();
}

// Shares the cap at 100 with the group volume through volume_text, but takes no snapshot: a single
// player has no proportions to keep.
VoidResult set_player_volume(std::shared_ptr<Engine> engine, std::string player_id,
                             uint8_t volume) {
  return player_rendering_action(std::move(engine), std::move(player_id), "SetVolume",
                                 {"DesiredVolume", volume_text(volume)});
}

VoidResult set_player_mute(std::shared_ptr<Engine> engine, std::string player_id, bool muted) {
  return player_rendering_action(std::move(engine), std::move(player_id), "SetMute",
                                 {"DesiredMute", bool_text(muted)});
}

}  // namespace wexo_core::commands
