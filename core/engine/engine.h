#pragma once

// The engine: the core's one piece of shared state. It owns the household store, the last status,
// the device descriptions, the subscription manager and event callback server, the album-art
// cache, the focus and the sending end of the outgoing channel through which every snapshot,
// state delta and status reaches the listener pump, in order.
//
//   auto [engine, outgoing] = Engine::create(config, runtime.executor());
//   spawn(ex, deliver(std::move(outgoing), listener), "listener pump");
//   spawn(ex, Engine::run(engine), "run loop");
//
// Locks. The store and every other piece of mutable state sit behind a mutex each; no operation
// holds two of them at once and none holds one across a wait. Every change of the store sends its
// deltas while the store lock is still held, so the listener hears them in the order of the
// changes. A caller never holds the store lock when it calls an operation of this class.
//
// Asynchronous operations are static and take the shared engine by value: a task that runs one
// keeps the engine alive for as long as it runs.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "discovery/discover.h"
#include "engine/art_cache.h"
#include "engine/backoff.h"
#include "engine/content_tracker.h"
#include "engine/listener.h"
#include "engine/timing.h"
#include "events/gena.h"
#include "model/records.h"
#include "model/result.h"
#include "runtime/asio.h"
#include "runtime/channel.h"
#include "runtime/notify.h"
#include "runtime/task.h"
#include "state/builder.h"
#include "state/store.h"
#include "state/variables.h"
#include "upnp/events.h"
#include "upnp/soap.h"
#include "upnp/zgt.h"

namespace wexo_events {
class Subscriptions;
struct Target;
}  // namespace wexo_events

namespace wexo_core::engine {

namespace asio = wexo_runtime::asio;
using wexo_runtime::Executor;
using wexo_state::Descriptions;
using wexo_upnp::soap::Service;

inline constexpr std::string_view kLogTarget = "wexo_core::engine";
inline constexpr std::string_view kLiveTarget = "wexo_core::live";
inline constexpr std::string_view kCoreTarget = "wexo_core";

// The refusal for a household of the first generation while its support is off.
inline constexpr std::string_view kS1Feature = "S1 households (enable_s1_experimental)";
// What the status says when the system denied access to the local network.
inline constexpr std::string_view kLocalNetworkDeniedMessage =
    "Local network access is blocked. Allow Ombrix in System Settings \u25b8 Privacy & Security "
    "\u25b8 Local Network.";
// The subscription time asked of the speakers.
inline constexpr uint32_t kSubscriptionSecs = 1800;
// Default command timeout when the configuration says 0.
inline constexpr std::chrono::milliseconds kDefaultCommandTimeout{4000};
inline constexpr uint64_t kArtDiskBudget = 200ull * 1024 * 1024;

// ---- the outgoing channel

struct SnapshotMessage {
  std::vector<wexo_model::Household> households;
};
struct DeltaMessage {
  std::unique_ptr<wexo_model::StateDelta> delta;
};
struct StatusMessage {
  wexo_model::CoreStatus status;
};
// One message to the listener pump.
using Outgoing = std::variant<SnapshotMessage, DeltaMessage, StatusMessage>;
using OutgoingSender = wexo_runtime::Sender<Outgoing>;
using OutgoingReceiver = wexo_runtime::Receiver<Outgoing>;

// Same variant, and for NetworkError the same flag and message.
bool same_status(const wexo_model::CoreStatus& a, const wexo_model::CoreStatus& b);
// "Ready", "NetworkError { message: \"...\", local_network_denied: true }".
std::string status_debug(const wexo_model::CoreStatus& status);

// The listener pump: hands every message to the listener, strictly in order, one at a time. A
// failing callback is logged ("shell listener failed; update dropped") and the pump goes on. Ends
// when every sender is gone and the queue is drained, releasing the listener.
asio::awaitable<void> deliver(OutgoingReceiver receiver, std::shared_ptr<CoreListener> listener);

// ---- values the command bodies use

// What a command needs to address one group; a copy taken under the store lock.
struct GroupTarget {
  std::string coordinator_id;
  std::string base_url;
  wexo_model::TransportState transport = wexo_model::TransportState::Stopped;
  std::vector<std::string> member_ids;
  std::string household_id;
  bool operator==(const GroupTarget&) const = default;
};

// A player to address: its id and base URL.
struct PlayerAddress {
  std::string player_id;
  std::string base_url;
  bool operator==(const PlayerAddress&) const = default;
};

// Where a player is: its base URL and its household.
struct PlayerPlace {
  std::string base_url;
  std::string household_id;
  bool operator==(const PlayerPlace&) const = default;
};

// The ids a household refresh reads.
struct RefreshTargets {
  std::vector<std::string> coordinators;  // every group's coordinator, in group order
  std::vector<std::string> players;       // every visible player, in player order
  bool operator==(const RefreshTargets&) const = default;
};

// The outcome of one reconcile pass.
struct EnsureReport {
  uint32_t subscribed = 0;
  uint32_t failed = 0;
  uint32_t removed = 0;
  // "EnsureReport { subscribed: 14, failed: 0, removed: 0 }"
  std::string debug() const;
  bool operator==(const EnsureReport&) const = default;
};

// Test seams; the product uses the defaults.
struct EngineSeams {
  // Binds the event callback server's listener (0.0.0.0, a port the system picks).
  std::function<wexo_model::Result<wexo_events::Listener>(const Executor&)> bind_callback;
  // Where discovery searches go.
  wexo_discovery::SearchSeam search;
  // Which literal addresses count as the local network for album art while internet art is off;
  // none: loopback, RFC 1918, link-local and unique-local ones.
  std::function<bool(const boost::asio::ip::address&)> local_art_address;
  // The clock the run loop reads to choose its wait after a pass; none: the steady clock.
  std::function<Clock::time_point()> pass_clock;
};

// What a reply says of the host that sent it (Engine::note_read): answered, or the error.
inline wexo_model::Result<void> outcome_of(
    const wexo_model::Result<wexo_upnp::soap::Reply>& reply) {
  return reply ? wexo_model::Result<void>() : wexo_model::Result<void>(reply.error());
}

// A section of work under the store lock: the store, and a way to send deltas while the lock is
// held.
class StoreSection {
 public:
  StoreSection(wexo_state::Store& store, const OutgoingSender& outgoing)
      : m_store(store), m_outgoing(outgoing) {}
  wexo_state::Store& store() const { return m_store; }
  void send(std::optional<wexo_model::StateDelta> delta) const;

