#pragma once

// Shared bits of the core object's tests: a core object over a household of three on the speaker
// simulator, read once into its store, with no run loop or live loop of its own (so every request
// the simulator sees comes from the operation under test or from its confirmation), and helpers
// to look at what the speakers received.

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_support.h"
#include "lib/facade.h"
#include "sim/sim.h"

namespace wexo_core::testing {

using engine::Engine;

// The SOAPACTION header of an AVTransport action.
inline std::string av_soap_action(const std::string& action) {
  return "\"urn:schemas-upnp-org:service:AVTransport:1#" + action + "\"";
}

inline sim::Match soap_posts(std::optional<size_t> speaker = std::nullopt) {
  return sim::Match{.speaker = speaker, .method = "POST"};
}

// The seven reads of one group refresh.
inline const std::vector<std::string>& group_reads() {
  static const std::vector<std::string> reads = {
      "GetTransportInfo", "GetPositionInfo", "GetMediaInfo", "GetTransportSettings",
      "GetCrossfadeMode", "GetGroupVolume",  "GetGroupMute"};
  return reads;
}

// The threads of this process now.
inline size_t thread_count() {
  size_t n = 0;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(dir)) {
      n += entry->d_name[0] != '.' ? 1 : 0;
    }
    ::closedir(dir);
  }
  return n;
}

// The rig's request limit unless a test asks for a short one to see a timeout: far beyond what a
// loopback request takes even on a machine loaded to twice its cores, where a set-up read that
// timed out would mark a player offline and change which speaker a test talks to.
inline constexpr uint32_t kRigTimeoutMs = 10'000;

class Rig {
 public:
  explicit Rig(uint32_t command_timeout_ms = kRigTimeoutMs,
               sim::Household household = sim::Household::three_rooms(), bool enable_s1 = false)
      : Rig(config_with(command_timeout_ms, enable_s1), std::move(household)) {}
  // Any configuration and seams (the cache folder, internet art, the art address test).
  Rig(wexo_model::CoreConfig config, sim::Household household, engine::EngineSeams seams = {})
      : m_sim(std::move(household)) {
    auto runtime = wexo_runtime::Runtime::start(core_runtime_options());
    EXPECT_TRUE(runtime.ok());
    auto created = Engine::create(std::move(config), (*runtime)->executor(), {}, std::move(seams));
    engine = std::move(created.engine);
    outgoing = std::move(created.outgoing);
    auto ids = (*runtime)->block_on(Engine::fetch_topology(engine, living().base_url()));
    EXPECT_TRUE(ids.ok()) << ids.error().display();
    core = std::make_shared<WexoCore>(std::move(runtime).value(), engine);
    (void)drain(outgoing);
    // Quiet before the test begins: a set-up read abandoned on a loaded machine, or a refresh the
    // topology fetch started, may still reach a speaker and must not count as the test's request.
    size_t seen = m_sim.log().size();
    (void)eventually([&] {
      std::this_thread::sleep_for(100ms);
      const size_t now = m_sim.log().size();
      return std::exchange(seen, now) == now;
    });
  }
  ~Rig() {
    std::weak_ptr<Engine> weak = engine;
    engine.reset();
    core.reset();
    EXPECT_TRUE(eventually([&] { return weak.expired(); })) << "the engine outlived its core";
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  static wexo_model::CoreConfig config_with(uint32_t command_timeout_ms, bool enable_s1 = false) {
    wexo_model::CoreConfig config;
    config.command_timeout_ms = command_timeout_ms;
    config.enable_s1_experimental = enable_s1;
    return config;
  }

  sim::Sim& sim() { return m_sim; }
  sim::Speaker& living() { return m_sim.speaker("Living Room"); }
  sim::Speaker& kitchen() { return m_sim.speaker("Kitchen"); }
  sim::Speaker& bedroom() { return m_sim.speaker("Bedroom"); }
  const wexo_model::Group& living_group() {
    m_group = engine->read_store(
        [this](const wexo_state::Store& s) { return *s.group(living().uuid())->group; });
    return m_group;
  }

  // Reads the living room's group from the simulator into the store, as a refresh does.
  void refresh() {
    core->runtime()->block_on(Engine::refresh_group(engine, living().uuid()));
    (void)drain(outgoing);
  }

  // The requests the simulator received from index `from` on.
  std::vector<sim::Request> since(size_t from) {
    std::vector<sim::Request> all = m_sim.log().all();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }

  std::shared_ptr<Engine> engine;
  engine::OutgoingReceiver outgoing;
  std::shared_ptr<WexoCore> core;

 private:
  sim::Sim m_sim;
  wexo_model::Group m_group;
};

}  // namespace wexo_core::testing
