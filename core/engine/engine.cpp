/*
 * Keeps the core's shared state behind separate mutexes and turns changes of it into messages for
 * the listener. Engine::create returns the engine with the receiving end of a channel; emit,
 * set_status, send_snapshot and StoreSection::send fill that channel, and deliver empties it one
 * message at a time into the listener's callbacks. Deltas and snapshots are ordered by the store
 * lock, statuses by their own. Getters return copies or shared pointers, so a caller can go on
 * using a result after the lock is released.
 */
#include "engine/engine.h"

#include <fmt/format.h>

#include <exception>

#include "discovery/topology_cache.h"
#include "runtime/log.h"

namespace wexo_core::engine {

using wexo_model::CoreStatus;
using wexo_model::Household;
using wexo_model::Result;
using wexo_model::StateDelta;
using wexo_model::WexoError;

namespace {

// Reads of hosts that back off that may go out at once after a quiet spell: one presence check's
// worth for a household with a few rooms away.
constexpr size_t kGoneReadsAtOnce = 8;

// Escapes quotes and backslashes, so a"b comes out as "a\"b". Other characters, line breaks
// included, pass through unchanged.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  out += '"';
}

// A setting of 0 gives the default of 4000 ms; 2500 gives 2500 ms.
Clock::duration command_timeout_for(uint32_t ms) {
  if (ms == 0) {
    return kDefaultCommandTimeout;
  }
  return std::chrono::milliseconds(ms);
}

// Sends one message; a closed channel drops it without a word.
void send_message(const OutgoingSender& outgoing, Outgoing message) {
  (void)outgoing.send(std::move(message));
}

}  // namespace

bool same_status(const CoreStatus& a, const CoreStatus& b) {
  if (a.kind != b.kind) {
    return false;
  }
  // Message and flag count for this kind alone: two Ready statuses are equal whatever their other
  // fields hold.
  if (a.kind == CoreStatus::Kind::NetworkError) {
    return a.local_network_denied == b.local_network_denied && a.message == b.message;
  }
  return true;
}

std::string status_debug(const CoreStatus& status) {
  switch (status.kind) {
    case CoreStatus::Kind::Discovering:
      return "Discovering";
    case CoreStatus::Kind::Ready:
      return "Ready";
    case CoreStatus::Kind::PollingFallback:
      return "PollingFallback";
    case CoreStatus::Kind::NoSpeakers:
      return "NoSpeakers";
    case CoreStatus::Kind::NetworkError: {
      std::string out = "NetworkError { message: ";
      append_quoted(out, status.message);
      // The doubled brace is fmt's escape for a single closing one.
      out += fmt::format(", local_network_denied: {} }}", status.local_network_denied);
      return out;
    }
  }
  // Reached only by a value outside the cases above. The switch has no default label, so compilers
  // that check enum switches can point out a kind added later.
  return "Unknown";
}

std::string EnsureReport::debug() const {
  return fmt::format("EnsureReport {{ subscribed: {}, failed: {}, removed: {} }}", subscribed,
                     failed, removed);
}

// An empty delta sends nothing, so a caller can pass on an optional result without testing it
// first.
void StoreSection::send(std::optional<StateDelta> delta) const {
  if (delta) {
    send_message(m_outgoing, DeltaMessage{std::make_unique<StateDelta>(std::move(*delta))});
  }
}

// ---- construction

Engine::Created Engine::create(wexo_model::CoreConfig config, Executor executor,
                               EngineTiming timing, EngineSeams seams) {
  auto [tx, rx] = wexo_runtime::make_channel<Outgoing>();
  // make_shared needs a public constructor; the Private tag, which outside code cannot name, keeps
  // construction in the hands of this class.
  auto engine = std::make_shared<Engine>(Private{}, std::move(config), std::move(executor),
                                         std::move(timing), std::move(seams), std::move(tx));
  return Created{std::move(engine), std::move(rx)};
}

// Members are initialised in the order the class declares them, not the order written here. The
// later initialisers read m_config, m_timing and m_command_timeout, so those must stay declared
// first; the parameters they came from have been moved from by then.
Engine::Engine(Private, wexo_model::CoreConfig config, Executor executor, EngineTiming timing,
               EngineSeams seams, OutgoingSender outgoing)
    : m_config(std::move(config)),
      m_timing(std::move(timing)),
      m_seams(std::move(seams)),
      m_command_timeout(command_timeout_for(m_config.command_timeout_ms)),
      m_soap(m_command_timeout),
      m_outgoing(std::move(outgoing)),
      m_art(
          std::make_shared<art::ArtCache>(m_config.cache_dir, kArtDiskBudget,
                                          [](std::string_view message, std::string_view error) {
                                            // The lambda captures nothing, so an art cache that is
                                            // still shared after the engine has gone can log
                                            // without touching it.
                                            WEXO_DEBUG("wexo_core::art", message, {"error", error});
                                          })),
      m_executor(std::move(executor)),
      m_backoff({.first = m_timing.presence_retry,
                 .max = m_timing.presence_retry_max,
                 .flat = m_timing.presence_retry_flat,
                 .spacing = m_timing.presence_gone_spacing,
                 .burst = kGoneReadsAtOnce}),
      m_internet_art(m_config.internet_art) {}