 private:
  wexo_state::Store& m_store;
  const OutgoingSender& m_outgoing;
};

class Engine : public std::enable_shared_from_this<Engine> {
  struct Private {};

 public:
  struct Created {
    std::shared_ptr<Engine> engine;
    OutgoingReceiver outgoing;
  };

  // Builds the engine and its outgoing channel. Tasks are spawned on `executor` (the runtime's);
  // an empty executor makes an engine that spawns nothing (a core without a runtime).
  static Created create(wexo_model::CoreConfig config, Executor executor, EngineTiming timing = {},
                        EngineSeams seams = {});

  Engine(Private, wexo_model::CoreConfig config, Executor executor, EngineTiming timing,
         EngineSeams seams, OutgoingSender outgoing);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // ---- fixed parts
  const wexo_model::CoreConfig& config() const { return m_config; }
  const EngineTiming& timing() const { return m_timing; }
  Clock::duration command_timeout() const { return m_command_timeout; }
  const wexo_upnp::soap::SoapClient& soap() const { return m_soap; }
  const std::shared_ptr<art::ArtCache>& art() const { return m_art; }
  const Executor& executor() const { return m_executor; }
  uint32_t subscription_secs() const { return m_subscription_secs; }
  const EngineSeams& seams() const { return m_seams; }

  // ---- flags
  bool stopping() const { return m_stopping.load(); }
  void set_stopping() { m_stopping.store(true); }
  bool polling() const { return m_polling.load(); }
  void set_polling(bool on) { m_polling.store(on); }
  // Sets or clears the flag; returns the value it had.
  bool exchange_polling(bool on) { return m_polling.exchange(on); }
  bool internet_art() const { return m_internet_art.load(); }
  void set_internet_art(bool on) { m_internet_art.store(on); }
  // Ends the run loop's wait between passes; a wake while nobody waits ends the next wait.
  void rescan() { m_rescan.notify_one(); }
  // The next subscription update renews every held subscription at once instead of trusting it
  // (after a rescan or a network change a speaker may have forgotten it).
  void confirm_subscriptions() { m_confirm_held.store(true); }

