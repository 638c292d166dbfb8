/*
 * Converts alarm texts to records and back, and does the time arithmetic for sleep timers and
 * speaker clocks, with no state kept between calls. On the way in, parse_alarm_list parses the
 * XML, has read_alarm fill gaps with defaults, and sorts the records. On the way out, alarm_args
 * builds the arguments; it replaces some empty fields and caps the volume but refuses nothing, so
 * validate has to be called before it. Both directions share the play mode table and the buzzer
 * URI. The clock path turns two texts into minute counts with minutes_of and rounds their
 * difference with quarter_hours.
 */
#include "upnp/alarms.h"

#include <algorithm>
#include <array>
#include <limits>
#include <tuple>

#include <fmt/format.h>

#include "model/text.h"
#include "upnp/didl.h"
#include "upnp/hms.h"
#include "upnp/xml.h"

namespace wexo_upnp::alarms {

using wexo_model::Alarm;
using wexo_model::PlayMode;
using wexo_model::RepeatMode;
using wexo_model::WexoError;

namespace {

// One row of a table searched both ways: play_mode_of goes from word to flags, word_of from flags
// to word. A change to a row therefore affects reading and writing together.
struct PlayModeWord {
  bool shuffle;
  RepeatMode repeat;
  std::string_view word;
};

// The plain word "SHUFFLE" means shuffle with repeat all; shuffle without repeat has its own word,
// "SHUFFLE_NOREPEAT". The match is exact, so case matters.
constexpr std::array<PlayModeWord, 6> kPlayModeWords = {{
    {false, RepeatMode::Off, "NORMAL"},
    {false, RepeatMode::All, "REPEAT_ALL"},
    {false, RepeatMode::One, "REPEAT_ONE"},
    {true, RepeatMode::Off, "SHUFFLE_NOREPEAT"},
    {true, RepeatMode::All, "SHUFFLE"},
    {true, RepeatMode::One, "SHUFFLE_REPEAT_ONE"},
}};

PlayMode play_mode_of(std::optional<std::string_view> word) {
  for (const PlayModeWord& entry : kPlayModeWords) {
    if (word == entry.word) {
      return {entry.shuffle, entry.repeat};
    }
  }
  // A missing attribute equals no word in the table, so it ends here with the default play mode,
  // as an unknown word does.
  return {};
}

std::string_view word_of(const PlayMode& mode) {
  for (const PlayModeWord& entry : kPlayModeWords) {
    if (mode.shuffle == entry.shuffle && mode.repeat == entry.repeat) {
      return entry.word;
    }
  }
  return "NORMAL";
}

// Makes an empty attribute the same as a missing one, so that ProgramURI="" leads read_alarm to
// the chime just as an absent ProgramURI does. The result is a copy and does not depend on the XML
// document.
std::optional<std::string> non_empty(std::optional<std::string_view> value) {
  if (!value || value->empty()) {
    return std::nullopt;
  }
  return std::string(*value);
}

// The title of the first object of an alarm's program metadata, when it has one.
std::optional<std::string> title_of(const std::optional<std::string>& metadata) {
  if (!metadata) {
    return std::nullopt;
  }
  // Metadata that does not parse costs the alarm its title only; the alarm itself is still listed.
  const auto objects = didl::parse_didl(*metadata);
  if (!objects || objects->empty() || objects->front().title.empty()) {
    return std::nullopt;
  }
  return objects->front().title;
}

// Builds a record from an element whose ID and RoomUUID the caller has already found. Missing
// attributes get defaults instead of failing the list: start "00:00:00", recurrence "ONCE",
// disabled, and an empty duration, which alarm_args later writes as one hour.
Alarm read_alarm(const xml::Element& element, std::string_view id, std::string_view room) {
  Alarm alarm;
  alarm.id = std::string(id);
  alarm.room_id = std::string(room);
  alarm.start_time = std::string(element.attr("StartTime").value_or("00:00:00"));
  alarm.duration = std::string(element.attr("Duration").value_or(""));
  alarm.recurrence =
      wexo_model::Recurrence::from_sonos(element.attr("Recurrence").value_or("ONCE"));
  alarm.enabled = element.attr("Enabled") == "1";
  alarm.program_uri = non_empty(element.attr("ProgramURI"));
  alarm.program_metadata = non_empty(element.attr("ProgramMetaData"));
  // The chime's title is fixed here and its metadata is not consulted. Other programs take their
  // title from the metadata, and have none when it gives none.
  if (!alarm.program_uri || alarm.program_uri == kBuzzerUri) {
    alarm.program_title = std::string(kBuzzerTitle);
  } else {
    alarm.program_title = title_of(alarm.program_metadata);
  }
  alarm.play_mode = play_mode_of(element.attr("PlayMode"));
  const std::optional<uint8_t> volume = wexo_model::parse_u8(element.attr("Volume").value_or(""));
  // A volume that is missing or does not read becomes 0, and one above 100 becomes 100, so 120 is
  // stored as 100.
  alarm.volume = std::min<uint8_t>(volume.value_or(0), 100);
  alarm.include_linked_zones = element.attr("IncludeLinkedZones") == "1";
  return alarm;
}

bool two_digits_at_most(std::string_view part, int max) {
  // The size is tested first, which makes the two index accesses valid. Requiring exactly two
  // digits refuses "7" and "007" alike.
  if (part.size() != 2 || part[0] < '0' || part[0] > '9' || part[1] < '0' || part[1] > '9') {
    return false;
  }
  return (part[0] - '0') * 10 + (part[1] - '0') <= max;
}

// "HH:MM:SS" with exactly two digits each, within a day.
bool is_clock_text(std::string_view text) {
  const size_t first = text.find(':');
  if (first == std::string_view::npos) {
    return false;
  }
  const size_t second = text.find(':', first + 1);
  // A third colon is refused as well as a missing second one, so "07:30" and "07:30:00:00" both
  // fail before any digits are looked at.
  if (second == std::string_view::npos || text.find(':', second + 1) != std::string_view::npos) {
    return false;
  }
  return two_digits_at_most(text.substr(0, first), 23) &&
         two_digits_at_most(text.substr(first + 1, second - first - 1), 59) &&
         two_digits_at_most(text.substr(second + 1), 59);
}

// The pieces of `text` between the separators; none unless there are exactly three.
std::optional<std::array<std::string_view, 3>> split3(std::string_view text, char separator) {
  std::array<std::string_view, 3> parts;
  size_t start = 0;
  for (size_t i = 0; i < 2; ++i) {
    const size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      return std::nullopt;
    }
    // The pieces are views into `text` and may be empty: "1::3" gives "1", "" and "3". Refusing an
    // empty piece is left to parse_i64.
    parts[i] = text.substr(start, end - start);
    start = end + 1;
  }
  parts[2] = text.substr(start);
  if (parts[2].find(separator) != std::string_view::npos) {
    return std::nullopt;
  }
  return parts;
}

// A signed 64-bit decimal with one optional leading '+' or '-'.
std::optional<int64_t> parse_i64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() < '0' || text.front() > '9') {
    return std::nullopt;  // no digits, or a second sign
  }
  const std::optional<uint64_t> magnitude = wexo_model::parse_u64(text);
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // The negative range reaches one further than the positive one, so a magnitude of 2^63 is
  // accepted only after a minus sign.
  if (!magnitude || *magnitude > kMax + (negative ? 1 : 0)) {
    return std::nullopt;
  }
  if (negative) {
    // The magnitude 2^63 does not fit in int64_t, so it cannot be cast and then negated; the
    // minimum is returned directly.
    return *magnitude == kMax + 1 ? std::numeric_limits<int64_t>::min()
                                  : -static_cast<int64_t>(*magnitude);
  }
  return static_cast<int64_t>(*magnitude);
}

