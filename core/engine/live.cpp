// The live loop: one tick a second keeps the household current. The watchdog runs every tick and
// switches to polling when the speakers' notifications never came; while polling, the loop reads
// the focused group every tick and the slower things every 5th, 15th and 30th tick; in event mode
// it only re-reads the focused group's position every 5th tick (speakers do not event the
// position as it runs). In both modes it checks that the speakers are there (presence): a player
// that stops answering is reported offline and the household's subscriptions move to those that
// answer; one that restarted or answers again is subscribed again and its household re-read.

#include "runtime/coroutine_frames.h"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/bounded.h"
#include "engine/concurrent.h"
#include "engine/engine.h"
#include "engine/topology.h"
#include "events/subscriptions.h"
#include "runtime/log.h"
#include "runtime/task.h"
#include "runtime/time.h"
#include "upnp/content.h"
#include "upnp/hms.h"
#include "upnp/zgt.h"

namespace wexo_core::engine {

using wexo_model::CoreStatus;
using wexo_model::Household;
using wexo_model::Result;
using wexo_upnp::soap::Reply;

namespace {

// The live loop's rhythm, in completed ticks.
constexpr uint64_t kPositionEvery = 5;   // event mode: the focused group's position
constexpr uint64_t kHouseholdEvery = 5;  // polling: queue check and household refreshes
constexpr uint64_t kTopologyEvery = 15;  // polling: topology poll
constexpr uint64_t kSlowEvery = 30;      // sleep-timer sweep; polling: alarm lists
// Presence reads in flight: in all, and at one speaker.
constexpr Bounds kPresenceBounds{.total = 16, .per_host = 1};

bool every(uint64_t tick, uint64_t period) {
  return tick % period == 0;
}

CoreStatus status_of(CoreStatus::Kind kind) {
  CoreStatus status;
  status.kind = kind;
  return status;
}

// ---- presence: speakers that stop answering, restart or come back

struct Seen {
  std::string id;
  std::string base_url;
  bool online = false;
};

// The household's visible players with an address, in player order.
std::vector<Seen> visible_players(const Engine& engine, std::string_view household_id) {
  std::vector<Seen> out;
  for (const Household& household : engine.snapshot()) {
    if (household.id != household_id) {
      continue;
    }
    for (const wexo_model::Player& player : household.players) {
      if (!player.is_visible) {
        continue;
      }
      if (std::optional<std::string> base_url = wexo_state::base_url_for_ip(player.ip)) {
        out.push_back(Seen{player.id, std::move(*base_url), player.online});
      }
    }
  }
  return out;
}

// A presence read: the player's volume read, whose outcome tells whether the player answers.
using PresenceRead = std::pair<std::string, Result<void>>;

asio::awaitable<PresenceRead> presence_read(std::shared_ptr<Engine> self, std::string player_id) {
  Result<void> outcome = co_await Engine::read_volume(self, player_id);
  co_return PresenceRead{std::move(player_id), std::move(outcome)};
}

// One presence check of one household. `holder`: ask the topology holder whether it still knows
// its topology subscription; `everyone`: read every visible player, not only those that did not
// answer last time. A host that backs off is not read until it is due.
// Whether each player answered at the end of the last check: a player may also be found offline
// or back by any other read in between, and that counts the same.
using LastSeen = std::map<std::string, bool, std::less<>>;

asio::awaitable<void> check_household(std::shared_ptr<Engine> self, std::string household_id,
                                      bool holder, bool everyone, LastSeen* last_seen) {
  // A notification that arrives while the check runs shows its speaker is there.
  const Clock::time_point started = Clock::now();
  const std::vector<Seen> before = visible_players(*self, household_id);
  std::optional<std::string> reread_through;
  bool restarted = false;
  bool back = false;
  for (const Seen& now : before) {
    if (const auto it = last_seen->find(now.id);
        it != last_seen->end() && !it->second && now.online) {
      back = true;
      reread_through = reread_through ? reread_through : now.base_url;
    }
  }
  const auto first_online =
      std::find_if(before.begin(), before.end(), [](const Seen& p) { return p.online; });
  const std::shared_ptr<wexo_events::Subscriptions> manager = self->subscriptions();
  if (holder && manager && first_online != before.end()) {
    // A renewal is a few hundred bytes where the topology may be megabytes. A speaker that
    // refuses it restarted or lost what it held: the household is read and every subscription
    // renewed at once (a refused renewal is made afresh), the topology subscription's first
    // event included. Nothing held at the holder: nothing it could have forgotten.
    const std::optional<Result<void>> known =
        co_await manager->confirm({first_online->id, Service::ZoneGroupTopology});
    if (known) {
      self->mark_reachability(first_online->id, *known, started);
      if (!*known && known->error().is(wexo_model::WexoError::Kind::UpnpFault)) {
        restarted = true;
        reread_through = first_online->base_url;
      }
    }
  }
  const Executor current = co_await asio::this_coro::executor;
  BoundedTasks<PresenceRead> reads(spawn_executor_of(current), kPresenceBounds, "presence read");
  // One read per host: a speaker is one host, and players a document puts at one host beyond
  // that are not real ones to be read on and on.
  std::vector<std::string> wanted;
  std::vector<const Seen*> wanted_players;
  for (const Seen& player : before) {
    if (everyone || !player.online) {
      wanted.push_back(wexo_upnp::zgt::host_of(player.base_url));
      wanted_players.push_back(&player);
    }
  }
  std::set<std::string, std::less<>> due = self->take_due_hosts(wanted);
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (due.erase(wanted[i]) > 0) {
      reads.add(std::move(wanted[i]), presence_read(self, wanted_players[i]->id));
    }
  }
  std::vector<PresenceRead> outcomes;
  while (std::optional<BoundedTasks<PresenceRead>::Ended> done = co_await reads.next()) {
    if (done->value) {
      outcomes.push_back(std::move(*done->value));
    }
  }
  // Judged once every read has ended: a notification at any time since the check began shows the
  // speaker is there, also one that came after its own read gave up.
  for (const PresenceRead& read : outcomes) {
    self->mark_reachability(read.first, read.second, started);
    if (!read.second) {
      WEXO_DEBUG(kLiveTarget, "presence read failed", {"player", read.first},
                 {"error", read.second.error().display()},
                 {"heard", self->heard_since(read.first, started)});
    }
  }
  // A player a read marked online again counts as back even where both snapshots show it online:
  // it may have been offline, and so left out, when the subscriptions were last brought up to
  // date (a read that went unanswered while it restarted, during the pass its restart set off).
  // Taken before the snapshot, so that one marked online after it is left for the next check.
  std::vector<std::string> checked;
  checked.reserve(before.size());
  for (const Seen& player : before) {
    checked.push_back(player.id);
  }
  const std::set<std::string, std::less<>> returned = self->take_returned(checked);
  const std::vector<Seen> after = visible_players(*self, household_id);
  size_t gone = 0;
  for (const Seen& now : after) {
    const auto was = std::find_if(before.begin(), before.end(),
                                  [&now](const Seen& p) { return p.id == now.id; });
    if (was != before.end() && was->online && !now.online) {
      ++gone;
    } else if (was != before.end() && now.online && (!was->online || returned.contains(now.id))) {
      back = true;
      reread_through = reread_through ? reread_through : now.base_url;
    }
  }
  // Subscriptions still held at a player that no longer answers move to those that do.
  bool held_offline = false;
  if (manager) {
    const std::vector<wexo_events::TargetKey> keys = manager->keys();
    for (const Seen& now : after) {
      held_offline = held_offline ||
                     (!now.online && std::any_of(keys.begin(), keys.end(), [&now](const auto& key) {
                       return key.first == now.id;
                     }));
    }
  }
  // Re-read through the topology holder where there is one: any member tells the same topology.
  if (first_online != before.end() && reread_through) {
    const auto holder_now = std::find_if(after.begin(), after.end(), [&](const Seen& p) {
      return p.id == first_online->id && p.online;
    });
    if (holder_now != after.end()) {
      reread_through = holder_now->base_url;
    }
  }
  if (reread_through && (back || restarted)) {
    // Subscribed again where it restarted or came back, and the household read as it is now.
    // What it held may be forgotten (a speaker that was switched off): every subscription held
    // is renewed at once, and one the speaker refuses is made afresh.
    self->confirm_subscriptions();
    WEXO_INFO(kLiveTarget, "speaker back or restarted; household re-read",
              {"household", household_id});
    const Result<std::vector<std::string>> ids =
        co_await Engine::fetch_topology(self, std::move(*reread_through));
    if (!ids) {
      WEXO_DEBUG(kLiveTarget, "topology re-read failed", {"error", ids.error().display()});
    }
  } else if (gone > 0 || held_offline) {
    // The household's subscriptions move to the players that still answer.
    if (gone > 0) {
      WEXO_INFO(kLiveTarget, "speakers stopped answering", {"household", household_id},
                {"players", gone});
    }
    co_await Engine::after_topology(self, household_id);
  }
  // What this check found, not what the reads it started found since: a speaker that comes back
  // while its subscriptions are being moved away answers the household refresh above, and is
  // then back for the next check, which subscribes to it again and re-reads the household.
  for (const Seen& now : after) {
    last_seen->insert_or_assign(now.id, now.online);
  }
}

asio::awaitable<void> check_presence(std::shared_ptr<Engine> self, bool holder, bool everyone,
                                     std::shared_ptr<LastSeen> last_seen) {
  self->retain_backoff();
  std::vector<std::string> households = self->controllable_household_ids();
  for (std::string& id : households) {
    co_await check_household(self, std::move(id), holder, everyone, last_seen.get());
  }
}

}  // namespace