  // ---- status and the outgoing channel
  void emit(std::vector<wexo_model::StateDelta> deltas);
  void set_status(wexo_model::CoreStatus status);
  void send_snapshot();
  std::optional<wexo_model::CoreStatus> status() const;
  std::vector<wexo_model::Household> snapshot() const;

  // Runs fn(StoreSection&) under the store lock and returns its result.
  template <class F>
  decltype(auto) with_store(F&& fn) {
    std::lock_guard lock(m_store_mutex);
    StoreSection section(m_store, m_outgoing);
    return std::forward<F>(fn)(section);
  }
  // Runs fn(const Store&) under the store lock and returns its result.
  template <class F>
  decltype(auto) read_store(F&& fn) const {
    std::lock_guard lock(m_store_mutex);
    return std::forward<F>(fn)(static_cast<const wexo_state::Store&>(m_store));
  }

  // ---- focus, descriptions, the cache
  void set_focus(std::optional<std::string> focus);
  std::optional<std::string> focus() const;
  std::optional<std::string> focused_coordinator() const;
  void store_descriptions(Descriptions descriptions);
  Descriptions descriptions_snapshot() const;
  // Adds or replaces one description under its udn.
  void add_description(wexo_upnp::device::DeviceDescription description);
  void save_cache();

  // ---- the live-update machinery
  std::shared_ptr<wexo_events::Subscriptions> subscriptions() const;
  void set_subscriptions(std::shared_ptr<wexo_events::Subscriptions> manager);
  // Installs the callback server (the previous one is stopped); none just stops it.
  void set_gena_server(std::optional<wexo_events::GenaServer> server);
  uint16_t gena_port() const;
  std::optional<Clock::time_point> last_event_at() const;
  void set_last_event_at(Clock::time_point at);
  std::optional<Clock::time_point> subscribed_at() const;
  // Sets the time unless it is already set; true when this call set it.
  bool mark_subscribed_at(Clock::time_point at);
  // A notification of the player passed the gate (so it came from the player's own address): the
  // speaker is there, however long it takes to answer a read.
  void note_heard(std::string_view player_id, Clock::time_point at);
  // Whether a notification of the player arrived at `since` or later.
  bool heard_since(std::string_view player_id, Clock::time_point since) const;
  // Of `hosts` (as zgt::host_of gives them), those that the reads that run on their own (presence
  // checks, household refreshes) may read now: a host that backs off is left alone until it is
  // due, and reads of such hosts are held to a rate (HostBackoff). Each backing-off host returned
  // counts as read.
  std::set<std::string, std::less<>> take_due_hosts(const std::vector<std::string>& hosts,
                                                    HostBackoff::Ask ask = HostBackoff::Ask::Read);
  // take_due_hosts for one player's host: whether a read of the player that runs on its own may
  // go out now. A player the store does not hold (or without an address) may: nothing goes out.
  bool take_due_player(std::string_view player_id);
  // Whether the host backs off (its reads, due or not): what is read of it then goes out a
  // request at a time, so that a host that does not answer costs one request per wait.
  bool host_backing_off(std::string_view host) const;
  // The outcome of a read of the host that leaves the player's online flag alone (a position,
  // queue, alarm-list, sleep-timer or topology read): its host backs off after a read that went
  // unanswered or was no speaker's answer (a reply over its limit, cut short or unreadable), and
  // is read as usual again after a speaker's answer, as mark_reachability has it.
  void note_read(std::string_view host, const wexo_model::Result<void>& outcome);
  // The outcome of asking the host for something other than a read (its description, a
  // subscription): a failure makes it wait before it is asked for that again.
  void note_asked(std::string_view host, HostBackoff::Ask ask, bool answered);
  // The host was heard from as a speaker in some other way (a discovery answer): it is asked
  // again at once, and should it go quiet again it keeps the first wait for its flat spell before
  // backing off.
  void host_heard(std::string_view host);
  // The topology gives the host's player a new boot sequence: asked again at once, within the rate
  // of reads of hosts that back off (HostBackoff::restarted).
  void host_restarted(std::string_view host);
  // Forgets the backoff of every host that no player in the store has any more.
  void retain_backoff();
  // Of `player_ids`, those a read has marked online again since they were last taken, taken now.
  std::set<std::string, std::less<>> take_returned(const std::vector<std::string>& player_ids);
  template <class F>
  decltype(auto) with_content(F&& fn) {
    std::lock_guard lock(m_content_mutex);
    return std::forward<F>(fn)(m_content);
  }
  template <class F>
  decltype(auto) with_alarm_versions(F&& fn) {
    std::lock_guard lock(m_alarm_mutex);
    return std::forward<F>(fn)(m_alarm_versions);
  }
  // Keyed by the coordinator's player id.
  template <class F>
  decltype(auto) with_sleep_generations(F&& fn) {
    std::lock_guard lock(m_sleep_mutex);
    return std::forward<F>(fn)(m_sleep_generations);
  }

