/*
 * Defines plain value types for what the application and the core exchange: the state of
 * households with their players and groups, pages of items, alarms, settings, and the status and
 * change messages. Records nest by value, so copying a Household copies all its players and
 * groups. Enums whose cases carry fields wrap a std::variant, built from a case struct and read
 * through kind() and as(). A new record needs its fields, a defaulted ==, a hashValue overload
 * defined in Records.cpp and a line in the std::hash list at the end.
 */
#pragma once

// The application's own copy of the core's records and enums. They cross to the core only in their
// buffer form (BufferConverters.h); nothing here is shared with the core's structures.
//
// Field order is frozen: it is the order on the wire. Enumerator values are the wire tags (1 for
// the first case) and are frozen too. Enums whose cases carry fields hold one of their case
// structs; Kind names the case with the same tag.
//
// Every type has field-wise == and a hash that agrees with it (std::hash and hashValue).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace ombrix {

// The answer for anything that is not a variant; the specialization below takes over when the
// second argument is one.
template <class T, class Variant>
struct IsCaseOf : std::false_type {};
// The fold over || gives true when T is exactly one of the alternatives. A type merely convertible
// to an alternative does not count, and an empty variant list gives false.
template <class T, class... Cases>
struct IsCaseOf<T, std::variant<Cases...>> : std::bool_constant<(std::is_same_v<T, Cases> || ...)> {
};
// A case struct of an enum with fields (one alternative of its variant).
template <class T, class Variant>
concept CaseOf = IsCaseOf<T, Variant>::value;

// Each enum here starts at 1, so 0 is no enumerator of any of them, and a member of these types
// needs an explicit initial value.
enum class SonosGen : int32_t { s1 = 1, s2, unknown };
enum class TransportState : int32_t { playing = 1, pausedPlayback, stopped, transitioning };
enum class RepeatMode : int32_t { off = 1, all, one };
enum class SourceKind : int32_t { queue = 1, radio, lineIn, tv, other };
// Only the first value is written out and the rest count up to other = 10. A case inserted in the
// middle would renumber those behind it: one placed after radio (3) would move artist from 4 to 5.
enum class ItemKind : int32_t {
  favourite = 1,
  playlist,
  radio,
  artist,
  album,
  track,
  genre,
  composer,
  folder,
  other
};
enum class PlayAction : int32_t { playNow = 1, playNext, addToEnd, replaceQueue };
// Runs from mon = 1 to sun = 7.
enum class Weekday : int32_t { mon = 1, tue, wed, thu, fri, sat, sun };

// When an alarm repeats: one of four fixed patterns or a list of weekdays of its own. Exactly one
// case is held at a time, so days exists only while the case is Custom.
struct Recurrence {
  struct Once {
    bool operator==(const Once&) const = default;
  };
  struct Daily {
    bool operator==(const Daily&) const = default;
  };
  struct Weekdays {
    bool operator==(const Weekdays&) const = default;
  };
  struct Weekends {
    bool operator==(const Weekends&) const = default;
  };
  struct Custom {
    // Compared as a list, so order and duplicates count: {mon, tue} and {tue, mon} are different
    // values. An empty list is allowed by the type.
    std::vector<Weekday> days;
    bool operator==(const Custom&) const = default;
  };
  // Must list the cases in the same order as Value below, because kind() derives one from the
  // other by position.
  enum class Kind : int32_t { once = 1, daily, weekdays, weekends, custom };
  using Value = std::variant<Once, Daily, Weekdays, Weekends, Custom>;

  // Public and open to assignment; assigning another case destroys the fields of the old one.
  Value value;

  // Holds Once, the first alternative of the variant.
  Recurrence() = default;
  // Deliberately not explicit, so a case struct can be passed or assigned where a Recurrence is
  // expected. The constraint limits it to the case structs, which keeps it from competing with the
  // copy constructor.
  template <CaseOf<Value> Case>
  Recurrence(Case c) : value(std::move(c)) {}

