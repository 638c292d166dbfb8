#pragma once

// The client side of UPnP eventing: the subscription manager, SUBSCRIBE (new and renewal), the
// callback URL speakers send their NOTIFYs to, the renewal task of every subscription, and
// UNSUBSCRIBE. Which targets are subscribed, and when they are dropped, is the engine's policy;
// this file supplies the mechanics.
//
//   auto listener = wexo_events::bind(executor);
//   auto subs = Subscriptions::create(executor, listener->port, 1800);
//   auto server = GenaServer::start(executor, std::move(*listener), tx, subs->gate());
//
//   // a reconcile pass, holding subs->ensure_lock():
//   JoinSet<SubscribeOutcome> tasks(executor);
//   tasks.spawn(Subscriptions::subscribe_task(subs, target), "subscribe");
//   std::optional<Outcome<SubscribeOutcome>> next = co_await tasks.async_next();
//   if (next && next->ok() && next->value().result) subs->store(std::move(next->value()));
//   ...
//   for (Active& gone : subs->take_if(stale)) co_await subs->cancel(std::move(gone));
//
// Every awaitable member is awaited by a caller that holds the manager; the request itself holds
// only what it needs (client, port), never the manager.
//
// The gate. A NOTIFY reaches the engine only when its (player id, service) is open at the gate,
// its sender is the host of that subscription's base URL (compared as IP addresses), and its SID
// is the subscription's SID once that is known:
//
//   * held: an entry in the map; its stored SID must match. This covers renewals, whose SID does
//     not change.
//   * in flight: from just before a fresh SUBSCRIBE goes out until its outcome is stored in the
//     map or dropped. While the reply is outstanding any SID from the speaker is let through
//     (a speaker may send the first NOTIFY before it answers the SUBSCRIBE); once the reply is
//     in, only the SID it named. There is no gap between in flight and held: the entry is
//     inserted before the in-flight mark goes. A renewal task that subscribes afresh opens the
//     same window until the new SID is stored.
//
// Renewal tasks hold the manager weakly: when the engine lets go of the manager, the manager is
// destroyed at once, which aborts every renewal task still in its map; a renewal task that finds
// the manager gone ends by itself.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "events/gena.h"
#include "model/result.h"
#include "runtime/async_lock.h"
#include "runtime/task.h"
#include "upnp/http_client.h"

namespace wexo_events {

using Clock = wexo_runtime::Clock;

// One subscription's aim: a player's service, at the player's base URL ("http://{}:1400").
struct Target {
  std::string id;  // the player id; also the first segment of the callback path
  std::string base_url;
  Service service = Service::AVTransport;
  // The player's boot sequence as the topology showed it when the target was wanted (empty when
  // unknown). A player that restarts forgets its subscriptions and counts a new boot.
  std::string boot_seq;

  // (player id, service); the base URL and the boot sequence are not part of it.
  using Key = std::pair<std::string, Service>;
  Key key() const { return {id, service}; }

  bool operator==(const Target&) const = default;
};

using TargetKey = Target::Key;

// The SID of one subscription, shared by its map entry and its renewal task (which replaces it
// after subscribing afresh). The lock is held only to copy or replace the text.
class SharedSid {
 public:
  explicit SharedSid(std::string sid) : m_sid(std::move(sid)) {}
  std::string get() const {
    std::lock_guard lock(m_mutex);
    return m_sid;
  }
  void set(std::string sid) {
    std::lock_guard lock(m_mutex);
    m_sid = std::move(sid);
  }
  // While the renewal task waits for the speaker (a renewal, or the fresh SUBSCRIBE behind a
  // refused one): asking again meanwhile would only race it.
  bool busy() const { return m_busy.load(); }
  void set_busy(bool on) { m_busy.store(on); }

