#pragma once

// The core object: the core's own runtime and the engine running on it, with one method per
// operation of the core's interface (the exported functions call these by the same names).
//
//   std::shared_ptr<WexoCore> core = core_start(config, listener);
//   core->set_focus("RINCON_...:1");                 // answers at once, on any thread
//   Result<void> r = core->play("RINCON_...:1");     // blocks this thread, at most 2x the
//                                                    // command timeout
//   core->shutdown();   // unsubscribes (at most one second)
//   core.reset();       // stops the runtime in the background; returns at once
//
// Blocking operations run their body on the calling thread, the runtime's workers driving its
// sockets and timers (see blocking.h): they fail with Unsupported "blocking core call from a core
// or async thread" on a core thread (a listener callback included), with Io "core runtime not
// running" on a core without a runtime, and with Timeout when their limit passes first. The
// operations that answer at once (snapshot, set_focus, rescan, network_changed, set_internet_art,
// clear_art_cache, art_cache_bytes) work on any thread and without a runtime.
//
// The listener's first snapshot and status can arrive before core_start returns.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/listener.h"
#include "engine/timing.h"
#include "lib/blocking.h"
#include "model/records.h"
#include "model/result.h"
#include "runtime/runtime.h"

namespace wexo_core {

using wexo_model::Result;

// The runtime the core runs on: two workers, every thread named "wexo-core".
wexo_runtime::RuntimeOptions core_runtime_options();

// Test seams of core_start; the product passes the defaults.
struct StartOptions {
  engine::EngineTiming timing;
  engine::EngineSeams seams;
  // A runtime that cannot start (no workers) makes a core without a runtime.
  wexo_runtime::RuntimeOptions runtime = core_runtime_options();
};

class WexoCore {
 public:
  // How many command timeouts a blocking call may take.
  static constexpr unsigned kLimitFactor = 2;
  // browse_letter_index and play_item page through long lists.
  static constexpr unsigned kLongLimitFactor = 4;

  // No runtime: every blocking operation fails with Io "core runtime not running".
  WexoCore(std::unique_ptr<wexo_runtime::Runtime> runtime, std::shared_ptr<engine::Engine> engine);
  // Sets the engine's stopping flag (without unsubscribing) and stops the runtime in the
  // background, so that it may run on any thread, a core thread included, and returns at once.
  ~WexoCore();
  WexoCore(const WexoCore&) = delete;
  WexoCore& operator=(const WexoCore&) = delete;

  // ---- answering at once
  // Every household, copied under the store lock.
  std::vector<wexo_model::Household> snapshot() const;
  // The group (or player) the application shows; none clears it.
  void set_focus(std::optional<std::string> group_id);
  // Both end the run loop's wait between discovery passes (a wake while no one waits ends the
  // next wait at once).
  void rescan();
  void network_changed();
  // Whether album art may come from internet addresses.
  void set_internet_art(bool enabled);
  // Forgets every cached image and removes the art folder.
  void clear_art_cache();
  // The bytes of the art folder's images, counted now; 0 without a cache folder.
  uint64_t art_cache_bytes() const;

  // Stops the engine's loops and cancels every subscription at the speakers, waiting at most the
  // shutdown limit (1 s) for it. On a core thread, or without a runtime, it only sets the
  // stopping flag. Never fails; the object keeps answering calls.
  void shutdown();

  // ---- transport (blocking)
  Result<void> next(std::string group_id);
  Result<void> pause(std::string group_id);
  Result<void> play(std::string group_id);
  Result<void> previous(std::string group_id);
  Result<void> seek(std::string group_id, uint64_t position_ms);
  Result<void> set_crossfade(std::string group_id, bool on);
  Result<void> set_play_mode(std::string group_id, wexo_model::PlayMode mode);
  Result<void> toggle_play_pause(std::string group_id);

  // ---- volume, grouping, alarms, sleep timer, clock, inputs (blocking; facade_control.cpp)
  Result<void> adjust_group_volume(std::string group_id, int8_t delta);
  Result<void> alarm_delete(std::string household_id, std::string alarm_id);
  Result<std::string> alarm_upsert(std::string household_id, wexo_model::Alarm alarm);
  Result<std::vector<wexo_model::Alarm>> alarms(std::string household_id);
  Result<void> join(std::string player_id, std::string target_group_id);
  Result<void> leave(std::string player_id);
  Result<void> play_line_in(std::string group_id, std::string source_player_id);
  Result<void> play_tv(std::string group_id, std::string player_id);
  Result<void> set_group_members(std::string coordinator_id, std::vector<std::string> member_ids);
  Result<void> set_group_mute(std::string group_id, bool muted);
  Result<void> set_group_volume(std::string group_id, uint8_t volume);
  Result<void> set_player_mute(std::string player_id, bool muted);
  Result<void> set_player_volume(std::string player_id, uint8_t volume);
  Result<void> set_sleep_timer(std::string group_id, std::optional<uint32_t> minutes);
  Result<wexo_model::SpeakerClock> speaker_clock(std::string household_id);

  // ---- content: browsing, queue, playing items, search, album art (blocking;
  // facade_content.cpp)
  Result<wexo_model::BrowsePage> browse(std::string household_id, std::string object_id,
                                        uint32_t start, uint32_t count);
  Result<uint32_t> browse_letter_index(std::string household_id, std::string object_id,
                                       std::string letter);
  Result<void> delete_playlist(std::string household_id, std::string object_id);
  // The art cache's own bytes (or the download's), shared, not copied.
  Result<art::ArtBytes> fetch_art(std::string art_key, uint32_t max_px);
  Result<void> play_item(std::string group_id, wexo_model::BrowseItem item,
                         wexo_model::PlayAction action);
  Result<wexo_model::QueuePage> queue(std::string group_id, uint32_t start, uint32_t count);
  Result<void> queue_clear(std::string group_id);
  Result<void> queue_move(std::string group_id, uint32_t from, uint32_t to);
  Result<void> queue_play_at(std::string group_id, uint32_t position);
  Result<void> queue_remove(std::string group_id, uint32_t position);
  Result<void> queue_save(std::string group_id, std::string title);
  Result<wexo_model::SearchResults> search_library(std::string household_id, std::string term);

  // ---- the runner
  // The limit of a blocking call: the engine's command timeout times `factor`.
  Clock::duration limit(unsigned factor = kLimitFactor) const;
  // Runs one body under `limit` on this core's runtime (blocking.h).
  template <class T>
  Result<T> run_blocking(Clock::duration limit, asio::awaitable<Result<T>> body) const {
    return wexo_core::run_blocking<T>(m_runtime.get(), limit, std::move(body));
  }

  // For the exports and tests.
  const std::shared_ptr<engine::Engine>& engine() const { return m_engine; }
  wexo_runtime::Runtime* runtime() const { return m_runtime.get(); }

 private:
  std::unique_ptr<wexo_runtime::Runtime> m_runtime;
  std::shared_ptr<engine::Engine> m_engine;
};

// Installs the log output from WEXO_LOG (the first installation in a process stays), starts the
// runtime, builds the engine and spawns the listener pump and the run loop. Never fails: when the
// runtime cannot start it logs "could not start the core runtime", releases the listener at once
// and returns a core without a runtime, which makes no callback ever.
std::shared_ptr<WexoCore> core_start(wexo_model::CoreConfig config,
                                     std::shared_ptr<CoreListener> listener,
                                     StartOptions options = {});

}  // namespace wexo_core