  // ---- run loop
  static asio::awaitable<void> run(std::shared_ptr<Engine> self);
  // Binds the callback server and starts the subscription manager and the event loop; on a bind
  // failure warns and polls. Not awaited by anything: it spawns and returns.
  static void start_live(const std::shared_ptr<Engine>& self);
  // One discovery pass; true when a live household is known afterwards.
  static asio::awaitable<bool> discovery_pass(std::shared_ptr<Engine> self);
  bool has_live_household() const;
  void prune_stale_households(const std::set<std::string, std::less<>>& covered);
  // The wait after a pass, given whether a live household is known and when the loop started.
  Clock::duration pass_wait(bool live_household, Clock::time_point started,
                            Clock::time_point now) const;

  // ---- live updates: the event loop
  // Applies every event of the channel in arrival order; ends when the channel is closed and
  // drained. Any event stamps last_event_at and ends polling (unless it is forced).
  static asio::awaitable<void> event_loop(std::shared_ptr<Engine> self,
                                          wexo_events::EventReceiver events);
  // One event, as the loop applies it (the loop's stamp and mode change excluded).
  static asio::awaitable<void> handle_event(std::shared_ptr<Engine> self,
                                            wexo_events::GenaEvent event);
  // Rebuilds the household of `player_id` from an evented ZoneGroupState, saves the cache and
  // starts the subscription update. Unparseable text: one warn line, nothing else.
  static asio::awaitable<void> topology_event(std::shared_ptr<Engine> self, std::string player_id,
                                              std::string zone_group_state);
  // A ContentDirectory notification: emits what the content tracker makes of it.
  void content_event(std::string_view player_id, const wexo_upnp::events::PropertyList& properties);
  // Records a coordinator's sleep-timer generation; a new or changed one starts a timer read.
  void note_sleep_generation(std::string coordinator_id, std::string generation);
  // Records a household's alarm-list version; emits AlarmsChanged only when an earlier, different
  // version was recorded.
  void note_alarm_version(std::string_view household_id, std::string version);
  bool is_coordinator(std::string_view player_id) const;
  std::optional<std::string> household_id_of_player(std::string_view player_id) const;
  void store_av_event(std::string_view player_id, const wexo_state::VariableMap& variables);
  void store_rc_event(std::string_view player_id, const wexo_state::VariableMap& variables);
  void store_grc_event(std::string_view player_id, const wexo_state::VariableMap& variables);
  // Rebuilds the household from the groups on top of its stored form and emits the delta.
  void store_household(std::string_view household_id,
                       const std::vector<wexo_upnp::zgt::ZoneGroup>& groups,
                       const Descriptions& descriptions);

  // ---- live updates: the live loop and its reads
  // One tick per `timing().tick` until `stopping` is seen after a tick.
  static asio::awaitable<void> poll_loop(std::shared_ptr<Engine> self);
  // The watchdog: forced polling, or no event within `timing().watchdog` of the first successful
  // subscription, switches to polling mode.
  void check_fallback();
  // Re-reads the topology through one available player of each controllable household.
  static asio::awaitable<void> poll_topology(std::shared_ptr<Engine> self);
  // Reads the sleep timer of every group that shows one, one group after the other.
  static asio::awaitable<void> refresh_sleep_timers(std::shared_ptr<Engine> self);
  // Reads the group's sleep timer from its coordinator and stores it. Failures are silent.
  static asio::awaitable<void> refresh_sleep_timer(std::shared_ptr<Engine> self, std::string id);
  // Reads a coordinator's position and stores it. Failures are silent.
  static asio::awaitable<void> refresh_position(std::shared_ptr<Engine> self,
                                                std::string coordinator_id);
  // Polling: the focused group's queue version through a one-item Browse of "Q:0".
  static asio::awaitable<void> check_queue(std::shared_ptr<Engine> self, std::string focus);
  // Polling: each controllable household's alarm-list version through "ListAlarms".
  static asio::awaitable<void> check_alarm_lists(std::shared_ptr<Engine> self);
  // Not stale, and not S1 unless its support is on; in store order.
  std::vector<std::string> controllable_household_ids() const;
  // The first available player's base URL of each controllable household that has one.
  std::vector<std::string> topology_poll_targets() const;
  // The coordinator of every group, of every household, that shows a sleep timer.
  std::vector<std::string> sleep_timer_groups() const;
  void store_polled_position(std::string_view coordinator_id, uint64_t position_ms);

