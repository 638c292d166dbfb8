// Alarms, the sleep timer, the speakers' clock and the line-in and TV inputs.

#include "engine/extras.h"

#include "runtime/coroutine_frames.h"

#include <string>
#include <string_view>
#include <utility>

#include "upnp/alarms.h"

namespace wexo_core::engine {

using wexo_model::Result;
using wexo_upnp::soap::Args;

// Plays a stream URI on a group in two steps: set the transport URI, then Play. play_line_in and
// play_tv both end here, once they have checked the source player. The order matters, because Play
// acts on whatever source the transport holds at that moment.
asio::awaitable<Result<void>> Engine::play_stream(std::shared_ptr<Engine> self,
                                                  std::string group_id, std::string uri) {
  Args stream{{"CurrentURI", std::move(uri)}, {"CurrentURIMetaData", ""}};
  std::string set_uri = "SetAVTransportURI";
  // group_id is passed without a move because Play and the later lookup need it again.
  Result<void> set =
      co_await group_av_action(self, group_id, std::move(set_uri), std::move(stream));
  if (!set) {
    co_return set;
  }
  Args speed{{"Speed", "1"}};
  std::string play = "Play";
  Result<void> played = co_await group_av_action(self, group_id, std::move(play), std::move(speed));
  // A failure here leaves the new source set on the group but not started.
  if (!played) {
    co_return played;
  }
  // In event mode the operation ends with Play's success, so the lookup below, and its failure,
  // can only occur while polling.
  if (!self->polling()) {
    co_return Result<void>();
  }
  // While polling, the listener gets the new source before the operation returns; the read's own
  // failure is only logged.
  const Result<GroupTarget> target = self->resolve_group(group_id);
  // An error here does not mean silence: the speaker has already accepted Play, and only the
  // read-back has lost its group.
  if (!target) {
    co_return target.error();
  }
  co_await refresh_group(self, target->coordinator_id);
  co_return Result<void>();
}

}  // namespace wexo_core::engine