 private:
  mutable std::mutex m_mutex;
  std::string m_sid;
  std::atomic<bool> m_busy{false};
};

using SidHandle = std::shared_ptr<SharedSid>;

// One live subscription: the value in the manager's map. Destroying it aborts its renewal task.
struct Active {
  Target target;
  SidHandle sid;
  wexo_runtime::ScopedTask renewal;
};

// A successful SUBSCRIBE: the SID and the seconds the speaker granted.
struct Subscribed {
  std::string sid;
  uint32_t granted_s = 0;

  bool operator==(const Subscribed&) const = default;
};

// How long the renewal task waits. The product uses the defaults; tests shrink them.
struct RenewalTiming {
  // A grant of T >= 3 seconds is renewed after T / 2 (integer quotient) of these.
  Clock::duration second = std::chrono::seconds(1);
  // The wait for a grant below 3 seconds.
  Clock::duration short_wait = std::chrono::seconds(1);
  // The wait after a renewal and the fresh SUBSCRIBE behind it both failed.
  Clock::duration retry_wait = std::chrono::seconds(30);
};

// The wait before renewing a grant of `granted_s` seconds (saturating).
Clock::duration renewal_wait(uint32_t granted_s, const RenewalTiming& timing = {});

// Unless the manager is given other limits: every SUBSCRIBE is bounded by this, every UNSUBSCRIBE
// by kUnsubscribeLimit.
inline constexpr Clock::duration kSubscribeLimit = std::chrono::seconds(4);
inline constexpr Clock::duration kUnsubscribeLimit = std::chrono::seconds(1);
// A SUBSCRIBE reply has no body worth reading; a peer cannot make us hold more than this.
inline constexpr std::size_t kSubscribeReplyLimit = 64 * 1024;

// The local address a speaker at `host` (an IP literal; names are not resolved) can reach us
// on: a loopback address gives itself; otherwise the source address the system picks for a UDP
// socket connected to host:1400 (no datagram is sent). None when there is no such IPv4 route.
std::optional<asio::ip::address> local_ip_for(std::string_view host);

// "http://{local address}:{port}/{player id}/{short key}"; Io "no route to {host}" when the host
// of the base URL has no local route.
wexo_model::Result<std::string> callback_url(const Target& target, uint16_t port);

// The SID a SUBSCRIBE reply gives: its "SID" header when made of visible ASCII and tab (empty
// counts), else the SID that was sent, else Parse "SUBSCRIBE response without SID".
wexo_model::Result<std::string> reply_sid(std::optional<std::string_view> header,
                                          const std::optional<std::string>& sent);
// The seconds a "TIMEOUT" reply header grants: "Second-" and an unsigned 32-bit number; the
// requested seconds for anything else (missing, "Second-infinite", "second-5", an overflow).
uint32_t granted_seconds(std::optional<std::string_view> header, uint32_t requested_s);

class Subscriptions;

// Keeps one (player id, service) open at the gate as in flight; movable, the mark goes with the
// last owner. Holds the manager weakly.
class InFlight {
 public:
  InFlight() = default;
  InFlight(InFlight&& other) noexcept
      : m_manager(std::move(other.m_manager)), m_token(std::exchange(other.m_token, 0)) {}
  InFlight& operator=(InFlight&& other) noexcept;
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
  ~InFlight() { release(); }

  // The SID of the reply: from now on only this SID passes for this mark.
  void set_sid(std::string sid) const;
  // Drops the mark now.
  void release();
  bool active() const { return m_token != 0; }

 private:
  friend class Subscriptions;
  InFlight(std::weak_ptr<Subscriptions> manager, uint64_t token)
      : m_manager(std::move(manager)), m_token(token) {}

  std::weak_ptr<Subscriptions> m_manager;
  uint64_t m_token = 0;
};

// What a subscribe task ends with. While `in_flight` lives, the gate keeps the target open; keep
// the outcome until its entry has been stored (store() does it in the right order).
struct SubscribeOutcome {
  Target target;
  wexo_model::Result<Subscribed> result;
  InFlight in_flight;
};

class Subscriptions : public std::enable_shared_from_this<Subscriptions> {
  struct Private {};

 public:
  using Map = std::map<TargetKey, Active>;

