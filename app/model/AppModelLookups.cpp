// The model's lookups: linear walks over `households` in order, nothing cached.

#include "model/AppModel.h"
#include "model/Lookups.h"

namespace ombrix {

// Resolves ids against the current household list and hands back copies, so a result stays usable
// after the list changes but does not follow later updates. An id that matches nothing yields
// nullopt or is left out of a returned list. The selection is held as a coordinator id and looked
// up afresh on each call, so a stale id gives nullopt too.
std::optional<Player> AppModel::player(const std::string& playerId) const {
  for (const Household& h : m_households) {
    if (const Player* p = findPlayer(h, playerId)) {
      return *p;
    }
  }
  return std::nullopt;
}

std::optional<Group> AppModel::group(const std::string& coordinatorId) const {
  if (const Group* g = findModelGroup(coordinatorId)) {
    return *g;
  }
  return std::nullopt;
}

std::optional<Group> AppModel::selectedGroup() const {
  return m_selectedCoordinatorId ? group(*m_selectedCoordinatorId) : std::nullopt;
}

std::optional<Household> AppModel::householdOfGroup(const std::string& coordinatorId) const {
  for (const Household& h : m_households) {
    if (findGroup(h, coordinatorId) != nullptr) {
      return h;
    }
  }
  return std::nullopt;
}

std::optional<Household> AppModel::selectedHousehold() const {
  return m_selectedCoordinatorId ? householdOfGroup(*m_selectedCoordinatorId) : std::nullopt;
}

std::optional<Household> AppModel::householdOfPlayer(const std::string& playerId) const {
  for (const Household& h : m_households) {
    if (findPlayer(h, playerId) != nullptr) {
      return h;
    }
  }
  return std::nullopt;
}

std::optional<Group> AppModel::groupOfPlayer(const std::string& playerId) const {
  for (const Household& h : m_households) {
    if (const Group* g = findGroupOfPlayer(h, playerId)) {
      return *g;
    }
  }
  return std::nullopt;
}

std::vector<Player> AppModel::memberPlayers(const Group& group) const {
  std::vector<Player> players;
  for (const std::string& id : group.memberIds) {
    // Ids are searched across all households; one without a player is skipped, so the result can
    // be shorter than memberIds but keeps its order.
    if (std::optional<Player> p = player(id)) {
      players.push_back(std::move(*p));
    }
  }
  return players;
}

std::vector<Household> AppModel::supportedHouseholds() const {
  std::vector<Household> out;
  for (const Household& h : m_households) {
    // The exact complement of the test in unsupportedHouseholds: each household lands in one of
    // the two lists.
    if (h.generation != SonosGen::s1) {
      out.push_back(h);
    }
  }
  return out;
}

std::vector<Household> AppModel::unsupportedHouseholds() const {
  std::vector<Household> out;
  for (const Household& h : m_households) {
    if (h.generation == SonosGen::s1) {
      out.push_back(h);
    }
  }
  return out;
}

bool AppModel::hasGroups() const {
  for (const Household& h : m_households) {
    // Must use the same filter as allGroups, so that true means that list is not empty.
    if (h.generation != SonosGen::s1 && !h.groups.empty()) {
      return true;
    }
  }
  return false;
}

std::vector<Group> AppModel::allGroups() const {
  std::vector<Group> out;
  for (const Household& h : m_households) {
    if (h.generation != SonosGen::s1) {
      // This order defines the index for selectGroupAt: with two groups in the first supported
      // household, index 2 is the first group of the next.
      out.insert(out.end(), h.groups.begin(), h.groups.end());
    }
  }
  return out;
}

void AppModel::selectGroupAt(qsizetype index) {
  const std::vector<Group> groups = allGroups();
  // An index out of range, including -1, leaves the selection as it is.
  if (index >= 0 && index < static_cast<qsizetype>(groups.size())) {
    setSelectedCoordinatorId(groups[static_cast<size_t>(index)].coordinatorId);
  }
}

}  // namespace ombrix
