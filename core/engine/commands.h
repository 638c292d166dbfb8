#pragma once

// The bodies of the transport, play-mode, crossfade, volume, mute and grouping operations. A
// group is addressed by its id, its coordinator's player id or a member's player id; group
// commands go to the coordinator, player commands (volume, mute, joining, leaving) to the player
// itself. Each completes with nothing or the first failure. Nothing is retried or undone; a body
// that is dropped at its caller's deadline stops where it waits.
//
//   Result<void> r = co_await commands::seek(engine, "RINCON_...:1", 3'723'500);  // "1:02:03"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "model/records.h"
#include "model/result.h"
#include "runtime/asio.h"

namespace wexo_core::commands {

namespace asio = wexo_runtime::asio;
using engine::Engine;
using VoidResult = asio::awaitable<wexo_model::Result<void>>;

// "NORMAL", "REPEAT_ALL", "REPEAT_ONE", "SHUFFLE_NOREPEAT", "SHUFFLE", "SHUFFLE_REPEAT_ONE".
std::string_view play_mode_word(const wexo_model::PlayMode& mode);

VoidResult play(std::shared_ptr<Engine> engine, std::string group_id);
VoidResult pause(std::shared_ptr<Engine> engine, std::string group_id);
// Pauses a playing or transitioning group, plays a paused or stopped one, by the state the store
// holds now (no read from the speaker).
VoidResult toggle_play_pause(std::shared_ptr<Engine> engine, std::string group_id);
VoidResult next(std::shared_ptr<Engine> engine, std::string group_id);
VoidResult previous(std::shared_ptr<Engine> engine, std::string group_id);
// Seeks to the whole second below the position and stores the exact position, so the listener
// sees it without waiting for an event or a poll.
VoidResult seek(std::shared_ptr<Engine> engine, std::string group_id, uint64_t position_ms);
VoidResult set_play_mode(std::shared_ptr<Engine> engine, std::string group_id,
                         wexo_model::PlayMode mode);
VoidResult set_crossfade(std::shared_ptr<Engine> engine, std::string group_id, bool on);

// ---- volume and mute (commands_volume.cpp)
// A group volume change snapshots the members' proportions first (SnapshotGroupVolume), so the
// speaker scales every member from the same starting point. Volumes above 100 are sent as 100;
// the step is sent as given, 0 included.
VoidResult set_group_volume(std::shared_ptr<Engine> engine, std::string group_id, uint8_t volume);
VoidResult adjust_group_volume(std::shared_ptr<Engine> engine, std::string group_id, int8_t delta);
VoidResult set_group_mute(std::shared_ptr<Engine> engine, std::string group_id, bool muted);
// On the player's own RenderingControl, whatever group it is in.
VoidResult set_player_volume(std::shared_ptr<Engine> engine, std::string player_id, uint8_t volume);
VoidResult set_player_mute(std::shared_ptr<Engine> engine, std::string player_id, bool muted);

// ---- grouping (grouping.cpp)
VoidResult join(std::shared_ptr<Engine> engine, std::string player_id, std::string target_group_id);
VoidResult leave(std::shared_ptr<Engine> engine, std::string player_id);
// Makes the coordinator's group exactly the coordinator plus `member_ids`: every other current
// member leaves (in the group's order), then every missing one joins (in the given order). Stops
// at the first failure; the changes made before it stay.
VoidResult set_group_members(std::shared_ptr<Engine> engine, std::string coordinator_id,
                             std::vector<std::string> member_ids);

}  // namespace wexo_core::commands
