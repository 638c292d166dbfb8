#pragma once

// The bodies of the household-wide and input operations: alarms, the sleep timer, the speakers'
// clock, and playing a line input or a TV input. Alarms and the clock go to the household's
// answering player (its first visible, online player); the sleep timer and the inputs to a
// group's coordinator. Each completes with its result or the first failure; nothing is retried
// or undone.
//
//   Result<std::string> id = co_await extras::alarm_upsert(engine, household_id, alarm);

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "model/records.h"
#include "model/result.h"
#include "runtime/asio.h"

namespace wexo_core::extras {

namespace asio = wexo_runtime::asio;
using engine::Engine;
template <class T>
using Body = asio::awaitable<wexo_model::Result<T>>;

// The household's alarms, by start time and then id. Remembers the list's version, against which
// later notifications are compared.
Body<std::vector<wexo_model::Alarm>> alarms(std::shared_ptr<Engine> engine,
                                            std::string household_id);
// Creates the alarm (empty id) or updates the one with its id, and returns the id. The alarm is
// checked, and its room looked up in the household, before anything is sent.
Body<std::string> alarm_upsert(std::shared_ptr<Engine> engine, std::string household_id,
                               wexo_model::Alarm alarm);
Body<void> alarm_delete(std::shared_ptr<Engine> engine, std::string household_id,
                        std::string alarm_id);

// Sets the group's sleep timer (1 to 1439 minutes) or cancels it (none or 0), then reads it back
// into the store; a failed read does not fail the operation.
Body<void> set_sleep_timer(std::shared_ptr<Engine> engine, std::string group_id,
                           std::optional<uint32_t> minutes);

// The speakers' local and UTC time, with the offset between them rounded to a quarter hour.
Body<wexo_model::SpeakerClock> speaker_clock(std::shared_ptr<Engine> engine,
                                             std::string household_id);

// Plays the line input of `source_player_id` (any player of the group's household that has one)
// on the group.
Body<void> play_line_in(std::shared_ptr<Engine> engine, std::string group_id,
                        std::string source_player_id);
// Plays the TV input of `player_id` on the group.
Body<void> play_tv(std::shared_ptr<Engine> engine, std::string group_id, std::string player_id);

}  // namespace wexo_core::extras
