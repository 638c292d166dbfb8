// The subscription reconciler: the engine's event subscriptions follow what the households ask
// for, and the shutdown cancels them at the speakers.

#include "runtime/coroutine_frames.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/bounded.h"
#include "engine/concurrent.h"
#include "engine/engine.h"
#include "events/subscriptions.h"
#include "runtime/join_set.h"
#include "runtime/log.h"
#include "runtime/time.h"
#include "upnp/zgt.h"

namespace wexo_core::engine {

using wexo_events::Active;
using wexo_events::SubscribeOutcome;
using wexo_events::Subscriptions;
using wexo_events::Target;
using wexo_events::TargetKey;
using wexo_model::Household;
using wexo_model::Player;

namespace {

// The least wait before a subscriptions step made for hosts whose subscriptions wait.
constexpr Clock::duration kSubscriptionsAgainAtLeast = std::chrono::milliseconds(10);

constexpr std::string_view kEventsTarget = "wexo_events";

// SUBSCRIBE requests of one pass in flight: in all, and at one speaker (a player's own four and
// the household's two fit at once).
constexpr Bounds kSubscribeBounds{.total = 16, .per_host = 6};

// The services every available player is subscribed to; the household-wide two go to its first
// available player only. DeviceProperties is never subscribed.
constexpr Service kPlayerServices[] = {Service::AVTransport, Service::RenderingControl,
                                       Service::GroupRenderingControl, Service::ContentDirectory};
constexpr Service kHouseholdServices[] = {Service::ZoneGroupTopology, Service::AlarmClock};

// The speaker restarted since the entry was made: it counts a new boot and has forgotten the
// subscription. A boot sequence the topology does not show tells nothing.
bool restarted(const Target& held, const Target& wanted) {
  return !wanted.boot_seq.empty() && held.boot_seq != wanted.boot_seq;
}

// UNSUBSCRIBE requests of the shutdown in flight: in all, and at one speaker (a player's own four
// and the household's two go at once, so a speaker that hangs holds up none of its own either).
// A speaker is its base URL here: speakers may share an address. Each speaker has one place at
// least (the player cap bounds them), and a place freed goes to the speaker with the fewest in
// flight: speakers that answer take turns, while those that hang keep what they hold until the
// budget ends, so every speaker that answers gets all its goodbyes, however many hang.
constexpr Bounds kUnsubscribeBounds{.total = 64, .per_host = 6, .spread = true};

// UNSUBSCRIBE of one entry, bounded; its outcome does not matter. False when the limit ended it.
asio::awaitable<bool> cancel_one(std::shared_ptr<Subscriptions> manager, Active entry,
                                 Clock::duration limit) {
  // The entry's renewal task is aborted inside cancel(), before the request goes out.
  const wexo_model::Result<void> done =
      co_await wexo_runtime::with_deadline(manager->cancel(std::move(entry), limit), limit);
  co_return done.ok();
}

// One UNSUBSCRIBE of the shutdown: its own limit or what is left of the budget when it starts,
// whichever is less; none is sent once the budget is spent. False when the budget cut it short.
asio::awaitable<bool> cancel_within(std::shared_ptr<Subscriptions> manager, Active entry,
                                    Clock::duration limit,
                                    std::optional<Clock::time_point> deadline) {
  if (deadline) {
    const Clock::time_point now = Clock::now();
    if (now >= *deadline) {
      co_return false;
    }
    limit = std::min(limit, *deadline - now);
  }
  const bool answered = co_await cancel_one(std::move(manager), std::move(entry), limit);
  co_return answered || !deadline || Clock::now() < *deadline;
}

}  // namespace

std::vector<Target> Engine::subscription_targets() const {
  std::vector<Target> targets;
  std::lock_guard lock(m_store_mutex);
  for (const Household& household : m_store.snapshot()) {
    if (household.stale || !controllable_generation(household)) {
      continue;
    }
    bool first = true;
    std::optional<std::pair<std::string, std::string>> head;
    for (const Player& player : household.players) {
      if (!player.is_visible || !player.online) {
        continue;
      }
      std::optional<std::string> base_url = wexo_state::base_url_for_ip(player.ip);
      if (!base_url) {
        continue;
      }
      for (const Service service : kPlayerServices) {
        targets.push_back(Target{player.id, *base_url, service});
      }
      if (first) {
        head.emplace(player.id, *base_url);
        first = false;
      }
    }
    if (head) {
      for (const Service service : kHouseholdServices) {
        targets.push_back(Target{head->first, head->second, service});
      }
    }
  }
  return targets;
}

std::vector<Target> Engine::subscription_targets_now() const {
  std::vector<Target> targets = subscription_targets();
  // Taken after the store lock is released: no two engine locks are held at once.
  std::lock_guard lock(m_boot_mutex);
  for (Target& target : targets) {
    if (const auto it = m_boot_seqs.find(target.id); it != m_boot_seqs.end()) {
      target.boot_seq = it->second;
    }
  }
  return targets;
}

void Engine::note_boot_seqs(const std::vector<wexo_upnp::zgt::ZoneGroup>& groups) {
  // A player that counts a new boot is there again, whatever its host left unanswered before.
  std::vector<std::string> rebooted;
  {
    std::lock_guard lock(m_boot_mutex);
    const auto note = [this, &rebooted](const wexo_upnp::zgt::ZoneMember& member) {
      if (member.boot_seq.empty()) {
        return;
      }
      const auto it = m_boot_seqs.find(member.uuid);
      if (it == m_boot_seqs.end()) {
        m_boot_seqs.emplace(member.uuid, member.boot_seq);
      } else if (it->second != member.boot_seq) {
        it->second = member.boot_seq;
        if (std::optional<std::string> base_url = member.base_url()) {
          rebooted.push_back(wexo_upnp::zgt::host_of(*base_url));
        }
      }
    };
    for (const wexo_upnp::zgt::ZoneGroup& group : groups) {
      for (const wexo_upnp::zgt::ZoneMember& member : group.members) {
        note(member);
        for (const wexo_upnp::zgt::ZoneMember& satellite : member.satellites) {
          note(satellite);
        }
      }
    }
  }
  for (const std::string& host : rebooted) {
    host_restarted(host);
  }
}

asio::awaitable<void> Engine::after_topology(std::shared_ptr<Engine> self,
                                             std::string household_id) {
  co_await update_subscriptions(self);
  co_await refresh_household(self, std::move(household_id));
}

asio::awaitable<void> Engine::update_subscriptions(std::shared_ptr<Engine> self) {
  std::shared_ptr<Subscriptions> manager = self->subscriptions();
  // A rescan or a network change asked to confirm what is held rather than trust it.
  const bool confirm = self->m_confirm_held.exchange(false);
  // Once the core is shutting down nothing is subscribed any more.
  if (manager && !self->stopping()) {
    // The watchdog counts from the first subscription that worked, not from the end of the pass:
    // one SUBSCRIBE hanging to its limit must not discount the events the others already bring.
    // A speaker that refused its subscriptions (or did not answer) is asked again when its wait
    // is over, not at every topology that names it: a step of its own is made for it then.
    EnsureHooks hooks{
        .subscribed = [engine = self.get()] { engine->mark_subscribed_at(Clock::now()); },
        .due =
            [engine = self.get()](const std::vector<std::string>& hosts) {
              return engine->take_due_hosts(hosts, HostBackoff::Ask::Subscribe);
            },
        .outcome = [engine = self.get()](
                       std::string_view host,
                       bool ok) { engine->note_asked(host, HostBackoff::Ask::Subscribe, ok); },
    };
    std::vector<Target> wanted = self->subscription_targets_now();
    const EnsureReport report = co_await ensure(manager, wanted, self->timing().unsubscribe_limit,
                                                confirm, std::move(hooks));
    WEXO_DEBUG(kLiveTarget, "subscriptions updated", {"report", report.debug()});
    // What is still missing: refused or unanswered now, or left for its host's wait.
    std::vector<std::string> missing =
        manager->with_active([&wanted](const Subscriptions::Map& map) {
          std::vector<std::string> hosts;
          for (const Target& target : wanted) {
            if (!map.contains(target.key())) {
              hosts.push_back(wexo_upnp::zgt::host_of(target.base_url));
            }
          }
          return hosts;
        });
    if (!missing.empty()) {
      update_subscriptions_when_due(self, missing);
    }
  }
}

namespace {

// The step made at `at` for hosts whose subscriptions wait; it stands down when an earlier one
// took its place meanwhile (the engine holds the time of the one that counts).
asio::awaitable<void> update_subscriptions_at(std::shared_ptr<Engine> self, Clock::time_point at,
                                              std::mutex& mutex,
                                              std::optional<Clock::time_point>& due) {
  co_await wexo_runtime::sleep_for(at - Clock::now());
  {
    std::lock_guard lock(mutex);
    if (due != at) {
      co_return;
    }
    due.reset();
  }
  if (!self->stopping()) {
    co_await Engine::update_subscriptions(self);
  }
}

}  // namespace

void Engine::update_subscriptions_when_due(std::shared_ptr<Engine> self,
                                           const std::vector<std::string>& hosts) {
  std::optional<Clock::time_point> at;
  {
    std::lock_guard lock(self->m_backoff_mutex);
    at = self->m_backoff.next_turn(hosts, HostBackoff::Ask::Subscribe);
  }
  if (!at || self->stopping()) {
    return;
  }
  // Never at once: a host that is not taken now is not taken a moment later either.
  at = std::max(*at, Clock::now() + kSubscriptionsAgainAtLeast);
  {
    std::lock_guard lock(self->m_subscriptions_again_mutex);
    if (self->m_subscriptions_again_at && *self->m_subscriptions_again_at <= *at) {
      return;
    }
    self->m_subscriptions_again_at = *at;
  }
  self->spawn_detached(update_subscriptions_at(self, *at, self->m_subscriptions_again_mutex,
                                               self->m_subscriptions_again_at),
                       "subscriptions asked again");
}

asio::awaitable<EnsureReport> ensure(std::shared_ptr<Subscriptions> manager,
                                     std::vector<Target> wanted, Clock::duration unsubscribe_limit,
                                     bool confirm_held, EnsureHooks hooks) {
  wexo_runtime::AsyncLock::Guard guard = co_await manager->ensure_lock().async_lock();
  EnsureReport report;
  if (manager->closing()) {
    co_return report;
  }

  std::map<TargetKey, Target> wanted_by_key;
  for (Target& target : wanted) {
    TargetKey key = target.key();
    wanted_by_key.insert_or_assign(std::move(key), std::move(target));
  }

  // Unwanted, or wanted at another address (a speaker that moved is resubscribed where it is now),
  // or held at a speaker that has restarted since.
  std::vector<Active> stale = manager->take_if([&wanted_by_key](const Active& entry) {
    auto it = wanted_by_key.find(entry.target.key());
    return it == wanted_by_key.end() || it->second.base_url != entry.target.base_url ||
           restarted(entry.target, it->second);
  });
  for (size_t i = 0; i < stale.size(); ++i) {
    if (manager->closing()) {
      // The shutdown cancels what is left; it takes it from the map.
      for (size_t j = i; j < stale.size(); ++j) {
        manager->insert(std::move(stale[j]));
      }
      co_return report;
    }
    Active& entry = stale[i];
    ++report.removed;
    auto it = wanted_by_key.find(entry.target.key());
    if (it != wanted_by_key.end() && it->second.base_url == entry.target.base_url) {
      // The speaker forgot it when it restarted: nothing to cancel there, and waiting for its
      // refusals would only delay the new subscription. Dropping the entry ends its renewal.
      const Active dropped = std::move(entry);
      continue;
    }
    co_await cancel_one(manager, std::move(entry), unsubscribe_limit);
  }
  if (manager->closing()) {
    co_return report;
  }
  if (confirm_held) {
    // A subscription the speaker lost (it lapsed while we slept, or the speaker restarted
    // unseen) is renewed now; a renewal it refuses is followed by a fresh SUBSCRIBE at once.
    manager->renew_all_now();
  }

  std::vector<Target> fresh = manager->with_active([&wanted_by_key](const Subscriptions::Map& map) {
    std::vector<Target> out;
    for (const auto& [key, target] : wanted_by_key) {
      if (!map.contains(key)) {
        out.push_back(target);
      }
    }
    return out;
  });
  if (hooks.due && !fresh.empty()) {
    std::vector<std::string> hosts;
    hosts.reserve(fresh.size());
    for (const Target& target : fresh) {
      hosts.push_back(wexo_upnp::zgt::host_of(target.base_url));
    }
    const std::set<std::string, std::less<>> due = hooks.due(hosts);
    std::erase_if(fresh, [&due](const Target& target) {
      return !due.contains(wexo_upnp::zgt::host_of(target.base_url));
    });
  }
  if (fresh.empty()) {
    co_return report;
  }

  const Executor current = co_await asio::this_coro::executor;
  BoundedTasks<SubscribeOutcome> tasks(spawn_executor_of(current), kSubscribeBounds, "subscribe");
  for (Target& target : fresh) {
    std::string host = wexo_upnp::zgt::host_of(target.base_url);
    tasks.add(std::move(host), Subscriptions::subscribe_task(manager, std::move(target)));
  }
  // The shutdown aborts the requests of the pass: a hanging SUBSCRIBE must not keep it from
  // cancelling what is held.
  const Subscriptions::CloseHook hook = manager->on_close([&tasks] { tasks.abort_running(); });
  for (;;) {
    std::optional<BoundedTasks<SubscribeOutcome>::Ended> done = co_await tasks.next();
    // A task that ended without an outcome ends the pass; the rest are aborted with the set and
    // their targets are tried again by the next pass.
    if (!done || !done->value || manager->closing()) {
      if (done && done->value) {
        // Subscribed before the shutdown came: stored, so that the shutdown cancels it.
        manager->store(std::move(*done->value));
      }
      break;
    }
    SubscribeOutcome& outcome = *done->value;
    if (hooks.outcome) {
      hooks.outcome(done->host, outcome.result.ok());
    }
    if (!outcome.result) {
      ++report.failed;
      WEXO_WARN(kEventsTarget, "SUBSCRIBE failed", {"player", outcome.target.id},
                {"service", outcome.target.service.name()},
                {"error", outcome.result.error().display()});
      // A speaker that does not answer one request will not answer the others of this pass;
      // they count as failed and the next pass tries them again.
      if (outcome.result.error().is(wexo_model::WexoError::Kind::Timeout) ||
          outcome.result.error().is(wexo_model::WexoError::Kind::Unreachable)) {
        if (const size_t skipped = tasks.drop_host(done->host); skipped > 0) {
          report.failed += static_cast<uint32_t>(skipped);
          WEXO_WARN(kEventsTarget, "SUBSCRIBE skipped; speaker not answering", {"host", done->host},
                    {"skipped", skipped});
        }
      }
      continue;
    }
    ++report.subscribed;
    manager->store(std::move(outcome));
    if (hooks.subscribed) {
      hooks.subscribed();
    }
  }
  co_return report;
}

asio::awaitable<bool> Engine::shutdown(std::shared_ptr<Engine> self,
                                       std::optional<Clock::time_point> deadline) {
  std::shared_ptr<Subscriptions> manager = self->subscriptions();
  if (!manager) {
    co_return true;
  }
  // A reconcile pass waiting on its SUBSCRIBE requests is cut short: it stores what has been
  // granted and lets go of the lock.
  manager->close();
  wexo_runtime::AsyncLock::Guard guard = co_await manager->ensure_lock().async_lock();
  // The UNSUBSCRIBEs go out side by side, each within its own limit and the budget: a speaker
  // that hangs costs the others nothing. No renewal goes out any more meanwhile, and entries
  // never sent when the budget runs out are dropped with the set.
  std::vector<Active> entries = manager->take_all();
  std::set<std::string, std::less<>> speakers;
  for (const Active& entry : entries) {
    speakers.insert(entry.target.base_url);
  }
  Bounds bounds = kUnsubscribeBounds;
  bounds.total = std::max(bounds.total, speakers.size());
  const Executor current = co_await asio::this_coro::executor;
  BoundedTasks<bool> tasks(spawn_executor_of(current), bounds, "unsubscribe");
  for (Active& entry : entries) {
    entry.renewal.abort();
    std::string speaker = entry.target.base_url;
    tasks.add(std::move(speaker),
              cancel_within(manager, std::move(entry), self->timing().unsubscribe_limit, deadline));
  }
  bool finished = true;
  while (std::optional<BoundedTasks<bool>::Ended> done = co_await tasks.next()) {
    finished = finished && done->value.value_or(false);
  }
  co_return finished;
}

}  // namespace wexo_core::engine
