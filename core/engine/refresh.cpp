// Group refresh and state reads: what polling, command confirmations and the reconciler read from
// the speakers. Replies are renamed to the LastChange variables of the event notifications, so a
// refresh changes the store exactly as the equivalent event would.

#include <array>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/bounded.h"
#include "engine/concurrent.h"
#include "engine/engine.h"
#include "runtime/join_set.h"
#include "runtime/log.h"
#include "upnp/hms.h"
#include "upnp/zgt.h"

namespace wexo_core::engine {

using wexo_model::Household;
using wexo_model::Result;
using wexo_model::WexoError;
using wexo_state::VariableMap;
using wexo_upnp::soap::Args;
using wexo_upnp::soap::Reply;

namespace {

// The reads of one household refresh in flight: group and volume reads in all (each group read is
// seven requests), and at one speaker (its group's and its own).
constexpr Bounds kHouseholdRefreshBounds{.total = 16, .per_host = 2};

// A read as a task of a bounded set: whether the player still answers afterwards.
asio::awaitable<bool> answered_after(std::shared_ptr<Engine> self, std::string player_id,
                                     asio::awaitable<void> read) {
  co_await std::move(read);
  co_return self->read_store([&player_id](const wexo_state::Store& store) {
    const wexo_model::Player* player = store.player(player_id);
    return player == nullptr || player->online;
  });
}

// A volume read as a step of a household refresh, whose outcome the refresh reads from the store.
asio::awaitable<void> volume_read(std::shared_ptr<Engine> self, std::string player_id) {
  (void)co_await Engine::refresh_volume(std::move(self), std::move(player_id));
}

using ReadSlot = std::optional<Result<Reply>>;

struct Read {
  Service service;
  const char* action;
};

// The seven reads of a group refresh, in the order their results are examined. The first three
// are required.
constexpr std::array<Read, 7> kGroupReads = {{
    {Service::AVTransport, "GetTransportInfo"},
    {Service::AVTransport, "GetPositionInfo"},
    {Service::AVTransport, "GetMediaInfo"},
    {Service::AVTransport, "GetTransportSettings"},
    {Service::AVTransport, "GetCrossfadeMode"},
    {Service::GroupRenderingControl, "GetGroupVolume"},
    {Service::GroupRenderingControl, "GetGroupMute"},
}};
constexpr size_t kRequiredReads = 3;

enum ReadIndex : size_t {
  kTransportInfo,
  kPositionInfo,
  kMediaInfo,
  kTransportSettings,
  kCrossfadeMode,
  kGroupVolume,
  kGroupMute
};

// Copies `field` of the reply into `variable` when the field is present.
void take(VariableMap& out, const Reply& reply, std::string_view field, std::string_view variable) {
  if (auto it = reply.find(field); it != reply.end()) {
    out.insert_or_assign(std::string(variable), it->second);
  }
}

const Reply* succeeded(const ReadSlot& slot) {
  return slot && slot->ok() ? &slot->value() : nullptr;
}

// Sends the reads at the same time and waits for all of them. Of a host that backs off, the first
// read goes alone, and the others only once it has been answered: such a host costs one request
// each time it is due, not one for each read. The slots of reads not sent stay empty.
asio::awaitable<void> read_all(std::shared_ptr<Engine> self, std::string base_url,
                               std::string player_id, std::vector<std::pair<Read, Args>> reads,
                               std::vector<ReadSlot>* slots) {
  const wexo_upnp::soap::SoapClient& soap = self->soap();
  size_t from = 0;
  if (reads.size() > 1 && self->host_backing_off(wexo_upnp::zgt::host_of(base_url))) {
    co_await wexo_runtime::detail::store_result(
        soap.call(base_url, reads[0].first.service, reads[0].first.action,
                  std::move(reads[0].second)),
        &(*slots)[0]);
    if (!(*slots)[0] || !(*slots)[0]->ok()) {
      co_return;
    }
    // It answers: shown as there at once, not after the reads that follow.
    self->mark_reachability(player_id, Result<void>());
    from = 1;
  }
  std::vector<asio::awaitable<void>> operations;
  operations.reserve(reads.size() - from);
  for (size_t i = from; i < reads.size(); ++i) {
    operations.push_back(wexo_runtime::detail::store_result(
        soap.call(base_url, reads[i].first.service, reads[i].first.action,
                  std::move(reads[i].second)),
        &(*slots)[i]));
  }
  co_await run_all(std::move(operations));
}

// The reads of a group refresh and their store update; the outcome is the first failed required
// read, or success.
asio::awaitable<Result<void>> read_group(std::shared_ptr<Engine> self, std::string base_url,
                                         std::string coordinator_id) {
  std::vector<ReadSlot> slots(kGroupReads.size());
  std::vector<std::pair<Read, Args>> reads;
  for (const Read& read : kGroupReads) {
    reads.push_back({read, Args{{"InstanceID", "0"}}});
  }
  co_await read_all(self, std::move(base_url), coordinator_id, std::move(reads), &slots);

  for (size_t i = 0; i < kRequiredReads; ++i) {
    if (!slots[i] || !slots[i]->ok()) {
      co_return slots[i] ? slots[i]->error() : WexoError::timeout();
    }
  }
  const Reply& transport = slots[kTransportInfo]->value();
  const Reply& position = slots[kPositionInfo]->value();
  const Reply& media = slots[kMediaInfo]->value();

  VariableMap av;
  take(av, transport, "CurrentTransportState", "TransportState");
  take(av, media, "CurrentURI", "AVTransportURI");
  take(av, media, "CurrentURIMetaData", "AVTransportURIMetaData");
  take(av, position, "Track", "CurrentTrack");
  take(av, position, "TrackDuration", "CurrentTrackDuration");
  take(av, position, "TrackMetaData", "CurrentTrackMetaData");
  take(av, position, "TrackURI", "CurrentTrackURI");
  if (const Reply* settings = succeeded(slots[kTransportSettings])) {
    take(av, *settings, "PlayMode", "CurrentPlayMode");
  }
  if (const Reply* crossfade = succeeded(slots[kCrossfadeMode])) {
    take(av, *crossfade, "CrossfadeMode", "CurrentCrossfadeMode");
  }

  VariableMap grc;
  if (const Reply* volume = succeeded(slots[kGroupVolume])) {
    take(grc, *volume, "CurrentVolume", "GroupVolume");
  }
  if (const Reply* mute = succeeded(slots[kGroupMute])) {
    take(grc, *mute, "CurrentMute", "GroupMute");
  }

  std::optional<uint64_t> position_ms;
  if (auto it = position.find("RelTime"); it != position.end()) {
    position_ms = wexo_upnp::parse_hms(it->second);
  }
  self->store_group_refresh(coordinator_id, av, grc, position_ms);
  co_return Result<void>();
}

}  // namespace

asio::awaitable<void> Engine::refresh_group(std::shared_ptr<Engine> self,
                                            std::string coordinator_id) {
  if (!self->readable(coordinator_id)) {
    co_return;
  }
  const Clock::time_point asked_at = Clock::now();
  Result<void> outcome;
  if (std::optional<std::string> base_url = self->base_url_of(coordinator_id)) {
    outcome = co_await read_group(self, std::move(*base_url), coordinator_id);
  }
  if (!outcome) {
    WEXO_DEBUG(kLiveTarget, "group refresh failed", {"coordinator_id", coordinator_id},
               {"error", outcome.error().display()});
  }
  self->mark_reachability(coordinator_id, outcome, asked_at);
}

asio::awaitable<Result<void>> Engine::refresh_volume(std::shared_ptr<Engine> self,
                                                     std::string player_id) {
  const Clock::time_point asked_at = Clock::now();
  Result<void> outcome = co_await read_volume(self, player_id);
  self->mark_reachability(player_id, outcome, asked_at);
  co_return outcome;
}

asio::awaitable<Result<void>> Engine::read_volume(std::shared_ptr<Engine> self,
                                                  std::string player_id) {
  std::optional<std::string> base_url = self->base_url_of(player_id);
  if (!base_url) {
    co_return Result<void>();
  }
  std::vector<std::pair<Read, Args>> reads;
  for (const char* action : {"GetVolume", "GetMute"}) {
    reads.push_back({Read{Service::RenderingControl, action},
                     Args{{"InstanceID", "0"}, {"Channel", "Master"}}});
  }
  std::vector<ReadSlot> slots(reads.size());
  co_await read_all(self, std::move(*base_url), player_id, std::move(reads), &slots);

  VariableMap rc;
  if (const Reply* volume = succeeded(slots[0])) {
    take(rc, *volume, "CurrentVolume", "Volume");
  }
  if (const Reply* mute = succeeded(slots[1])) {
    take(rc, *mute, "CurrentMute", "Mute");
  }
  self->store_volume_read(player_id, rc);

  // Only the volume read speaks for the player's reachability.
  Result<void> outcome;
  if (!slots[0] || !slots[0]->ok()) {
    outcome = slots[0] ? slots[0]->error() : WexoError::timeout();
  }
  co_return outcome;
}

asio::awaitable<void> Engine::refresh_household(std::shared_ptr<Engine> self,
                                                std::string household_id) {
  const RefreshTargets targets = self->household_refresh_targets(household_id);
  if (targets.coordinators.empty() && targets.players.empty()) {
    co_return;
  }
  const Executor current = co_await asio::this_coro::executor;
  BoundedTasks<bool> tasks(spawn_executor_of(current), kHouseholdRefreshBounds,
                           "household refresh");
  const auto host_of = [&self](const std::string& id) {
    return wexo_upnp::zgt::host_of(self->base_url_of(id).value_or(std::string()));
  };
  // A host that backs off is left alone here too: it is asked again when it is due, and reads of
  // such hosts count against the same rate as the presence checks'. Groups first, then players.
  std::vector<std::string> hosts;
  for (const std::string& id : targets.coordinators) {
    hosts.push_back(host_of(id));
  }
  for (const std::string& id : targets.players) {
    hosts.push_back(host_of(id));
  }
  const std::set<std::string, std::less<>> due = self->take_due_hosts(hosts);
  const size_t groups = targets.coordinators.size();
  // Of a host that backs off, one read at a time: the next only once it answered.
  std::map<std::string, std::vector<asio::awaitable<bool>>, std::less<>> held;
  std::set<std::string, std::less<>> started;
  for (size_t i = 0; i < hosts.size(); ++i) {
    if (!due.contains(hosts[i])) {
      continue;
    }
    asio::awaitable<bool> read =
        i < groups ? answered_after(self, targets.coordinators[i],
                                    refresh_group(self, targets.coordinators[i]))
                   : answered_after(self, targets.players[i - groups],
                                    volume_read(self, targets.players[i - groups]));
    if (!started.insert(hosts[i]).second && self->host_backing_off(hosts[i])) {
      held[hosts[i]].push_back(std::move(read));
      continue;
    }
    tasks.add(hosts[i], std::move(read));
  }
  while (std::optional<BoundedTasks<bool>::Ended> done = co_await tasks.next()) {
    const auto waiting = held.find(done->host);
    // A speaker that did not answer one read is not asked the others of this refresh.
    if (done->value && !*done->value) {
      tasks.drop_host(done->host);
      if (waiting != held.end()) {
        held.erase(waiting);
      }
      continue;
    }
    if (waiting != held.end() && !waiting->second.empty()) {
      tasks.add(done->host, std::move(waiting->second.front()));
      waiting->second.erase(waiting->second.begin());
    }
  }
}

RefreshTargets Engine::household_refresh_targets(std::string_view household_id) const {
  std::lock_guard lock(m_store_mutex);
  RefreshTargets targets;
  const Household* household = m_store.household(household_id);
  if (household == nullptr || !controllable_generation(*household)) {
    return targets;
  }
  for (const wexo_model::Group& group : household->groups) {
    targets.coordinators.push_back(group.coordinator_id);
  }
  for (const wexo_model::Player& player : household->players) {
    if (player.is_visible) {
      targets.players.push_back(player.id);
    }
  }
  return targets;
}

bool Engine::readable(std::string_view player_id) const {
  std::lock_guard lock(m_store_mutex);
  const Household* household = m_store.household_of_player(player_id);
  return household == nullptr || controllable_generation(*household);
}

std::optional<std::string> Engine::base_url_of(std::string_view player_id) const {
  std::lock_guard lock(m_store_mutex);
  const wexo_model::Player* player = m_store.player(player_id);
  if (player == nullptr) {
    return std::nullopt;
  }
  return wexo_state::base_url_for_ip(player->ip);
}

void Engine::mark_reachability(std::string_view player_id, const Result<void>& outcome,
                               std::optional<Clock::time_point> asked_at) {
  // Any answer, a fault or an unreadable reply included, shows the speaker is there.
  const bool unanswered = !outcome.ok() && (outcome.error().is(WexoError::Kind::Timeout) ||
                                            outcome.error().is(WexoError::Kind::Unreachable));
  const bool busy = unanswered && asked_at && heard_since(player_id, *asked_at);
  const bool online = !unanswered || busy;
  // A speaker answers with a reply or a UPnP fault; a host that answers anything else (a web
  // server's 404 page, say) is not one to be read on and on.
  const bool speaker_answer =
      busy || outcome.ok() || outcome.error().is(WexoError::Kind::UpnpFault);
  bool returned = false;
  std::string host = with_store([&](StoreSection& s) {
    std::optional<wexo_model::StateDelta> changed = s.store().set_online(player_id, online);
    returned = changed.has_value() && online;
    s.send(std::move(changed));
    const wexo_model::Player* player = s.store().player(player_id);
    return player == nullptr ? std::string()
                             : wexo_upnp::zgt::host_of(
                                   wexo_state::base_url_for_ip(player->ip).value_or(std::string()));
  });
  if (returned) {
    // Kept for the next presence check, which subscribes to the player again: whatever passes
    // ran while it was offline left it out.
    std::lock_guard lock(m_returned_mutex);
    m_returned.emplace(player_id);
  }
  if (host.empty()) {
    return;
  }
  if (returned && speaker_answer) {
    // Back after it was found gone: its description and subscriptions are asked for at once too.
    std::lock_guard lock(m_backoff_mutex);
    m_backoff.back(host);
    m_backing_off.store(!m_backoff.empty());
    return;
  }
  note_read(host, speaker_answer ? Result<void>() : outcome);
}

void Engine::note_read(std::string_view host, const Result<void>& outcome) {
  if (host.empty()) {
    return;
  }
  const bool unanswered = !outcome.ok() && (outcome.error().is(WexoError::Kind::Timeout) ||
                                            outcome.error().is(WexoError::Kind::Unreachable));
  const bool speaker_answer = outcome.ok() || outcome.error().is(WexoError::Kind::UpnpFault);
  std::lock_guard lock(m_backoff_mutex);
  if (speaker_answer) {
    m_backoff.heard(host);
  } else if (unanswered) {
    m_backoff.failed(host, Clock::now());
  } else {
    m_backoff.answered_otherwise(host, Clock::now());
  }
  m_backing_off.store(!m_backoff.empty());
}

void Engine::note_asked(std::string_view host, HostBackoff::Ask ask, bool answered) {
  if (host.empty() || (answered && !m_backing_off.load())) {
    return;
  }
  std::lock_guard lock(m_backoff_mutex);
  if (answered) {
    m_backoff.succeeded(host, ask);
  } else {
    m_backoff.failed(host, Clock::now(), ask);
  }
  m_backing_off.store(!m_backoff.empty());
}

bool Engine::take_due_player(std::string_view player_id) {
  const std::optional<std::string> base_url = base_url_of(player_id);
  if (!base_url) {
    return true;
  }
  const std::string host = wexo_upnp::zgt::host_of(*base_url);
  return take_due_hosts({host}).contains(host);
}

bool Engine::host_backing_off(std::string_view host) const {
  if (!m_backing_off.load()) {
    return false;
  }
  std::lock_guard lock(m_backoff_mutex);
  return m_backoff.backing_off(host);
}

void Engine::note_heard(std::string_view player_id, Clock::time_point at) {
  {
    std::lock_guard lock(m_heard_mutex);
    if (const auto it = m_heard.find(player_id); it != m_heard.end()) {
      it->second = at;
    } else {
      m_heard.emplace(std::string(player_id), at);
    }
  }
  if (!m_backing_off.load()) {
    return;
  }
  if (const std::optional<std::string> base_url = base_url_of(player_id)) {
    host_heard(wexo_upnp::zgt::host_of(*base_url));
  }
}

std::set<std::string, std::less<>> Engine::take_returned(
    const std::vector<std::string>& player_ids) {
  std::set<std::string, std::less<>> taken;
  std::lock_guard lock(m_returned_mutex);
  for (const std::string& id : player_ids) {
    if (const auto it = m_returned.find(id); it != m_returned.end()) {
      taken.insert(m_returned.extract(it).value());
    }
  }
  return taken;
}

bool Engine::heard_since(std::string_view player_id, Clock::time_point since) const {
  std::lock_guard lock(m_heard_mutex);
  const auto it = m_heard.find(player_id);
  return it != m_heard.end() && it->second >= since;
}

std::set<std::string, std::less<>> Engine::take_due_hosts(const std::vector<std::string>& hosts,
                                                          HostBackoff::Ask ask) {
  if (!m_backing_off.load()) {
    return {hosts.begin(), hosts.end()};
  }
  std::lock_guard lock(m_backoff_mutex);
  return m_backoff.take_due(hosts, Clock::now(), ask);
}

void Engine::host_heard(std::string_view host) {
  std::lock_guard lock(m_backoff_mutex);
  m_backoff.heard(host);
  m_backing_off.store(!m_backoff.empty());
}

void Engine::host_restarted(std::string_view host) {
  if (!m_backing_off.load()) {
    return;
  }
  std::lock_guard lock(m_backoff_mutex);
  m_backoff.restarted(host, Clock::now());
}

void Engine::retain_backoff() {
  if (!m_backing_off.load()) {
    return;
  }
  std::set<std::string, std::less<>> hosts;
  for (const Household& household : snapshot()) {
    for (const wexo_model::Player& player : household.players) {
      if (std::optional<std::string> base_url = wexo_state::base_url_for_ip(player.ip)) {
        hosts.insert(wexo_upnp::zgt::host_of(*base_url));
      }
    }
  }
  std::lock_guard lock(m_backoff_mutex);
  m_backoff.retain(hosts);
  m_backing_off.store(!m_backoff.empty());
}

void Engine::store_group_refresh(std::string_view coordinator_id, const VariableMap& av,
                                 const VariableMap& grc, std::optional<uint64_t> position_ms) {
  with_store([&](StoreSection& s) {
    s.send(s.store().apply_av(coordinator_id, av));
    s.send(s.store().apply_grc(coordinator_id, grc));
    if (position_ms) {
      s.send(s.store().apply_position(coordinator_id, *position_ms));
    }
  });
}

void Engine::store_volume_read(std::string_view player_id, const VariableMap& rc) {
  with_store([&](StoreSection& s) { s.send(s.store().apply_rc(player_id, rc)); });
}

}  // namespace wexo_core::engine
