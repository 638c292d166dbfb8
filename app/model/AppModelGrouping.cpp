// Grouping commands. Nothing changes in `households` until the core reports the new topology;
// meanwhile each player whose move is awaited carries an expectation with a watchdog of its own.

#include <algorithm>
#include <iterator>

#include "model/AppModel.h"

namespace ombrix {

void AppModel::addExpectation(const std::string& playerId, const std::string& coordinatorId) {
  setExpectation(playerId, coordinatorId);
  // Watchdogs are never cancelled: each one checks on waking whether its expectation still
  // stands. A renewed expectation with the same coordinator ends at the older deadline.
  m_scheduler->singleShot(kExpectationTimeout, this, [this, playerId, coordinatorId] {
    expectationTimedOut(playerId, coordinatorId);
  });
}

void AppModel::expectationTimedOut(const std::string& playerId, const std::string& coordinatorId) {
  const auto it = m_expectations.find(playerId);
  if (it == m_expectations.end() || it->second != coordinatorId) {
    return;
  }
  clearExpectation(playerId);
  showMessage(QStringLiteral("Grouping didn't take effect. Refreshing…"));
  rescan();
}

void AppModel::clearExpectations(IdSet playerIds) {
  // Taken by value: the caller may hand over pendingPlayers itself, which this empties.
  for (const std::string& playerId : playerIds) {
    clearExpectation(playerId);
  }
}

void AppModel::join(const std::string& playerId, const std::string& coordinatorId) {
  if (playerId == coordinatorId) {
    return;
  }
  if (const std::optional<Group> current = groupOfPlayer(playerId);
      current && current->coordinatorId == coordinatorId) {
    return;
  }
  addExpectation(playerId, coordinatorId);
  submit([playerId, coordinatorId](WexoCoreProtocol& c) { c.join(playerId, coordinatorId); },
         [model = QPointer<AppModel>(this), playerId] {
           if (model) {
             model->clearExpectation(playerId);
           }
         });
}

void AppModel::leave(const std::string& playerId) {
  const std::optional<Group> current = groupOfPlayer(playerId);
  if (!current || current->memberIds.size() < 2) {
    return;
  }
  addExpectation(playerId, playerId);
  submit([playerId](WexoCoreProtocol& c) { c.leave(playerId); },
         [model = QPointer<AppModel>(this), playerId] {
           if (model) {
             model->clearExpectation(playerId);
           }
         });
}

void AppModel::setGroupMembers(const std::string& coordinatorId, const IdSet& memberIds) {
  const std::optional<Group> current = group(coordinatorId);
  if (!current) {
    return;
  }
  IdSet target = memberIds;
  target.insert(coordinatorId);
  const IdSet now(current->memberIds.begin(), current->memberIds.end());

  IdSet removed;
  std::set_difference(now.begin(), now.end(), target.begin(), target.end(),
                      std::inserter(removed, removed.end()));
  IdSet added;
  std::set_difference(target.begin(), target.end(), now.begin(), now.end(),
                      std::inserter(added, added.end()));
  for (const std::string& playerId : removed) {
    addExpectation(playerId, playerId);
  }
  for (const std::string& playerId : added) {
    addExpectation(playerId, coordinatorId);
  }

  // The coordinator first, then the others in plain string order (the set's own order).
  std::vector<std::string> members{coordinatorId};
  for (const std::string& playerId : target) {
    if (playerId != coordinatorId) {
      members.push_back(playerId);
    }
  }
  IdSet changed = std::move(removed);
  changed.merge(added);
  submit([coordinatorId, members = std::move(members)](
             WexoCoreProtocol& c) { c.setGroupMembers(coordinatorId, members); },
         [model = QPointer<AppModel>(this), changed = std::move(changed)] {
           if (model) {
             model->clearExpectations(changed);
           }
         });
}

}  // namespace ombrix