  // The variant counts from 0 and the tags from 1: Custom is alternative 4 and gives Kind::custom
  // = 5.
  Kind kind() const { return static_cast<Kind>(value.index() + 1); }
  template <CaseOf<Value> Case>
  const Case* as() const {
    // Null when another case is held. The pointer leads into this object, so it ends with the
    // object or with the next change of case.
    return std::get_if<Case>(&value);
  }
  bool operator==(const Recurrence&) const = default;
};

struct PlayerCaps {
  bool lineIn = false;
  bool tvInput = false;
  bool fixedVolume = false;
  bool isPortable = false;
  bool operator==(const PlayerCaps&) const = default;
};

// One speaker as the core reports it. An absent icon and an empty icon text are different values,
// both to == and to the hash.
struct Player {
  std::string id;
  std::string roomName;
  std::string modelName;
  std::string modelNumber;
  std::string ip;
  std::string softwareVersion;
  std::optional<std::string> icon;
  bool isVisible = false;
  PlayerCaps capabilities;
  // The type admits 0 to 255; no narrower range is enforced in this record.
  uint8_t volume = 0;
  bool muted = false;
  bool online = false;
  bool operator==(const Player&) const = default;
};

// Used inside Group and Alarm and as the argument of WexoCore::setPlayMode, so the two settings
// travel together.
struct PlayMode {
  bool shuffle = false;
  RepeatMode repeat = RepeatMode::off;
  bool operator==(const PlayMode&) const = default;
};

// What a group is playing. Fields that may be unknown are optional, which keeps a missing
// durationMs apart from a duration of 0.
struct NowPlaying {
  std::string title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> station;
  std::optional<uint64_t> durationMs;
  std::optional<std::string> artKey;
  std::string uri;
  std::optional<uint32_t> queuePosition;
  bool operator==(const NowPlaying&) const = default;
};

// Players that play together, with their shared playback state. A default Group is not neutral:
// its enums start at their first case, so it reads as playing from the queue.
struct Group {
  std::string id;
  std::string coordinatorId;
  // Order counts in ==, so the same members listed in another order make an unequal group.
  std::vector<std::string> memberIds;
  std::string displayName;
  TransportState transport = TransportState::playing;
  PlayMode playMode;
  bool crossfade = false;
  std::optional<NowPlaying> nowPlaying;
  uint64_t positionMs = 0;
  // Part of ==, so a group sampled again later compares unequal even if nothing else has changed.
  uint64_t positionSampledAtMs = 0;
  uint8_t groupVolume = 0;
  bool groupMuted = false;
  std::optional<uint32_t> sleepTimerRemainingS;
  uint64_t sleepTimerSampledAtMs = 0;
  SourceKind source = SourceKind::queue;
  bool operator==(const Group&) const = default;
};

// The top of the state tree: WexoCore::snapshot returns a list of these, and a HouseholdUpdated
// delta carries one whole.
struct Household {
  std::string id;
  SonosGen generation = SonosGen::s1;
  std::vector<Player> players;
  std::vector<Group> groups;
  uint64_t lastUpdatedMs = 0;
  bool stale = false;
  bool operator==(const Household&) const = default;
};

struct QueueItem {
  uint32_t position = 0;
  std::string title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<uint64_t> durationMs;
  std::optional<std::string> artKey;
  bool operator==(const QueueItem&) const = default;
};

// One stretch of a queue, as WexoCore::queue returns it. total is held separately from items, so
// the size of items must not be taken for the size of the queue.
struct QueuePage {
  std::vector<QueueItem> items;
  uint32_t start = 0;
  uint32_t total = 0;
  uint32_t updateId = 0;
  bool operator==(const QueuePage&) const = default;
};

// An entry of a browse page or of a search result. WexoCore::playItem sends it back to the core
// whole, so a copy kept for playing should keep all its fields.
struct BrowseItem {
  std::string id;
  std::string parentId;
  std::string title;
  std::optional<std::string> subtitle;
  ItemKind kind = ItemKind::favourite;
  std::optional<std::string> artKey;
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
  uint32_t updateId = 0;
  bool operator==(const BrowsePage&) const = default;
};