Engine::~Engine() = default;

void Engine::spawn_detached(asio::awaitable<void> task, std::string name) const {
  // Without an executor the task is destroyed before it has started, so none of its body runs.
  if (!m_executor) {
    return;
  }
  (void)wexo_runtime::spawn(m_executor, std::move(task), std::move(name));
}

// ---- status and the outgoing channel

void Engine::emit(std::vector<StateDelta> deltas) {
  if (deltas.empty()) {
    return;
  }
  // The lock is taken for the order, not for the data: the deltas of one call stay together and
  // cannot mix with those sent from a with_store section. Calling this with the store lock held
  // would deadlock.
  std::lock_guard lock(m_store_mutex);
  for (StateDelta& delta : deltas) {
    send_message(m_outgoing, DeltaMessage{std::make_unique<StateDelta>(std::move(delta))});
  }
}

void Engine::set_status(CoreStatus status) {
  // Comparing, recording and sending share one lock, so two callers with the same status cannot
  // both send it, and the recorded status matches the last one sent. Ready, Ready, NoSpeakers
  // sends two messages.
  std::lock_guard lock(m_status_mutex);
  if (m_last_status && same_status(*m_last_status, status)) {
    return;
  }
  WEXO_INFO(kLogTarget, "core status", {"status", status_debug(status)});
  m_last_status = status;
  send_message(m_outgoing, StatusMessage{std::move(status)});
}

void Engine::send_snapshot() {
  // The copy is taken and queued under one lock, so a store change made afterwards has its delta
  // queued behind this snapshot and not ahead of it.
  std::lock_guard lock(m_store_mutex);
  send_message(m_outgoing, SnapshotMessage{m_store.snapshot()});
}

std::optional<CoreStatus> Engine::status() const {
  std::lock_guard lock(m_status_mutex);
  return m_last_status;
}

std::vector<Household> Engine::snapshot() const {
  std::lock_guard lock(m_store_mutex);
  return m_store.snapshot();
}

// ---- focus, descriptions, the cache

void Engine::set_focus(std::optional<std::string> focus) {
  std::lock_guard lock(m_focus_mutex);
  // The id is stored unchecked; focused_coordinator resolves it against the store at the time of
  // each call.
  m_focus = std::move(focus);
}

std::optional<std::string> Engine::focus() const {
  std::lock_guard lock(m_focus_mutex);
  return m_focus;
}

std::optional<std::string> Engine::focused_coordinator() const {
  // focus() has released its own lock by the time the store lock is taken, which keeps the two
  // from being held together.
  const std::optional<std::string> focus = this->focus();
  std::lock_guard lock(m_store_mutex);
  if (focus) {
    // The focus is tried as a group id first, then as a player id, which stands for the group the
    // player is in. If neither matches, the fallback below applies as if no focus were set.
    std::optional<wexo_state::Store::GroupRef> found = m_store.group(*focus);
    if (!found) {
      found = m_store.group_of_player(*focus);
    }
    if (found) {
      // A group the core does not control (S1 while S1 support is off) is no focus: the steps
      // that follow the focus do nothing, as every command refuses it.
      if (!controllable_generation(*found->household)) {
        return std::nullopt;
      }
      return found->group->coordinator_id;
    }
  }
  // Only the first controllable live household counts: a later one is never the fallback.
  for (const Household& household : m_store.snapshot()) {
    if (household.stale || !controllable_generation(household)) {
      continue;
    }
    // Ends the search instead of moving on: with a stale household, then a live one without
    // groups, then a live one with groups, the result is none.
    if (household.groups.empty()) {
      return std::nullopt;
    }
    return household.groups.front().coordinator_id;
  }
  return std::nullopt;
}

void Engine::store_descriptions(Descriptions descriptions) {
  std::lock_guard lock(m_descriptions_mutex);
  // Replaces the whole map, so descriptions added one by one before this are lost unless the new
  // map holds them too.
  m_descriptions = std::move(descriptions);
}

Descriptions Engine::descriptions_snapshot() const {
  std::lock_guard lock(m_descriptions_mutex);
  return m_descriptions;
}