  // An empty manager. Renewal tasks are spawned on `executor` (the runtime's executor); `port`
  // is the callback server's port, `timeout_s` the seconds asked for in every SUBSCRIBE, which
  // is bounded by `subscribe_limit`.
  static std::shared_ptr<Subscriptions> create(wexo_runtime::Executor executor, uint16_t port,
                                               uint32_t timeout_s, RenewalTiming timing = {},
                                               Clock::duration subscribe_limit = kSubscribeLimit);

  Subscriptions(Private, wexo_runtime::Executor executor, uint16_t port, uint32_t timeout_s,
                RenewalTiming timing, Clock::duration subscribe_limit);
  // Aborts the renewal task of every entry still in the map.
  ~Subscriptions();
  Subscriptions(const Subscriptions&) = delete;
  Subscriptions& operator=(const Subscriptions&) = delete;

  uint16_t port() const { return m_config->port; }
  uint32_t timeout_s() const { return m_config->timeout_s; }
  const RenewalTiming& timing() const { return m_config->timing; }
  // The manager's own HTTP client (`subscribe_limit` per request, its own connection pool).
  const wexo_upnp::http::Client& client() const { return m_config->client; }

  // Held by a reconcile pass and by the shutdown step for their whole run.
  wexo_runtime::AsyncLock& ensure_lock() { return m_ensure_lock; }

  // ---- closing: the shutdown must not wait for a pass's SUBSCRIBE requests

  // Keeps a running pass's abort registered until it goes.
  class CloseHook {
   public:
    CloseHook() = default;
    CloseHook(CloseHook&& other) noexcept : m_manager(std::exchange(other.m_manager, nullptr)) {}
    CloseHook& operator=(CloseHook&&) = delete;
    CloseHook(const CloseHook&) = delete;
    CloseHook& operator=(const CloseHook&) = delete;
    ~CloseHook();

   private:
    friend class Subscriptions;
    explicit CloseHook(Subscriptions* manager) : m_manager(manager) {}
    Subscriptions* m_manager = nullptr;
  };
  // While the hook lives, close() calls `abort` (at most once, under the map's lock: it must only
  // signal). Called at once when the manager is closing already. One pass at a time registers.
  [[nodiscard]] CloseHook on_close(std::function<void()> abort);
  // From now on no pass subscribes anything; a running pass is aborted through its hook. Thread
  // safe.
  void close();
  bool closing() const { return m_closing.load(); }

  // The callback URL for the target, with this manager's port.
  wexo_model::Result<std::string> callback(const Target& target) const {
    return callback_url(target, port());
  }

  // SUBSCRIBE: a new subscription without `sid`, a renewal with it. Nothing is sent when a new
  // subscription has no callback URL. Transport failures are map_http_error of the base URL;
  // a status outside 2xx is UpnpFault(status, "SUBSCRIBE {status text}").
  asio::awaitable<wexo_model::Result<Subscribed>> subscribe(Target target,
                                                            std::optional<std::string> sid,
                                                            uint32_t requested_s) const;

  // The subscribe task of a reconcile pass: marks the target in flight, subscribes with
  // timeout_s and hands back the outcome with the mark still held.
  static asio::awaitable<SubscribeOutcome> subscribe_task(std::shared_ptr<Subscriptions> self,
                                                          Target target);

  // Marks the target in flight until the returned guard goes. Nothing is marked (an empty
  // guard) when the base URL's host is not an IP address: such a target cannot be subscribed.
  InFlight begin_in_flight(const Target& target);

  // Keeps a subscription alive until its task is aborted or the manager is gone. Waits, renews
  // under the current SID, and when that fails subscribes afresh and stores the new SID. Never
  // fails; logs "renewal failed; resubscribing" (info) and "resubscribe failed; retrying in 30 s"
  // (warn).
  static asio::awaitable<void> renew_loop(std::weak_ptr<Subscriptions> manager, Target target,
                                          SidHandle sid, uint32_t granted_s);
  // The same loop, its first renewal after `first_wait` instead of after half a grant.
  static asio::awaitable<void> renew_loop_after(std::weak_ptr<Subscriptions> manager, Target target,
                                                SidHandle sid, Clock::duration first_wait);

