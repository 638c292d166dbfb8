#pragma once

// A Sonos household on loopback, for tests. Every player is a speaker with its own address
// (127.a.b.N:1400, or 127.0.0.1 with a free port) serving its device description, the SOAP
// control of seven services from a small state model, and GENA eventing, all on the simulator's
// own io thread. Everything a speaker receives is logged; scripts make it misbehave.
//
//   sim::Sim s(sim::Household::three_rooms());           // Living Room + Kitchen, Bedroom
//   sim::Speaker& living = s.speaker("Living Room");
//   living.script("AVTransport", "Play", sim::Fault{701, "Transition not available"});
//   ... run the code under test against living.base_url() ...
//   auto play = s.log().wait_for({.speaker = 0, .action = "Play"});
//   living.set_volume(30);       // fires a RenderingControl NOTIFY to every subscriber
//
// Addresses: `Options::base` names the first speaker's address; the others follow it (last octet
// + 1). Left empty, `unique_base()` picks a block that no other test process uses at the same
// time, so `ctest -j` never collides on 127.x.y.z:1400.
//
// Honesty: replies, faults, property sets and SSDP answers have the forms real speakers send.
// Unknown actions answer UPnP fault 401 "Invalid Action"; a missing argument 402 "Invalid Args";
// InstanceID other than "0" 718; a transport command to a room that follows another 800. Time does
// not pass in the model: positions and sleep timers change only when told to.
//
// GENA: SUBSCRIBE grants the requested "Second-N" (or what `grant()` says) with a SID
// "uuid:RINCON_..._sub..."; the first NOTIFY (SEQ 0, full state) follows the reply, or precedes it
// with `notify_before_reply(true)`. A NOTIFY leaves from the speaker's own address. Every change,
// made by a SOAP command or through this API, sends the changed services' state to their
// subscribers; `silent(true)` stops all NOTIFYs. Renewal and UNSUBSCRIBE of an unknown or expired
// SID answer 412. Stopping a speaker (a refused port) forgets its subscriptions; `restart()` also
// counts a new boot in the topology, as a rebooted player does.
//
// The header defines the alias `sim` for `wexo_sim`.
//
// Scripts (see script.h) apply to (service, action): the SOAP action, "SUBSCRIBE"/"UNSUBSCRIBE",
// or ("", "GET"). Persistent unless `times` is set; `script_once` is times = 1.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/household.h"
#include "sim/log.h"
#include "sim/script.h"
#include "sim/state.h"
#include "sim/wire.h"

namespace wexo_sim {

// The first address of a block of `count` loopback addresses that no other simulator of this
// process or (derived from the PID) of another test process uses, e.g. "127.97.41.1".
std::string unique_base(size_t count = 16);

struct Options {
  std::string base;      // first speaker's address; empty: unique_base()
  uint16_t port = 1400;  // 0: a free port per speaker
  // Every speaker on `base` itself (e.g. 127.0.0.1), each on a free port.
  bool same_address = false;
  bool ssdp = false;         // run an SSDP responder
  std::string ssdp_address;  // empty: the first speaker's address
  uint16_t ssdp_port = 0;    // 0: a free port
};

// What GET /xml/device_description.xml answers.
enum class Description { Sonos, NonSonos, NotFound, Malformed };

struct SubscriptionInfo {
  std::string sid;
  std::string service;
  std::string callback;
  uint32_t next_seq = 0;
  uint32_t granted_s = 0;
};

class Speaker;

class Sim {
 public:
  explicit Sim(Household household, Options options = {});
  ~Sim();
  Sim(const Sim&) = delete;
  Sim& operator=(const Sim&) = delete;

  size_t size() const;
  Speaker& speaker(size_t index);
  Speaker& speaker(std::string_view uuid_or_room);
  // "127.a.b.1,127.a.b.2,..." (with ":port" when not 1400), for manual-address configuration.
  std::string manual_ips() const;

  RequestLog& log();
  Log<Notification>& notifications();
  Log<Datagram>& ssdp_log();
  std::string ssdp_address() const;
  uint16_t ssdp_port() const;

  // ---- household-wide state (changes fire NOTIFYs)
  Household household() const;
  void join(const std::string& uuid, const std::string& coordinator);
  void leave(const std::string& uuid);
  // Shows or hides a player in the topology (a stereo pair split or made, say).
  void set_invisible(const std::string& uuid, bool invisible);
  void set_household_id(std::string id);
  void set_container(std::string id, std::vector<Item> items);  // "FV:2", "SQ:", "R:0/0", "A:..."
  void set_alarms(std::vector<Alarm> alarms);
  void set_clock(std::string local_time, std::string utc_time);
  Shared shared() const;
  // Lets `elapsed` pass as it does for real speakers: a playing group's position moves on (to
  // the next track of its queue at the end of one, stopping after the last), and a running sleep
  // timer counts down and stops its group when it runs out. Nothing is evented for the time
  // itself; a change of track or transport is, as always. Tests that want a still clock never
  // call it; wexo-sim calls it every second.
  void advance_clock(std::chrono::milliseconds elapsed);

  struct Impl;

 private:
  friend class Speaker;
  std::unique_ptr<Impl> m_impl;
  std::vector<std::unique_ptr<Speaker>> m_speakers;
};

class Speaker {
 public:
  size_t index() const { return m_index; }
  std::string uuid() const;
  std::string room() const;
  std::string ip() const;
  uint16_t port() const;
  std::string address() const;   // "ip:port"
  std::string base_url() const;  // "http://ip:port"
  std::string location() const;  // the description URL

