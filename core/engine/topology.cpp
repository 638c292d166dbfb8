// The topology fetch: one speaker tells the whole household's grouping and its household id; the
// household is rebuilt in the store, cached households it supersedes are retired, and the
// subscriptions are brought up to date.

#include "engine/topology.h"

#include "runtime/coroutine_frames.h"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <set>
#include <utility>

#include "discovery/discover.h"
#include "engine/bounded.h"
#include "engine/concurrent.h"
#include "engine/engine.h"
#include "runtime/join_set.h"
#include "runtime/log.h"

namespace wexo_core::topology {

namespace asio = wexo_runtime::asio;
using wexo_model::Result;
using wexo_model::WexoError;
using wexo_upnp::zgt::ZoneGroup;
using wexo_upnp::zgt::ZoneMember;

namespace {
constexpr std::string_view kTopologyTarget = "wexo_core::engine";
// Description probes of one topology in flight: in all, and at one host.
constexpr wexo_core::engine::Bounds kProbeBounds{.total = 8, .per_host = 1};
}  // namespace

// The reported id wins. The fallback takes the smallest member uuid in string order, so it does
// not depend on the order in which a speaker lists its groups: members "B" and "A" give
// "household:A" either way.
std::string household_id_for(const std::optional<std::string>& reported,
                             const std::vector<ZoneGroup>& groups) {
  // An empty id counts as none, otherwise unrelated households could share the empty key.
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
  // Reached with "unknown" only when no group has a direct member.
  return "household:" + (smallest ? *smallest : std::string("unknown"));
}

// Satellites are included, each after its member, so a discovery pass also skips a satellite's own
// answer. A uuid listed twice appears twice; callers that need unique ids build a set.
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

// Members and satellites count alike, in listed order, and the result is the number dropped. With
// a cap of 3, a member with one satellite followed by a member with two keeps both members and the
// first satellite, and returns 2.
size_t cap_players(std::vector<ZoneGroup>& groups, size_t cap) {
  size_t kept = 0;
  size_t dropped = 0;
  for (ZoneGroup& group : groups) {
    std::vector<ZoneMember> members;
    for (ZoneMember& member : group.members) {
      if (kept >= cap) {
        // A member over the cap takes its satellites along: one with two satellites adds 3. `kept`
        // never falls, so everything listed after this point is dropped too.
        dropped += 1 + member.satellites.size();
        continue;
      }
      ++kept;
      std::vector<ZoneMember> satellites;
      for (ZoneMember& satellite : member.satellites) {
        if (kept >= cap) {
          ++dropped;
          continue;
        }
        ++kept;
        satellites.push_back(std::move(satellite));
      }
      member.satellites = std::move(satellites);
      members.push_back(std::move(member));
    }
    group.members = std::move(members);
  }
  // Returns before the cleanup below, so a group that arrived without members is left alone when
  // nothing was dropped.
  if (dropped == 0) {
    return 0;
  }
  // A group all of whose members went over the cap goes with them.
  std::erase_if(groups, [](const ZoneGroup& group) { return group.members.empty(); });
  WEXO_WARN(kTopologyTarget, "topology lists more players than a household holds; rest ignored",
            {"kept", kept}, {"ignored", dropped});
  return dropped;
}

// A speaker can go on listing a player that has stopped answering. This carries the earlier
// offline mark into the rebuilt household, which would otherwise show that player online again
// after each topology read.
void keep_gone_players(const wexo_model::Household* before, wexo_model::Household& rebuilt) {
  // Without a live predecessor there is no mark to carry; the flags of a stale household are not
  // used.
  if (before == nullptr || before->stale) {
    return;
  }
  for (wexo_model::Player& player : rebuilt.players) {
    if (!player.online || !player.is_visible) {
      continue;
    }
    const auto was =
        std::find_if(before->players.begin(), before->players.end(),
                     [&player](const wexo_model::Player& p) { return p.id == player.id; });
    // The mark holds only for the same address: a player that was offline at one address and is
    // now listed at another stays online.
    if (was != before->players.end() && !was->online && was->is_visible && was->ip == player.ip) {
      player.online = false;
    }
  }
}

// Returns each host once, in the order first met, however many undescribed members it holds. A
// member without a base URL is left out, as there is nowhere to ask.
std::vector<std::string> undescribed_hosts(const std::vector<ZoneGroup>& groups,
                                           const wexo_state::Descriptions& descriptions) {
  std::vector<std::string> hosts;
  std::set<std::string, std::less<>> seen;
  const auto visit = [&](const ZoneMember& member) {
    if (descriptions.contains(member.uuid)) {
      return;
    }
    if (std::optional<std::string> base_url = member.base_url()) {
      std::string host = wexo_upnp::zgt::host_of(*base_url);
      if (seen.insert(host).second) {
        hosts.push_back(std::move(host));
      }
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
  return hosts;
}

// Returns the descriptions passed in, completed by what the probes bring. Without `only` each
// undescribed address is probed; an empty set is different and allows no probe at all.
asio::awaitable<wexo_state::Descriptions> fetch_descriptions(
    wexo_upnp::soap::SoapClient soap, std::vector<ZoneGroup> groups,
    wexo_state::Descriptions descriptions, std::optional<std::set<std::string, std::less<>>> only) {
  using ProbeResult = Result<std::optional<wexo_discovery::Found>>;
  const wexo_runtime::Executor current = co_await asio::this_coro::executor;
  wexo_core::engine::BoundedTasks<ProbeResult> probes(wexo_core::engine::spawn_executor_of(current),
                                                      kProbeBounds, "description probe");
  // A uuid listed twice is probed once, and so is an address that several uuids name: one
  // speaker answers with one description.
  std::set<std::string, std::less<>> asked;
  std::set<std::string, std::less<>> addresses;
  const auto visit = [&](const ZoneMember& member) {
    // The uuid is recorded only if it has no description yet, because the insert runs as the
    // second half of the condition.
    if (descriptions.contains(member.uuid) || !asked.insert(member.uuid).second) {
      return;
    }
    std::optional<std::string> base_url = member.base_url();
    if (!base_url || !addresses.insert(*base_url).second) {
      return;
    }
    // Taken before `base_url` is moved into the probe. The host also serves as the key for the
    // per-host bound and for `drop_host`.
    std::string host = wexo_upnp::zgt::host_of(*base_url);
    if (only && !only->contains(host)) {
      return;
    }
    probes.add(std::move(host), wexo_discovery::probe(soap, std::move(*base_url)));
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
    std::optional<wexo_core::engine::BoundedTasks<ProbeResult>::Ended> done =
        co_await probes.next();
    if (!done) {
      break;
    }
    // A probe that ended without a value adds nothing, and the others go on.
    if (!done->value) {
      continue;
    }
    ProbeResult& result = *done->value;
    if (!result.ok()) {
      // A host that does not answer at one address does not answer at its others either.
      if (result.error().is(WexoError::Kind::Timeout) ||
          result.error().is(WexoError::Kind::Unreachable)) {
        probes.drop_host(done->host);
      }
      continue;
    }
    // The request succeeded but yielded no speaker.
    if (!result.value()) {
      continue;
    }
    wexo_upnp::device::DeviceDescription description = std::move(*result.value()).description;
    // Filed under the udn in the answer, not the uuid that led to the address. If another player
    // answers there, the expected uuid stays undescribed. The key is copied first because the
    // description is moved in the same call.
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
  // The replies are written through the caller's pointers, so both slots must outlive this
  // coroutine; `fetch_topology` keeps them in its frame while it waits.
  std::vector<asio::awaitable<void>> reads;
  reads.push_back(wexo_runtime::detail::store_result(
      soap.call(base_url, Service::ZoneGroupTopology, "GetZoneGroupState", {}), topology));
  reads.push_back(wexo_runtime::detail::store_result(
      soap.call(base_url, Service::DeviceProperties, "GetHouseholdID", {}), household));
  co_await run_all(std::move(reads));
}

// A failed call keeps its own error; a reply without the field becomes a parse error.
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

// Returns the ids of the players covered, which the discovery pass uses to skip the rest of the
// household. Only a failed or unreadable group state makes it fail.
asio::awaitable<Result<std::vector<std::string>>> Engine::fetch_topology(
    std::shared_ptr<Engine> self, std::string base_url) {
  ReplySlot topology_reply;
  ReplySlot household_reply;
  co_await read_topology(self->soap(), base_url, &topology_reply, &household_reply);
  // Noted before the error return, so a failed read counts as well. The household reply plays no
  // part in it.
  self->note_read(wexo_upnp::zgt::host_of(base_url), outcome_of(*topology_reply));

  Result<std::vector<ZoneGroup>> groups = zone_groups_from(*topology_reply);
  if (!groups) {
    co_return std::move(groups).error();
  }
  // Capped before anything else uses the groups, so the fallback id, the probes, the returned ids
  // and the store all work from the same players.
  topology::cap_players(*groups);
  std::optional<std::string> reported;
  // A failure here is not passed on: `reported` stays empty and the fallback id is used.
  if (household_reply->ok()) {
    if (auto it = household_reply->value().find("CurrentHouseholdID");
        it != household_reply->value().end()) {
      reported = it->second;
    }
  }
  const std::string household_id = topology::household_id_for(reported, *groups);

  // A restart makes the members' descriptions due as well.
  self->note_boot_seqs(*groups);
  const Descriptions descriptions = co_await complete_descriptions(self, *groups);
  std::vector<std::string> player_ids = topology::player_ids_of(*groups);
  // Stored before `after_topology` runs, so that step finds the new household in place.
  self->store_topology(household_id, *groups, descriptions, player_ids);
  co_await after_topology(self, household_id);
  co_return player_ids;
}

asio::awaitable<Descriptions> Engine::complete_descriptions(std::shared_ptr<Engine> self,
                                                            std::vector<ZoneGroup> groups) {
  Descriptions known = self->descriptions_snapshot();
  const std::vector<std::string> missing = topology::undescribed_hosts(groups, known);
  // With nothing missing no speaker is asked and no host's wait is touched.
  if (missing.empty()) {
    co_return known;
  }
  // Only hosts whose wait is over are taken. The set may be empty, and then the known descriptions
  // come back unchanged.
  std::set<std::string, std::less<>> asked =
      self->take_due_hosts(missing, HostBackoff::Ask::Description);
  Descriptions completed =
      co_await topology::fetch_descriptions(self->soap(), groups, std::move(known), asked);
  // A host asked is remembered as described once every member it holds has a description; one
  // that did not answer, answered no speaker's description or described another player is not
  // asked again before its wait is over.
  const std::vector<std::string> still = topology::undescribed_hosts(groups, completed);
  for (const std::string& host : asked) {
    self->note_asked(host, HostBackoff::Ask::Description,
                     std::find(still.begin(), still.end(), host) == still.end());
  }
  // Stored even when some hosts are still missing, so the next fetch asks only for the rest.
  self->store_descriptions(completed);
  co_return completed;
}

void Engine::store_topology(std::string_view household_id, const std::vector<ZoneGroup>& groups,
                            const Descriptions& descriptions,
                            const std::vector<std::string>& player_ids) {
  const std::set<std::string, std::less<>> covered(player_ids.begin(), player_ids.end());
  // Reading the old household, removing superseded ones and applying the new one share a single
  // section, so no other store change falls between them.
  with_store([&](StoreSection& s) {
    wexo_state::Store& store = s.store();
    std::optional<Household> previous;
    if (const Household* existing = store.household(household_id)) {
      previous = *existing;
    }
    Household rebuilt = wexo_state::build_household(household_id, groups, descriptions,
                                                    previous ? &*previous : nullptr);
    // Must follow the build, which sets the flags, and precede `apply_household`, which hands the
    // result to the store.
    topology::keep_gone_players(previous ? &*previous : nullptr, rebuilt);

    // A cached household that now answers under another id (a fallback id replaced by the real
    // one, say) is retired: the listener sees it removed before the live one arrives.
    std::vector<std::string> superseded;
    for (const Household& household : store.snapshot()) {
      // Only stale households can be retired here; a live one under another id stays even if it
      // shares a player.
      if (household.id == household_id || !household.stale) {
        continue;
      }
      for (const wexo_model::Player& player : household.players) {
        // One shared player is enough, and the break keeps the id from being listed twice.
        if (covered.contains(player.id)) {
          superseded.push_back(household.id);
          break;
        }
      }
    }
    std::vector<std::optional<StateDelta>> deltas;
    // Removed only after the walk above has ended, so the households do not change while they are
    // being read.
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
