#pragma once

// The event callback server: the HTTP endpoint speakers send their GENA NOTIFY requests to.
//
//   auto listener = wexo_events::bind(runtime.executor());          // 0.0.0.0, port 0
//   if (!listener) { /* log listener.error().text(); poll instead */ }
//   auto manager = ...;                                             // needs listener->port
//   GenaServer server = GenaServer::start(runtime.executor(), std::move(*listener), tx, gate);
//   ... server.port() ...
//   server.stop();                                                  // or just destroy it
//
// Each accepted notification becomes one GenaEvent on the channel. A speaker only ever hears a
// bare status code back:
//
//   405  the method is not exactly "NOTIFY"
//   404  the path is not "/{target id}/{short key}" (slashes at either end and a query ignored)
//   412  the gate refuses the notification (unknown subscription, another sender, foreign SID)
//   413  the body is larger than max_notify_body
//   503  the body does not fit in what the server lets bodies hold at once (ServerLimits)
//   400  the body cannot be read, or is not a property set (logged at warn: "unparseable NOTIFY")
//   200  forwarded (also when the receiving end of the channel is gone)
//
// The checks run in that order and the first one that fails answers. The 412 comes before the
// body is read: a sender we did not subscribe to never gets its body parsed. Every answer but 200
// closes the connection.
//
// What the network can hold of the server is bounded (events/connection_limits.h): connections in
// all and per peer address, each connection's lifetime, and the bytes of bodies being read.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "events/connection_limits.h"
#include "model/result.h"
#include "runtime/asio.h"
#include "runtime/channel.h"
#include "runtime/task.h"
#include "upnp/events.h"
#include "upnp/service.h"

namespace wexo_events {

namespace asio = wexo_runtime::asio;
using wexo_upnp::soap::Service;

// One accepted notification.
struct GenaEvent {
  std::string target_id;  // first path segment: the player id the subscription was made for
  Service service = Service::AVTransport;  // from the second path segment
  std::string sid;                         // "SID" header; empty when absent or not visible ASCII
  std::optional<uint32_t> seq;             // "SEQ" header as a decimal number
  wexo_upnp::events::PropertyList properties;

  bool operator==(const GenaEvent&) const = default;
};

using EventSender = wexo_runtime::Sender<GenaEvent>;
using EventReceiver = wexo_runtime::Receiver<GenaEvent>;

// Decides per request whether a notification may be forwarded. The subscription manager
// implements it from the subscriptions it holds and has in flight: yes only when
// (target_id, service) names one of them, `peer` is the host of that subscription's base URL,
// and, once the subscription's SID is known, `sid` equals it.
//
// Called from connection tasks on the runtime's worker threads, possibly several at once; it
// must be thread safe and must not block. `sid` is the empty text when the request had no usable
// SID header. `peer` is the connection's remote address, an IPv4-mapped IPv6 address already
// turned into plain IPv4.
class NotifyGate {
 public:
  virtual ~NotifyGate() = default;
  virtual bool accept(std::string_view target_id, Service service, const asio::ip::address& peer,
                      std::string_view sid) const = 0;
};

// A missing gate refuses every notification.
using GatePtr = std::shared_ptr<const NotifyGate>;

// Largest NOTIFY body read; a longer one is answered 413 and never buffered.
inline constexpr std::size_t max_notify_body = std::size_t{4} * 1024 * 1024;

// After a failed accept the loop waits this long before accepting again, so a persistent error
// (out of file descriptors, say) does not turn into a busy loop.
inline constexpr std::chrono::milliseconds accept_error_pause{100};

struct Listener {
  asio::ip::tcp::acceptor acceptor;
  uint16_t port = 0;
};

// A TCP listener on `address` with a port the system picks (the engine uses the default,
// 0.0.0.0). Io error with the system's message as its text when binding, listening or reading
// the bound port fails.
wexo_model::Result<Listener> bind(const wexo_runtime::Executor& executor,
                                  const asio::ip::address& address = asio::ip::address_v4::any());

// Serves the listener until the task running it is aborted: one detached task per connection
// that gets a place in `state`'s table; one that gets none is closed at once. An accept error is
// dropped, nothing logged; the next accept follows after accept_error_pause.
asio::awaitable<void> accept_loop(asio::ip::tcp::acceptor listener, EventSender events,
                                  GatePtr gate, std::shared_ptr<ServerState> state);

// A running callback server. Destroying it (or stop()) aborts the accept loop and closes the
// listener; connections already accepted are served on until they end.
class GenaServer {
 public:
  // Not running; port() is 0.
  GenaServer() = default;

  // Spawns accept_loop on `executor` (normally the runtime's executor).
  static GenaServer start(const wexo_runtime::Executor& executor, Listener listener,
                          EventSender events, GatePtr gate, const ServerLimits& limits = {});

  uint16_t port() const { return m_port; }
  // Connections holding a place now; 0 when not running.
  std::size_t connections() const { return m_state ? m_state->connections->held() : 0; }
  // The shared budget of body bytes; null when not running.
  std::shared_ptr<const BodyBudget> body_budget() const {
    return m_state ? m_state->bodies : nullptr;
  }
  void stop() { m_task.abort(); }
  // True once the accept loop has ended (it ends only when aborted).
  bool is_finished() const { return m_task.is_finished(); }

 private:
  wexo_runtime::ScopedTask m_task;
  std::shared_ptr<ServerState> m_state;
  uint16_t m_port = 0;
};

}  // namespace wexo_events
