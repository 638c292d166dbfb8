// The engine's main task: publish the cached topology, start live updates, then run discovery
// passes until the core stops, waiting long between passes once a household is live and briefly
// while the core is still looking.

#include "runtime/coroutine_frames.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <utility>

#include "discovery/topology_cache.h"
#include "engine/concurrent.h"
#include "engine/engine.h"
#include "events/subscriptions.h"
#include "runtime/log.h"
#include "runtime/time.h"
#include "upnp/zgt.h"

namespace wexo_core::engine {

using wexo_discovery::Found;
using wexo_discovery::Report;
using wexo_model::CoreStatus;
using wexo_model::Household;
using wexo_model::Result;

namespace {

// Waits for the duration or a wake of `notify`, whichever comes first. Both waits are bound to
// the task's own strand: a parallel group's waits have no executor of their own and would
// otherwise complete (and cancel each other) on foreign threads.
asio::awaitable<void> wait_or_wake(wexo_runtime::Notify& notify, Clock::duration wait) {
  const Executor own = co_await asio::this_coro::executor;
  asio::steady_timer timer(own);
  if (std::optional<Clock::time_point> at = wexo_runtime::deadline_after(Clock::now(), wait)) {
    timer.expires_at(*at);
  } else {
    timer.expires_at(Clock::time_point::max());
  }
  auto [order, timer_ec, wake_ec] =
      co_await asio::experimental::make_parallel_group(
          asio::bind_executor(own, timer.async_wait(asio::deferred)),
          asio::bind_executor(own, notify.async_wait(asio::deferred)))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  (void)order;
  (void)timer_ec;
  (void)wake_ec;
}

CoreStatus status_of(CoreStatus::Kind kind) {
  CoreStatus status;
  status.kind = kind;
  return status;
}

}  // namespace

asio::awaitable<void> Engine::run(std::shared_ptr<Engine> self) {
  if (!self->m_config.cache_dir.empty()) {
    if (auto cached = wexo_discovery::load_cache(self->m_config.cache_dir)) {
      self->with_store([&cached](StoreSection& s) { s.store().load_cached(std::move(*cached)); });
    }
  }
  self->send_snapshot();
  self->set_status(status_of(CoreStatus::Kind::Discovering));

  if (!self->m_config.force_polling) {
    start_live(self);
  }
  self->spawn_detached(poll_loop(self), "poll loop");
  const auto now = [&self] {
    return self->m_seams.pass_clock ? self->m_seams.pass_clock() : Clock::now();
  };
  const Clock::time_point started = now();

  while (!self->stopping()) {
    const bool live = co_await discovery_pass(self);
    const Clock::duration wait = self->pass_wait(live, started, now());
    co_await wait_or_wake(self->m_rescan, wait);
  }
}

void Engine::start_live(const std::shared_ptr<Engine>& self) {
  Result<wexo_events::Listener> listener = self->m_seams.bind_callback
                                               ? self->m_seams.bind_callback(self->m_executor)
                                               : wexo_events::bind(self->m_executor);
  if (!listener) {
    WEXO_WARN(kLogTarget, "GENA server failed to start; polling instead",
              {"error", listener.error().text()});
    self->set_polling(true);
    return;
  }
  auto [events_tx, events_rx] = wexo_runtime::make_channel<wexo_events::GenaEvent>();
  const wexo_events::RenewalTiming renewal{self->m_timing.renewal_second,
                                           self->m_timing.renewal_short_wait,
                                           self->m_timing.renewal_retry_wait};
  // The manager is the server's gate: only notifications of its own subscriptions get through.
  std::shared_ptr<wexo_events::Subscriptions> manager = wexo_events::Subscriptions::create(
      self->m_executor, listener->port, self->m_subscription_secs, renewal,
      self->m_timing.subscribe_limit);
  wexo_events::GenaServer server = wexo_events::GenaServer::start(
      self->m_executor, std::move(*listener), std::move(events_tx), manager->gate());
  self->set_subscriptions(std::move(manager));
  self->set_gena_server(std::move(server));
  self->spawn_detached(event_loop(self, std::move(events_rx)), "event loop");
}

asio::awaitable<bool> Engine::discovery_pass(std::shared_ptr<Engine> self) {
  const wexo_model::CoreConfig& config = self->m_config;
  // Past the discovery task's own limit, speakers still found are noted but their topology is left
  // to the next pass: answers that each cost a fetch (which may hang) cannot hold the pass.
  const std::optional<Clock::time_point> fetches_end = wexo_runtime::deadline_after(
      Clock::now(), wexo_discovery::pass_limit(!config.disable_ssdp, self->m_timing.search_time,
                                               self->m_command_timeout));
  auto [found_tx, found_rx] = wexo_runtime::make_channel<Found>();
  const Executor current = co_await asio::this_coro::executor;
  wexo_runtime::TaskHandle<Report> discovery = wexo_runtime::spawn(
      spawn_executor_of(current),
      wexo_discovery::discover(config.manual_ips, config.preferred_interface, !config.disable_ssdp,
                               self->m_timing.search_time, self->m_soap, std::move(found_tx),
                               self->m_seams.search),
      "discovery");

  // One speaker of a household tells its whole topology: the others are skipped. Fetches run one
  // at a time while discovery goes on; what it finds meanwhile queues in the channel.
  std::set<std::string, std::less<>> covered;
  for (;;) {
    std::optional<Found> found = co_await found_rx.async_receive();
    if (!found) {
      break;
    }
    self->add_description(found->description);
    // It answered as a speaker: one that presence found gone is asked again at once.
    self->host_heard(wexo_upnp::zgt::host_of(found->base_url));
    if (covered.contains(found->description.udn) || (fetches_end && Clock::now() >= *fetches_end)) {
      continue;
    }
    Result<std::vector<std::string>> ids = co_await fetch_topology(self, found->base_url);
    if (ids) {
      covered.insert(ids->begin(), ids->end());
    } else {
      WEXO_WARN(kLogTarget, "topology fetch failed", {"url", found->base_url},
                {"error", ids.error().display()});
    }
  }
  wexo_runtime::Outcome<Report> outcome = co_await discovery.async_join();
  const Report report = outcome.ok() ? std::move(outcome.value()) : Report{};
  WEXO_INFO(kLogTarget, "discovery pass finished", {"report", report.debug()});

  if (!covered.empty()) {
    self->prune_stale_households(covered);
  }
  const bool live = self->has_live_household();
  if (live) {
    const std::optional<CoreStatus> now = self->status();
    // The watchdog's fallback stays reported until events come back.
    if (!now || now->kind != CoreStatus::Kind::PollingFallback) {
      self->set_status(status_of(CoreStatus::Kind::Ready));
    }
    self->save_cache();
  } else if (report.local_network_denied) {
    CoreStatus denied = status_of(CoreStatus::Kind::NetworkError);
    denied.message = std::string(kLocalNetworkDeniedMessage);
    denied.local_network_denied = true;
    self->set_status(std::move(denied));
  } else {
    self->set_status(status_of(CoreStatus::Kind::NoSpeakers));
  }
  co_return live;
}

bool Engine::has_live_household() const {
  std::lock_guard lock(m_store_mutex);
  for (const Household& household : m_store.snapshot()) {
    if (!household.stale) {
      return true;
    }
  }
  return false;
}

void Engine::prune_stale_households(const std::set<std::string, std::less<>>& covered) {
  with_store([&covered](StoreSection& s) {
    std::vector<std::string> gone;
    for (const Household& household : s.store().snapshot()) {
      if (!household.stale) {
        continue;
      }
      bool answered = false;
      for (const wexo_model::Player& player : household.players) {
        answered = answered || covered.contains(player.id);
      }
      if (!answered) {
        gone.push_back(household.id);
      }
    }
    for (const std::string& id : gone) {
      s.send(s.store().remove_household(id));
    }
  });
}

Clock::duration Engine::pass_wait(bool live_household, Clock::time_point started,
                                  Clock::time_point now) const {
  if (live_household) {
    return m_timing.long_wait;
  }
  if (now - started < m_timing.short_wait_window) {
    return m_timing.short_wait;
  }
  return m_timing.retry_wait;
}

}  // namespace wexo_core::engine
