#pragma once

// Every timing constant of the engine in one value. The product runs on the defaults; tests
// compress them so that a behaviour spread over minutes takes a second.

#include <chrono>

#include "runtime/asio.h"

namespace wexo_core::engine {

using Clock = wexo_runtime::Clock;

struct EngineTiming {
  // ---- the run loop's waits between discovery passes
  // After a pass that leaves a live household in the store.
  Clock::duration long_wait = std::chrono::seconds(300);
  // After a pass without one, while the engine is younger than `short_wait_window`.
  Clock::duration short_wait = std::chrono::seconds(1);
  Clock::duration short_wait_window = std::chrono::seconds(10);
  // After a pass without one, once the window is over.
  Clock::duration retry_wait = std::chrono::seconds(10);
  // How long each discovery pass listens for SSDP answers.
  Clock::duration search_time = std::chrono::seconds(4);

  // ---- subscriptions
  // Each SUBSCRIBE, first or renewal.
  Clock::duration subscribe_limit = std::chrono::seconds(4);
  // Each UNSUBSCRIBE of a stale subscription, and each one at shutdown.
  Clock::duration unsubscribe_limit = std::chrono::seconds(1);
  // The whole unsubscribe step of the core's shutdown.
  Clock::duration shutdown_limit = std::chrono::seconds(1);
  // One "second" of a renewal wait: a grant of T seconds is renewed after T / 2 of these.
  Clock::duration renewal_second = std::chrono::seconds(1);
  // The renewal wait for a grant below 3 seconds.
  Clock::duration renewal_short_wait = std::chrono::seconds(1);
  // The wait after a renewal and the fresh SUBSCRIBE behind it both failed.
  Clock::duration renewal_retry_wait = std::chrono::seconds(30);

  // ---- the live loop
  // Period of the live loop's tick.
  Clock::duration tick = std::chrono::seconds(1);
  // Without any event this long after the first successful subscription, the engine polls.
  Clock::duration watchdog = std::chrono::seconds(10);

  // ---- presence: speakers that stop answering, restart or come back (checked on the live loop's
  // ticks, so no more often than `tick`)
  // How often the player holding a household's topology subscription is asked whether it still
  // knows it (a renewal, no body): one that restarted or lost it refuses, and the household is
  // then read and subscribed again. A restart of any other player shows as a new boot sequence in
  // the topology events the holder sends.
  Clock::duration presence_holder = std::chrono::seconds(5);
  // How often every visible player is read; one that does not answer is reported offline.
  Clock::duration presence_all = std::chrono::seconds(15);
  // How soon a host that did not answer is asked again; the wait doubles with every read it leaves
  // unanswered, up to `presence_retry_max`, and starts over once the host is heard from (an
  // answer, a notification, a discovery answer, a new boot sequence in the topology).
  Clock::duration presence_retry = std::chrono::seconds(1);
  Clock::duration presence_retry_max = std::chrono::minutes(5);
  // A host that has answered as a speaker before keeps the first wait this long after it stopped
  // answering, so that a speaker back from a short absence is found within a second or so; then
  // its wait doubles as any other's.
  Clock::duration presence_retry_flat = std::chrono::minutes(3);
  // Reads of hosts that back off, all of them together: one per this on average (a few at once at
  // most), however many such hosts a topology lists. Zero: no such limit. Descriptions and
  // subscriptions asked again of hosts that failed them count against the same rate.
  Clock::duration presence_gone_spacing = std::chrono::milliseconds(250);
  // One speaker's topology notifications are acted on once per this at most: the first at once,
  // the latest of those that come sooner when it is over. A change of grouping shows within it.
  Clock::duration topology_event_spacing = std::chrono::seconds(2);
};

}  // namespace wexo_core::engine
