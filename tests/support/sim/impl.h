#pragma once

// The simulator's insides, shared by sim.cpp (requests, GENA, SSDP) and api.cpp (the test API).
// One mutex guards the model, the scripts and the subscriptions; the network runs on `io`.

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "sim/actions.h"
#include "sim/net.h"
#include "sim/sim.h"

namespace wexo_sim {

struct Script {
  std::string service;
  std::string action;
  Behaviour behaviour;
  ScriptOptions options;
  int used = 0;
};

struct PendingNotify {
  uint32_t seq = 0;
  std::string body;
  std::function<void()> done;  // runs when this NOTIFY has been answered or has failed
};

struct Subscription {
  std::string sid;
  size_t speaker = 0;
  Service service = Service::AVTransport;
  std::string callback;
  uint32_t next_seq = 0;
  uint32_t granted_s = 0;
  std::optional<Clock::time_point> expires;  // none: never
  std::deque<PendingNotify> pending;
  bool in_flight = false;
};

// A speaker's runtime: what is not part of the household's state model.
struct SpeakerRuntime {
  std::vector<Script> scripts;
  Description description = Description::Sonos;
  std::chrono::milliseconds idle_close{0};
  std::unique_ptr<net::HttpListener> listener;
  std::string grant;
  bool notify_first = false;
  bool silent = false;
  std::string ssdp_host;
  bool ssdp_silent = false;
  std::map<std::string, std::pair<std::string, std::string>> resources;  // path: type, body
  std::map<std::string, std::pair<unsigned, std::string>> statuses;      // target: status, body
  std::map<std::string, std::pair<std::string, uint64_t>> claims;  // path: type, claimed length
  std::array<std::string, std::size(kServices)> last;              // last property set per service
};

struct Sim::Impl {
  explicit Impl(Household household, Options options);
  ~Impl();

  net::Io io;
  mutable std::mutex mutex;
  Options options;
  Household household;
  std::vector<SpeakerState> states;
  Shared shared;
  std::vector<SpeakerRuntime> runtime;
  std::map<std::string, Subscription> subscriptions;
  uint64_t next_sid = 1;
  RequestLog log;
  Log<Notification> notifications;
  Log<Datagram> ssdp_log;
  std::unique_ptr<net::UdpResponder> ssdp;
  std::string ssdp_ip;

  World world() { return World{household, states, shared}; }

  // Requests (io thread).
  net::HttpOut handle(size_t speaker, net::HttpIn&& in);
  std::vector<net::UdpOut> handle_ssdp(const Datagram& datagram);

  // Everything below expects `mutex` held.
  void start_listener(size_t speaker);
  // Sends every service whose state changed to its subscribers.
  void fire_changes();
  // The same after a change of the state of one speaker's group alone (what an action of Reach
  // Group, or a test's change of one speaker's state, can change): only that group's speakers and
  // only their services that speakers' state feeds are looked at, so a change costs as much as
  // its group is large, not the household.
  void fire_group_changes(size_t speaker);
  // Sends the service's property set to its subscribers when it differs from the last one sent.
  void fire_change(World& world, size_t speaker, Service service);
  void send_to_subscribers(size_t speaker, Service service, const std::string& body);
  void enqueue(Subscription& sub, std::string body, std::function<void()> done = {});
  void pump(const std::string& sid);
  void forget_subscriptions(size_t speaker);
  // Queues, album art and one playing group (demo.cpp).
  void load_demo_content();
  // A music library of `tracks` tracks with art, then favourites, radio stations and saved
  // playlists (library.cpp).
  void load_library(size_t tracks);
  void load_favourites_and_radio();

 private:
  net::HttpOut soap(size_t speaker, Service service, const Request& request, const Script* script);
  net::HttpOut subscribe(size_t speaker, Service service, const Request& request);
  net::HttpOut unsubscribe(size_t speaker, Service service, const Request& request);
  net::HttpOut get(size_t speaker, const Request& request);
  // Fixed statuses and the /getaa art route (content.cpp); none: not one of them.
  std::optional<net::HttpOut> get_content(size_t speaker, const Request& request);
  Pairs reply_headers(size_t speaker) const;
};

}  // namespace wexo_sim
