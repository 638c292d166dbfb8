// What the model does with each event of the core: snapshots, statuses and deltas, the volume
// holds, the grouping expectations, the selection and the library probes.

#include <algorithm>

#include "model/AppModel.h"
#include "model/Lookups.h"

namespace ombrix {

namespace {

// S1 households stay in the model, but they sort last, are skipped when a default room is chosen
// and are not probed for a library.
bool isSupported(const Household& h) {
  return h.generation != SonosGen::s1;
}

// The prefixes keep group and player holds apart in one map. A coordinator is also a player, so
// without them a hold on the group of X would also hold the volume of player X.
std::string groupHoldKey(const std::string& coordinatorId) {
  return "g:" + coordinatorId;
}
std::string playerHoldKey(const std::string& playerId) {
  return "p:" + playerId;
}

}  // namespace

// The order matters: the event changes the households first, then the selection is matched to
// them, then libraries are probed. The last two steps run after every event, whatever its kind, so
// the apply methods need not call them.
void AppModel::applyEvent(CoreEvent event) {
  const bool snapshot = event.index() == 0;
  switch (event.index()) {
    case 0:
      applySnapshot(std::get<0>(std::move(event)));
      break;
    case 1:
      applyDelta(std::get<1>(event));
      break;
    case 2:
      applyStatus(std::get<2>(event));
      break;
  }
  reconcileSelection();
  checkLibraries();
  // Emitted last, once in the model's life, so listeners find a selection already made. It also
  // fires when the first snapshot equals the empty model and applySnapshot returned early.
  if (snapshot && !m_firstSnapshotApplied) {
    m_firstSnapshotApplied = true;
    Q_EMIT firstSnapshotApplied();
  }
}

void AppModel::sortHouseholds(Households& households) const {
  // Supported households first, then the ones with more players; ties keep the core's order.
  std::stable_sort(households.begin(), households.end(),
                   [](const Household& a, const Household& b) {
                     if (isSupported(a) != isSupported(b)) {
                       return isSupported(a);
                     }
                     return a.players.size() > b.players.size();
                   });
}

void AppModel::applySnapshot(Households households) {
  sortHouseholds(households);
  // Compared after sorting, because the model's list is sorted too. An equal snapshot emits
  // nothing and spares the views an update.
  if (households == m_households) {
    return;
  }
  m_households = std::move(households);
  Q_EMIT householdsChanged();
}

void AppModel::applyStatus(const CoreStatus& status) {
  setStatus(status);
}

// The pointer goes into m_households, so it must not be kept across an insertion, removal or sort.
Household* AppModel::findHousehold(const std::string& householdId) {
  for (Household& h : m_households) {
    if (h.id == householdId) {
      return &h;
    }
  }
  return nullptr;
}

const Group* AppModel::findModelGroup(const std::string& coordinatorId) const {
  for (const Household& h : m_households) {
    if (const Group* g = findGroup(h, coordinatorId)) {
      return g;
    }
  }
  return nullptr;
}

// An expired hold may still be in the map; it simply no longer counts. A hold ending exactly now
// has expired.
bool AppModel::isVolumeHeld(const std::string& key) const {
  const auto it = m_volumeHolds.find(key);
  return it != m_volumeHolds.end() && it->second > m_clock->continuousNow();
}

// A key not seen before starts at 0, so its first change gives 1. The signal is passed as a member
// pointer so that the queue, content and alarm counters share this code.
void AppModel::bumpRevision(Revisions& revisions, const std::string& key,
                            void (AppModel::*changed)()) {
  revisions[key] += 1;
  Q_EMIT(this->*changed)();
}

void AppModel::applyDelta(const StateDelta& delta) {
  if (const auto* updated = delta.as<StateDelta::HouseholdUpdated>()) {
    Household household = updated->household;
    // This must run before the household is replaced below, since the held volume is read from the
    // old group in the model. A group the model doesn't know yet keeps the core's volume.
    for (Group& g : household.groups) {
      // The user's volume stands while held; the mute comes from the core.
      if (isVolumeHeld(groupHoldKey(g.coordinatorId))) {
        if (const Group* current = findModelGroup(g.coordinatorId)) {
          g.groupVolume = current->groupVolume;
        }
      }
    }
    // A known household is replaced where it stands and keeps its place in the list; only a new
    // one causes a sort.
    if (Household* existing = findHousehold(household.id)) {
      *existing = household;
    } else {
      m_households.push_back(household);
      sortHouseholds(m_households);
    }
    Q_EMIT householdsChanged();
    // The local copy is passed because adding and sorting may have moved the model's own entry.
    checkExpectations(household);
  } else if (const auto* removed = delta.as<StateDelta::HouseholdRemoved>()) {
    std::erase_if(m_households, [&](const Household& h) { return h.id == removed->householdId; });
    Q_EMIT householdsChanged();
  } else if (const auto* groupDelta = delta.as<StateDelta::GroupUpdated>()) {
    Household* household = findHousehold(groupDelta->householdId);
    if (household == nullptr) {
      return;
    }
    Group incoming = groupDelta->group;
    auto current =
        std::find_if(household->groups.begin(), household->groups.end(),
                     [&](const Group& g) { return g.coordinatorId == incoming.coordinatorId; });
    // The values now shown are copied into the incoming group before it overwrites the old one, so
    // a late report can't make a held slider jump back.
    if (current != household->groups.end() && isVolumeHeld(groupHoldKey(incoming.coordinatorId))) {
      incoming.groupVolume = current->groupVolume;
      incoming.groupMuted = current->groupMuted;
    }
    if (current != household->groups.end()) {
      *current = std::move(incoming);
      // A known group gives a narrow change naming just that group, while a new one changes the
      // list and needs the full signal. The ids come from the delta because incoming has been
      // moved from.
      householdsChangedIn(
          HouseholdsChange::group(groupDelta->householdId, groupDelta->group.coordinatorId));
    } else {
      household->groups.push_back(std::move(incoming));
      Q_EMIT householdsChanged();
    }
  } else if (const auto* playerDelta = delta.as<StateDelta::PlayerUpdated>()) {
    Household* household = findHousehold(playerDelta->householdId);
    if (household == nullptr) {
      return;
    }
    auto current = std::find_if(household->players.begin(), household->players.end(),
                                [&](const Player& p) { return p.id == playerDelta->player.id; });
    // An unknown player is ignored, unlike an unknown group, which is added.
    if (current == household->players.end()) {
      return;
    }
    Player incoming = playerDelta->player;
    if (isVolumeHeld(playerHoldKey(incoming.id))) {
      incoming.volume = current->volume;
      incoming.muted = current->muted;
    }
    *current = std::move(incoming);
    householdsChangedIn(HouseholdsChange::player(playerDelta->householdId, playerDelta->player.id));
  } else if (const auto* queue = delta.as<StateDelta::QueueChanged>()) {
    bumpRevision(m_queueRevision, queue->coordinatorId, &AppModel::queueRevisionChanged);
  } else if (const auto* content = delta.as<StateDelta::ContentChanged>()) {
    // The key must have the form contentRevisionOf looks up: household "H1" and object "A:" give
    // "H1|A:".
    bumpRevision(m_contentRevision, content->householdId + "|" + content->objectId,
                 &AppModel::contentRevisionChanged);
    if (content->objectId == "A:") {
      // The library was rebuilt: probe it again after this event.
      m_libraryChecks.erase(content->householdId);
      // Both steps are needed: a backoff still running would make checkLibraries skip the
      // household even with its check mark gone.
      resetLibraryRetries(content->householdId);
    }
  } else if (const auto* alarms = delta.as<StateDelta::AlarmsChanged>()) {
    bumpRevision(m_alarmsRevision, alarms->householdId, &AppModel::alarmsRevisionChanged);
  }
}

void AppModel::checkExpectations(const Household& household) {
  // The met ids are copied out first, so that clearing expectations can't disturb the loop over
  // the map.
  std::vector<std::string> met;
  for (const auto& [playerId, coordinatorId] : m_expectations) {
    const Group* g = findGroupOfPlayer(household, playerId);
    if (g != nullptr && g->coordinatorId == coordinatorId) {
      met.push_back(playerId);
    }
  }
  for (const std::string& playerId : met) {
    clearExpectation(playerId);
  }
}

// Keeps the selection on a group that exists. Say A is selected with members A and B: if A joins
// C's group, the selection moves to C; if A disappears, it follows B to whichever group B is in
// now.
void AppModel::reconcileSelection() {
  if (m_selectedCoordinatorId) {
    if (const Group* g = findModelGroup(*m_selectedCoordinatorId)) {
      if (m_lastSelectedMembers != g->memberIds) {
        m_lastSelectedMembers = g->memberIds;
      }
      return;
    }
  }
  // Follow the old coordinator first, then the members last seen with it.
  std::vector<std::string> candidates;
  if (m_selectedCoordinatorId) {
    candidates.push_back(*m_selectedCoordinatorId);
  }
  candidates.insert(candidates.end(), m_lastSelectedMembers.begin(), m_lastSelectedMembers.end());
  for (const std::string& candidate : candidates) {
    for (const Household& h : m_households) {
      if (const Group* g = findGroupOfPlayer(h, candidate)) {
        m_lastSelectedMembers = g->memberIds;
        setSelectedCoordinatorId(g->coordinatorId);
        return;
      }
    }
  }
  // Nothing to follow, so the first supported household with a group supplies the default.
  for (const Household& h : m_households) {
    if (isSupported(h) && !h.groups.empty()) {
      m_lastSelectedMembers = h.groups.front().memberIds;
      setSelectedCoordinatorId(h.groups.front().coordinatorId);
      return;
    }
  }
  m_lastSelectedMembers.clear();
  setSelectedCoordinatorId(std::nullopt);
}

// Starts at most one probe per household. The mark in m_libraryChecks is set before the call and
// stays after a successful answer, so the frequent events don't ask again; a failure removes it.
void AppModel::checkLibraries() {
  if (m_core == nullptr) {
    return;
  }
  const ContinuousTime now = m_clock->continuousNow();
  for (const Household& h : m_households) {
    if (!isSupported(h) || h.stale || m_libraryChecks.contains(h.id)) {
      continue;
    }
    if (const auto retry = m_libraryRetries.find(h.id);
        retry != m_libraryRetries.end() && now < retry->second.notBefore) {
      continue;
    }
    m_libraryChecks.insert(h.id);
    // One entry is enough, since only the total is used: zero means no library. The id is captured
    // by value because the answer may come after the household has gone.
    callCore(
        this, [id = h.id](WexoCoreProtocol& core) { return core.browse(id, "S:", 0, 1).total; },
        [this, id = h.id](CoreResult<uint32_t> total) {
          if (!total.ok()) {
            // No toast; tried again after the backoff.
            m_libraryChecks.erase(id);
            libraryProbeFailed(id);
            return;
          }
          resetLibraryRetries(id);
          m_libraryAvailable[id] = total.value() != 0;
          Q_EMIT libraryAvailableChanged();
        });
  }
}

// A speaker that refuses the library browse would otherwise be asked again after every event
// (hundreds of times a second while players report volume changes).
void AppModel::libraryProbeFailed(const std::string& householdId) {
  LibraryRetry& retry = m_libraryRetries[householdId];
  // The wait starts at kLibraryRetryFirst and doubles with each failure in a row, so the factors
  // are 1, 2, 4 and so on up to kLibraryRetryMax.
  retry.delay = retry.delay == Duration::zero() ? kLibraryRetryFirst
                                                : std::min(retry.delay * 2, kLibraryRetryMax);
  retry.notBefore = m_clock->continuousNow() + retry.delay;
  // Cancelled before it is replaced, so a household has one pending retry at a time.
  retry.timer.cancel();
  // A quiet household still gets its retry when no event comes.
  retry.timer = m_scheduler->singleShotAt(retry.notBefore, this, [this] { checkLibraries(); });
}

// Without an id, the retries of all households are dropped. Erasing an entry also forgets its
// delay, so the next failure starts from the shortest wait.
void AppModel::resetLibraryRetries(const std::optional<std::string>& householdId) {
  for (auto it = m_libraryRetries.begin(); it != m_libraryRetries.end();) {
    if (!householdId || it->first == *householdId) {
      it->second.timer.cancel();
      it = m_libraryRetries.erase(it);
    } else {
      ++it;
    }
  }
}

// Empty when the household has no failed probe on record.
std::optional<Duration> AppModel::libraryRetryDelay(const std::string& householdId) const {
  const auto it = m_libraryRetries.find(householdId);
  return it == m_libraryRetries.end() ? std::nullopt : std::optional<Duration>(it->second.delay);
}

}  // namespace ombrix
