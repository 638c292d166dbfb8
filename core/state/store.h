#pragma once

// The in-memory model of every known household. Each write changes the store in place and gives
// the delta the listener must hear about, and none when nothing it can see changed. The store
// does no I/O and has no lock: the engine keeps it behind one mutex.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "state/base_url.h"
#include "state/variables.h"

namespace wexo_state {

class Store {
 public:
  using Clock = std::function<uint64_t()>;

  // A group found by a lookup, with the household that holds it.
  struct GroupRef {
    const wexo_model::Household* household = nullptr;
    const wexo_model::Group* group = nullptr;
  };

  Store();
  // `clock` gives the epoch milliseconds at which readings are sampled.
  explicit Store(Clock clock);

  // Reads. Pointers point into the store and stay valid until its next write.
  const wexo_model::Household* household(std::string_view household_id) const;
  // The first group whose id, or else whose coordinator id, equals `id`.
  std::optional<GroupRef> group(std::string_view id) const;
  const wexo_model::Player* player(std::string_view player_id) const;
  std::optional<GroupRef> group_of_player(std::string_view player_id) const;
  const wexo_model::Household* household_of_player(std::string_view player_id) const;
  std::vector<wexo_model::Household> snapshot() const;

  // Writes.
  std::optional<wexo_model::StateDelta> apply_household(wexo_model::Household household);
  std::optional<wexo_model::StateDelta> remove_household(std::string_view household_id);
  // Fills an empty store from the topology cache; a store that holds anything ignores it.
  void load_cached(std::vector<wexo_model::Household> households);
  std::optional<wexo_model::StateDelta> set_online(std::string_view player_id, bool online);
  std::optional<wexo_model::StateDelta> apply_rc(std::string_view player_id,
                                                 const VariableMap& variables);
  std::optional<wexo_model::StateDelta> apply_grc(std::string_view coordinator_id,
                                                  const VariableMap& variables);
  std::optional<wexo_model::StateDelta> apply_av(std::string_view coordinator_id,
                                                 const VariableMap& variables);
  std::optional<wexo_model::StateDelta> apply_position(std::string_view coordinator_id,
                                                       uint64_t position_ms);
  std::optional<wexo_model::StateDelta> apply_sleep_timer(std::string_view coordinator_id,
                                                          std::optional<uint32_t> remaining_s);

 private:
  struct CoordinatorGroup {
    wexo_model::Household* household = nullptr;
    wexo_model::Group* group = nullptr;
    std::string base_url;
  };
  std::optional<CoordinatorGroup> coordinator_group(std::string_view coordinator_id);
  std::optional<std::pair<wexo_model::Household*, wexo_model::Player*>> find_player(
      std::string_view player_id);

  std::vector<wexo_model::Household> m_households;
  std::map<std::string, AvRaw, std::less<>> m_raw;
  Clock m_clock;
};

// The base URL of a household's player, or the empty text when it has no such player or its
// address is refused.
std::string base_url_of_player(const wexo_model::Household& household, std::string_view player_id);

}  // namespace wexo_state