asio::awaitable<void> Engine::poll_loop(std::shared_ptr<Engine> self) {
  const Executor own = co_await asio::this_coro::executor;
  wexo_runtime::Interval timer(own, self->m_timing.tick);
  uint64_t tick = 0;
  // One presence check at a time; a check that is due while one runs waits for the next tick.
  wexo_runtime::ScopedTask presence;
  const auto last_seen = std::make_shared<LastSeen>();
  const EngineTiming& timing = self->m_timing;
  const Clock::time_point started = Clock::now();
  Clock::time_point holder_due = started + timing.presence_holder;
  Clock::time_point everyone_due = started + timing.presence_all;
  Clock::time_point retry_due = started + timing.presence_retry;
  for (;;) {
    (void)co_await timer.next();
    if (self->stopping()) {
      break;
    }
    ++tick;
    self->check_fallback();
    const Clock::time_point now = Clock::now();
    if (presence.is_finished() && now >= std::min({holder_due, everyone_due, retry_due})) {
      const bool holder = now >= holder_due;
      const bool everyone = now >= everyone_due;
      holder_due = holder ? now + timing.presence_holder : holder_due;
      everyone_due = everyone ? now + timing.presence_all : everyone_due;
      retry_due = now + timing.presence_retry;
      presence = wexo_runtime::ScopedTask(
          wexo_runtime::spawn(spawn_executor_of(own),
                              check_presence(self, holder, everyone, last_seen), "presence check"));
    }
    const std::optional<std::string> focus = self->focused_coordinator();
    // Read after the watchdog: a switch it made counts in this very tick.
    const bool polling = self->polling();

    // The reads below that run on their own leave a speaker that backs off alone until it is
    // due, as the presence checks do: one that answers with errors, or with replies that run past
    // what they can hold, is not read every tick.
    if (!polling) {
      if (focus && every(tick, kPositionEvery) && self->take_due_player(*focus)) {
        co_await refresh_position(self, *focus);
      }
      continue;
    }
    if (focus && self->take_due_player(*focus)) {
      co_await refresh_group(self, *focus);
    }
    if (every(tick, kHouseholdEvery)) {
      if (focus && self->take_due_player(*focus)) {
        co_await check_queue(self, *focus);
      }
      // Started side by side and not waited for: one slow household holds up nobody.
      std::vector<std::string> households = self->controllable_household_ids();
      for (std::string& id : households) {
        self->spawn_detached(refresh_household(self, std::move(id)), "household refresh");
      }
    }
    if (every(tick, kTopologyEvery)) {
      co_await poll_topology(self);
    }
    if (every(tick, kSlowEvery)) {
      co_await check_alarm_lists(self);
      if (focus && self->take_due_player(*focus)) {
        co_await refresh_sleep_timer(self, *focus);
      }
    }
  }
}

