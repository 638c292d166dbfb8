// The volume, grouping, alarm, sleep-timer, clock and input operations of the core object: each
// one is its body under the blocking runner, with the ordinary limit.

#include "engine/commands.h"
#include "engine/extras.h"
#include "lib/facade.h"

namespace wexo_core {

// ---- volume and mute

Result<void> WexoCore::adjust_group_volume(std::string group_id, int8_t delta) {
  // With the default factor, limit() is twice the engine's command timeout, so 5 s gives 10 s; a
  // product that would overflow throws std::overflow_error before the command starts. The
  // awaitable built here stays suspended until the runner drives it.
  return run_blocking(limit(), commands::adjust_group_volume(m_engine, std::move(group_id), delta));
}

Result<void> WexoCore::set_group_mute(std::string group_id, bool muted) {
  return run_blocking(limit(), commands::set_group_mute(m_engine, std::move(group_id), muted));
}

// The type admits 0 to 255 and no range is checked here: the body gets the number as given.
Result<void> WexoCore::set_group_volume(std::string group_id, uint8_t volume) {
  return run_blocking(limit(), commands::set_group_volume(m_engine, std::move(group_id), volume));
}

Result<void> WexoCore::set_player_mute(std::string player_id, bool muted) {
  return run_blocking(limit(), commands::set_player_mute(m_engine, std::move(player_id), muted));
}

Result<void> WexoCore::set_player_volume(std::string player_id, uint8_t volume) {
  return run_blocking(limit(), commands::set_player_volume(m_engine, std::move(player_id), volume));
}

// ---- grouping

Result<void> WexoCore::join(std::string player_id, std::string target_group_id) {
  // Both ids are plain strings, so the compiler cannot catch a swap: the player that moves comes
  // first, the target group second.
  return run_blocking(limit(),
                      commands::join(m_engine, std::move(player_id), std::move(target_group_id)));
}

Result<void> WexoCore::leave(std::string player_id) {
  return run_blocking(limit(), commands::leave(m_engine, std::move(player_id)));
}

Result<void> WexoCore::set_group_members(std::string coordinator_id,
                                         std::vector<std::string> member_ids) {
  // An empty list or a repeated id is not filtered here; the body receives the list as passed.
  return run_blocking(limit(), commands::set_group_members(m_engine, std::move(coordinator_id),
                                                           std::move(member_ids)));
}

// ---- alarms and the speakers' clock

Result<void> WexoCore::alarm_delete(std::string household_id, std::string alarm_id) {
  return run_blocking(limit(),
                      extras::alarm_delete(m_engine, std::move(household_id), std::move(alarm_id)));
}

Result<std::string> WexoCore::alarm_upsert(std::string household_id, wexo_model::Alarm alarm) {
  return run_blocking(limit(),
                      extras::alarm_upsert(m_engine, std::move(household_id), std::move(alarm)));
}

Result<std::vector<wexo_model::Alarm>> WexoCore::alarms(std::string household_id) {
  // The runner's result type is deduced from the awaitable, so a change to the body's result must
  // be matched in this signature. The extras:: qualifier is needed, since a bare alarms would find
  // this method.
  return run_blocking(limit(), extras::alarms(m_engine, std::move(household_id)));
}

Result<wexo_model::SpeakerClock> WexoCore::speaker_clock(std::string household_id) {
  return run_blocking(limit(), extras::speaker_clock(m_engine, std::move(household_id)));
}

// ---- sleep timer and inputs

Result<void> WexoCore::set_sleep_timer(std::string group_id, std::optional<uint32_t> minutes) {
  // An empty optional is handed on as it is, distinct from 0 minutes.
  return run_blocking(limit(), extras::set_sleep_timer(m_engine, std::move(group_id), minutes));
}

Result<void> WexoCore::play_line_in(std::string group_id, std::string source_player_id) {
  // The group that is to play comes first and the player supplying the input second; both are
  // strings, so a swap would still compile.
  return run_blocking(
      limit(), extras::play_line_in(m_engine, std::move(group_id), std::move(source_player_id)));
}

Result<void> WexoCore::play_tv(std::string group_id, std::string player_id) {
  return run_blocking(limit(),
                      extras::play_tv(m_engine, std::move(group_id), std::move(player_id)));
}

}  // namespace wexo_core