  // ---- topology
  static asio::awaitable<wexo_model::Result<std::vector<std::string>>> fetch_topology(
      std::shared_ptr<Engine> self, std::string base_url);
  // The engine's descriptions completed for the members and satellites of `groups` (and kept):
  // each host without one is probed when its description is due (HostBackoff::Ask::Description),
  // so a member that fails to describe itself is not asked at every topology, and new members
  // are asked at once.
  static asio::awaitable<Descriptions> complete_descriptions(
      std::shared_ptr<Engine> self, std::vector<wexo_upnp::zgt::ZoneGroup> groups);
  void store_topology(std::string_view household_id,
                      const std::vector<wexo_upnp::zgt::ZoneGroup>& groups,
                      const Descriptions& descriptions, const std::vector<std::string>& player_ids);

  // ---- subscriptions
  std::vector<wexo_events::Target> subscription_targets() const;
  // The same, each with its player's last known boot sequence.
  std::vector<wexo_events::Target> subscription_targets_now() const;
  // Records every member's and satellite's boot sequence that the topology shows. A player whose
  // boot sequence changed has been heard from: its host's backoff is cleared.
  void note_boot_seqs(const std::vector<wexo_upnp::zgt::ZoneGroup>& groups);
  static asio::awaitable<void> after_topology(std::shared_ptr<Engine> self,
                                              std::string household_id);
  // The subscriptions step of after_topology on its own: the wanted subscriptions made, those no
  // longer wanted cancelled.
  static asio::awaitable<void> update_subscriptions(std::shared_ptr<Engine> self);
  // `hosts` still miss subscriptions after a step (refused, unanswered, or left for their wait):
  // of those that back off for them while their reads are answered, when the first may be asked
  // again another step is made, unless one is on its way by then: nothing else may start one
  // before the next discovery pass. Hosts whose reads go unanswered as well are left to the
  // passes that name them.
  static void update_subscriptions_when_due(std::shared_ptr<Engine> self,
                                            const std::vector<std::string>& hosts);
  // Cancels every subscription at the speakers, side by side, within `deadline` (none: no
  // budget): each UNSUBSCRIBE gets its own limit or what is left of the budget, whichever is less,
  // and none is started once the budget is spent. False when the budget cut it short.
  static asio::awaitable<bool> shutdown(std::shared_ptr<Engine> self,
                                        std::optional<Clock::time_point> deadline);

  // ---- group refresh and state reads
  static asio::awaitable<void> refresh_group(std::shared_ptr<Engine> self,
                                             std::string coordinator_id);
  // Reads the player's volume and mute and stores them, and marks the player's reachability by
  // the outcome, which is the volume read's (it alone speaks for the player).
  static asio::awaitable<wexo_model::Result<void>> refresh_volume(std::shared_ptr<Engine> self,
                                                                  std::string player_id);
  // The same reads and store update, the reachability left to the caller.
  static asio::awaitable<wexo_model::Result<void>> read_volume(std::shared_ptr<Engine> self,
                                                               std::string player_id);
  static asio::awaitable<void> refresh_household(std::shared_ptr<Engine> self,
                                                 std::string household_id);
  RefreshTargets household_refresh_targets(std::string_view household_id) const;
  std::optional<std::string> base_url_of(std::string_view player_id) const;
  // False for a player of a household the core does not control (S1 while S1 support is off):
  // the group and position reads leave it alone, as every command does. An unknown player is
  // readable (the reads then find no address).
  bool readable(std::string_view player_id) const;
  // Any answer shows the player is there; a read that went unanswered (a timeout, a refused or
  // dropped connection) takes it offline, unless a notification of the player arrived at `asked_at`
  // or later: a speaker busy sending its events is not gone. The player's host backs off after an
  // unanswered read or one that is not a speaker's answer (neither a reply nor a UPnP fault), and
  // is asked as usual again after a speaker's answer.
  void mark_reachability(std::string_view player_id, const wexo_model::Result<void>& outcome,
                         std::optional<Clock::time_point> asked_at = std::nullopt);
  void store_group_refresh(std::string_view coordinator_id, const wexo_state::VariableMap& av,
                           const wexo_state::VariableMap& grc, std::optional<uint64_t> position_ms);
  void store_volume_read(std::string_view player_id, const wexo_state::VariableMap& rc);