void Engine::check_fallback() {
  if (m_config.force_polling) {
    const bool was_polling = exchange_polling(true);
    if (!was_polling) {
      set_status(status_of(CoreStatus::Kind::PollingFallback));
    }
    return;
  }
  if (polling()) {
    return;
  }
  const std::optional<Clock::time_point> subscribed = subscribed_at();
  if (!subscribed) {
    return;
  }
  const std::optional<Clock::time_point> last_event = last_event_at();
  if (Clock::now() - *subscribed < m_timing.watchdog) {
    return;
  }
  // An event stamped at the very moment of the subscription counts as arrived.
  if (last_event && *last_event >= *subscribed) {
    return;
  }
  WEXO_WARN(kLiveTarget, "no GENA events within 10 s of subscribing; switching to polling");
  set_polling(true);
  set_status(status_of(CoreStatus::Kind::PollingFallback));
}

asio::awaitable<void> Engine::refresh_position(std::shared_ptr<Engine> self,
                                               std::string coordinator_id) {
  const std::optional<std::string> base_url =
      self->readable(coordinator_id) ? self->base_url_of(coordinator_id) : std::nullopt;
  if (!base_url) {
    co_return;
  }
  // Failures are dropped without a word and leave the reachability alone: the next read or
  // refresh tells.
  wexo_upnp::soap::Args args{{"InstanceID", "0"}};
  const Result<Reply> reply = co_await self->soap().call(*base_url, Service::AVTransport,
                                                         "GetPositionInfo", std::move(args));
  self->note_read(wexo_upnp::zgt::host_of(*base_url), outcome_of(reply));
  if (!reply) {
    co_return;
  }
  auto it = reply->find("RelTime");
  if (it == reply->end()) {
    co_return;
  }
  if (const std::optional<uint64_t> position_ms = wexo_upnp::parse_hms(it->second)) {
    self->store_polled_position(coordinator_id, *position_ms);
  }
}

