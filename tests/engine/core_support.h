#pragma once

// The running core against the speaker simulator, for the tests that need the whole engine: a
// core with compressed waits and a recording listener, the simulator requests the tests look
// for, and waits on the two.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "lib/facade.h"
#include "engine_support.h"
#include "sim/sim.h"

namespace wexo_core::testing {

inline wexo_model::CoreConfig config_for(sim::Sim& s, std::string cache_dir = {}) {
  wexo_model::CoreConfig config;
  config.cache_dir = std::move(cache_dir);
  config.manual_ips = {s.speaker(0).address()};
  config.disable_ssdp = true;
  config.command_timeout_ms = 2000;
  return config;
}

// A running core and what its listener heard. Releasing it waits until the engine is gone: no
// task may keep it alive once the runtime has stopped.
struct Running {
  Running(wexo_model::CoreConfig config, engine::EngineTiming timing = fast_timing(),
          engine::EngineSeams seams = {})
      : listener(std::make_shared<RecordingListener>()) {
    Output::install_log();
    core =
        core_start(std::move(config), listener, StartOptions{std::move(timing), std::move(seams)});
  }
  ~Running() { release(); }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  void release() {
    if (!core) {
      return;
    }
    std::weak_ptr<engine::Engine> engine = core->engine();
    core.reset();
    const auto end = Clock::now() + 30s;
    while (!engine.expired() && Clock::now() < end) {
      std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(engine.expired()) << "the engine outlived its core";
  }

  engine::Engine& engine() { return *core->engine(); }
  template <class T>
  void run(asio::awaitable<T> task) {
    core->runtime()->block_on(std::move(task));
  }

  std::shared_ptr<RecordingListener> listener;
  std::shared_ptr<WexoCore> core;
};

inline sim::Match subscribes(std::optional<size_t> speaker = std::nullopt) {
  // A new subscription names a callback; a renewal names its SID instead.
  return sim::Match{.speaker = speaker, .method = "SUBSCRIBE", .where = [](const sim::Request& r) {
                      return r.header("CALLBACK").has_value();
                    }};
}
inline sim::Match renewals() {
  return sim::Match{.method = "SUBSCRIBE",
                    .where = [](const sim::Request& r) { return r.header("SID").has_value(); }};
}
inline sim::Match unsubscribes(std::optional<size_t> speaker = std::nullopt) {
  return sim::Match{.speaker = speaker, .method = "UNSUBSCRIBE"};
}
inline sim::Match description_gets(size_t speaker) {
  return sim::Match{.speaker = speaker, .method = "GET", .path = "/xml/device_description.xml"};
}

// The speaker that holds the household's topology subscription (the first when none does).
inline size_t topology_holder(sim::Sim& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    for (const sim::SubscriptionInfo& sub : s.speaker(i).subscriptions()) {
      if (sub.service == "ZoneGroupTopology") {
        return i;
      }
    }
  }
  return 0;
}

inline size_t count_since(sim::Sim& s, size_t from, const sim::Match& match) {
  const auto all = s.log().all();
  size_t n = 0;
  for (size_t i = from; i < all.size(); ++i) {
    n += match(all[i]) ? 1 : 0;
  }
  return n;
}

inline bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = 30s) {
  return eventually(pred, limit);
}

// Every speaker stops sending notifications.
inline void silence(sim::Sim& s, bool on = true) {
  for (size_t i = 0; i < s.size(); ++i) {
    s.speaker(i).silent(on);
  }
}

// Waits until neither the simulator nor the listener has heard anything new for `quiet`; false
// when that does not happen within `limit`.
inline bool wait_quiet(sim::Sim& s, const RecordingListener& listener,
                       std::chrono::milliseconds quiet = 300ms,
                       std::chrono::milliseconds limit = 30s) {
  const auto end = Clock::now() + limit;
  size_t requests = s.log().size();
  size_t notifications = s.notifications().size();
  size_t callbacks = listener.size();
  auto since = Clock::now();
  while (Clock::now() < end) {
    std::this_thread::sleep_for(10ms);
    const size_t r = s.log().size();
    const size_t n = s.notifications().size();
    const size_t c = listener.size();
    if (r != requests || n != notifications || c != callbacks) {
      requests = r;
      notifications = n;
      callbacks = c;
      since = Clock::now();
    } else if (Clock::now() - since >= quiet) {
      return true;
    }
  }
  return false;
}

}  // namespace wexo_core::testing