  // ---- target resolution
  wexo_model::Result<GroupTarget> resolve_group(std::string_view id) const;
  wexo_model::Result<PlayerPlace> resolve_player(std::string_view player_id) const;
  wexo_model::Result<PlayerAddress> household_player(std::string_view household_id) const;
  wexo_model::Result<PlayerAddress> browse_target(std::string_view household_id) const;
  wexo_model::Result<void> check_generation(std::string_view household_id) const;

  // ---- confirmations: act only while polling, then return before the work is done
  void confirm_group(std::string coordinator_id);
  void confirm_group_now(std::string coordinator_id);
  void confirm_player(std::string player_id);
  void confirm_topology();
  void after_queue_change(const GroupTarget& target);

  // ---- command-side store reads and writes
  std::optional<uint32_t> queue_position(const GroupTarget& target) const;
  bool on_queue_source(const GroupTarget& target) const;
  bool group_source_is_tv(const GroupTarget& target) const;
  bool player_is_standalone(std::string_view player_id) const;
  bool household_has_player(std::string_view household_id, std::string_view player_id) const;
  wexo_model::Result<void> require_line_in(std::string_view household_id,
                                           std::string_view player_id,
                                           std::string_view feature) const;
  wexo_model::Result<void> require_tv_input(std::string_view household_id,
                                            std::string_view player_id,
                                            std::string_view feature) const;
  void store_sleep_timer(std::string_view coordinator_id, std::optional<uint32_t> remaining_s);
  void store_seek_position(std::string_view coordinator_id, uint64_t position_ms);
  void alarms_changed(std::string_view household_id);

  // One SOAP call through the engine's client. An Unreachable error names `target_id` instead of
  // the URL; everything else passes through. No retry, no log, no reachability change.
  asio::awaitable<wexo_model::Result<wexo_upnp::soap::Reply>> send_action(
      std::string target_id, std::string base_url, Service service, std::string action,
      wexo_upnp::soap::Args args) const;

  // ---- the command frame (commands.cpp)
  // Sends an AVTransport action, ("InstanceID", "0") followed by `extra`, to the coordinator of
  // the group that `group_id` names (a group id, its coordinator's or a member's player id), then
  // confirms the group. Nothing is sent when the group does not resolve.
  static asio::awaitable<wexo_model::Result<void>> group_av_action(std::shared_ptr<Engine> self,
                                                                   std::string group_id,
                                                                   std::string action,
                                                                   wexo_upnp::soap::Args extra);
  // Pauses a group. A group on the TV input is switched back to its own queue instead; a Pause
  // refused with fault 701 while the store shows the group playing or transitioning is answered
  // with a Stop.
  static asio::awaitable<wexo_model::Result<void>> pause_group(std::shared_ptr<Engine> self,
                                                               std::string group_id);

  // ---- grouping and the inputs (grouping.cpp, extras.cpp)
  // Moves a player into the group that `target_group_id` names by pointing the player's own
  // transport at the coordinator. Nothing is sent when it is a member already; a player of
  // another household is refused.
  static asio::awaitable<wexo_model::Result<void>> join_group(std::shared_ptr<Engine> self,
                                                              std::string player_id,
                                                              std::string target_group_id);
  // Makes a player the coordinator of a group of its own; nothing is sent when it is alone.
  static asio::awaitable<wexo_model::Result<void>> leave_group(std::shared_ptr<Engine> self,
                                                               std::string player_id);
  // Sets the group's transport to a stream URI and plays it; while polling, the group is read
  // back before it returns.
  static asio::awaitable<wexo_model::Result<void>> play_stream(std::shared_ptr<Engine> self,
                                                               std::string group_id,
                                                               std::string uri);

  // Starts a detached task on the engine's executor (nothing when the engine has none).
  void spawn_detached(asio::awaitable<void> task, std::string name) const;

