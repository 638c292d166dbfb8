// Content change tracking: which ContentDirectory notifications announce a real change, and the
// engine's hand-over of those notifications.

#include "engine/content_tracker.h"

#include <algorithm>

#include "engine/engine.h"
#include "upnp/content.h"

namespace wexo_core::content {

using wexo_model::ContentChanged;
using wexo_model::QueueChanged;
using wexo_model::StateDelta;

namespace {

// Adds the delta unless an equal one is already there: one notification names each container
// at most once (a share-list change and the end of an index run arrive together, for one).
void add_once(std::vector<StateDelta>& deltas, StateDelta delta) {
  if (std::find(deltas.begin(), deltas.end(), delta) == deltas.end()) {
    deltas.push_back(std::move(delta));
  }
}

}  // namespace

// The returned views refer to string literals, so they outlive the argument. The index flag and
// the container list give none here because on_event treats them itself.
std::optional<std::string_view> changed_object_id(std::string_view variable) {
  if (variable == kFavoritesUpdateId) {
    return "FV:2";
  }
  if (variable == kSavedQueuesUpdateId) {
    return "SQ:";
  }
  if (variable == kShareListUpdateId) {
    return "A:";
  }
  if (variable == kRadioFavoritesUpdateId) {
    return "R:0/0";
  }
  return std::nullopt;
}

// A property takes one of three paths: queue versions are compared per player, the index flag
// counts at its end, and the remaining names go through changed_object_id. A name without an
// object id is skipped and leaves no record.
std::vector<StateDelta> ContentTracker::on_event(std::string_view household_id,
                                                 std::string_view player_id, bool is_coordinator,
                                                 const Properties& properties) {
  std::vector<StateDelta> deltas;
  for (const auto& [name, value] : properties) {
    if (name == kContainerUpdateIds) {
      for (const auto& [container, version] :
           wexo_upnp::content::parse_container_update_ids(value)) {
        if (container != kQueueContainer) {
          continue;
        }
        // Recording comes before the coordinator check, so a player that becomes coordinator later
        // is compared with its latest version. An empty previous value is unequal to any number,
        // so a coordinator's first version does give QueueChanged: versions 7, 7, 8 give a delta,
        // nothing, a delta.
        const std::optional<uint32_t> previous = record_queue_version(player_id, version);
        if (is_coordinator && previous != version) {
          add_once(deltas, QueueChanged{std::string(household_id), std::string(player_id)});
        }
      }
      continue;
    }
    std::optional<std::string_view> object_id = changed_object_id(name);
    // Index values "1", "1", "0", "0" give one ContentChanged, at the first "0". A "0" with no
    // earlier value recorded is silent.
    if (name == kShareIndexInProgress) {
      // An index run in progress is only remembered; its end ("0") means the library changed.
      if (value != "0") {
        (void)household_seen(household_id, name, value);
        continue;
      }
      object_id = "A:";
    }
    if (!object_id) {
      continue;
    }
    // The record is kept per variable name, not per object id, so the two variables that lead to
    // "A:" do not overwrite each other's values. Players of one household share it, so the same
    // value from a second player is silent.
    if (household_seen(household_id, name, value)) {
      add_once(deltas, ContentChanged{std::string(household_id), std::string(*object_id)});
    }
  }
  return deltas;
}

bool ContentTracker::household_seen(std::string_view household_id, std::string_view name,
                                    std::string_view value) {
  auto key = std::make_pair(std::string(household_id), std::string(name));
  auto it = last_values.find(key);
  if (it == last_values.end()) {
    last_values.emplace(std::move(key), std::string(value));
    return false;
  }
  // The comparison must come before the assignment, which overwrites the value it reads.
  const bool changed = it->second != value;
  it->second = std::string(value);
  return changed;
}

std::optional<uint32_t> ContentTracker::record_queue_version(std::string_view player_id,
                                                             uint32_t version) {
  auto it = queue_versions.find(player_id);
  if (it == queue_versions.end()) {
    queue_versions.emplace(std::string(player_id), version);
    return std::nullopt;
  }
  // Stores the new version and returns the old one in a single step. A lower version replaces a
  // higher one too, since nothing here assumes that versions grow.
  return std::exchange(it->second, version);
}

std::optional<uint32_t> ContentTracker::queue_version(std::string_view player_id) const {
  auto it = queue_versions.find(player_id);
  if (it == queue_versions.end()) {
    return std::nullopt;
  }
  return it->second;
}

}  // namespace wexo_core::content

namespace wexo_core::engine {

void Engine::content_event(std::string_view player_id,
                           const wexo_upnp::events::PropertyList& properties) {
  // Owns a copy of the household id, because the household pointer may be used only while the
  // store lock is held.
  struct Source {
    std::string household_id;
    bool is_coordinator = false;
  };
  // The store lock and the tracker's lock are taken one after the other, never together.
  const std::optional<Source> source =
      read_store([player_id](const wexo_state::Store& store) -> std::optional<Source> {
        const wexo_model::Household* household = store.household_of_player(player_id);
        if (household == nullptr) {
          return std::nullopt;
        }
        const bool coordinates = std::any_of(
            household->groups.begin(), household->groups.end(),
            [player_id](const wexo_model::Group& g) { return g.coordinator_id == player_id; });
        return Source{household->id, coordinates};
      });
  // A player without a household leaves the tracker untouched, so its next notification is not
  // compared with this one.
  if (!source) {
    return;
  }
  std::vector<wexo_model::StateDelta> deltas = with_content([&](content::ContentTracker& tracker) {
    return tracker.on_event(source->household_id, player_id, source->is_coordinator, properties);
  });
  // emit takes the store lock itself, and a std::mutex cannot be locked twice by one thread, so
  // this call has to stay outside read_store.
  emit(std::move(deltas));
}

}  // namespace wexo_core::engine