// Three signed numbers separated by `separator`.
std::optional<std::array<int64_t, 3>> numbers3(std::string_view text, char separator) {
  // One unreadable piece makes the whole triple unreadable, so callers never see a half-filled
  // array.
  const auto parts = split3(text, separator);
  if (!parts) {
    return std::nullopt;
  }
  std::array<int64_t, 3> numbers{};
  for (size_t i = 0; i < 3; ++i) {
    const std::optional<int64_t> number = parse_i64((*parts)[i]);
    if (!number) {
      return std::nullopt;
    }
    numbers[i] = *number;
  }
  return numbers;
}

// a / b rounded towards negative infinity, for b > 0: the calendar's leap-year counts need it
// for the years before 1 (January and February of year 0 count in year -1).
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t quotient = a / b;
  // C++ division truncates towards zero, so a negative remainder means the quotient is one too
  // high: -1 / 4 gives 0 with remainder -1, and the result is -1.
  return a % b < 0 ? quotient - 1 : quotient;
}

// Minutes since a fixed day of a "Y-M-D H:Min:S" text. The numbers are not range-checked (a
// speaker's clock may be off in any direction), so every step is checked for overflow and a text
// whose count does not fit reads as unreadable instead of wrapping.
std::optional<int64_t> minutes_of(std::string_view text) {
  text = wexo_model::trim_unicode(text);
  const size_t space = text.find(' ');
  if (space == std::string_view::npos) {
    return std::nullopt;
  }
  const auto date = numbers3(text.substr(0, space), '-');
  // The seconds must read as a number for the text to be accepted, but they are not counted: the
  // result is in whole minutes.
  const auto time = numbers3(text.substr(space + 1), ':');
  if (!date || !time) {
    return std::nullopt;
  }
  const auto [year, month, day] = *date;
  const int64_t hour = (*time)[0];
  const int64_t minute = (*time)[1];
  int64_t y = year;
  int64_t m = month;
  bool overflow = false;
  // January and February count as months 13 and 14 of the year before, which puts the leap day at
  // the end of the counted year. 29 February 2024 becomes month 14 of 2023 and comes out exactly
  // one day before 1 March 2024.
  if (month < 3) {
    overflow |= __builtin_sub_overflow(year, 1, &y);
    overflow |= __builtin_add_overflow(month, 12, &m);
  }
  int64_t days = 0;
  int64_t part = 0;
  // The flags are gathered and tested once at the end. Going on after an overflow is harmless,
  // because the builtins store a wrapped value and the divisors are positive constants.
  overflow |= __builtin_mul_overflow(y, 365, &part);
  overflow |= __builtin_add_overflow(day, part, &days);
  overflow |= __builtin_add_overflow(days, floor_div(y, 4), &days);
  overflow |= __builtin_sub_overflow(days, floor_div(y, 100), &days);
  overflow |= __builtin_add_overflow(days, floor_div(y, 400), &days);
  // (153 * m - 457) / 5 is the number of days before month m, counted from March: 0 for March, 31
  // for April, 306 for January as month 13. The fixed starting day does not matter, as the caller
  // uses only the difference of two counts.
  overflow |= __builtin_mul_overflow(m, 153, &part);
  overflow |= __builtin_sub_overflow(part, 457, &part);
  overflow |= __builtin_add_overflow(days, floor_div(part, 5), &days);
  int64_t minutes = 0;
  overflow |= __builtin_mul_overflow(days, 1440, &minutes);
  overflow |= __builtin_mul_overflow(hour, 60, &part);
  overflow |= __builtin_add_overflow(minutes, part, &minutes);
  overflow |= __builtin_add_overflow(minutes, minute, &minutes);
  if (overflow) {
    return std::nullopt;
  }
  return minutes;
}