 private:
  // Every service but ZoneGroupTopology: nothing in them waits.
  static void apply_event(const std::shared_ptr<Engine>& self, const wexo_events::GenaEvent& event);
  // Households, S1 included only when their support is on.
  bool controllable_generation(const wexo_model::Household& household) const;

  const wexo_model::CoreConfig m_config;
  const EngineTiming m_timing;
  const EngineSeams m_seams;
  const Clock::duration m_command_timeout;
  const wexo_upnp::soap::SoapClient m_soap;
  const OutgoingSender m_outgoing;
  const std::shared_ptr<art::ArtCache> m_art;
  const Executor m_executor;
  const uint32_t m_subscription_secs = kSubscriptionSecs;

  mutable std::mutex m_store_mutex;
  wexo_state::Store m_store;

  mutable std::mutex m_descriptions_mutex;
  Descriptions m_descriptions;

  mutable std::mutex m_status_mutex;
  std::optional<wexo_model::CoreStatus> m_last_status;

  wexo_runtime::Notify m_rescan;

  mutable std::mutex m_subscriptions_mutex;
  std::shared_ptr<wexo_events::Subscriptions> m_subscription_manager;

  mutable std::mutex m_server_mutex;
  std::optional<wexo_events::GenaServer> m_gena_server;

  mutable std::mutex m_focus_mutex;
  std::optional<std::string> m_focus;

  mutable std::mutex m_last_event_mutex;
  std::optional<Clock::time_point> m_last_event_at;

  mutable std::mutex m_subscribed_mutex;
  std::optional<Clock::time_point> m_subscribed_at;

  std::mutex m_content_mutex;
  content::ContentTracker m_content;

  std::mutex m_alarm_mutex;
  std::map<std::string, std::string, std::less<>> m_alarm_versions;

  std::mutex m_sleep_mutex;
  std::map<std::string, std::string, std::less<>> m_sleep_generations;

  mutable std::mutex m_boot_mutex;
  std::map<std::string, std::string, std::less<>> m_boot_seqs;  // player id: BootSeq

  mutable std::mutex m_heard_mutex;
  std::map<std::string, Clock::time_point, std::less<>> m_heard;  // player id: last notification

  mutable std::mutex m_returned_mutex;
  std::set<std::string, std::less<>> m_returned;  // player ids marked online again after offline

  mutable std::mutex m_backoff_mutex;
  HostBackoff m_backoff;
  // When the subscriptions step waiting for hosts that back off is due; none while none waits.
  std::mutex m_subscriptions_again_mutex;
  std::optional<Clock::time_point> m_subscriptions_again_at;
  // Set while any host backs off: the notification path looks no further when it is clear.
  std::atomic<bool> m_backing_off{false};

  std::atomic<bool> m_confirm_held{false};
  std::atomic<bool> m_stopping{false};
  std::atomic<bool> m_polling{false};
  std::atomic<bool> m_internet_art{false};
};

// What a reconcile pass tells its caller and asks of it; each may be left empty.
struct EnsureHooks {
  // A SUBSCRIBE succeeded.
  std::function<void()> subscribed;
  // Of the hosts of the targets still to subscribe, those that may be asked now; the others'
  // targets wait for a later pass.
  std::function<std::set<std::string, std::less<>>(const std::vector<std::string>&)> due;
  // The outcome of each SUBSCRIBE sent, by the host it went to.
  std::function<void(std::string_view host, bool ok)> outcome;
};

// Reconciles the manager's subscriptions with the wanted targets: stale ones (unwanted, or
// wanted at another base URL) are cancelled one at a time, each UNSUBSCRIBE bounded by
// `unsubscribe_limit`; missing ones at hosts that are due are subscribed concurrently. Holds the
// manager's ensure lock for its whole run. Entries held at a speaker whose boot sequence changed
// are dropped without UNSUBSCRIBE (it forgot them) and subscribed again; with `confirm_held`,
// every entry kept is renewed at once instead of trusted.
asio::awaitable<EnsureReport> ensure(std::shared_ptr<wexo_events::Subscriptions> manager,
                                     std::vector<wexo_events::Target> wanted,
                                     Clock::duration unsubscribe_limit, bool confirm_held = false,
                                     EnsureHooks hooks = {});

}  // namespace wexo_core::engine
