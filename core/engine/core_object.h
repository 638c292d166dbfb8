#pragma once

// The core object: the core's own runtime and the engine running on it.
//
//   std::shared_ptr<WexoCore> core = core_start(config, listener);
//   core->set_focus("RINCON_...:1");
//   core->shutdown();   // unsubscribes (at most about one second)
//   core.reset();       // stops the runtime in the background; returns at once
//
// The listener's first snapshot and status can arrive before core_start returns.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/listener.h"
#include "engine/timing.h"
#include "model/records.h"
#include "runtime/runtime.h"

namespace wexo_core {

class WexoCore {
 public:
  WexoCore(std::unique_ptr<wexo_runtime::Runtime> runtime, std::shared_ptr<engine::Engine> engine);
  // Sets the engine's stopping flag (without unsubscribing) and stops the runtime in the
  // background, so that it may run on any thread, a core thread included.
  ~WexoCore();
  WexoCore(const WexoCore&) = delete;
  WexoCore& operator=(const WexoCore&) = delete;

  // Every household, at once, without waiting on the runtime.
  std::vector<wexo_model::Household> snapshot() const;
  // The group (or player) the application shows; returns at once.
  void set_focus(std::optional<std::string> group_id);
  // Both start a discovery pass now if the engine is waiting between passes (or right after the
  // current one); they return at once.
  void rescan();
  void network_changed();
  // Stops the engine's loops and cancels every subscription at the speakers, spending at most
  // the shutdown limit (1 s) on it. Does not write the cache. Never fails. On a core thread the
  // unsubscribing runs in the background instead of being waited for.
  void shutdown();

  // For the facade and tests.
  const std::shared_ptr<engine::Engine>& engine() const { return m_engine; }
  wexo_runtime::Runtime* runtime() const { return m_runtime.get(); }

 private:
  std::unique_ptr<wexo_runtime::Runtime> m_runtime;
  std::shared_ptr<engine::Engine> m_engine;
};

// Installs the log output from WEXO_LOG (the first installation in a process stays), starts a
// runtime of two "wexo-core" workers, builds the engine and spawns the listener pump and the run
// loop. Never fails: without a runtime the object answers from the engine alone and no callback
// is ever made.
std::shared_ptr<WexoCore> core_start(wexo_model::CoreConfig config,
                                     std::shared_ptr<CoreListener> listener,
                                     engine::EngineTiming timing = {},
                                     engine::EngineSeams seams = {});

}  // namespace wexo_core