// 15 times the nearest whole number to difference / 15 (halves away from zero), within int32.
int32_t quarter_hours(int64_t local, int64_t utc) {
  int64_t difference = 0;
  if (__builtin_sub_overflow(local, utc, &difference)) {
    // A difference too large for 64 bits still has a known sign, so it goes to the matching end of
    // the int32 range.
    return local > utc ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
  }
  // Rounding absorbs the seconds dropped by minutes_of and a small gap between the two readings: a
  // difference of 119 gives quotient 7 and remainder 14, so 8 quarters, or 120 minutes.
  int64_t quotient = difference / 15;
  const int64_t remainder = difference % 15;
  // 15 is odd, so a remainder is never exactly half: 8 and more rounds outward.
  if (remainder >= 8) {
    ++quotient;
  } else if (remainder <= -8) {
    --quotient;
  }
  // Bounded first so that the product cannot overflow; the bounds lie outside int32 once
  // multiplied, so the final clamp still decides.
  constexpr int64_t kBound = std::numeric_limits<int32_t>::max() / 15 + 1;
  const int64_t offset = std::clamp<int64_t>(quotient, -kBound, kBound) * 15;
  return static_cast<int32_t>(std::clamp<int64_t>(offset, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

wexo_model::Result<std::vector<Alarm>> parse_alarm_list(std::string_view text) {
  // Blank text means that there are no alarms. It is caught before the XML parser, which would
  // otherwise be given a text without a root element.
  if (wexo_model::trim_unicode(text).empty()) {
    return std::vector<Alarm>{};
  }
  const xml::ParseResult document = xml::parse(text);
  if (!document) {
    return WexoError::parse(fmt::format("alarm list: {}", document.error().message()));
  }
  std::vector<Alarm> alarms;
  for (const xml::Element& element : document->root().find_all("Alarm")) {
    const std::optional<std::string_view> id = element.attr("ID");
    const std::optional<std::string_view> room = element.attr("RoomUUID");
    if (id && room) {
      alarms.push_back(read_alarm(element, *id, *room));
    }
  }
  // std::string compares as unsigned bytes, which is the order wanted: "10" before "9".
  std::stable_sort(alarms.begin(), alarms.end(), [](const Alarm& a, const Alarm& b) {
    return std::tie(a.start_time, a.id) < std::tie(b.start_time, b.id);
  });
  return alarms;
}

// The checks run in a fixed order and stop at the first fault. An empty duration passes, since
// alarm_args has a default for it; an empty start time does not.
wexo_model::Result<void> validate(const Alarm& alarm) {
  const auto fault = [](std::string_view reason) {
    return WexoError::parse(fmt::format("alarm {}", reason));
  };
  if (!is_clock_text(alarm.start_time)) {
    return fault("start time must be HH:MM:SS");
  }
  if (!alarm.duration.empty() && !is_clock_text(alarm.duration)) {
    return fault("duration must be HH:MM:SS");
  }
  if (alarm.volume > 100) {
    return fault("volume must be 0\u2013100");
  }
  if (alarm.room_id.empty()) {
    return fault("needs a room");
  }
  return {};
}

// Builds the arguments in one fixed order, with ID in front only when `with_id` is set; `alarm.id`
// is not checked for being empty.
ArgList alarm_args(const Alarm& alarm, bool with_id) {
  ArgList args;
  if (with_id) {
    args.emplace_back("ID", alarm.id);
  }
  args.emplace_back("StartLocalTime", alarm.start_time);
  args.emplace_back("Duration", alarm.duration.empty() ? "01:00:00" : alarm.duration);
  args.emplace_back("Recurrence", alarm.recurrence.as_sonos());
  args.emplace_back("Enabled", alarm.enabled ? "1" : "0");
  args.emplace_back("RoomUUID", alarm.room_id);
  const std::string uri = alarm.program_uri && !alarm.program_uri->empty()
                              ? *alarm.program_uri
                              : std::string(kBuzzerUri);
  args.emplace_back("ProgramURI", uri);
  // The chime is sent with empty metadata even if the record still holds some, for instance from a
  // program chosen earlier.
  args.emplace_back("ProgramMetaData",
                    uri == kBuzzerUri ? std::string() : alarm.program_metadata.value_or(""));
  args.emplace_back("PlayMode", word_of(alarm.play_mode));
  args.emplace_back("Volume", std::to_string(std::min<uint8_t>(alarm.volume, 100)));
  args.emplace_back("IncludeLinkedZones", alarm.include_linked_zones ? "1" : "0");
  return args;
}

std::string sleep_duration(std::optional<uint32_t> minutes) {
  if (!minutes || *minutes == 0) {
    return {};
  }
  // The hours are padded to two digits but not limited: 90 minutes gives "01:30:00" and 6000 gives
  // "100:00:00".
  return fmt::format("{:02}:{:02}:00", *minutes / 60, *minutes % 60);
}

std::optional<uint32_t> parse_remaining(std::string_view text) {
  const std::optional<uint64_t> ms = parse_hms(text);
  if (!ms) {
    return std::nullopt;
  }
  // Part of a second is cut off, not rounded, and a count beyond 32 bits is held at the maximum
  // instead of wrapping in the cast.
  return static_cast<uint32_t>(
      std::min<uint64_t>(*ms / 1000, std::numeric_limits<uint32_t>::max()));
}

wexo_model::Result<wexo_model::SpeakerClock> parse_speaker_clock(std::string_view local,
                                                                 std::string_view utc) {
  const std::optional<int64_t> local_minutes = minutes_of(local);
  const std::optional<int64_t> utc_minutes = minutes_of(utc);
  // Both texts must read, since one alone gives no offset; the error quotes the two as received.
  if (!local_minutes || !utc_minutes) {
    return WexoError::parse(fmt::format("GetTimeNow times {} / {}", local, utc));
  }
  wexo_model::SpeakerClock clock;
  clock.local_time = std::string(wexo_model::trim_unicode(local));
  clock.utc_time = std::string(wexo_model::trim_unicode(utc));
  clock.utc_offset_minutes = quarter_hours(*local_minutes, *utc_minutes);
  return clock;
}

}  // namespace wexo_upnp::alarms
