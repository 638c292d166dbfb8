// How a simulated speaker answers: SOAP control, GENA subscriptions and NOTIFYs, descriptions,
// scripts, and the SSDP responder.

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "model/text.h"
#include "sim/impl.h"

namespace wexo_sim {

namespace {

// Comparing sizes first keeps std::equal from reading past the end of `b`. The casts matter
// because std::tolower is undefined for negative char values.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// "*" also matches an empty value, so a script for service "*" applies to requests on paths that
// belong to no service.
bool matches(std::string_view pattern, std::string_view value) {
  return pattern == "*" || pattern == value;
}

struct Address {
  uint32_t a = 127, b = 0, c = 0, d = 1;
};

Address parse_address(const std::string& text) {
  Address out;
  // All four numbers must be there, the first being 127 and the others at most 255. Anything else
  // throws before a listener is started.
  if (std::sscanf(text.c_str(), "%u.%u.%u.%u", &out.a, &out.b, &out.c, &out.d) != 4 ||
      out.a != 127 || out.b > 255 || out.c > 255 || out.d > 255) {
    throw std::invalid_argument("simulated speakers live in 127.0.0.0/8, not at " + text);
  }
  return out;
}

// "http://host:port/path" -> host, port, target.
bool split_url(std::string_view url, std::string& host, uint16_t& port, std::string& target) {
  constexpr std::string_view kScheme = "http://";
  if (!url.starts_with(kScheme)) {
    return false;
  }
  url.remove_prefix(kScheme.size());
  const size_t slash = url.find('/');
  const std::string_view authority = url.substr(0, slash);
  target = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
  const size_t colon = authority.rfind(':');
  host = std::string(authority.substr(0, colon));
  port = 80;
  if (colon != std::string_view::npos) {
    const auto parsed = wexo_model::parse_u16(authority.substr(colon + 1));
    if (!parsed) {
      return false;
    }
    port = *parsed;
  }
  return !host.empty();
}

// The UDN ends in a hash of the player's uuid, cut to 48 bits to fit its 12 hex digits, so a
// player keeps the same UDN for as long as the process runs.
std::string non_sonos_description(const Player& p) {
  return fmt::format(
      R"(<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0">)"
      "<specVersion><major>1</major><minor>0</minor></specVersion><device>"
      "<deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>"
      "<friendlyName>Network Renderer</friendlyName><manufacturer>Generic</manufacturer>"
      "<modelName>Renderer</modelName><modelNumber>1</modelNumber>"
      "<UDN>uuid:4d696e69-444c-164e-9d41-{:012x}</UDN><serviceList><service>"
      "<serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType>"
      "<serviceId>urn:upnp-org:serviceId:AVTransport</serviceId>"
      "<controlURL>/AVTransport/ctrl</controlURL><eventSubURL>/AVTransport/evt</eventSubURL>"
      "<SCPDURL>/AVTransport/scpd.xml</SCPDURL></service></serviceList></device></root>",
      std::hash<std::string>{}(p.uuid) & 0xFFFFFFFFFFFFULL);
}

// The content type is dropped when the body is empty, so a bare status carries no CONTENT-TYPE
// header.
net::HttpOut status_reply(unsigned status, std::string body = {},
                          std::string content_type = "text/html") {
  net::HttpOut out;
  out.status = status;
  if (!body.empty()) {
    out.headers.emplace_back("CONTENT-TYPE", std::move(content_type));
  }
  out.body = std::move(body);
  return out;
}

// Removes each pair whose name matches, repeated ones included, ignoring case. It serves both SOAP
// output arguments and HTTP headers.
void omit(Pairs& pairs, const std::vector<std::string>& names) {
  std::erase_if(pairs, [&](const auto& pair) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return iequals(name, pair.first); });
  });
}

}  // namespace

