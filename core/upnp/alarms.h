#pragma once

// The AlarmClock texts, the sleep timer and the speaker clock: alarm lists into Alarm records and
// Alarm records into CreateAlarm/UpdateAlarm arguments, sleep-timer durations, GetTimeNow times.
// Pure functions; the command bodies send the actions and hand the texts here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/records.h"
#include "model/result.h"
#include "upnp/soap_types.h"

namespace wexo_upnp::alarms {

// The SOAP client's argument list (one definition, in soap_types.h).
using ArgList = soap::Args;

// The speaker's built-in chime, used when an alarm names no program.
inline constexpr std::string_view kBuzzerUri = "x-rincon-buzzer:0";
inline constexpr std::string_view kBuzzerTitle = "Sonos Chime";

// The "CurrentAlarmList" value of a ListAlarms reply, sorted by start time and then id (both as
// bytes). Alarms without an ID or a RoomUUID are left out.
wexo_model::Result<std::vector<wexo_model::Alarm>> parse_alarm_list(std::string_view text);

// Checks an alarm before it is written; the first fault found is reported.
wexo_model::Result<void> validate(const wexo_model::Alarm& alarm);

// The arguments of CreateAlarm, or of UpdateAlarm when `with_id` is set.
ArgList alarm_args(const wexo_model::Alarm& alarm, bool with_id);

// "NewSleepTimerDuration" for a number of minutes; the empty text (cancel) for none or 0.
std::string sleep_duration(std::optional<uint32_t> minutes);

// Seconds left from a "RemainingSleepTimerDuration" text; none when it does not read.
std::optional<uint32_t> parse_remaining(std::string_view text);

// The GetTimeNow "CurrentLocalTime" and "CurrentUTCTime" values ("YYYY-MM-DD HH:MM:SS"), with the
// difference between them rounded to a quarter of an hour.
wexo_model::Result<wexo_model::SpeakerClock> parse_speaker_clock(std::string_view local,
                                                                 std::string_view utc);

}  // namespace wexo_upnp::alarms
