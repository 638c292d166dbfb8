/*
 * Hashes the records and enums of Records.h by feeding their fields, in declared order, into a
 * HashFeed and returning its result. A type that other records contain has a feed overload, so its
 * parent reaches it through feedAll, while the types that stay outermost are hashed straight from
 * their fields. Each hash starts a new HashFeed, so nothing carries over from one call to the
 * next. Values that compare equal must feed the same sequence, so a field may be fed here only if
 * == compares it too.
 */
#include "bindings/Records.h"

#include "bindings/HashFeed.h"

namespace ombrix {

// Declared first so that records can feed one another in any order.
void feed(HashFeed& h, const Recurrence& v);
// These overloads belong in ombrix itself. A template from a header finds them by
// argument-dependent lookup, which searches the namespace of the record but not an unnamed
// namespace inside it.
void feed(HashFeed& h, const PlayerCaps& v);
void feed(HashFeed& h, const Player& v);
void feed(HashFeed& h, const PlayMode& v);
void feed(HashFeed& h, const NowPlaying& v);
void feed(HashFeed& h, const Group& v);
void feed(HashFeed& h, const Household& v);
void feed(HashFeed& h, const QueueItem& v);
void feed(HashFeed& h, const BrowseItem& v);

void feed(HashFeed& h, const Recurrence& v) {
  // The case index goes in first, so that cases without fields still differ: Weekdays feeds 2,
  // Weekends feeds 3, and a Custom feeds 4 before its days, even when the list is empty.
  h.addNumber(v.value.index());
  if (const auto* custom = v.as<Recurrence::Custom>()) {
    feed(h, custom->days);
  }
}

void feed(HashFeed& h, const PlayerCaps& v) {
  feedAll(h, v.lineIn, v.tvInput, v.fixedVolume, v.isPortable);
}

void feed(HashFeed& h, const Player& v) {
  feedAll(h, v.id, v.roomName, v.modelName, v.modelNumber, v.ip, v.softwareVersion, v.icon,
          v.isVisible, v.capabilities, v.volume, v.muted, v.online);
}

void feed(HashFeed& h, const PlayMode& v) {
  feedAll(h, v.shuffle, v.repeat);
}

void feed(HashFeed& h, const NowPlaying& v) {
  feedAll(h, v.title, v.artist, v.album, v.station, v.durationMs, v.artKey, v.uri, v.queuePosition);
}

void feed(HashFeed& h, const Group& v) {
  // The sample times take part as they do in ==: two groups alike except for positionSampledAtMs,
  // say 1000 and 2000, are unequal and feed different numbers.
  feedAll(h, v.id, v.coordinatorId, v.memberIds, v.displayName, v.transport, v.playMode,
          v.crossfade, v.nowPlaying, v.positionMs, v.positionSampledAtMs, v.groupVolume,
          v.groupMuted, v.sleepTimerRemainingS, v.sleepTimerSampledAtMs, v.source);
}

void feed(HashFeed& h, const Household& v) {
  feedAll(h, v.id, v.generation, v.players, v.groups, v.lastUpdatedMs, v.stale);
}

void feed(HashFeed& h, const QueueItem& v) {
  feedAll(h, v.position, v.title, v.artist, v.album, v.durationMs, v.artKey);
}

void feed(HashFeed& h, const BrowseItem& v) {
  feedAll(h, v.id, v.parentId, v.title, v.subtitle, v.kind, v.artKey, v.playable, v.browsable,
          v.uri, v.metadata, v.queueable);
}

namespace {

// Needs a feed overload for T and covers enums as well as records.
template <class T>
std::size_t hashOf(const T& value) {
  HashFeed h;
  feed(h, value);
  return h.result();
}

// For types without a feed overload of their own. The caller lists the fields, and a field left
// out here would make values that differ only in it collide.
template <class... T>
std::size_t hashOfAll(const T&... parts) {
  HashFeed h;
  feedAll(h, parts...);
  return h.result();
}

}  // namespace

// No feed overload above takes an enum, so the enum versions rest on what HashFeed.h provides.
std::size_t hashValue(SonosGen value) {
  return hashOf(value);
}
std::size_t hashValue(TransportState value) {
  return hashOf(value);
}
std::size_t hashValue(RepeatMode value) {
  return hashOf(value);
}
std::size_t hashValue(SourceKind value) {
  return hashOf(value);
}
std::size_t hashValue(ItemKind value) {
  return hashOf(value);
}
std::size_t hashValue(PlayAction value) {
  return hashOf(value);
}
std::size_t hashValue(Weekday value) {
  return hashOf(value);
}
std::size_t hashValue(const Recurrence& value) {
  return hashOf(value);
}
std::size_t hashValue(const PlayerCaps& value) {
  return hashOf(value);
}
std::size_t hashValue(const Player& value) {
  return hashOf(value);
}
std::size_t hashValue(const PlayMode& value) {
  return hashOf(value);
}
std::size_t hashValue(const NowPlaying& value) {
  return hashOf(value);
}
std::size_t hashValue(const Group& value) {
  return hashOf(value);
}
std::size_t hashValue(const Household& value) {
  return hashOf(value);
}
std::size_t hashValue(const QueueItem& value) {
  return hashOf(value);
}
std::size_t hashValue(const QueuePage& v) {
  return hashOfAll(v.items, v.start, v.total, v.updateId);
}
std::size_t hashValue(const BrowseItem& value) {
  return hashOf(value);
}
std::size_t hashValue(const BrowsePage& v) {
  return hashOfAll(v.items, v.start, v.total, v.updateId);
}
std::size_t hashValue(const SearchResults& v) {
  return hashOfAll(v.artists, v.albums, v.tracks);
}
std::size_t hashValue(const SpeakerClock& v) {
  return hashOfAll(v.localTime, v.utcTime, v.utcOffsetMinutes);
}
std::size_t hashValue(const Alarm& v) {
  return hashOfAll(v.id, v.roomId, v.startTime, v.duration, v.recurrence, v.enabled, v.programUri,
                   v.programTitle, v.programMetadata, v.playMode, v.volume, v.includeLinkedZones);
}
std::size_t hashValue(const CoreConfig& v) {
  return hashOfAll(v.cacheDir, v.manualIps, v.preferredInterface, v.disableSsdp,
                   v.enableS1Experimental, v.forcePolling, v.commandTimeoutMs, v.internetArt);
}

std::size_t hashValue(const CoreStatus& value) {
  HashFeed h;
  // Cases without fields are told apart by this number alone: Ready feeds 1 and NoSpeakers feeds
  // 3, with nothing after it.
  h.addNumber(value.value.index());
  if (const auto* error = value.as<CoreStatus::NetworkError>()) {
    feedAll(h, error->message, error->localNetworkDenied);
  }
  return h.result();
}

std::size_t hashValue(const StateDelta& value) {
  HashFeed h;
  h.addNumber(value.value.index());
  std::visit(
      [&h](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, StateDelta::HouseholdUpdated>) {
          // The index fed above keeps cases with like fields apart: HouseholdRemoved and
          // AlarmsChanged both feed one household id, but after 1 and 6.
          feed(h, c.household);
        } else if constexpr (std::is_same_v<C, StateDelta::HouseholdRemoved> ||
                             std::is_same_v<C, StateDelta::AlarmsChanged>) {
          feed(h, c.householdId);
        } else if constexpr (std::is_same_v<C, StateDelta::GroupUpdated>) {
          feedAll(h, c.householdId, c.group);
        } else if constexpr (std::is_same_v<C, StateDelta::PlayerUpdated>) {
          feedAll(h, c.householdId, c.player);
        } else if constexpr (std::is_same_v<C, StateDelta::QueueChanged>) {
          feedAll(h, c.householdId, c.coordinatorId);
        } else {
          // A case added to the variant without a branch here fails to compile at this line
          // instead of being hashed as ContentChanged.
          static_assert(std::is_same_v<C, StateDelta::ContentChanged>);
          feedAll(h, c.householdId, c.objectId);
        }
      },
      value.value);
  return h.result();
}

}  // namespace ombrix
