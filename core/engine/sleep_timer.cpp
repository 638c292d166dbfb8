// The sleep-timer read and its generation bookkeeping. A coordinator bumps its timer's generation
// whenever the timer is set or cancelled and reports it in every AVTransport event; the remaining
// time itself is only evented by that bump, so a new generation is the cue to read it.

#include "runtime/coroutine_frames.h"

#include <string>
#include <utility>

#include "engine/engine.h"
#include "upnp/alarms.h"
#include "upnp/zgt.h"

namespace wexo_core::engine {

using wexo_model::Result;
using wexo_upnp::soap::Reply;

asio::awaitable<void> Engine::refresh_sleep_timer(std::shared_ptr<Engine> self, std::string id) {
  Result<GroupTarget> target = self->resolve_group(id);
  if (!target) {
    co_return;
  }
  // Every failure ends the read quietly: not even the speaker's reachability is touched (only
  // its host's wait before the reads that run on their own ask it again).
  wexo_upnp::soap::Args args{{"InstanceID", "0"}};
  Result<Reply> reply =
      co_await self->send_action(target->coordinator_id, target->base_url, Service::AVTransport,
                                 "GetRemainingSleepTimerDuration", std::move(args));
  self->note_read(wexo_upnp::zgt::host_of(target->base_url), outcome_of(reply));
  if (!reply) {
    co_return;
  }
  if (auto it = reply->find("CurrentSleepTimerGeneration"); it != reply->end()) {
    const std::string& generation = it->second;
    self->with_sleep_generations([&](auto& generations) {
      generations.insert_or_assign(target->coordinator_id, generation);
    });
  }
  std::string_view remaining;
  if (auto it = reply->find("RemainingSleepTimerDuration"); it != reply->end()) {
    remaining = it->second;
  }
  self->store_sleep_timer(target->coordinator_id, wexo_upnp::alarms::parse_remaining(remaining));
}

void Engine::note_sleep_generation(std::string coordinator_id, std::string generation) {
  const bool changed = with_sleep_generations([&](auto& generations) {
    auto it = generations.find(coordinator_id);
    if (it == generations.end()) {
      generations.emplace(coordinator_id, std::move(generation));
      return true;
    }
    if (it->second == generation) {
      return false;
    }
    it->second = std::move(generation);
    return true;
  });
  if (changed) {
    spawn_detached(refresh_sleep_timer(shared_from_this(), std::move(coordinator_id)),
                   "sleep-timer read");
  }
}

}  // namespace wexo_core::engine
