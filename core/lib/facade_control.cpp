// The volume, grouping, alarm, sleep-timer, clock and input operations of the core object.
//
// NOT BUILT YET: their bodies come with the volume, grouping, alarm, sleep-timer, clock and input
// commands. Until then each runs through the blocking runner (so the thread and runtime refusals
// already hold) and fails with Unsupported "not built yet".

#include "lib/facade.h"

namespace wexo_core {

namespace {

template <class T>
asio::awaitable<Result<T>> not_built() {
  co_return wexo_model::WexoError::unsupported("not built yet");
}

}  // namespace

Result<void> WexoCore::adjust_group_volume(std::string, int8_t) {
  return run_blocking(limit(), not_built<void>());
}

Result<void> WexoCore::alarm_delete(std::string, std::string) {
  return run_blocking(limit(), not_built<void>());
}

Result<std::string> WexoCore::alarm_upsert(std::string, wexo_model::Alarm) {
  return run_blocking(limit(), not_built<std::string>());
}

Result<std::vector<wexo_model::Alarm>> WexoCore::alarms(std::string) {
  return run_blocking(limit(), not_built<std::vector<wexo_model::Alarm>>());
}

Result<void> WexoCore::join(std::string, std::string) {
  return run_blocking(limit(), not_built<void>());
}

Result<void> WexoCore::leave(std::string) {
  return run_blocking(limit(), not_built<void>());
}

Result<void> WexoCore::play_line_in(std::string, std::string) {
  return run_blocking(limit(), not_built<void>());
}

Result<void> WexoCore::play_tv(std::string, std::string) {
  return run_blocking(limit(), not_built<void>());
}

Result<void> WexoCore::set_group_members(std::string, std::vector<std::string>) {
  return run_blocking(limit(), not_built<void>());
}

Result<void> WexoCore::set_group_mute(std::string, bool) {
  return run_blocking(limit(), not_built<void>());
}

Result<void> WexoCore::set_group_volume(std::string, uint8_t) {
  return run_blocking(limit(), not_built<void>());
}

Result<void> WexoCore::set_player_mute(std::string, bool) {
  return run_blocking(limit(), not_built<void>());
}

Result<void> WexoCore::set_player_volume(std::string, uint8_t) {
  return run_blocking(limit(), not_built<void>());
}

Result<void> WexoCore::set_sleep_timer(std::string, std::optional<uint32_t>) {
  return run_blocking(limit(), not_built<void>());
}

Result<wexo_model::SpeakerClock> WexoCore::speaker_clock(std::string) {
  return run_blocking(limit(), not_built<wexo_model::SpeakerClock>());
}

}  // namespace wexo_core