Sim::Impl::Impl(Household hh, Options opts) : options(std::move(opts)), household(std::move(hh)) {
  const size_t n = household.players.size();
  // Held to the end of construction. A listener can receive a request as soon as it is started,
  // and handle() then waits here until the state is complete. Starting a listener only posts to
  // the io thread, so holding the lock does not block it.
  std::lock_guard lock(mutex);
  states.resize(n);
  // Sized before any listener starts, because the listener callbacks index `runtime` by speaker.
  runtime.resize(n);
  if (options.same_address) {
    const std::string ip = options.base.empty() ? "127.0.0.1" : options.base;
    // Called for its check alone; the parsed address is not needed.
    parse_address(ip);
    for (Player& p : household.players) {
      p.ip = ip;
      // Speakers on one address need different ports, so each asks for a free one and
      // start_listener() writes the number back.
      p.port = 0;
    }
  } else {
    const Address base = parse_address(options.base.empty() ? unique_base(n) : options.base);
    for (size_t i = 0; i < n; ++i) {
      const uint32_t d = base.d + static_cast<uint32_t>(i);
      household.players[i].ip = fmt::format("127.{}.{}.{}", base.b, base.c + d / 256, d % 256);
      household.players[i].port = options.port;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    start_listener(i);
  }
  if (options.ssdp) {
    // An explicit address wins, then the first speaker's, and plain loopback serves a household
    // without players.
    ssdp_ip = !options.ssdp_address.empty() ? options.ssdp_address
                                            : (n > 0 ? household.players[0].ip : "127.0.0.1");
    ssdp = std::make_unique<net::UdpResponder>(
        io, ssdp_ip, options.ssdp_port, [this](const Datagram& d) { return handle_ssdp(d); });
  }
  if (household.demo_content) {
    load_demo_content();
  }
  if (household.library_tracks > 0) {
    load_library(household.library_tracks);
  }
  // Comes after the content is loaded, so that the recorded bodies include it. They are what
  // subscribe() sends as a first NOTIFY.
  fire_changes();  // no subscriber yet: records the starting state
}

// The listeners are taken out under the lock but destroyed outside it: each destructor waits for
// the io thread, which may itself be waiting for the mutex in handle(). The loop stops last,
// because closing listeners and the responder needs it running.
Sim::Impl::~Impl() {
  std::vector<std::unique_ptr<net::HttpListener>> listeners;
  {
    std::lock_guard lock(mutex);
    for (SpeakerRuntime& rt : runtime) {
      listeners.push_back(std::move(rt.listener));
    }
  }
  listeners.clear();
  ssdp.reset();
  io.stop();
}

// Callbacks capture the index and look the speaker up at each call. The idle callback takes the
// mutex itself, so it must not be reached with the mutex held.
void Sim::Impl::start_listener(size_t i) {
  Player& p = household.players[i];
  runtime[i].listener = std::make_unique<net::HttpListener>(
      io, p.ip, p.port, [this, i](net::HttpIn&& in) { return handle(i, std::move(in)); },
      [this, i] {
        std::lock_guard lock(mutex);
        return runtime[i].idle_close;
      });
  // Stores the port actually bound, which SSDP answers then advertise. A later call for this
  // speaker asks for the same port again.
  p.port = runtime[i].listener->port();
}

// subscribe() and unsubscribe() pick the Server header by its position, index 2, so the order here
// matters.
Pairs Sim::Impl::reply_headers(size_t speaker) const {
  return {{"CONTENT-TYPE", "text/xml; charset=\"utf-8\""},
          {"EXT", ""},
          {"Server", fmt::format("Linux UPnP/1.0 Sonos/{} (ZPS18)",
                                 household.players[speaker].software_version)}};
}

// Runs on the io thread for each request: identify service and action, log, choose a script, then
// build the reply under the mutex. The returned HttpOut only describes what to do; the session
// acts on it after the lock is released.
net::HttpOut Sim::Impl::handle(size_t speaker, net::HttpIn&& in) {
  Request request;
  request.speaker = speaker;
  request.connection = in.connection;
  request.peer = std::move(in.peer);
  request.method = std::move(in.method);
  request.target = std::move(in.target);
  // The path drops the query and the target keeps it: "/a?b=1" gives path "/a". Without a '?' the
  // whole target is copied.
  request.path = request.target.substr(0, request.target.find('?'));
  request.headers = std::move(in.headers);
  request.body = std::move(in.body);
  request.at = Clock::now();

  std::optional<Service> service;
  if (request.method == "POST") {
    service = service_of_control_path(request.path);
    std::string soap_action = request.header("SOAPACTION").value_or("");
    // A header of "urn:schemas-upnp-org:service:AVTransport:1#Play", quotes included, becomes the
    // action Play. The name in the body is used only if the header yields none.
    std::erase(soap_action, '"');
    if (const size_t hash = soap_action.find('#'); hash != std::string::npos) {
      request.action = soap_action.substr(hash + 1);
    }
    if (auto call = read_soap_call(request.body)) {
      request.args = std::move(call->args);
      if (request.action.empty()) {
        request.action = std::move(call->action);
      }
    }
  } else {
    service = service_of_event_path(request.path);
    // Using the method as the action lets scripts match SUBSCRIBE, UNSUBSCRIBE and GET in the same
    // way as SOAP actions.
    request.action = request.method;
  }
  request.service = service ? std::string(service_name(*service)) : "";

  // Players never change their uuid, so it is read without the lock; the log is written outside
  // it because a test's wait predicate runs under the log's own lock.
  request.uuid = household.players[speaker].uuid;
  // Logged before a script is chosen, so requests that are left hanging or cut off still show up.
  log.add(request);
  std::unique_lock lock(mutex);

  // The first script that matches and has uses left decides.
  std::optional<Script> script;
  auto& scripts = runtime[speaker].scripts;
  for (auto it = scripts.begin(); it != scripts.end(); ++it) {
    if (matches(it->service, request.service) && matches(it->action, request.action)) {
      // Counted before the copy and the erase. With times = 2 the first request leaves `used` at 1
      // and the second reaches 2 and removes the script, so a third falls to the next match. The
      // copy is needed because erase() destroys the original.
      ++it->used;
      script = *it;
      if (it->options.times > 0 && it->used >= it->options.times) {
        scripts.erase(it);
      }
      break;
    }
  }

  net::HttpOut out;
  // Null without a script. Delay and Omit have no branch of their own below, so such requests take
  // the honest path and are adjusted after it.
  const auto* behaviour = script ? &script->behaviour : nullptr;
  if (behaviour != nullptr && std::holds_alternative<Fault>(*behaviour)) {
    const Fault& fault = std::get<Fault>(*behaviour);
    out = status_reply(500);
    out.headers = reply_headers(speaker);
    out.body = soap_fault(fault.code, fault.description);
  } else if (behaviour != nullptr && std::holds_alternative<HttpStatus>(*behaviour)) {
    const HttpStatus& s = std::get<HttpStatus>(*behaviour);
    out = status_reply(s.status, s.body, s.content_type);
  } else if (behaviour != nullptr && std::holds_alternative<RawReply>(*behaviour)) {
    const RawReply& raw = std::get<RawReply>(*behaviour);
    out = status_reply(raw.status, raw.body, raw.content_type);
  } else if (behaviour != nullptr && std::holds_alternative<Hang>(*behaviour)) {
    out.kind = net::HttpOut::Kind::Hang;
  } else if (behaviour != nullptr && std::holds_alternative<Close>(*behaviour)) {
    out.kind = net::HttpOut::Kind::Close;
  } else if (behaviour != nullptr && std::holds_alternative<Endless>(*behaviour)) {
    const Endless& endless = std::get<Endless>(*behaviour);
    out.kind = net::HttpOut::Kind::Stream;
    out.headers = {{"Content-Type", "text/xml; charset=\"utf-8\""}};
    out.body = endless.head;
    // An empty piece would keep write_stream() filling its payload for ever, so a space stands in
    // for it.
    out.piece = endless.piece.empty() ? std::string(" ") : endless.piece;
    out.pace = endless.pace;
  } else if (request.method == "POST" && service) {
    out = soap(speaker, *service, request, script ? &*script : nullptr);
  } else if (request.method == "SUBSCRIBE" && service &&
             lists_service(household.players[speaker], *service)) {
    out = subscribe(speaker, *service, request);
  } else if (request.method == "UNSUBSCRIBE" && service) {
    out = unsubscribe(speaker, *service, request);
  } else if (request.method == "GET") {
    out = get(speaker, request);
  } else if ((service && lists_service(household.players[speaker], *service)) ||
             request.path.ends_with("/Control")) {
    // A known service or control path with a method not handled above gets 405. A SUBSCRIBE for a
    // service this speaker does not list fails both tests and ends in 404.
    out = status_reply(405);
  } else {
    out = status_reply(404, "<html><body>404 Not Found</body></html>");
  }

  if (behaviour != nullptr && std::holds_alternative<Delay>(*behaviour)) {
    out.delay += std::get<Delay>(*behaviour).time;
  }
  // For POST the omission has already been made in soap(), on the output arguments; here it
  // concerns HTTP headers.
  if (behaviour != nullptr && std::holds_alternative<Omit>(*behaviour) &&
      request.method != "POST") {
    omit(out.headers, std::get<Omit>(*behaviour).fields);
  }
  if (script) {
    // Adds to a Delay rather than replacing it: Delay 200 ms with an option of 50 ms waits 250 ms.
    // It applies to the other behaviours too, so a Close can come late.
    out.delay += script->options.delay;
  }
  return out;
}

// Runs with handle()'s lock held. An ActionFault from the action becomes a 500 with a SOAP fault,
// and skips the search for changes.
net::HttpOut Sim::Impl::soap(size_t speaker, Service service, const Request& request,
                             const Script* script) {
  net::HttpOut out;
  out.headers = reply_headers(speaker);
  try {
    if (request.action.empty()) {
      throw ActionFault{401, "Invalid Action"};
    }
    World w = world();
    Pairs reply = run_action(w, speaker, service, request.action, request.args);
    if (script != nullptr && std::holds_alternative<Omit>(script->behaviour)) {
      // Applied to the finished reply, so the action has its full effect and only the answer lacks
      // the fields.
      omit(reply, std::get<Omit>(script->behaviour).fields);
    }
    out.body = soap_reply(service, request.action, reply);
    // Looking for changes renders evented state: a read has none to find, and a start-up's many
    // reads would otherwise queue behind that work.
    const ActionEntry* entry = find_action(service, request.action);
    // An action without an entry counts as Household, the widest search, so that no change is
    // missed.
    const Reach reach = entry == nullptr ? Reach::Household : entry->reach;
    if (reach == Reach::Group) {
      fire_group_changes(speaker);
    } else if (reach == Reach::Household) {
      fire_changes();
    }
  } catch (const ActionFault& fault) {
    out.status = 500;
    out.body = soap_fault(fault.code, fault.description);
  }
  return out;
}

// Handles both new subscriptions and renewals, told apart by the SID header. The caller holds the
// mutex; the `before` and `after` callbacks set here run later, without it, and lock for
// themselves.
net::HttpOut Sim::Impl::subscribe(size_t speaker, Service service, const Request& request) {
  const auto sid = request.header("SID");
  const auto callback = request.header("CALLBACK");
  const auto nt = request.header("NT");
  const auto requested = parse_timeout_header(request.header("TIMEOUT").value_or(""));
  const std::string& grant = runtime[speaker].grant;
  // Without a configured grant the requested time is granted, or 1800 seconds if none can be read.
  // A configured grant is sent word for word, and its parsed value sets the expiry. Zero means the
  // subscription does not expire.
  const uint32_t granted =
      grant.empty() ? requested.value_or(1800) : parse_timeout_header(grant).value_or(0);
  const auto now = Clock::now();
  const auto expires =
      granted == 0 ? std::optional<Clock::time_point>() : now + std::chrono::seconds(granted);
  net::HttpOut out;
  // The SID is filled in by position further down, so it has to stay first.
  out.headers = {{"SID", ""},
                 {"TIMEOUT", grant.empty() ? fmt::format("Second-{}", granted) : grant},
                 {"Server", reply_headers(speaker)[2].second}};
  out.close = true;

  if (sid) {
    // A renewal names its SID and nothing else.
    if (callback || nt) {
      return status_reply(400);
    }
    const auto it = subscriptions.find(*sid);
    // The SID must belong to this speaker and this service and must not have expired. If it is
    // this speaker's but fails on either other point, it is also forgotten; another speaker's
    // subscription is left alone.
    if (it == subscriptions.end() || it->second.speaker != speaker ||
        it->second.service != service || (it->second.expires && *it->second.expires < now)) {
      if (it != subscriptions.end() && it->second.speaker == speaker) {
        subscriptions.erase(it);
      }
      return status_reply(412);
    }
    // A renewal changes only the expiry. The SEQ numbers continue, and no initial NOTIFY is sent
    // again.
    it->second.expires = expires;
    it->second.granted_s = granted;
    out.headers[0].second = *sid;
    return out;
  }

  std::string url;
  if (callback) {
    // Takes the first URL in angle brackets and ignores any others. Without '<' the second search
    // starts at npos and finds nothing, so `url` stays empty and the request gets 412.
    const size_t open = callback->find('<');
    const size_t close = callback->find('>', open);
    if (open != std::string::npos && close != std::string::npos) {
      url = callback->substr(open + 1, close - open - 1);
    }
  }
  // A missing NT compares unequal as well, so it is refused like a wrong one.
  if (url.empty() || nt != "upnp:event") {
    return status_reply(412);
  }
  Subscription sub;
  // The counter is padded to ten digits: 7 ends the SID in _sub0000000007.
  sub.sid = fmt::format("uuid:{}_sub{:010}", household.players[speaker].uuid, next_sid++);
  sub.speaker = speaker;
  sub.service = service;
  sub.callback = url;
  sub.granted_s = granted;
  sub.expires = expires;
  out.headers[0].second = sub.sid;
  // A separate copy, because `sub` is moved into the map and the callbacks below need the SID as
  // well.
  const std::string new_sid = sub.sid;
  subscriptions.emplace(new_sid, std::move(sub));

  const auto index = static_cast<size_t>(service);
  // A silent speaker accepts the subscription but does not follow it with a NOTIFY.
  if (runtime[speaker].silent) {
    return out;
  }
  if (runtime[speaker].notify_first) {
    // The reply waits until the first NOTIFY has been answered.
    out.before = [this, new_sid, speaker, index](std::function<void()> proceed) {
      std::lock_guard inner(mutex);
      const auto it = subscriptions.find(new_sid);
      if (it == subscriptions.end()) {
        return proceed();
      }
      enqueue(it->second, runtime[speaker].last[index], std::move(proceed));
    };
  } else {
    // Sent only after the reply is written, so the subscriber has been given its SID before the
    // first NOTIFY starts out. The body is read at that moment and so reflects changes made in
    // between.
    out.after = [this, new_sid, speaker, index] {
      std::lock_guard inner(mutex);
      const auto it = subscriptions.find(new_sid);
      if (it != subscriptions.end()) {
        enqueue(it->second, runtime[speaker].last[index]);
      }
    };
  }
  return out;
}

net::HttpOut Sim::Impl::unsubscribe(size_t speaker, Service service, const Request& request) {
  const auto sid = request.header("SID");
  const auto it = sid ? subscriptions.find(*sid) : subscriptions.end();
  if (it == subscriptions.end() || it->second.speaker != speaker || it->second.service != service) {
    return status_reply(412);
  }
  // A NOTIFY already on its way still completes; its callback finds no subscription and stops
  // there.
  subscriptions.erase(it);
  net::HttpOut out;
  out.headers = {{"Server", reply_headers(speaker)[2].second}};
  out.close = true;
  return out;
}

net::HttpOut Sim::Impl::get(size_t speaker, const Request& request) {
  const Player& player = household.players[speaker];
  const SpeakerRuntime& rt = runtime[speaker];
  // Content paths take precedence over the description, the added resources and the claims.
  if (std::optional<net::HttpOut> content = get_content(speaker, request)) {
    return std::move(*content);
  }
  if (request.path == "/xml/device_description.xml") {
    net::HttpOut out;
    out.headers = reply_headers(speaker);
    switch (rt.description) {
      case Description::Sonos:
        out.body = household.device_description(player);
        return out;
      case Description::NonSonos:
        out.body = non_sonos_description(player);
        return out;
      case Description::Malformed: {
        const std::string full = household.device_description(player);
        // Cutting the document in half leaves its elements unclosed, so it is not well-formed XML.
        out.body = full.substr(0, full.size() / 2);
        return out;
      }
      case Description::NotFound:
        // Leaves the switch for the common 404 at the end.
        break;
    }
  } else if (const auto it = rt.resources.find(request.target); it != rt.resources.end()) {
    net::HttpOut out;
    out.headers = {{"Content-Type", it->second.first}};
    out.body = it->second.second;
    return out;
  } else if (const auto claim = rt.claims.find(request.target); claim != rt.claims.end()) {
    net::HttpOut out;
    // Announces a body of the claimed size but sends none of it, so a client can be tested on the
    // length alone.
    out.kind = net::HttpOut::Kind::Head;
    out.headers = {{"Content-Type", claim->second.first},
                   {"Content-Length", std::to_string(claim->second.second)}};
    return out;
  }
  return status_reply(404, "<html><body>404 Not Found</body></html>");
}

// Renders the service's evented variables and sends them only if they differ from the last body.
// `last` is updated even with no subscriber, which keeps it right for the first NOTIFY of a later
// one.
void Sim::Impl::fire_change(World& world, size_t speaker, Service service) {
  std::string body = property_set(event_variables(world, speaker, service));
  std::string& last = runtime[speaker].last[static_cast<size_t>(service)];
  if (body != last) {
    last = std::move(body);
    send_to_subscribers(speaker, service, last);
  }
}

void Sim::Impl::fire_changes() {
  // One World serves the whole pass over speakers and services.
  World w = world();
  for (size_t i = 0; i < runtime.size(); ++i) {
    for (const Service service : kServices) {
      fire_change(w, i, service);
    }
  }
}

void Sim::Impl::fire_group_changes(size_t speaker) {
  // The group's members mirror their coordinator's transport and share its group volume; a
  // satellite answers for its main player's group.
  const Group* group = household.group_of(household.players[speaker].uuid);
  World w = world();
  for (size_t i = 0; i < household.players.size(); ++i) {
    // The acting speaker is included even when it has no group; in that case it is the only one
    // looked at.
    if (i != speaker &&
        (group == nullptr || household.group_of(household.players[i].uuid) != group)) {
      continue;
    }
    for (const Service service : kSpeakerStateServices) {
      fire_change(w, i, service);
    }
  }
}

void Sim::Impl::send_to_subscribers(size_t speaker, Service service, const std::string& body) {
  // The SIDs are collected first because enqueue() may erase an expired subscription, which would
  // invalidate an iterator over the map.
  std::vector<std::string> sids;
  for (const auto& [sid, sub] : subscriptions) {
    if (sub.speaker == speaker && sub.service == service) {
      sids.push_back(sid);
    }
  }
  for (const std::string& sid : sids) {
    enqueue(subscriptions.at(sid), body);
  }
}

// Queues a NOTIFY and starts it if none is in flight. `done` is called even when the NOTIFY is
// dropped, since a SUBSCRIBE reply may be waiting for it. `sub` may be erased here, so callers
// must not use it afterwards. Needs the mutex held.
void Sim::Impl::enqueue(Subscription& sub, std::string body, std::function<void()> done) {
  const SpeakerRuntime& rt = runtime[sub.speaker];
  if (rt.silent || !rt.listener) {
    if (done) {
      done();
    }
    return;
  }
  if (sub.expires && *sub.expires < Clock::now()) {
    // Real speakers stop eventing an expired subscription and forget it.
    const std::string sid = sub.sid;
    // While a NOTIFY is in flight the entry stays, and a later call removes it. The SID is copied
    // above because erasing destroys `sub` and its string.
    if (!sub.in_flight) {
      subscriptions.erase(sid);
    }
    if (done) {
      done();
    }
    return;
  }
  // The number is taken on queueing, so the first NOTIFY has SEQ 0 and one dropped above leaves no
  // gap.
  sub.pending.push_back(PendingNotify{sub.next_seq++, std::move(body), std::move(done)});
  pump(sub.sid);
}

// Sends the oldest queued NOTIFY unless one is in flight, so a subscriber gets them one by one in
// SEQ order. enqueue() and the completion of each NOTIFY call it, with the mutex held.
void Sim::Impl::pump(const std::string& sid) {
  const auto it = subscriptions.find(sid);
  if (it == subscriptions.end() || it->second.in_flight || it->second.pending.empty()) {
    return;
  }
  Subscription& sub = it->second;
  if (runtime[sub.speaker].silent) {
    // Silent means silent: what was queued before goes nowhere either.
    std::deque<PendingNotify> dropped = std::move(sub.pending);
    sub.pending.clear();
    // The callbacks still run, so that a reply held back for its first NOTIFY is released.
    for (PendingNotify& notify : dropped) {
      if (notify.done) {
        notify.done();
      }
    }
    return;
  }
  PendingNotify next = std::move(sub.pending.front());
  sub.pending.pop_front();

  Notification record;
  record.speaker = sub.speaker;
  record.service = std::string(service_name(sub.service));
  record.sid = sub.sid;
  record.seq = next.seq;
  record.callback = sub.callback;
  record.from = household.players[sub.speaker].ip;
  record.body = next.body;

  net::OutRequest request;
  // An unusable callback address is recorded as a failed notification without touching the
  // network, and the queue moves on to the next entry.
  if (!split_url(sub.callback, request.host, request.port, request.target)) {
    record.error = "callback URL is not http://host:port/path";
    record.at = Clock::now();
    notifications.add(std::move(record));
    if (next.done) {
      next.done();
    }
    return pump(sid);
  }
  // Set before the request starts and cleared in its completion, this is what keeps a second
  // NOTIFY from overtaking the first.
  sub.in_flight = true;
  // The NOTIFY leaves from the speaker's own address, so the receiver can tell speakers apart by
  // source.
  request.bind_ip = record.from;
  request.method = "NOTIFY";
  request.headers = {{"HOST", fmt::format("{}:{}", request.host, request.port)},
                     {"CONNECTION", "close"},
                     {"CONTENT-TYPE", "text/xml"},
                     {"CONTENT-LENGTH", std::to_string(next.body.size())},
                     {"NT", "upnp:event"},
                     {"NTS", "upnp:propchange"},
                     {"SID", sub.sid},
                     {"SEQ", std::to_string(next.seq)}};
  // Moved only after the length has been taken for the header and a copy kept in `record`.
  request.body = std::move(next.body);
  // Captures the SID instead of a reference to the subscription, which may be erased before the
  // answer arrives.
  net::async_request(io, std::move(request),
                     [this, sid, record = std::move(record),
                      done = std::move(next.done)](net::OutResult result) mutable {
                       record.status = result.status;
                       record.error = std::move(result.error);
                       record.at = Clock::now();
                       notifications.add(std::move(record));
                       std::lock_guard lock(mutex);
                       // Called whatever the result, so a failed NOTIFY releases a waiting reply
                       // too. Nothing is sent again: the next queued entry follows.
                       if (done) {
                         done();
                       }
                       const auto found = subscriptions.find(sid);
                       if (found != subscriptions.end()) {
                         found->second.in_flight = false;
                         pump(sid);
                       }
                     });
}

void Sim::Impl::forget_subscriptions(size_t speaker) {
  std::erase_if(subscriptions, [&](const auto& entry) { return entry.second.speaker == speaker; });
}

// Runs on the io thread for each datagram. It returns one answer for each speaker that is
// listening and not silenced, or none if the datagram is not a search for these devices.
std::vector<net::UdpOut> Sim::Impl::handle_ssdp(const Datagram& datagram) {
  ssdp_log.add(datagram);
  // Header lines of the search: the method line, then "NAME: value".
  std::string man;
  std::string st;
  size_t start = 0;
  bool first = true;
  bool search = false;
  while (start < datagram.bytes.size()) {
    size_t end = datagram.bytes.find('\n', start);
    // The last line may lack a line break. `start` then moves past the end and the loop stops.
    if (end == std::string::npos) {
      end = datagram.bytes.size();
    }
    std::string line = datagram.bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    start = end + 1;
    if (first) {
      search = line == "M-SEARCH * HTTP/1.1";
      first = false;
      continue;
    }
    // Splits at the first colon only, so a value such as urn:schemas-upnp-org:device:ZonePlayer:1
    // stays whole.
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      continue;
    }
    const std::string name(wexo_model::trim_unicode(std::string_view(line).substr(0, colon)));
    const std::string value(wexo_model::trim_unicode(std::string_view(line).substr(colon + 1)));
    if (iequals(name, "MAN")) {
      man = value;
    } else if (iequals(name, "ST")) {
      st = value;
    }
  }
  std::vector<net::UdpOut> out;
  // The quotes are part of the MAN value, so ssdp:discover without them is ignored.
  if (!search || man != "\"ssdp:discover\"" ||
      (st != "urn:schemas-upnp-org:device:ZonePlayer:1" && st != "ssdp:all")) {
    return out;
  }
  std::lock_guard lock(mutex);
  for (size_t i = 0; i < household.players.size(); ++i) {
    const Player& p = household.players[i];
    const SpeakerRuntime& rt = runtime[i];
    // A speaker without a listener is off the network and stays quiet here too.
    if (!rt.listener || rt.ssdp_silent) {
      continue;
    }
    // ssdp_host changes only the host given to ssdp_answer(); the datagram still leaves from the
    // speaker's real address.
    out.push_back({p.ip, ssdp_answer(rt.ssdp_host.empty() ? p.ip : rt.ssdp_host, p.port, p.uuid,
                                     household.id, p.software_version)});
  }
  return out;
}

}  // namespace wexo_sim