  // A map entry for a successful SUBSCRIBE, its renewal task started.
  Active start_renewal(Target target, Subscribed subscribed);

  // ---- the map: each call holds its lock for a short map operation only

  // A successful outcome becomes an entry (replacing, without UNSUBSCRIBE, one under the same
  // key), then its in-flight mark goes. False, and nothing stored, for a failed outcome.
  bool store(SubscribeOutcome outcome);
  // Inserts the entry; an entry under the same key is replaced (its renewal aborted).
  void insert(Active entry);
  // Renews every held entry now rather than when its renewal is due: each entry's renewal task
  // starts over with a renewal at once (and, as always, a fresh SUBSCRIBE when the speaker no
  // longer knows the SID). One that is talking to its speaker already is left to it. Returns how
  // many were restarted.
  size_t renew_all_now();
  // Takes out every entry the predicate holds for.
  std::vector<Active> take_if(const std::function<bool(const Active&)>& pred);
  std::vector<Active> take_all();
  bool contains(const TargetKey& key) const;
  std::vector<TargetKey> keys() const;
  size_t size() const;
  // Runs fn on the map under its lock (short work only: never a request or a wait).
  template <class F>
  auto with_active(F&& fn) {
    std::lock_guard lock(m_mutex);
    return std::forward<F>(fn)(m_active);
  }

  // ---- UNSUBSCRIBE

  // "UNSUBSCRIBE" with the SID to the target's event URL, bounded by `limit`; the reply and any
  // error are ignored.
  asio::awaitable<void> unsubscribe(Target target, std::string sid,
                                    Clock::duration limit = kUnsubscribeLimit) const;
  // Asks the speaker whether it still knows the subscription held under `key`: a renewal under its
  // SID, sent now beside the entry's renewal task (which keeps to its own schedule). None when no
  // entry is held under the key, or its renewal task is talking to the speaker already; a UPnP
  // fault (412 from a speaker that restarted or otherwise lost it) when the speaker does not know
  // it.
  asio::awaitable<std::optional<wexo_model::Result<void>>> confirm(TargetKey key) const;

  // Aborts the entry's renewal task, reads its SID and unsubscribes it.
  asio::awaitable<void> cancel(Active entry, Clock::duration limit = kUnsubscribeLimit) const;

  // ---- the gate

  // The callback server's gate; holds this manager weakly and refuses everything once it is
  // gone. Thread safe; takes the map lock briefly.
  GatePtr gate();
  bool accepts(std::string_view target_id, Service service, const asio::ip::address& peer,
               std::string_view sid) const;

 private:
  friend class InFlight;

  // What requests need; shared with the tasks, so a request in progress never keeps the
  // manager itself alive.
  struct Config {
    wexo_runtime::Executor executor;
    wexo_upnp::http::Client client;
    uint16_t port;
    uint32_t timeout_s;
    RenewalTiming timing;
  };
  using ConfigPtr = std::shared_ptr<const Config>;

  struct Pending {
    uint64_t token;
    asio::ip::address host;
    std::optional<std::string> sid;  // none while the reply is outstanding
  };

  static asio::awaitable<wexo_model::Result<Subscribed>> send_subscribe(
      ConfigPtr config, Target target, std::optional<std::string> sid, uint32_t requested_s);

  void end_in_flight(uint64_t token);
  void set_in_flight_sid(uint64_t token, std::string sid);

  const ConfigPtr m_config;
  wexo_runtime::AsyncLock m_ensure_lock;
  std::atomic<bool> m_closing{false};

  mutable std::mutex m_mutex;  // m_active, m_pending, m_next_token
  Map m_active;
  std::multimap<TargetKey, Pending> m_pending;
  std::function<void()> m_abort_pass;
  uint64_t m_next_token = 1;
};

}  // namespace wexo_events
