// Start-up and release of the core object, the operations that answer at once, shutdown, and
// the transport operations.

#include "lib/facade.h"

#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/commands.h"
#include "runtime/log.h"
#include "runtime/task.h"
#include "runtime/time.h"

namespace wexo_core {

using engine::Engine;

namespace {

// The engine's unsubscribe step as a body of the blocking runner: Timeout when the budget ended
// it before every subscription was cancelled.
asio::awaitable<Result<void>> unsubscribe(std::shared_ptr<Engine> engine,
                                          std::optional<Clock::time_point> deadline) {
  const bool finished = co_await Engine::shutdown(std::move(engine), deadline);
  if (!finished) {
    co_return wexo_model::WexoError::timeout();
  }
  co_return Result<void>();
}

}  // namespace

Clock::duration checked_limit(Clock::duration duration, unsigned factor) {
  using Rep = Clock::duration::rep;
  const Rep count = duration.count();
  if (factor != 0 && count > std::numeric_limits<Rep>::max() / static_cast<Rep>(factor)) {
    throw std::overflow_error(std::string(kLimitOverflow));
  }
  return Clock::duration(count * static_cast<Rep>(factor));
}

wexo_runtime::RuntimeOptions core_runtime_options() {
  wexo_runtime::RuntimeOptions options;
  options.worker_threads = 2;
  options.thread_name = "wexo-core";
  return options;
}

// ---- the object

WexoCore::WexoCore(std::unique_ptr<wexo_runtime::Runtime> runtime, std::shared_ptr<Engine> engine)
    : m_runtime(std::move(runtime)), m_engine(std::move(engine)) {}

WexoCore::~WexoCore() {
  m_engine->set_stopping();
  // The callback server and the subscription manager hold tasks of their own; they go while the
  // runtime still runs. Everything else is dropped with the runtime.
  m_engine->set_gena_server(std::nullopt);
  m_engine->set_subscriptions(nullptr);
  if (m_runtime) {
    // A helper thread joins the workers: this may be one of them.
    wexo_runtime::Runtime::shutdown_background(std::move(m_runtime));
  }
}

Clock::duration WexoCore::limit(unsigned factor) const {
  return checked_limit(m_engine->command_timeout(), factor);
}

// ---- answering at once

std::vector<wexo_model::Household> WexoCore::snapshot() const {
  return m_engine->snapshot();
}

void WexoCore::set_focus(std::optional<std::string> group_id) {
  m_engine->set_focus(std::move(group_id));
}

void WexoCore::rescan() {
  m_engine->confirm_subscriptions();
  m_engine->rescan();
}

void WexoCore::network_changed() {
  m_engine->confirm_subscriptions();
  m_engine->rescan();
}

void WexoCore::set_internet_art(bool enabled) {
  m_engine->set_internet_art(enabled);
}

void WexoCore::clear_art_cache() {
  m_engine->art()->clear();
}

uint64_t WexoCore::art_cache_bytes() const {
  const std::optional<std::filesystem::path>& dir = m_engine->art()->dir();
  if (!dir) {
    return 0;
  }
  return art::scan_disk(*dir).total_bytes;
}

// ---- shutdown

void WexoCore::shutdown() {
  m_engine->set_stopping();
  m_engine->rescan();
  if (wexo_runtime::is_core_thread() || !m_runtime) {
    return;
  }
  // The step keeps to the budget by itself; the runner's limit (a moment later) backs it up.
  const Clock::duration budget = m_engine->timing().shutdown_limit;
  const Result<void> done = run_blocking(
      budget, unsubscribe(m_engine, wexo_runtime::deadline_after(Clock::now(), budget)));
  WEXO_DEBUG(engine::kCoreTarget, "unsubscribed", {"timed_out", !done.ok()});
  // Renewals of subscriptions the limit kept from being cancelled end with the manager, and
  // nothing subscribes again.
  m_engine->set_subscriptions(nullptr);
}

// ---- transport

Result<void> WexoCore::next(std::string group_id) {
  return run_blocking(limit(), commands::next(m_engine, std::move(group_id)));
}

Result<void> WexoCore::pause(std::string group_id) {
  return run_blocking(limit(), commands::pause(m_engine, std::move(group_id)));
}

Result<void> WexoCore::play(std::string group_id) {
  return run_blocking(limit(), commands::play(m_engine, std::move(group_id)));
}

Result<void> WexoCore::previous(std::string group_id) {
  return run_blocking(limit(), commands::previous(m_engine, std::move(group_id)));
}

Result<void> WexoCore::seek(std::string group_id, uint64_t position_ms) {
  return run_blocking(limit(), commands::seek(m_engine, std::move(group_id), position_ms));
}

Result<void> WexoCore::set_crossfade(std::string group_id, bool on) {
  return run_blocking(limit(), commands::set_crossfade(m_engine, std::move(group_id), on));
}

Result<void> WexoCore::set_play_mode(std::string group_id, wexo_model::PlayMode mode) {
  return run_blocking(limit(), commands::set_play_mode(m_engine, std::move(group_id), mode));
}

Result<void> WexoCore::toggle_play_pause(std::string group_id) {
  return run_blocking(limit(), commands::toggle_play_pause(m_engine, std::move(group_id)));
}

// ---- start

std::shared_ptr<WexoCore> core_start(wexo_model::CoreConfig config,
                                     std::shared_ptr<CoreListener> listener, StartOptions options) {
  wexo_runtime::log::install_from_env();
  wexo_model::Result<std::unique_ptr<wexo_runtime::Runtime>> started =
      wexo_runtime::Runtime::start(std::move(options.runtime));
  std::unique_ptr<wexo_runtime::Runtime> runtime;
  if (started) {
    runtime = std::move(started).value();
  }
  const wexo_runtime::Executor executor = runtime ? runtime->executor() : wexo_runtime::Executor();
  Engine::Created created = Engine::create(std::move(config), executor, std::move(options.timing),
                                           std::move(options.seams));
  if (runtime) {
    // The pump first: it is receiving when the run loop sends the first snapshot.
    (void)wexo_runtime::spawn(executor,
                              engine::deliver(std::move(created.outgoing), std::move(listener)),
                              "listener pump");
    (void)wexo_runtime::spawn(executor, Engine::run(created.engine), "run loop");
  } else {
    WEXO_ERROR(engine::kCoreTarget, "could not start the core runtime");
    created.outgoing = engine::OutgoingReceiver();
    listener.reset();
  }
  return std::make_shared<WexoCore>(std::move(runtime), std::move(created.engine));
}

}  // namespace wexo_core
