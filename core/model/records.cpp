/*
 * Turns speaker text into the records' enumerations and recurrences, writes recurrences back as
 * text, and carries stored playback samples forward to a given time. Text it doesn't recognise
 * becomes a fallback value such as Unknown, Other or Once instead of an error. The time methods
 * change nothing: they take the current time as an argument, which must be on the same millisecond
 * clock as the stored sample.
 */
#include "model/records.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "model/text.h"

namespace wexo_model {

// Three or more rooms show the first name and the number of others: Kitchen, Bath and Hall give
// "Kitchen + 2".
std::string group_display_name(const std::vector<std::string>& room_names) {
  // Two names that each keep to the metadata bound still make one name that must.
  switch (room_names.size()) {
    case 0:
      return {};
    case 1:
      return bounded_text(room_names[0]);
    case 2:
      return bounded_text(fmt::format("{} + {}", room_names[0], room_names[1]));
    default:
      return bounded_text(fmt::format("{} + {}", room_names[0], room_names.size() - 1));
  }
}

uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before the epoch would wrap to a huge number in the unsigned cast, so it reads as
  // 0.
  if (since.count() < 0) {
    return 0;
  }
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

SonosGen sonos_gen_from_sw_gen(const std::optional<std::string>& text) {
  if (!text) {
    return SonosGen::Unknown;
  }
  const std::string_view trimmed = trim_unicode(*text);
  if (trimmed == "1") {
    return SonosGen::S1;
  }
  if (trimmed == "2") {
    return SonosGen::S2;
  }
  return SonosGen::Unknown;
}

SourceKind source_kind_from_uri(std::string_view uri) {
  // Without a colon, find returns npos and the whole text is compared as the scheme; an empty URI
  // therefore counts as Queue.
  const std::string_view scheme = uri.substr(0, uri.find(':'));
  if (scheme.empty() || scheme == "x-rincon-queue") {
    return SourceKind::Queue;
  }
  if (scheme == "x-rincon-stream") {
    return SourceKind::LineIn;
  }
  if (scheme == "x-sonos-htastream") {
    return SourceKind::Tv;
  }
  if (scheme == "x-sonosapi-radio" || scheme == "x-sonosapi-stream" || scheme == "x-sonosapi-hls" ||
      scheme == "x-rincon-mp3radio" || scheme == "hls-radio" || scheme == "aac") {
    return SourceKind::Radio;
  }
  return SourceKind::Other;
}

Recurrence Recurrence::from_sonos(std::string_view text) {
  if (text == "DAILY") {
    return {Kind::Daily, {}};
  }
  if (text == "WEEKDAYS") {
    return {Kind::Weekdays, {}};
  }
  if (text == "WEEKENDS") {
    return {Kind::Weekends, {}};
  }
  if (text.size() < 3 || !text.starts_with("ON_")) {
    return {};
  }
  // Digits name days with Sunday as 0; Weekday counts Monday as 1 and Sunday as 7.
  bool seen[8] = {};
  // Other characters are skipped and repeats collapse: "ON_606" marks 6 and 7, giving Sat then
  // Sun.
  for (const char c : text.substr(3)) {
    if (c >= '0' && c <= '6') {
      seen[c == '0' ? 7 : c - '0'] = true;
    }
  }
  Recurrence r{Kind::Custom, {}};
  for (int d = 1; d <= 7; ++d) {
    if (seen[d]) {
      r.days.push_back(static_cast<Weekday>(d));
    }
  }
  if (r.days.empty()) {
    return {};
  }
  return r;
}

std::string Recurrence::as_sonos() const {
  switch (kind) {
    case Kind::Once:
      return "ONCE";
    case Kind::Daily:
      return "DAILY";
    case Kind::Weekdays:
      return "WEEKDAYS";
    case Kind::Weekends:
      return "WEEKENDS";
    case Kind::Custom:
      break;
  }
  static constexpr std::string_view kDigits = "1234560";
  std::string digits;
  for (const Weekday d : days) {
    const auto index = static_cast<int32_t>(d) - 1;
    if (index >= 0 && index < 7) {
      digits.push_back(kDigits[static_cast<size_t>(index)]);
    }
  }
  // Sorting puts Sunday's 0 first, as the comparisons below expect: Sat and Sun give "60", then
  // "06", which is written as WEEKENDS.
  std::sort(digits.begin(), digits.end());
  digits.erase(std::unique(digits.begin(), digits.end()), digits.end());
  if (digits.empty()) {
    return "ONCE";
  }
  if (digits == "06") {
    return "WEEKENDS";
  }
  if (digits == "12345") {
    return "WEEKDAYS";
  }
  if (digits == "0123456") {
    return "DAILY";
  }
  return "ON_" + digits;
}

uint64_t Group::position_at(uint64_t now) const {
  if (transport != TransportState::Playing) {
    return position_ms;
  }
  const uint64_t elapsed = now > position_sampled_at_ms ? now - position_sampled_at_ms : 0;
  // An unsigned sum smaller than its operand has wrapped, so it saturates before the duration cap.
  // From 10000 ms sampled at 5000, now 8000 gives 13000, or 12000 for a track that long.
  uint64_t pos = position_ms + elapsed < position_ms ? UINT64_MAX : position_ms + elapsed;
  if (now_playing && now_playing->duration_ms) {
    pos = std::min(pos, *now_playing->duration_ms);
  }
  return pos;
}

std::optional<uint32_t> Group::sleep_timer_remaining_at(uint64_t now) const {
  if (!sleep_timer_remaining_s) {
    return std::nullopt;
  }
  // Only whole seconds count as elapsed: 90 s sampled 30999 ms ago leaves 60.
  const uint64_t elapsed_s =
      now > sleep_timer_sampled_at_ms ? (now - sleep_timer_sampled_at_ms) / 1000 : 0;
  if (elapsed_s >= *sleep_timer_remaining_s) {
    return 0;
  }
  return static_cast<uint32_t>(*sleep_timer_remaining_s - elapsed_s);
}

}  // namespace wexo_model
