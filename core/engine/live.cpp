// The live loop: one tick a second keeps the household current. The watchdog runs every tick and
// switches to polling when the speakers' notifications never came; while polling, the loop reads
// the focused group every tick and the slower things every 5th, 15th and 30th tick; in event mode
// it only re-reads the focused group's position every 5th tick (speakers do not event the
// position as it runs).

#include "runtime/coroutine_frames.h"

#include <boost/asio/this_coro.hpp>

#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "runtime/log.h"
#include "runtime/time.h"
#include "upnp/content.h"
#include "upnp/hms.h"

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

bool every(uint64_t tick, uint64_t period) {
  return tick % period == 0;
}

CoreStatus status_of(CoreStatus::Kind kind) {
  CoreStatus status;
  status.kind = kind;
  return status;
}

}  // namespace

asio::awaitable<void> Engine::poll_loop(std::shared_ptr<Engine> self) {
  const Executor own = co_await asio::this_coro::executor;
  wexo_runtime::Interval timer(own, self->m_timing.tick);
  uint64_t tick = 0;
  for (;;) {
    (void)co_await timer.next();
    if (self->stopping()) {
      break;
    }
    ++tick;
    self->check_fallback();
    if (every(tick, kSlowEvery)) {
      self->spawn_detached(refresh_sleep_timers(self), "sleep-timer sweep");
    }
    const std::optional<std::string> focus = self->focused_coordinator();
    // Read after the watchdog: a switch it made counts in this very tick.
    const bool polling = self->polling();

    if (!polling) {
      if (focus && every(tick, kPositionEvery)) {
        co_await refresh_position(self, *focus);
      }
      continue;
    }
    if (focus) {
      co_await refresh_group(self, *focus);
    }
    if (every(tick, kHouseholdEvery)) {
      if (focus) {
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
      if (focus) {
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
    if (!player) {
      continue;
    }
    const Result<Reply> reply =
        co_await self->send_action(player->player_id, player->base_url, Service::AlarmClock,
                                   "ListAlarms", wexo_upnp::soap::Args());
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
    co_await refresh_sleep_timer(self, std::move(coordinator_id));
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