namespace wexo_core::extras {

using engine::GroupTarget;
using engine::PlayerAddress;
using engine::Service;
using wexo_model::Alarm;
using wexo_model::Result;
using wexo_model::SpeakerClock;
using wexo_model::WexoError;
using wexo_upnp::soap::Args;
using wexo_upnp::soap::Reply;

namespace {

// A sleep timer runs for less than a day.
constexpr uint32_t kSleepLimitMinutes = 24 * 60;
inline constexpr std::string_view kSleepTooLong = "sleep timer must be under 24 hours";
inline constexpr std::string_view kLineInFeature = "line-in";
inline constexpr std::string_view kTvFeature = "TV input";

// The reply's value for `name`, or the empty text.
std::string value_of(const Reply& reply, std::string_view name) {
  const auto it = reply.find(name);
  // A missing argument and an empty one look the same to the caller. The value is copied, so it
  // does not depend on the reply's lifetime.
  return it == reply.end() ? std::string() : it->second;
}

// One AlarmClock action to the household's answering player.
asio::awaitable<Result<Reply>> alarm_clock(const std::shared_ptr<Engine>& engine,
                                           const PlayerAddress& player, std::string action,
                                           Args args) {
  // The engine and the player come in by reference and are used in a coroutine, so the caller must
  // keep both alive until this ends. The callers here do so by awaiting it at once with objects
  // held in their own frames.
  Result<Reply> reply = co_await engine->send_action(
      player.player_id, player.base_url, Service::AlarmClock, std::move(action), std::move(args));
  co_return reply;
}

}  // namespace

// ---- alarms

Body<std::vector<Alarm>> alarms(std::shared_ptr<Engine> engine, std::string household_id) {
  const Result<PlayerAddress> player = engine->household_player(household_id);
  if (!player) {
    co_return player.error();
  }
  std::string action = "ListAlarms";
  const Result<Reply> reply = co_await alarm_clock(engine, *player, std::move(action), Args());
  if (!reply) {
    co_return reply.error();
  }
  // The version is kept even when the list does not read: it is what the speakers reported.
  if (const auto it = reply->find("CurrentAlarmListVersion"); it != reply->end()) {
    const std::string& version = it->second;
    // Replaces the version remembered for this household, or adds the first one. The reference to
    // the version stays good because the reply lives until the coroutine ends.
    engine->with_alarm_versions(
        [&](auto& versions) { versions.insert_or_assign(household_id, version); });
  }
  // A reply without a list reaches the parser as empty text, and the parser's result is returned
  // as it is.
  co_return wexo_upnp::alarms::parse_alarm_list(value_of(*reply, "CurrentAlarmList"));
}

Body<std::string> alarm_upsert(std::shared_ptr<Engine> engine, std::string household_id,
                               Alarm alarm) {
  // The checks run from the alarm itself to its room to the player that will answer, and the first
  // failure is the one reported.
  const Result<void> valid = wexo_upnp::alarms::validate(alarm);
  if (!valid) {
    co_return valid.error();
  }
  if (!engine->household_has_player(household_id, alarm.room_id)) {
    co_return WexoError::not_found(alarm.room_id);
  }
  const Result<PlayerAddress> player = engine->household_player(household_id);
  if (!player) {
    co_return player.error();
  }
  // Decided once, while the id is still in place: it selects the arguments, the action and where
  // the returned id comes from.
  const bool update = !alarm.id.empty();
  Args args = wexo_upnp::alarms::alarm_args(alarm, update);
  std::string action = update ? "UpdateAlarm" : "CreateAlarm";
  const Result<Reply> reply =
      co_await alarm_clock(engine, *player, std::move(action), std::move(args));
  if (!reply) {
    co_return reply.error();
  }
  // An update returns the caller's own id, which may be moved out only now that the arguments have
  // been built from it. A new alarm takes the id the speaker assigned.
  std::string id = update ? std::move(alarm.id) : value_of(*reply, "AssignedID");
  // Reached only once the speaker has accepted the change; a refused request returns above.
  engine->alarms_changed(household_id);
  co_return id;
}

Body<void> alarm_delete(std::shared_ptr<Engine> engine, std::string household_id,
                        std::string alarm_id) {
  const Result<PlayerAddress> player = engine->household_player(household_id);
  if (!player) {
    co_return player.error();
  }
  // The id goes as given: the speaker decides whether it names an alarm.
  Args args{{"ID", std::move(alarm_id)}};
  std::string action = "DestroyAlarm";
  const Result<Reply> reply =
      co_await alarm_clock(engine, *player, std::move(action), std::move(args));
  if (!reply) {
    co_return reply.error();
  }
  engine->alarms_changed(household_id);
  co_return Result<void>();
}

// ---- sleep timer

Body<void> set_sleep_timer(std::shared_ptr<Engine> engine, std::string group_id,
                           std::optional<uint32_t> minutes) {
  // Checked before the group is looked up, so a bad length is reported even for an unknown group.
  // 1439 passes and 1440 is refused; none and 0 pass and cancel the timer.
  if (minutes && *minutes >= kSleepLimitMinutes) {
    co_return WexoError::parse(std::string(kSleepTooLong));
  }
  Args args{{"NewSleepTimerDuration", wexo_upnp::alarms::sleep_duration(minutes)}};
  std::string action = "ConfigureSleepTimer";
  Result<void> configured =
      co_await Engine::group_av_action(engine, group_id, std::move(action), std::move(args));
  if (!configured) {
    co_return configured;
  }
  // The timer is changed on the speaker already; a group that vanished meanwhile still fails.
  const Result<GroupTarget> target = engine->resolve_group(group_id);
  if (!target) {
    co_return target.error();
  }
  // Looked up after the change, so the read goes to the coordinator the group has now.
  co_await Engine::refresh_sleep_timer(engine, target->coordinator_id);
  co_return Result<void>();
}

// ---- the speakers' clock

Body<SpeakerClock> speaker_clock(std::shared_ptr<Engine> engine, std::string household_id) {
  const Result<PlayerAddress> player = engine->household_player(household_id);
  if (!player) {
    co_return player.error();
  }
  std::string action = "GetTimeNow";
  const Result<Reply> reply = co_await alarm_clock(engine, *player, std::move(action), Args());
  if (!reply) {
    co_return reply.error();
  }
  // Both times come from one reply, so no delay between two requests can distort the offset.
  co_return wexo_upnp::alarms::parse_speaker_clock(value_of(*reply, "CurrentLocalTime"),
                                                   value_of(*reply, "CurrentUTCTime"));
}

// ---- inputs

Body<void> play_line_in(std::shared_ptr<Engine> engine, std::string group_id,
                        std::string source_player_id) {
  const Result<GroupTarget> target = engine->resolve_group(group_id);
  if (!target) {
    co_return target.error();
  }
  // The source is checked against the group's household, not its members: a player outside the
  // group may supply the input.
  const Result<void> capable =
      engine->require_line_in(target->household_id, source_player_id, kLineInFeature);
  if (!capable) {
    co_return capable.error();
  }
  // For a source with id P1 this gives "x-rincon-stream:P1". The prefix differs from the
  // "x-rincon:" used in grouping, which makes a player follow a coordinator instead of playing an
  // input.
  std::string uri = "x-rincon-stream:" + source_player_id;
  Result<void> played = co_await Engine::play_stream(engine, std::move(group_id), std::move(uri));
  co_return played;
}

// Works as play_line_in does, with the TV input check and another URI form. Each refusal comes
// before the group's source is touched.
Body<void> play_tv(std::shared_ptr<Engine> engine, std::string group_id, std::string player_id) {
  const Result<GroupTarget> target = engine->resolve_group(group_id);
  if (!target) {
    co_return target.error();
  }
  const Result<void> capable =
      engine->require_tv_input(target->household_id, player_id, kTvFeature);
  if (!capable) {
    co_return capable.error();
  }
  // The player id sits between prefix and suffix: P1 gives "x-sonos-htastream:P1:spdif".
  std::string uri = "x-sonos-htastream:" + player_id + ":spdif";
  Result<void> played = co_await Engine::play_stream(engine, std::move(group_id), std::move(uri));
  co_return played;
}

}  // namespace wexo_core::extras