// Three separate lists of the same item type; any of them can be empty.
struct SearchResults {
  std::vector<BrowseItem> artists;
  std::vector<BrowseItem> albums;
  std::vector<BrowseItem> tracks;
  bool operator==(const SearchResults&) const = default;
};

struct SpeakerClock {
  std::string localTime;
  std::string utcTime;
  // Signed, so offsets west of UTC fit: five hours behind is -300.
  int32_t utcOffsetMinutes = 0;
  bool operator==(const SpeakerClock&) const = default;
};

// One alarm, sent whole by WexoCore::alarmUpsert and returned in a list by WexoCore::alarms. The
// times are kept as text and are not checked here.
struct Alarm {
  std::string id;
  std::string roomId;
  std::string startTime;
  std::string duration;
  Recurrence recurrence;
  bool enabled = false;
  std::optional<std::string> programUri;
  std::optional<std::string> programTitle;
  std::optional<std::string> programMetadata;
  PlayMode playMode;
  uint8_t volume = 0;
  bool includeLinkedZones = false;
  bool operator==(const Alarm&) const = default;
};

// Settings handed over once, in coreStart. They cross as a copy, so changing this object
// afterwards does not reach a running core.
struct CoreConfig {
  std::string cacheDir;
  std::vector<std::string> manualIps;
  std::optional<std::string> preferredInterface;
  bool disableSsdp = false;
  bool enableS1Experimental = false;
  bool forcePolling = false;
  uint32_t commandTimeoutMs = 0;
  bool internetArt = false;
  bool operator==(const CoreConfig&) const = default;
};

// The core's overall condition, built like Recurrence. Only NetworkError carries fields.
struct CoreStatus {
  struct Discovering {
    bool operator==(const Discovering&) const = default;
  };
  struct Ready {
    bool operator==(const Ready&) const = default;
  };
  struct PollingFallback {
    bool operator==(const PollingFallback&) const = default;
  };
  struct NoSpeakers {
    bool operator==(const NoSpeakers&) const = default;
  };
  struct NetworkError {
    std::string message;
    bool localNetworkDenied = false;
    bool operator==(const NetworkError&) const = default;
  };
  // Paired with Value by position: NetworkError is alternative 4 and has the tag 5.
  enum class Kind : int32_t { discovering = 1, ready, pollingFallback, noSpeakers, networkError };
  using Value = std::variant<Discovering, Ready, PollingFallback, NoSpeakers, NetworkError>;

  Value value;

  // Starts as Discovering, the first case.
  CoreStatus() = default;
  template <CaseOf<Value> Case>
  CoreStatus(Case c) : value(std::move(c)) {}

  Kind kind() const { return static_cast<Kind>(value.index() + 1); }
  template <CaseOf<Value> Case>
  const Case* as() const {
    // Besides testing the case, this is the way to the error text: as<NetworkError>() is null
    // unless the status is a network error.
    return std::get_if<Case>(&value);
  }
  bool operator==(const CoreStatus&) const = default;
};

// One change in the core's state. The first cases bring the new data along; the queue, content and
// alarm cases bring only ids, so a receiver that wants the new content has to ask for it.
struct StateDelta {
  struct HouseholdUpdated {
    Household household;
    bool operator==(const HouseholdUpdated&) const = default;
  };
  struct HouseholdRemoved {
    std::string householdId;
    bool operator==(const HouseholdRemoved&) const = default;
  };
  struct GroupUpdated {
    std::string householdId;
    Group group;
    bool operator==(const GroupUpdated&) const = default;
  };
  struct PlayerUpdated {
    std::string householdId;
    Player player;
    bool operator==(const PlayerUpdated&) const = default;
  };
  struct QueueChanged {
    std::string householdId;
    std::string coordinatorId;
    bool operator==(const QueueChanged&) const = default;
  };
  struct ContentChanged {
    std::string householdId;
    std::string objectId;
    bool operator==(const ContentChanged&) const = default;
  };
  struct AlarmsChanged {
    std::string householdId;
    bool operator==(const AlarmsChanged&) const = default;
  };
  // Must follow the order of Value: the seven alternatives 0 to 6 become the tags 1 to 7.
  enum class Kind : int32_t {
    householdUpdated = 1,
    householdRemoved,
    groupUpdated,
    playerUpdated,
    queueChanged,
    contentChanged,
    alarmsChanged
  };
  using Value = std::variant<HouseholdUpdated, HouseholdRemoved, GroupUpdated, PlayerUpdated,
                             QueueChanged, ContentChanged, AlarmsChanged>;

