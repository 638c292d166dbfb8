// Event handling: the receiving end of the callback server. Events are applied one at a time in
// arrival order, by service; each store change sends its deltas under the store lock, so the
// listener hears them in the order the speakers reported them.

#include "runtime/coroutine_frames.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/concurrent.h"
#include "engine/engine.h"
#include "engine/topology.h"
#include "runtime/channel.h"
#include "runtime/log.h"
#include "runtime/task.h"
#include "runtime/time.h"

namespace wexo_core::engine {

using wexo_model::CoreStatus;
using wexo_model::Household;
using wexo_upnp::events::PropertyList;
using wexo_upnp::zgt::ZoneGroup;

namespace {

// The value of the first property with exactly this name.
const std::string* first_property(const PropertyList& properties, std::string_view name) {
  for (const auto& [key, value] : properties) {
    if (key == name) {
      return &value;
    }
  }
  return nullptr;
}

}  // namespace

namespace {

// A topology event waiting for the topology worker.
struct TopologyNotice {
  std::string player_id;
  std::string zone_group_state;
};

// Applies the topology events in arrival order, apart from the event loop: their description
// probes may take seconds, and the other services' events must not wait for them. An event that a
// later one of the same speaker has overtaken while it waited is skipped: each document is the
// whole topology, so only the latest counts. And one speaker's events are acted on once per
// `topology_event_spacing` at most: the first at once, the latest of those that come sooner when
// the spacing is over. Each acted on may read, probe and subscribe to every member it names, and
// a speaker may send its topology every second.
asio::awaitable<void> topology_worker(std::shared_ptr<Engine> self,
                                      wexo_runtime::Receiver<TopologyNotice> notices) {
  const Clock::duration spacing = self->timing().topology_event_spacing;
  // Per speaker: when its last event was acted on.
  std::map<std::string, Clock::time_point, std::less<>> acted;
  // Events waiting for their speaker's turn, the latest of each speaker, in order of arrival.
  std::vector<TopologyNotice> held;
  const auto turn_of = [&](const TopologyNotice& notice) {
    const auto it = acted.find(notice.player_id);
    return it == acted.end() ? Clock::time_point::min() : it->second + spacing;
  };
  bool open = true;
  while (open || !held.empty()) {
    std::vector<TopologyNotice> batch;
    if (open) {
      std::optional<TopologyNotice> first;
      if (held.empty()) {
        first = co_await notices.async_receive();
        open = first.has_value();
      } else {
        Clock::time_point next = Clock::time_point::max();
        for (const TopologyNotice& notice : held) {
          next = std::min(next, turn_of(notice));
        }
        const Clock::time_point now = Clock::now();
        const Clock::duration wait = next <= now ? Clock::duration::zero() : next - now;
        // A receive ended by the time limit loses nothing.
        wexo_model::Result<std::optional<TopologyNotice>> received =
            co_await wexo_runtime::with_deadline(notices.async_receive(), wait);
        if (received) {
          first = std::move(*received);
          open = first.has_value();
        }
      }
      if (first) {
        batch.push_back(std::move(*first));
      }
      while (std::optional<TopologyNotice> more = notices.try_receive()) {
        batch.push_back(std::move(*more));
      }
    }
    for (TopologyNotice& notice : batch) {
      const auto same = std::find_if(held.begin(), held.end(), [&](const TopologyNotice& h) {
        return h.player_id == notice.player_id;
      });
      if (same != held.end()) {
        held.erase(same);
      }
      held.push_back(std::move(notice));
    }
    // Once the events stop coming (the engine is stopping), what is held is applied at once.
    const Clock::time_point now = Clock::now();
    std::vector<TopologyNotice> due;
    for (auto it = held.begin(); it != held.end();) {
      if (!open || turn_of(*it) <= now) {
        due.push_back(std::move(*it));
        it = held.erase(it);
      } else {
        ++it;
      }
    }
    for (TopologyNotice& notice : due) {
      acted.insert_or_assign(notice.player_id, Clock::now());
      co_await Engine::topology_event(self, std::move(notice.player_id),
                                      std::move(notice.zone_group_state));
    }
  }
}

}  // namespace

asio::awaitable<void> Engine::event_loop(std::shared_ptr<Engine> self,
                                         wexo_events::EventReceiver events) {
  auto [topology_tx, topology_rx] = wexo_runtime::make_channel<TopologyNotice>();
  const Executor current = co_await asio::this_coro::executor;
  wexo_runtime::TaskHandle<void> topology = wexo_runtime::spawn(
      spawn_executor_of(current), topology_worker(self, std::move(topology_rx)), "topology events");
  for (;;) {
    std::optional<wexo_events::GenaEvent> event = co_await events.async_receive();
    if (!event) {
      break;
    }
    const Clock::time_point now = Clock::now();
    self->set_last_event_at(now);
    self->note_heard(event->target_id, now);
    // Any event at all proves the speakers reach us: back to event mode.
    if (!self->m_config.force_polling && self->polling()) {
      const bool was_polling = self->exchange_polling(false);
      if (was_polling) {
        CoreStatus ready;
        ready.kind = CoreStatus::Kind::Ready;
        self->set_status(std::move(ready));
      }
    }
    if (event->service == Service::ZoneGroupTopology) {
      if (const std::string* state = first_property(event->properties, "ZoneGroupState")) {
        (void)topology_tx.send(TopologyNotice{std::move(event->target_id), *state});
      }
      continue;
    }
    apply_event(self, *event);
  }
  // The loop ends with the topology events it handed over applied.
  { auto closed = std::move(topology_tx); }
  co_await topology.async_join();
}

asio::awaitable<void> Engine::handle_event(std::shared_ptr<Engine> self,
                                           wexo_events::GenaEvent event) {
  if (event.service == Service::ZoneGroupTopology) {
    const std::string* state = first_property(event.properties, "ZoneGroupState");
    if (state != nullptr) {
      co_await topology_event(self, event.target_id, *state);
    }
    co_return;
  }
  apply_event(self, event);
}

void Engine::apply_event(const std::shared_ptr<Engine>& self, const wexo_events::GenaEvent& event) {
  const PropertyList& properties = event.properties;
  switch (event.service.value()) {
    case Service::AVTransport: {
      const std::string* last_change = first_property(properties, "LastChange");
      if (last_change == nullptr) {
        return;
      }
      wexo_model::Result<wexo_state::VariableMap> variables =
          wexo_upnp::events::parse_last_change(*last_change);
      if (!variables) {
        return;
      }
      const bool changed =
          variables->contains("TransportState") || variables->contains("CurrentTrackURI");
      std::optional<std::string> generation;
      if (auto it = variables->find("SleepTimerGeneration"); it != variables->end()) {
        generation = it->second;
      }
      self->store_av_event(event.target_id, *variables);
      // Members mirror their coordinator's transport: only the coordinator's events count.
      const bool coordinator = self->is_coordinator(event.target_id);
      if (changed && coordinator) {
        self->spawn_detached(refresh_position(self, event.target_id), "position read");
      }
      if (generation && coordinator) {
        self->note_sleep_generation(event.target_id, std::move(*generation));
      }
      return;
    }
    case Service::RenderingControl: {
      const std::string* last_change = first_property(properties, "LastChange");
      if (last_change == nullptr) {
        return;
      }
      wexo_model::Result<wexo_state::VariableMap> variables =
          wexo_upnp::events::parse_last_change(*last_change);
      if (variables) {
        self->store_rc_event(event.target_id, *variables);
      }
      return;
    }
    case Service::GroupRenderingControl: {
      wexo_state::VariableMap variables;
      for (const auto& [name, value] : properties) {
        variables.insert_or_assign(name, value);
      }
      self->store_grc_event(event.target_id, variables);
      return;
    }
    case Service::ContentDirectory:
      self->content_event(event.target_id, properties);
      return;
    case Service::AlarmClock: {
      const std::string* version = first_property(properties, "AlarmListVersion");
      if (version == nullptr) {
        return;
      }
      if (std::optional<std::string> household = self->household_id_of_player(event.target_id)) {
        self->note_alarm_version(*household, *version);
      }
      return;
    }
    case Service::ZoneGroupTopology:  // the topology worker's
    case Service::DeviceProperties:
      return;
  }
}

asio::awaitable<void> Engine::topology_event(std::shared_ptr<Engine> self, std::string player_id,
                                             std::string zone_group_state) {
  wexo_model::Result<std::vector<ZoneGroup>> groups =
      wexo_upnp::zgt::parse_zone_group_state(zone_group_state);
  if (!groups) {
    WEXO_WARN(kLiveTarget, "unparseable ZoneGroupState event");
    co_return;
  }
  topology::cap_players(*groups);
  const std::optional<std::string> household_id = self->household_id_of_player(player_id);
  if (!household_id) {
    co_return;
  }
  // A restart makes the members' descriptions due as well.
  self->note_boot_seqs(*groups);
  const Descriptions descriptions = co_await complete_descriptions(self, *groups);
  self->store_household(*household_id, *groups, descriptions);
  self->save_cache();
  self->spawn_detached(after_topology(self, *household_id), "subscription update");
}

bool Engine::is_coordinator(std::string_view player_id) const {
  std::lock_guard lock(m_store_mutex);
  const std::optional<wexo_state::Store::GroupRef> found = m_store.group(player_id);
  return found && found->group->coordinator_id == player_id;
}

std::optional<std::string> Engine::household_id_of_player(std::string_view player_id) const {
  std::lock_guard lock(m_store_mutex);
  if (const Household* household = m_store.household_of_player(player_id)) {
    return household->id;
  }
  return std::nullopt;
}

void Engine::store_av_event(std::string_view player_id, const wexo_state::VariableMap& variables) {
  with_store([&](StoreSection& s) { s.send(s.store().apply_av(player_id, variables)); });
}

void Engine::store_rc_event(std::string_view player_id, const wexo_state::VariableMap& variables) {
  with_store([&](StoreSection& s) { s.send(s.store().apply_rc(player_id, variables)); });
}

void Engine::store_grc_event(std::string_view player_id, const wexo_state::VariableMap& variables) {
  with_store([&](StoreSection& s) { s.send(s.store().apply_grc(player_id, variables)); });
}

void Engine::store_household(std::string_view household_id, const std::vector<ZoneGroup>& groups,
                             const Descriptions& descriptions) {
  with_store([&](StoreSection& s) {
    std::optional<Household> previous;
    if (const Household* existing = s.store().household(household_id)) {
      previous = *existing;
    }
    Household rebuilt = wexo_state::build_household(household_id, groups, descriptions,
                                                    previous ? &*previous : nullptr);
    topology::keep_gone_players(previous ? &*previous : nullptr, rebuilt);
    s.send(s.store().apply_household(std::move(rebuilt)));
  });
}

void Engine::note_alarm_version(std::string_view household_id, std::string version) {
  const std::optional<std::string> previous = with_alarm_versions([&](auto& versions) {
    std::optional<std::string> replaced;
    if (auto it = versions.find(household_id); it != versions.end()) {
      replaced = std::exchange(it->second, version);
    } else {
      versions.emplace(std::string(household_id), version);
    }
    return replaced;
  });
  // The first version seen for a household is only recorded.
  if (previous && *previous != version) {
    emit({wexo_model::AlarmsChanged{std::string(household_id)}});
  }
}

}  // namespace wexo_core::engine
