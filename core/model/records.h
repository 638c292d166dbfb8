/*
 * Holds the state of Sonos households as plain values, from the household down to what a group is
 * playing, along with pages of content, alarms, settings and status. A Household owns its players
 * and groups by value, while the links between them are id strings, so a copy shares nothing with
 * its source. StateDelta carries changes: some alternatives hold the full new record, others only
 * ids. Equality is defaulted field by field, so a difference in any field, sample times included,
 * makes two records unequal.
 */
#pragma once

// The core's plain records and enumerations. Field order is frozen: it is the order on the
// exported interface, the key order of topology.json and the order of the app's mirror.
// Enumerator order is frozen too: a variant travels as its position counted from 1.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace wexo_model {

// Counting starts at 1 here and in the enumerations below, so a zero-filled value matches no
// enumerator.
enum class SonosGen : int32_t { S1 = 1, S2, Unknown };
enum class TransportState : int32_t { Playing = 1, PausedPlayback, Stopped, Transitioning };
enum class RepeatMode : int32_t { Off = 1, All, One };
enum class SourceKind : int32_t { Queue = 1, Radio, LineIn, Tv, Other };
enum class ItemKind : int32_t {
  Favourite = 1,
  Playlist,
  Radio,
  Artist,
  Album,
  Track,
  Genre,
  Composer,
  Folder,
  Other
};
enum class PlayAction : int32_t { PlayNow = 1, PlayNext, AddToEnd, ReplaceQueue };
// from_sonos casts 1 to 7 straight to these values and as_sonos uses the value minus 1 as an index
// into its digit table, so renumbering breaks both.
enum class Weekday : int32_t { Mon = 1, Tue, Wed, Thu, Fri, Sat, Sun };

// Equality looks at the kind and days, not at the meaning: Custom with Sat and Sun is unequal to
// Weekends, though as_sonos writes WEEKENDS for both. Text that was "ON_06" therefore comes back
// as Weekends after a round trip.
struct Recurrence {
  enum class Kind : int32_t { Once = 1, Daily, Weekdays, Weekends, Custom };
  Kind kind = Kind::Once;
  std::vector<Weekday> days;  // only for Custom

  // Returns Once for unknown text, and for "ON_" without a digit from 0 to 6; Custom days come out
  // in Monday-to-Sunday order without repeats.
  static Recurrence from_sonos(std::string_view text);
  // Custom days may be in any order or repeated; if no valid day is left, the result is ONCE.
  std::string as_sonos() const;

  bool operator==(const Recurrence&) const = default;
};

struct PlayerCaps {
  bool line_in = false;
  bool tv_input = false;
  bool fixed_volume = false;
  bool is_portable = false;
  bool operator==(const PlayerCaps&) const = default;
};

struct Player {
  std::string id;
  std::string room_name;
  std::string model_name;
  std::string model_number;
  std::string ip;
  std::string software_version;
  std::optional<std::string> icon;
  bool is_visible = true;
  PlayerCaps capabilities;
  uint8_t volume = 0;
  bool muted = false;
  bool online = false;
  bool operator==(const Player&) const = default;
};

struct PlayMode {
  bool shuffle = false;
  RepeatMode repeat = RepeatMode::Off;
  bool operator==(const PlayMode&) const = default;
};

struct NowPlaying {
  std::string title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> station;
  // Leave this empty when the length is unknown: a stored 0 would make position_at return 0 during
  // playback.
  std::optional<uint64_t> duration_ms;
  std::optional<std::string> art_key;
  std::string uri;
  std::optional<uint32_t> queue_position;
  bool operator==(const NowPlaying&) const = default;
};

struct Group {
  std::string id;
  std::string coordinator_id;
  std::vector<std::string> member_ids;
  std::string display_name;
  // Only Playing makes position_at advance; in this default state it returns position_ms as
  // stored, without the duration cap.
  TransportState transport = TransportState::Stopped;
  PlayMode play_mode;
  bool crossfade = false;
  std::optional<NowPlaying> now_playing;
  uint64_t position_ms = 0;
  // Belongs with position_ms and must be set with it. If position_ms moves to 60000 but this stays
  // 20 s old, position_at reports 80000 while playing.
  uint64_t position_sampled_at_ms = 0;
  uint8_t group_volume = 0;
  bool group_muted = false;
  std::optional<uint32_t> sleep_timer_remaining_s;
  // The same pairing for the sleep timer: a fresh remaining time with an old sample time would
  // have the old seconds subtracted again.
  uint64_t sleep_timer_sampled_at_ms = 0;
  SourceKind source = SourceKind::Other;
  bool operator==(const Group&) const = default;

  // Position now: extrapolated while playing, capped at a known duration.
  uint64_t position_at(uint64_t now) const;
  // Sleep-timer seconds left now; none when no timer runs.
  std::optional<uint32_t> sleep_timer_remaining_at(uint64_t now) const;
};