void Engine::add_description(wexo_upnp::device::DeviceDescription description) {
  std::lock_guard lock(m_descriptions_mutex);
  // The key is copied out first because the description, its udn included, is moved in the next
  // statement.
  std::string udn = description.udn;
  m_descriptions.insert_or_assign(std::move(udn), std::move(description));
}

void Engine::save_cache() {
  if (m_config.cache_dir.empty()) {
    return;
  }
  std::vector<Household> live;
  {
    // The lock covers the copying alone, so the file is written without holding up users of the
    // store.
    std::lock_guard lock(m_store_mutex);
    for (Household& household : m_store.snapshot()) {
      if (!household.stale) {
        live.push_back(std::move(household));
      }
    }
  }
  // The cache writer serialises concurrent saves itself (they share one temporary file).
  const Result<void> saved = wexo_discovery::save_cache(m_config.cache_dir, live);
  // A failed write is logged and goes no further; the caller is not told.
  if (!saved) {
    WEXO_WARN(kLogTarget, "topology cache write failed", {"error", saved.error().display()});
  }
}

// ---- the live-update machinery

std::shared_ptr<wexo_events::Subscriptions> Engine::subscriptions() const {
  // The returned pointer shares ownership, so a manager in use stays alive even if
  // set_subscriptions replaces it meanwhile.
  std::lock_guard lock(m_subscriptions_mutex);
  return m_subscription_manager;
}

void Engine::set_subscriptions(std::shared_ptr<wexo_events::Subscriptions> manager) {
  std::shared_ptr<wexo_events::Subscriptions> previous;
  {
    std::lock_guard lock(m_subscriptions_mutex);
    previous = std::exchange(m_subscription_manager, std::move(manager));
  }
  // Released outside the lock: a manager's end aborts its renewal tasks.
}

void Engine::set_gena_server(std::optional<wexo_events::GenaServer> server) {
  // Declared outside the inner scope so that the old server is destroyed after the lock is
  // released, and its teardown does not block gena_port.
  std::optional<wexo_events::GenaServer> previous;
  {
    std::lock_guard lock(m_server_mutex);
    previous = std::exchange(m_gena_server, std::move(server));
  }
}

uint16_t Engine::gena_port() const {
  std::lock_guard lock(m_server_mutex);
  // Port 0 means that no callback server is installed.
  return m_gena_server ? m_gena_server->port() : 0;
}

std::optional<Clock::time_point> Engine::last_event_at() const {
  std::lock_guard lock(m_last_event_mutex);
  return m_last_event_at;
}

void Engine::set_last_event_at(Clock::time_point at) {
  std::lock_guard lock(m_last_event_mutex);
  m_last_event_at = at;
}

std::optional<Clock::time_point> Engine::subscribed_at() const {
  std::lock_guard lock(m_subscribed_mutex);
  return m_subscribed_at;
}

bool Engine::mark_subscribed_at(Clock::time_point at) {
  std::lock_guard lock(m_subscribed_mutex);
  // Test and set happen under one lock, so of several callers at once exactly one gets true, and
  // later calls leave the first time in place.
  if (m_subscribed_at) {
    return false;
  }
  m_subscribed_at = at;
  return true;
}

// ---- the listener pump

namespace {

// Calls the listener for one message; a failure, returned or thrown, is reported as false.
bool hand_over(CoreListener& listener, Outgoing& message) {
  // An exception that escaped from here would end the deliver coroutine, and the listener would
  // get no further updates.
  try {
    return std::visit(
        [&listener](auto& m) -> bool {
          using M = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<M, SnapshotMessage>) {
            return listener.on_snapshot(m.households).ok();
          } else if constexpr (std::is_same_v<M, DeltaMessage>) {
            // A message with a null delta counts as delivered, without a call to the listener.
            return !m.delta || listener.on_delta(*m.delta).ok();
          } else {
            return listener.on_status(m.status).ok();
          }
        },
        message);
  } catch (...) {
    return false;
  }
}

}  // namespace

// Both parameters are taken by value, so the coroutine owns them across its suspensions.
asio::awaitable<void> deliver(OutgoingReceiver receiver, std::shared_ptr<CoreListener> listener) {
  for (;;) {
    std::optional<Outgoing> message = co_await receiver.async_receive();
    if (!message) {
      break;
    }
    // The call runs to its end before the next receive, so a slow listener delays later messages
    // but cannot see them out of order.
    const bool ok = hand_over(*listener, *message);
    if (!ok) {
      WEXO_ERROR(kLogTarget, "shell listener failed; update dropped");
    }
  }
  // Drops the pump's share of the listener as soon as the loop ends, not when the coroutine frame
  // is destroyed.
  listener.reset();
}

}  // namespace wexo_core::engine
