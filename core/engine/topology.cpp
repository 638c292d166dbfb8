// The topology fetch: one speaker tells the whole household's grouping and its household id; the
// household is rebuilt in the store, cached households it supersedes are retired, and the
// subscriptions are brought up to date.

#include "engine/topology.h"

#include "runtime/coroutine_frames.h"

#include <boost/asio/this_coro.hpp>

#include <set>
#include <utility>

#include "discovery/discover.h"
#include "engine/concurrent.h"
#include "engine/engine.h"
#include "runtime/join_set.h"

namespace wexo_core::topology {

namespace asio = wexo_runtime::asio;
using wexo_model::Result;
using wexo_upnp::zgt::ZoneGroup;
using wexo_upnp::zgt::ZoneMember;

std::string household_id_for(const std::optional<std::string>& reported,
                             const std::vector<ZoneGroup>& groups) {
  if (reported && !reported->empty()) {
    return *reported;
  }
  // Satellites never name the household: only direct members count.
  std::optional<std::string> smallest;
  for (const ZoneGroup& group : groups) {
    for (const ZoneMember& member : group.members) {
      if (!smallest || member.uuid < *smallest) {
        smallest = member.uuid;
      }
    }
  }
  return "household:" + (smallest ? *smallest : std::string("unknown"));
}

std::vector<std::string> player_ids_of(const std::vector<ZoneGroup>& groups) {
  std::vector<std::string> ids;
  for (const ZoneGroup& group : groups) {
    for (const ZoneMember& member : group.members) {
      ids.push_back(member.uuid);
      for (const ZoneMember& satellite : member.satellites) {
        ids.push_back(satellite.uuid);
      }
    }
  }
  return ids;
}

asio::awaitable<wexo_state::Descriptions> fetch_descriptions(
    wexo_upnp::soap::SoapClient soap, std::vector<ZoneGroup> groups,
    wexo_state::Descriptions descriptions) {
  using ProbeResult = Result<std::optional<wexo_discovery::Found>>;
  const wexo_runtime::Executor current = co_await asio::this_coro::executor;
  wexo_runtime::JoinSet<ProbeResult> probes(wexo_core::engine::spawn_executor_of(current));
  // A uuid listed twice is probed once.
  std::set<std::string, std::less<>> asked;
  const auto visit = [&](const ZoneMember& member) {
    if (descriptions.contains(member.uuid) || !asked.insert(member.uuid).second) {
      return;
    }
    if (std::optional<std::string> base_url = member.base_url()) {
      probes.spawn(wexo_discovery::probe(soap, std::move(*base_url)), "description probe");
    }
  };
  for (const ZoneGroup& group : groups) {
    for (const ZoneMember& member : group.members) {
      visit(member);
      for (const ZoneMember& satellite : member.satellites) {
        visit(satellite);
      }
    }
  }
  for (;;) {
    std::optional<wexo_runtime::Outcome<ProbeResult>> done = co_await probes.async_next();
    if (!done) {
      break;
    }
    if (!done->ok() || !done->value().ok() || !done->value().value()) {
      continue;
    }
    wexo_upnp::device::DeviceDescription description =
        std::move(*done->value().value()).description;
    std::string udn = description.udn;
    descriptions.insert_or_assign(std::move(udn), std::move(description));
  }
  co_return descriptions;
}

}  // namespace wexo_core::topology

namespace wexo_core::engine {

using wexo_model::Household;
using wexo_model::Result;
using wexo_model::StateDelta;
using wexo_model::WexoError;
using wexo_upnp::soap::Reply;
using wexo_upnp::zgt::ZoneGroup;

namespace {

using ReplySlot = std::optional<Result<Reply>>;

// GetZoneGroupState and GetHouseholdID, side by side.
asio::awaitable<void> read_topology(wexo_upnp::soap::SoapClient soap, std::string base_url,
                                    ReplySlot* topology, ReplySlot* household) {
  std::vector<asio::awaitable<void>> reads;
  reads.push_back(wexo_runtime::detail::store_result(
      soap.call(base_url, Service::ZoneGroupTopology, "GetZoneGroupState", {}), topology));
  reads.push_back(wexo_runtime::detail::store_result(
      soap.call(base_url, Service::DeviceProperties, "GetHouseholdID", {}), household));
  co_await run_all(std::move(reads));
}

Result<std::vector<ZoneGroup>> zone_groups_from(const Result<Reply>& reply) {
  if (!reply) {
    return reply.error();
  }
  auto it = reply->find("ZoneGroupState");
  if (it == reply->end()) {
    return WexoError::parse("GetZoneGroupState without ZoneGroupState");
  }
  return wexo_upnp::zgt::parse_zone_group_state(it->second);
}

}  // namespace

asio::awaitable<Result<std::vector<std::string>>> Engine::fetch_topology(
    std::shared_ptr<Engine> self, std::string base_url) {
  ReplySlot topology_reply;
  ReplySlot household_reply;
  co_await read_topology(self->soap(), base_url, &topology_reply, &household_reply);

  Result<std::vector<ZoneGroup>> groups = zone_groups_from(*topology_reply);
  if (!groups) {
    co_return std::move(groups).error();
  }
  std::optional<std::string> reported;
  if (household_reply->ok()) {
    if (auto it = household_reply->value().find("CurrentHouseholdID");
        it != household_reply->value().end()) {
      reported = it->second;
    }
  }
  const std::string household_id = topology::household_id_for(reported, *groups);

  Descriptions descriptions =
      co_await topology::fetch_descriptions(self->soap(), *groups, self->descriptions_snapshot());
  self->store_descriptions(descriptions);

  std::vector<std::string> player_ids = topology::player_ids_of(*groups);
  self->store_topology(household_id, *groups, descriptions, player_ids);
  self->note_boot_seqs(*groups);
  co_await after_topology(self, household_id);
  co_return player_ids;
}

void Engine::store_topology(std::string_view household_id, const std::vector<ZoneGroup>& groups,
                            const Descriptions& descriptions,
                            const std::vector<std::string>& player_ids) {
  const std::set<std::string, std::less<>> covered(player_ids.begin(), player_ids.end());
  with_store([&](StoreSection& s) {
    wexo_state::Store& store = s.store();
    std::optional<Household> previous;
    if (const Household* existing = store.household(household_id)) {
      previous = *existing;
    }
    Household rebuilt = wexo_state::build_household(household_id, groups, descriptions,
                                                    previous ? &*previous : nullptr);

    // A cached household that now answers under another id (a fallback id replaced by the real
    // one, say) is retired: the listener sees it removed before the live one arrives.
    std::vector<std::string> superseded;
    for (const Household& household : store.snapshot()) {
      if (household.id == household_id || !household.stale) {
        continue;
      }
      for (const wexo_model::Player& player : household.players) {
        if (covered.contains(player.id)) {
          superseded.push_back(household.id);
          break;
        }
      }
    }
    std::vector<std::optional<StateDelta>> deltas;
    for (const std::string& id : superseded) {
      deltas.push_back(store.remove_household(id));
    }
    deltas.push_back(store.apply_household(std::move(rebuilt)));
    for (std::optional<StateDelta>& delta : deltas) {
      s.send(std::move(delta));
    }
  });
}

}  // namespace wexo_core::engine