  // ---- scripts and faults
  Speaker& script(std::string service, std::string action, Behaviour behaviour,
                  ScriptOptions options = {});
  Speaker& script_once(std::string service, std::string action, Behaviour behaviour) {
    return script(std::move(service), std::move(action), std::move(behaviour), {.times = 1});
  }
  Speaker& clear_scripts();
  // clear_scripts and script as one step: no request in between is answered as usual.
  Speaker& replace_scripts(std::string service, std::string action, Behaviour behaviour,
                           ScriptOptions options = {});
  Speaker& set_description(Description description);
  // Close kept-alive connections idle for this long (real speakers do); 0: never.
  Speaker& set_idle_close(std::chrono::milliseconds idle);
  // Serve `body` at GET `path` (album art and the like).
  Speaker& serve(std::string path, std::string body, std::string content_type = "image/jpeg");
  // Answer GET `path` with headers announcing a body of `length` bytes and send none of it: the
  // connection then stays open, so only a client that judges the length alone gets an answer.
  Speaker& serve_claimed(std::string path, uint64_t length,
                         std::string content_type = "image/jpeg");
  // Answer GET `target` (path and query as sent) with this status and body; GET /getaa?...&u=...
  // answers sim::getaa_body (content.h) unless a body or status was set for that target.
  Speaker& serve_status(std::string target, unsigned status, std::string body = {});
  // Unbind: connections are refused until start(); open connections are closed.
  Speaker& stop();
  Speaker& start();
  bool running() const;
  // A reboot at the same address: open connections drop, every subscription is forgotten (a
  // renewal of an old SID answers 412) and the player's BootSeq in the topology goes up by one,
  // which the other players' ZoneGroupTopology subscribers hear at once.
  Speaker& restart();

  // ---- GENA
  Speaker& grant(std::string timeout);  // TIMEOUT header of SUBSCRIBE replies, e.g. "Second-2"
  Speaker& notify_before_reply(bool on);
  Speaker& silent(bool on);
  std::vector<SubscriptionInfo> subscriptions() const;
  // Drops every subscription the speaker holds without a restart, as when they lapsed (the
  // subscriber slept past their grant).
  Speaker& forget_subscriptions();
  // Sends the service's current state to its subscribers again.
  void notify(std::string_view service);
  // Sends this body (a property set, a captured NOTIFY body ...) to the service's subscribers.
  void notify_raw(std::string_view service, std::string body);

  // ---- state (each change fires the NOTIFYs a speaker would send)
  SpeakerState state() const;
  void update(const std::function<void(SpeakerState&)>& change);
  void set_volume(uint32_t volume);
  void set_mute(bool mute);
  void set_transport_state(std::string state);
  void set_queue(std::vector<Item> items);  // ids become "Q:0/n"; the transport plays the queue
  void play_stream(std::string uri, Item metadata = {});
  void set_position(std::chrono::milliseconds position);
  void set_sleep_timer(std::optional<std::chrono::seconds> remaining);

  // ---- SSDP
  Speaker& ssdp_location_host(std::string host);  // LOCATION host other than the source address
  Speaker& ssdp_silent(bool on);

 private:
  friend class Sim;
  Speaker(Sim& sim, size_t index) : m_sim(sim), m_index(index) {}
  Sim::Impl& impl() const;
  std::unique_lock<std::mutex> guard() const;
  Sim& m_sim;
  size_t m_index;
};

// ---- clients for tests

struct HttpRequest {
  std::string method = "GET";
  std::string target = "/";
  Pairs headers;
  std::string body;
};

struct HttpResponse {
  unsigned status = 0;  // 0: no answer (see error)
  Pairs headers;
  std::string body;
  std::string error;
  bool ok() const { return error.empty(); }
  std::optional<std::string> header(std::string_view name) const;
};

// A POST of a SOAP action as a control point sends it.
HttpRequest soap_request(Service service, std::string_view action, const Pairs& args);

// One kept-alive client connection from a chosen source address.
class HttpConnection {
 public:
  HttpConnection(std::string from_ip, std::string host, uint16_t port);
  ~HttpConnection();
  // Connects first when not connected; a reply that closes the connection disconnects it.
  HttpResponse send(const HttpRequest& request, std::chrono::milliseconds timeout = kWait);
  bool connected() const;
  uint16_t local_port() const;
  void close();
  // Waits for the peer to close the connection; false when it is still open after `timeout`.
  bool wait_closed(std::chrono::milliseconds timeout);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// Sends one request from `from_ip` on a new connection (the raw injector).
HttpResponse inject(const std::string& from_ip, const std::string& host, uint16_t port,
                    const HttpRequest& request, std::chrono::milliseconds timeout = kWait);

// Sends one datagram from `from_ip` and collects the answers that arrive within `wait`.
std::vector<Datagram> udp_exchange(const std::string& from_ip, const std::string& to_ip,
                                   uint16_t to_port, const std::string& bytes,
                                   std::chrono::milliseconds wait, size_t expected);

// A plain HTTP endpoint that records what it receives and answers a fixed status (a stand-in
// for a subscriber's callback server).
class Receiver {
 public:
  explicit Receiver(std::string ip, uint16_t port = 0);
  ~Receiver();
  uint16_t port() const;
  std::string url(std::string_view path) const;
  RequestLog& log();
  void set_status(unsigned status);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace wexo_sim

namespace sim = wexo_sim;