struct Household {
  std::string id;
  SonosGen generation = SonosGen::Unknown;
  std::vector<Player> players;
  std::vector<Group> groups;
  uint64_t last_updated_ms = 0;
  bool stale = false;
  bool operator==(const Household&) const = default;
};

struct QueueItem {
  uint32_t position = 0;
  std::string title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<uint64_t> duration_ms;
  std::optional<std::string> art_key;
  bool operator==(const QueueItem&) const = default;
};

struct QueuePage {
  std::vector<QueueItem> items;
  uint32_t start = 0;
  uint32_t total = 0;
  uint32_t update_id = 0;
  bool operator==(const QueuePage&) const = default;
};

struct BrowseItem {
  std::string id;
  std::string parent_id;
  std::string title;
  std::optional<std::string> subtitle;
  ItemKind kind = ItemKind::Other;
  std::optional<std::string> art_key;
  bool playable = false;
  bool browsable = false;
  std::optional<std::string> uri;
  std::optional<std::string> metadata;
  bool queueable = false;
  bool operator==(const BrowseItem&) const = default;
};

struct BrowsePage {
  std::vector<BrowseItem> items;
  uint32_t start = 0;
  uint32_t total = 0;
  uint32_t update_id = 0;
  bool operator==(const BrowsePage&) const = default;
};

struct SearchResults {
  std::vector<BrowseItem> artists;
  std::vector<BrowseItem> albums;
  std::vector<BrowseItem> tracks;
  bool operator==(const SearchResults&) const = default;
};

struct SpeakerClock {
  std::string local_time;
  std::string utc_time;
  // Signed and in minutes, so half-hour zones fit: an offset of five and a half hours is 330.
  int32_t utc_offset_minutes = 0;
  bool operator==(const SpeakerClock&) const = default;
};

struct Alarm {
  std::string id;
  std::string room_id;
  std::string start_time;
  std::string duration;
  Recurrence recurrence;
  bool enabled = false;
  std::optional<std::string> program_uri;
  std::optional<std::string> program_title;
  std::optional<std::string> program_metadata;
  PlayMode play_mode;
  uint8_t volume = 0;
  bool include_linked_zones = false;
  bool operator==(const Alarm&) const = default;
};

struct CoreConfig {
  std::string cache_dir;
  std::vector<std::string> manual_ips;
  std::optional<std::string> preferred_interface;
  bool disable_ssdp = false;
  bool enable_s1_experimental = false;
  bool force_polling = false;
  uint32_t command_timeout_ms = 0;
  bool internet_art = false;
  bool operator==(const CoreConfig&) const = default;
};

// StateDelta: the variant index + 1 is the tag on the interface; keep the order.
struct HouseholdUpdated {
  Household household;
  bool operator==(const HouseholdUpdated&) const = default;
};
struct HouseholdRemoved {
  std::string household_id;
  bool operator==(const HouseholdRemoved&) const = default;
};
struct GroupUpdated {
  std::string household_id;
  Group group;
  bool operator==(const GroupUpdated&) const = default;
};
struct PlayerUpdated {
  std::string household_id;
  Player player;
  bool operator==(const PlayerUpdated&) const = default;
};
// Names whose queue changed but carries no items, unlike GroupUpdated, which brings the new
// record.
struct QueueChanged {
  std::string household_id;
  std::string coordinator_id;
  bool operator==(const QueueChanged&) const = default;
};
struct ContentChanged {
  std::string household_id;
  std::string object_id;
  bool operator==(const ContentChanged&) const = default;
};
struct AlarmsChanged {
  std::string household_id;
  bool operator==(const AlarmsChanged&) const = default;
};
using StateDelta = std::variant<HouseholdUpdated, HouseholdRemoved, GroupUpdated, PlayerUpdated,
                                QueueChanged, ContentChanged, AlarmsChanged>;

// message and local_network_denied take part in equality for every kind, so leave them at their
// defaults outside NetworkError or equal states will compare as different.
struct CoreStatus {
  enum class Kind : int32_t { Discovering = 1, Ready, PollingFallback, NoSpeakers, NetworkError };
  Kind kind = Kind::Discovering;
  std::string message;                // NetworkError only
  bool local_network_denied = false;  // NetworkError only
  bool operator==(const CoreStatus&) const = default;
};

// Text mappings (never fail).
std::string group_display_name(const std::vector<std::string>& room_names);
// Wall-clock time, so it can step backwards; position_at and sleep_timer_remaining_at count a now
// before the sample as no time elapsed.
uint64_t now_ms();
SonosGen sonos_gen_from_sw_gen(const std::optional<std::string>& text);
SourceKind source_kind_from_uri(std::string_view uri);

}  // namespace wexo_model
