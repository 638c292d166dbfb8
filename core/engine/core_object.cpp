#include "engine/core_object.h"

#include <exception>
#include <utility>

#include "runtime/log.h"
#include "runtime/task.h"
#include "runtime/time.h"

namespace wexo_core {

using engine::Engine;

namespace {

// The unsubscribe step of a shutdown under its limit. The engine lets go of its subscription
// manager afterwards: renewals of entries the limit kept from being cancelled end with it, and
// nothing can subscribe again.
wexo_runtime::asio::awaitable<void> shutdown_task(std::shared_ptr<Engine> engine) {
  const wexo_model::Result<void> done = co_await wexo_runtime::with_deadline(
      Engine::shutdown(engine), engine->timing().shutdown_limit);
  WEXO_DEBUG(engine::kCoreTarget, "unsubscribed", {"timed_out", !done.ok()});
  engine->set_subscriptions(nullptr);
}

}  // namespace

WexoCore::WexoCore(std::unique_ptr<wexo_runtime::Runtime> runtime, std::shared_ptr<Engine> engine)
    : m_runtime(std::move(runtime)), m_engine(std::move(engine)) {}

WexoCore::~WexoCore() {
  m_engine->set_stopping();
  // The engine's own long-lived tasks end while the runtime still runs; whatever else is left is
  // dropped with the runtime.
  m_engine->set_gena_server(std::nullopt);
  m_engine->set_subscriptions(nullptr);
  if (m_runtime) {
    wexo_runtime::Runtime::shutdown_background(std::move(m_runtime));
  }
}

std::vector<wexo_model::Household> WexoCore::snapshot() const {
  return m_engine->snapshot();
}

void WexoCore::set_focus(std::optional<std::string> group_id) {
  m_engine->set_focus(std::move(group_id));
}

void WexoCore::rescan() {
  m_engine->rescan();
}

void WexoCore::network_changed() {
  m_engine->rescan();
}

void WexoCore::shutdown() {
  m_engine->set_stopping();
  m_engine->rescan();
  if (!m_runtime) {
    return;
  }
  if (wexo_runtime::is_core_thread()) {
    // A core thread must not wait on its own runtime.
    m_engine->spawn_detached(shutdown_task(m_engine), "shutdown");
    return;
  }
  try {
    m_runtime->block_on(shutdown_task(m_engine));
  } catch (const std::exception&) {
    // The runtime went away under the call: there is nothing left to unsubscribe with.
  }
}

std::shared_ptr<WexoCore> core_start(wexo_model::CoreConfig config,
                                     std::shared_ptr<CoreListener> listener,
                                     engine::EngineTiming timing, engine::EngineSeams seams) {
  wexo_runtime::log::install_from_env();
  wexo_runtime::RuntimeOptions options;
  options.worker_threads = 2;
  options.thread_name = "wexo-core";
  wexo_model::Result<std::unique_ptr<wexo_runtime::Runtime>> started =
      wexo_runtime::Runtime::start(std::move(options));
  std::unique_ptr<wexo_runtime::Runtime> runtime;
  if (started) {
    runtime = std::move(started).value();
  }
  const wexo_runtime::Executor executor = runtime ? runtime->executor() : wexo_runtime::Executor();
  Engine::Created created =
      Engine::create(std::move(config), executor, std::move(timing), std::move(seams));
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
