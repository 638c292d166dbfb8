// The sleep timer and the line-in and TV inputs of a group.

#include <limits>

#include "model/AppModel.h"
#include "model/Lookups.h"
#include "model/SleepTimer.h"

namespace ombrix {

void AppModel::setSleepTimer(std::optional<uint32_t> minutes, const OptionalId& groupId) {
  const OptionalId id = targetGroupId(groupId);
  if (!id) {
    return;
  }
  std::optional<uint32_t> seconds;
  if (minutes) {
    // The core refuses such a timer anyway; until it does, show the longest rather than a
    // wrapped-around time.
    constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
    seconds = *minutes > kMax / 60 ? kMax : *minutes * 60;
  }
  const uint64_t nowMs = epochMs(m_clock->wallNow());
  auto saved = updateGroup(*id, [&](Group& g) {
    g.sleepTimerRemainingS = seconds;
    g.sleepTimerSampledAtMs = nowMs;
  });
  // Queued even for a group the model does not know: the core decides.
  submit([id = *id, minutes](WexoCoreProtocol& c) { c.setSleepTimer(id, minutes); },
         restoringGroup(std::move(saved)));
}

std::optional<uint32_t> AppModel::sleepTimerRemaining(const Group& group) const {
  return ombrix::sleepTimerRemaining(group, static_cast<int64_t>(epochMs(m_clock->wallNow())));
}

std::vector<Player> AppModel::lineInPlayers(const Group& group) const {
  std::vector<Player> players;
  if (const std::optional<Household> h = householdOfGroup(group.coordinatorId)) {
    for (Player& p : visiblePlayers(*h)) {
      if (p.capabilities.lineIn) {
        players.push_back(std::move(p));
      }
    }
  }
  return players;
}

std::vector<Player> AppModel::tvPlayers(const Group& group) const {
  std::vector<Player> players;
  for (Player& p : memberPlayers(group)) {
    if (p.capabilities.tvInput) {
      players.push_back(std::move(p));
    }
  }
  return players;
}

void AppModel::playLineIn(const std::string& sourcePlayerId, const OptionalId& groupId) {
  if (const OptionalId id = targetGroupId(groupId)) {
    submit([id = *id, sourcePlayerId](WexoCoreProtocol& c) { c.playLineIn(id, sourcePlayerId); });
  }
}

void AppModel::playTv(const std::string& playerId, const OptionalId& groupId) {
  if (const OptionalId id = targetGroupId(groupId)) {
    submit([id = *id, playerId](WexoCoreProtocol& c) { c.playTv(id, playerId); });
  }
}

}  // namespace ombrix