asio::awaitable<void> Engine::check_queue(std::shared_ptr<Engine> self, std::string focus) {
  Result<GroupTarget> target = self->resolve_group(focus);
  if (!target) {
    co_return;
  }
  const Result<Reply> reply =
      co_await self->soap().call(target->base_url, Service::ContentDirectory, "Browse",
                                 wexo_upnp::content::browse_args("Q:0", 0, 1, false));
  self->note_read(wexo_upnp::zgt::host_of(target->base_url), outcome_of(reply));
  if (!reply) {
    co_return;
  }
  const Result<wexo_upnp::content::BrowseResult> page = wexo_upnp::content::parse_browse(*reply);
  if (!page) {
    co_return;
  }
  const std::optional<uint32_t> previous = self->with_content([&](content::ContentTracker& t) {
    return t.record_queue_version(target->coordinator_id, page->update_id);
  });
  if (previous != page->update_id) {
    self->emit({wexo_model::QueueChanged{target->household_id, target->coordinator_id}});
  }
}

asio::awaitable<void> Engine::check_alarm_lists(std::shared_ptr<Engine> self) {
  std::vector<std::string> households = self->controllable_household_ids();
  for (std::string& household_id : households) {
    Result<PlayerAddress> player = self->household_player(household_id);
    if (!player || !self->take_due_player(player->player_id)) {
      continue;
    }
    const Result<Reply> reply =
        co_await self->send_action(player->player_id, player->base_url, Service::AlarmClock,
                                   "ListAlarms", wexo_upnp::soap::Args());
    self->note_read(wexo_upnp::zgt::host_of(player->base_url), outcome_of(reply));
    if (!reply) {
      continue;
    }
    if (auto it = reply->find("CurrentAlarmListVersion"); it != reply->end()) {
      self->note_alarm_version(household_id, it->second);
    }
  }
}

asio::awaitable<void> Engine::poll_topology(std::shared_ptr<Engine> self) {
  std::vector<std::string> targets = self->topology_poll_targets();
  for (std::string& base_url : targets) {
    const std::string host = wexo_upnp::zgt::host_of(base_url);
    if (!self->take_due_hosts({host}).contains(host)) {
      continue;
    }
    // Rebuilds the household and brings its subscriptions up to date before it returns.
    const Result<std::vector<std::string>> ids = co_await fetch_topology(self, std::move(base_url));
    if (!ids) {
      WEXO_DEBUG(kLiveTarget, "topology poll failed", {"error", ids.error().display()});
    }
  }
}

asio::awaitable<void> Engine::refresh_sleep_timers(std::shared_ptr<Engine> self) {
  std::vector<std::string> coordinators = self->sleep_timer_groups();
  for (std::string& coordinator_id : coordinators) {
    if (self->take_due_player(coordinator_id)) {
      co_await refresh_sleep_timer(self, std::move(coordinator_id));
    }
  }
}

std::vector<std::string> Engine::controllable_household_ids() const {
  std::lock_guard lock(m_store_mutex);
  std::vector<std::string> ids;
  for (const Household& household : m_store.snapshot()) {
    if (!household.stale && controllable_generation(household)) {
      ids.push_back(household.id);
    }
  }
  return ids;
}

std::vector<std::string> Engine::topology_poll_targets() const {
  std::lock_guard lock(m_store_mutex);
  std::vector<std::string> urls;
  for (const Household& household : m_store.snapshot()) {
    if (household.stale || !controllable_generation(household)) {
      continue;
    }
    for (const wexo_model::Player& player : household.players) {
      if (!player.is_visible || !player.online) {
        continue;
      }
      if (std::optional<std::string> base_url = wexo_state::base_url_for_ip(player.ip)) {
        urls.push_back(std::move(*base_url));
        break;
      }
    }
  }
  return urls;
}

std::vector<std::string> Engine::sleep_timer_groups() const {
  std::lock_guard lock(m_store_mutex);
  std::vector<std::string> ids;
  for (const Household& household : m_store.snapshot()) {
    for (const wexo_model::Group& group : household.groups) {
      if (group.sleep_timer_remaining_s) {
        ids.push_back(group.coordinator_id);
      }
    }
  }
  return ids;
}

void Engine::store_polled_position(std::string_view coordinator_id, uint64_t position_ms) {
  with_store(
      [&](StoreSection& s) { s.send(s.store().apply_position(coordinator_id, position_ms)); });
}

}  // namespace wexo_core::engine
