#pragma once

// What the engine remembers of the speakers' content directories, to tell a real change from a
// repeated notification: the last queue version per coordinator, and the last value of each
// evented content variable per household. The engine keeps one behind its own lock; the content
// event handling, the polling queue check and the queue page read and write it. Entries are never
// removed: the speakers repeat every current value after each (re)subscription, and a repeat must
// stay silent.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/records.h"

namespace wexo_core::content {

// The evented ContentDirectory variables and the container each one announces.
inline constexpr std::string_view kFavoritesUpdateId = "FavoritesUpdateID";
inline constexpr std::string_view kSavedQueuesUpdateId = "SavedQueuesUpdateID";
inline constexpr std::string_view kShareListUpdateId = "ShareListUpdateID";
inline constexpr std::string_view kRadioFavoritesUpdateId = "RadioFavoritesUpdateID";
inline constexpr std::string_view kShareIndexInProgress = "ShareIndexInProgress";
inline constexpr std::string_view kContainerUpdateIds = "ContainerUpdateIDs";
// The queue's container id inside "ContainerUpdateIDs".
inline constexpr std::string_view kQueueContainer = "Q:0";

struct ContentTracker {
  // (name, value) of every evented variable, in the order of the notification.
  using Properties = std::vector<std::pair<std::string, std::string>>;

  // Coordinator (player) id to the last queue version seen for it.
  std::map<std::string, uint32_t, std::less<>> queue_versions;
  // (household id, variable name) to the last value text seen.
  std::map<std::pair<std::string, std::string>, std::string, std::less<>> last_values;

  // The deltas one ContentDirectory notification of `player_id` is worth, in property order (and
  // within "ContainerUpdateIDs" in entry order), at most one per container. A queue version is
  // recorded whether or not the player coordinates a group; only a coordinator's change gives
  // QueueChanged. The first value of a household variable is only recorded.
  std::vector<wexo_model::StateDelta> on_event(std::string_view household_id,
                                               std::string_view player_id, bool is_coordinator,
                                               const Properties& properties);

  // Records the value; true only when an earlier value existed and differs (byte for byte).
  bool household_seen(std::string_view household_id, std::string_view name, std::string_view value);

  // Records the player's queue version and gives the one it replaced (none the first time).
  std::optional<uint32_t> record_queue_version(std::string_view player_id, uint32_t version);
  std::optional<uint32_t> queue_version(std::string_view player_id) const;
};

// The object id of the ContentChanged a household variable announces; none for other names.
std::optional<std::string_view> changed_object_id(std::string_view variable);

}  // namespace wexo_core::content
