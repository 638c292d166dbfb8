#pragma once

// The bodies of the transport, play-mode and crossfade operations. Each addresses a group by its
// id, its coordinator's player id or a member's player id, sends AVTransport actions to the
// coordinator through the engine's command frame and completes with nothing or the first
// failure. Nothing is retried or undone; a body that is dropped at its caller's deadline stops
// where it waits.
//
//   Result<void> r = co_await commands::seek(engine, "RINCON_...:1", 3'723'500);  // "1:02:03"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

}  // namespace wexo_core::commands