  Value value;

  // Holds a HouseholdUpdated with an empty household, so a default delta is not a "no change"
  // value.
  StateDelta() = default;
  template <CaseOf<Value> Case>
  StateDelta(Case c) : value(std::move(c)) {}

  Kind kind() const { return static_cast<Kind>(value.index() + 1); }
  template <CaseOf<Value> Case>
  const Case* as() const {
    return std::get_if<Case>(&value);
  }
  bool operator==(const StateDelta&) const = default;
};

// Hashes that agree with ==. Values are never stored or sent, so the function may change freely.
std::size_t hashValue(SonosGen value);
std::size_t hashValue(TransportState value);
std::size_t hashValue(RepeatMode value);
std::size_t hashValue(SourceKind value);
std::size_t hashValue(ItemKind value);
std::size_t hashValue(PlayAction value);
std::size_t hashValue(Weekday value);
std::size_t hashValue(const Recurrence& value);
std::size_t hashValue(const PlayerCaps& value);
std::size_t hashValue(const Player& value);
std::size_t hashValue(const PlayMode& value);
std::size_t hashValue(const NowPlaying& value);
std::size_t hashValue(const Group& value);
std::size_t hashValue(const Household& value);
std::size_t hashValue(const QueueItem& value);
std::size_t hashValue(const QueuePage& value);
std::size_t hashValue(const BrowseItem& value);
std::size_t hashValue(const BrowsePage& value);
std::size_t hashValue(const SearchResults& value);
std::size_t hashValue(const SpeakerClock& value);
std::size_t hashValue(const Alarm& value);
std::size_t hashValue(const CoreConfig& value);
std::size_t hashValue(const CoreStatus& value);
std::size_t hashValue(const StateDelta& value);

}  // namespace ombrix

// Fieldless enums use the standard library's own enum hash.
#define OMBRIX_RECORD_HASH(T)                                                                 \
  template <>                                                                                 \
  struct std::hash<ombrix::T> {                                                               \
    std::size_t operator()(const ombrix::T& value) const { return ombrix::hashValue(value); } \
  };
// These stand outside ombrix because a std::hash specialization cannot be declared inside another
// namespace. Each must be seen before the first container that hashes its type.
OMBRIX_RECORD_HASH(Recurrence)
OMBRIX_RECORD_HASH(PlayerCaps)
OMBRIX_RECORD_HASH(Player)
OMBRIX_RECORD_HASH(PlayMode)
OMBRIX_RECORD_HASH(NowPlaying)
OMBRIX_RECORD_HASH(Group)
OMBRIX_RECORD_HASH(Household)
OMBRIX_RECORD_HASH(QueueItem)
OMBRIX_RECORD_HASH(QueuePage)
OMBRIX_RECORD_HASH(BrowseItem)
OMBRIX_RECORD_HASH(BrowsePage)
OMBRIX_RECORD_HASH(SearchResults)
OMBRIX_RECORD_HASH(SpeakerClock)
OMBRIX_RECORD_HASH(Alarm)
OMBRIX_RECORD_HASH(CoreConfig)
OMBRIX_RECORD_HASH(CoreStatus)
OMBRIX_RECORD_HASH(StateDelta)

#undef OMBRIX_RECORD_HASH
