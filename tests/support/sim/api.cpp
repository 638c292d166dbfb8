// The test-facing API of the simulator: speakers, household state, logs, the receiver.

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <stdexcept>

#include "sim/actions.h"
#include "sim/impl.h"
#include "upnp/hms.h"

namespace wexo_sim {

// ---- addresses ----------------------------------------------------------------------------------

std::string unique_base(size_t count) {
  // Octets b and c come from the PID, so concurrent test processes (ctest -j) differ; within
  // one process consecutive simulators take consecutive ranges of the last octet.
  constexpr uint32_t kRange = 240;
  // Both statics are shared by all simulators in the process, and the mutex makes reserving a
  // range one step, so tests that run in parallel threads do not get the same start.
  static std::mutex mutex;
  static uint32_t next = 0;
  const auto want = static_cast<uint32_t>(std::clamp<size_t>(count, 1, kRange));
  uint32_t start = 0;
  {
    std::lock_guard lock(mutex);
    // A range must not straddle the end of a block of 240, because the last octet would wrap in
    // the middle of it. With next at 238 and 5 addresses wanted, 238 + 5 exceeds 240, so next
    // skips to 240 and the range starts again at last octet 1.
    if (next % kRange + want > kRange) {
      next += kRange - next % kRange;
    }
    start = next;
    next += want;
  }
  const auto pid = static_cast<uint32_t>(getpid());
  // The second octet lies between 64 and 191 and the last between 1 and 240, so 0 and 255 never
  // occur there. PID 12345, for example, gives 64 + 48 = 112 for the second octet and 57 for the
  // third.
  return fmt::format("127.{}.{}.{}", 64 + ((pid >> 8) & 127), pid & 255, 1 + start % kRange);
}

// ---- log helpers --------------------------------------------------------------------------------

namespace {

// The casts to unsigned char are required: std::tolower has undefined behaviour for negative
// values, which a plain char can hold for non-ASCII bytes.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Header names compare without regard to case, as HTTP defines them. If a header occurs more than
// once, the first value is returned.
std::optional<std::string> Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) {
      return value;
    }
  }
  return std::nullopt;
}

// Unlike header names, argument names must match exactly, including case. An argument that is
// present but empty gives an empty string, which differs from nullopt for an absent one.
std::optional<std::string> Request::arg(std::string_view name) const {
  for (const auto& [key, value] : args) {
    if (key == name) {
      return value;
    }
  }
  return std::nullopt;
}

bool Match::operator()(const Request& r) const {
  // An unset or empty field places no condition, so a default Match accepts every request. `where`
  // is tested last and runs only for requests that passed all the other fields.
  return (!speaker || *speaker == r.speaker) && (method.empty() || method == r.method) &&
         (path.empty() || path == r.path) && (service.empty() || service == r.service) &&
         (action.empty() || action == r.action) && (!where || where(r));
}

// Builds the request without sending it. The SOAPACTION value is the service type and action
// joined by "#", and the double quotes around it are part of the header value.
HttpRequest soap_request(Service service, std::string_view action, const Pairs& args) {
  HttpRequest request;
  request.method = "POST";
  request.target = std::string(control_path(service));
  request.headers = {{"Content-Type", "text/xml; charset=\"utf-8\""},
                     {"SOAPACTION", fmt::format("\"{}#{}\"", service_type(service), action)}};
  request.body = soap_request_body(service, action, args);
  return request;
}

// ---- Speaker ------------------------------------------------------------------------------------

namespace {

// The callers convert the name before they take the lock, so a misspelt service fails with an
// exception before anything is sent.
Service service_or_throw(std::string_view name) {
  const auto service = service_named(name);
  if (!service) {
    throw std::invalid_argument(fmt::format("no service named {}", name));
  }
  return *service;
}

}  // namespace

Sim::Impl& Speaker::impl() const {
  return *m_sim.m_impl;
}

// The lock lasts as long as the caller keeps the returned object, so it must be bound to a local
// variable. The mutex is not recursive: a method that holds it must not call another method that
// takes it.
std::unique_lock<std::mutex> Speaker::guard() const {
  return std::unique_lock<std::mutex>(impl().mutex);
}

std::string Speaker::uuid() const {
  const auto lock = guard();
  return impl().household.players[m_index].uuid;
}
std::string Speaker::room() const {
  const auto lock = guard();
  return impl().household.players[m_index].room;
}
std::string Speaker::ip() const {
  const auto lock = guard();
  return impl().household.players[m_index].ip;
}
uint16_t Speaker::port() const {
  const auto lock = guard();
  return impl().household.players[m_index].port;
}
std::string Speaker::address() const {
  // ip() and port() each take the lock for themselves, so this method must not hold it as well.
  return fmt::format("{}:{}", ip(), port());
}
std::string Speaker::base_url() const {
  const auto lock = guard();
  return impl().household.players[m_index].base_url();
}
std::string Speaker::location() const {
  const auto lock = guard();
  return impl().household.players[m_index].location();
}

Speaker& Speaker::script(std::string service, std::string action, Behaviour behaviour,
                         ScriptOptions options) {
  const auto lock = guard();
  // Scripts are appended, so earlier ones for the same action stay in the list ahead of the new
  // one. replace_scripts drops them all first.
  impl().runtime[m_index].scripts.push_back(
      Script{std::move(service), std::move(action), std::move(behaviour), options});
  return *this;
}

Speaker& Speaker::clear_scripts() {
  const auto lock = guard();
  impl().runtime[m_index].scripts.clear();
  return *this;
}

Speaker& Speaker::replace_scripts(std::string service, std::string action, Behaviour behaviour,
                                  ScriptOptions options) {
  const auto lock = guard();
  // Clearing and adding happen under one lock. With clear_scripts() followed by script(), a
  // request could arrive in between and find no script at all.
  auto& scripts = impl().runtime[m_index].scripts;
  scripts.clear();
  scripts.push_back(Script{std::move(service), std::move(action), std::move(behaviour), options});
  return *this;
}

Speaker& Speaker::set_description(Description description) {
  const auto lock = guard();
  impl().runtime[m_index].description = description;
  return *this;
}

Speaker& Speaker::set_idle_close(std::chrono::milliseconds idle) {
  const auto lock = guard();
  impl().runtime[m_index].idle_close = idle;
  return *this;
}

Speaker& Speaker::serve(std::string path, std::string body, std::string content_type) {
  const auto lock = guard();
  // Serving the same path again replaces the earlier type and body.
  impl().runtime[m_index].resources[std::move(path)] = {std::move(content_type), std::move(body)};
  return *this;
}

Speaker& Speaker::serve_claimed(std::string path, uint64_t length, std::string content_type) {
  const auto lock = guard();
  // Just a length is stored and no body, so a test can claim a large size without holding that
  // much data.
  impl().runtime[m_index].claims[std::move(path)] = {std::move(content_type), length};
  return *this;
}

Speaker& Speaker::stop() {
  std::unique_ptr<net::HttpListener> listener;
  {
    const auto lock = guard();
    // Moving the listener out under the lock leaves a null pointer behind, so running() is false
    // from here on and a second stop() has no listener to close.
    listener = std::move(impl().runtime[m_index].listener);
    impl().forget_subscriptions(m_index);
  }
  listener.reset();  // outside the lock: closing waits for the io thread
  return *this;
}

Speaker& Speaker::start() {
  const auto lock = guard();
  // The check makes start() harmless on a running speaker, whose listener and connections stay as
  // they are.
  if (!impl().runtime[m_index].listener) {
    impl().start_listener(m_index);
  }
  return *this;
}

Speaker& Speaker::restart() {
  // stop() takes the lock itself, so it has to finish before this method locks. The boot sequence
  // is raised before the listener comes back, so that whoever reaches the restarted speaker sees
  // the new number.
  stop();
  const auto lock = guard();
  Sim::Impl& sim = impl();
  ++sim.household.players[m_index].boot_seq;
  sim.start_listener(m_index);
  sim.fire_changes();
  return *this;
}

bool Speaker::running() const {
  const auto lock = guard();
  return impl().runtime[m_index].listener != nullptr;
}

Speaker& Speaker::grant(std::string timeout) {
  const auto lock = guard();
  impl().runtime[m_index].grant = std::move(timeout);
  return *this;
}

Speaker& Speaker::notify_before_reply(bool on) {
  const auto lock = guard();
  impl().runtime[m_index].notify_first = on;
  return *this;
}

Speaker& Speaker::silent(bool on) {
  const auto lock = guard();
  impl().runtime[m_index].silent = on;
  return *this;
}

std::vector<SubscriptionInfo> Speaker::subscriptions() const {
  const auto lock = guard();
  std::vector<SubscriptionInfo> out;
  // Subscriptions of all speakers share one map keyed by SID, hence the filter. The result is a
  // copy, and its sequence numbers do not follow later events.
  for (const auto& [sid, sub] : impl().subscriptions) {
    if (sub.speaker == m_index) {
      out.push_back(
          {sid, std::string(service_name(sub.service)), sub.callback, sub.next_seq, sub.granted_s});
    }
  }
  return out;
}

Speaker& Speaker::forget_subscriptions() {
  const auto lock = guard();
  impl().forget_subscriptions(m_index);
  return *this;
}

void Speaker::notify(std::string_view service) {
  const Service s = service_or_throw(service);
  const auto lock = guard();
  Sim::Impl& sim = impl();
  // Sends the property set stored in `last` for this service again, even though nothing has
  // changed; the variables are not rendered afresh here.
  sim.send_to_subscribers(m_index, s, sim.runtime[m_index].last[static_cast<size_t>(s)]);
}

void Speaker::notify_raw(std::string_view service, std::string body) {
  const Service s = service_or_throw(service);
  const auto lock = guard();
  // The body goes out as given, without being parsed, and `last` is not updated by this method.
  impl().send_to_subscribers(m_index, s, body);
}

SpeakerState Speaker::state() const {
  const auto lock = guard();
  // Returns a copy taken under the lock, so a test can inspect it while the speaker goes on
  // serving requests. Changing the copy has no effect; update() is the way to alter the state.
  return impl().states[m_index];
}

void Speaker::update(const std::function<void(SpeakerState&)>& change) {
  const auto lock = guard();
  // The callback runs with the lock held, so it must not call any Speaker or Sim method that
  // locks, or the thread blocks on itself. Events are fired after it returns, so several fields
  // changed in one callback are looked at together. The setters below build on this.
  change(impl().states[m_index]);
  impl().fire_group_changes(m_index);
}

void Speaker::set_volume(uint32_t volume) {
  update([&](SpeakerState& s) { s.volume = std::min<uint32_t>(volume, 100); });
}

void Speaker::set_mute(bool mute) {
  update([&](SpeakerState& s) { s.mute = mute; });
}

void Speaker::set_transport_state(std::string state) {
  update([&](SpeakerState& s) { s.transport_state = std::move(state); });
}

void Speaker::set_queue(std::vector<Item> items) {
  const auto lock = guard();
  SpeakerState& s = impl().states[m_index];
  s.queue = std::move(items);
  renumber_queue(s);
  ++s.queue_version;
  ++s.system_update_id;
  // Setting a queue also makes it the source, replacing a stream and its metadata. The transport
  // state is left alone, so a speaker that was PLAYING goes on with the new queue.
  s.uri = queue_uri(impl().household.players[m_index]);
  s.uri_metadata.clear();
  // The old selection is kept where it still fits: track 7 with 3 new items becomes 3, 0 becomes
  // 1, and an empty queue gives 0.
  s.track = s.queue.empty() ? 0 : std::clamp<uint32_t>(s.track, 1, s.queue.size());
  impl().fire_group_changes(m_index);
}

void Speaker::play_stream(std::string uri, Item metadata) {
  update([&](SpeakerState& s) {
    // The order matters here: `uri` is copied into the metadata before it is moved into the state,
    // and the DIDL is rendered before the metadata is moved into `stream`. The transport state
    // does not change, so a test that wants PLAYING sets it separately.
    metadata.uri = uri;
    // A missing id marks metadata without an identity of its own. It then gets the ids and class
    // of a broadcast, which also overwrite a parent id or class the caller had filled in.
    if (metadata.id.empty()) {
      metadata.id = "-1";
      metadata.parent_id = "-1";
      metadata.upnp_class = "object.item.audioItem.audioBroadcast";
    }
    s.uri = std::move(uri);
    s.uri_metadata = metadata.didl();
    s.stream = std::move(metadata);
    s.position_ms = 0;
  });
}

void Speaker::set_position(std::chrono::milliseconds position) {
  update([&](SpeakerState& s) { s.position_ms = static_cast<uint64_t>(position.count()); });
}

void Speaker::set_sleep_timer(std::optional<std::chrono::seconds> remaining) {
  update([&](SpeakerState& s) {
    s.sleep_remaining_s = remaining
                              ? std::optional<uint32_t>(static_cast<uint32_t>(remaining->count()))
                              : std::nullopt;
    // The generation rises when a timer is cleared as well as when it is set, as in the
    // ConfigureSleepTimer action.
    ++s.sleep_generation;
  });
}

Speaker& Speaker::ssdp_location_host(std::string host) {
  const auto lock = guard();
  impl().runtime[m_index].ssdp_host = std::move(host);
  return *this;
}

Speaker& Speaker::ssdp_silent(bool on) {
  const auto lock = guard();
  impl().runtime[m_index].ssdp_silent = on;
  return *this;
}

// ---- Sim ----------------------------------------------------------------------------------------

Sim::Sim(Household household, Options options)
    : m_impl(std::make_unique<Impl>(std::move(household), std::move(options))) {
  for (size_t i = 0; i < m_impl->household.players.size(); ++i) {
    // Speakers are created in the order of household.players, so an index means the same in both
    // lists. Each is allocated on its own, so references handed out by speaker() do not depend on
    // where the vector keeps its elements.
    m_speakers.push_back(std::unique_ptr<Speaker>(new Speaker(*this, i)));
  }
}

// Defined here because destroying the unique_ptr needs the complete Impl type.
Sim::~Sim() = default;

size_t Sim::size() const {
  return m_speakers.size();
}

Speaker& Sim::speaker(size_t index) {
  return *m_speakers.at(index);
}

Speaker& Sim::speaker(std::string_view uuid_or_room) {
  std::lock_guard lock(m_impl->mutex);
  const auto& players = m_impl->household.players;
  // The first player whose uuid or room matches wins, so with two rooms of the same name the later
  // one can only be reached by uuid or index.
  for (size_t i = 0; i < players.size(); ++i) {
    if (players[i].uuid == uuid_or_room || players[i].room == uuid_or_room) {
      return *m_speakers[i];
    }
  }
  throw std::out_of_range(fmt::format("no speaker {}", uuid_or_room));
}

std::string Sim::manual_ips() const {
  std::lock_guard lock(m_impl->mutex);
  std::string out;
  for (const Player& p : m_impl->household.players) {
    out += out.empty() ? "" : ",";
    // Port 1400 is the standard port of these speakers and is left out; any other port is appended
    // after a colon. The entries are joined by commas without spaces.
    out += p.port == 1400 ? p.ip : fmt::format("{}:{}", p.ip, p.port);
  }
  return out;
}

RequestLog& Sim::log() {
  return m_impl->log;
}
Log<Notification>& Sim::notifications() {
  return m_impl->notifications;
}
Log<Datagram>& Sim::ssdp_log() {
  return m_impl->ssdp_log;
}
std::string Sim::ssdp_address() const {
  return m_impl->ssdp_ip;
}
uint16_t Sim::ssdp_port() const {
  return m_impl->ssdp ? m_impl->ssdp->port() : 0;
}

Household Sim::household() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->household;
}

void Sim::join(const std::string& uuid, const std::string& coordinator) {
  std::lock_guard lock(m_impl->mutex);
  // A refused join throws before fire_changes, so subscribers hear nothing of it.
  if (!m_impl->household.join(uuid, coordinator)) {
    throw std::invalid_argument(fmt::format("{} cannot join {}", uuid, coordinator));
  }
  m_impl->fire_changes();
}

void Sim::leave(const std::string& uuid) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->household.leave(uuid);
  m_impl->fire_changes();
}

void Sim::set_invisible(const std::string& uuid, bool invisible) {
  std::lock_guard lock(m_impl->mutex);
  Player* player = m_impl->household.find(uuid);
  if (player == nullptr) {
    throw std::invalid_argument(fmt::format("no player {}", uuid));
  }
  player->invisible = invisible;
  m_impl->fire_changes();
}

void Sim::set_household_id(std::string id) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->household.id = std::move(id);
  m_impl->fire_changes();
}

void Sim::set_container(std::string id, std::vector<Item> items) {
  std::lock_guard lock(m_impl->mutex);
  Shared& shared = m_impl->shared;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].id.empty()) {
      // Items without an id get one from their position, starting at 1. The third item of
      // "A:ARTIST" becomes "A:ARTIST/3", while the first of "SQ:" becomes "SQ:1", as an id ending
      // in a colon takes no slash. Ids that are already set are kept.
      items[i].id = fmt::format("{}{}{}", id, id.ends_with(':') ? "" : "/", i + 1);
    }
    if (items[i].parent_id.empty()) {
      items[i].parent_id = id;
    }
  }
  // The prefix selects which version counter announces the change. It covers nested containers
  // too: replacing the tracks of "SQ:7" raises the saved queues version just as replacing the
  // "SQ:" listing does. Ids with none of the three prefixes count as part of the share list.
  if (id.starts_with("FV:")) {
    ++shared.favourites_version;
  } else if (id.starts_with("SQ:")) {
    ++shared.saved_queues_version;
  } else if (id.starts_with("R:")) {
    ++shared.radio_version;
  } else {
    ++shared.share_list_version;
  }
  // Moving `id` has to come last, since the numbering loop and the prefix tests above still read
  // it.
  shared.containers[std::move(id)] = std::move(items);
  for (SpeakerState& s : m_impl->states) {
    ++s.system_update_id;
  }
  m_impl->fire_changes();
}

void Sim::set_alarms(std::vector<Alarm> alarms) {
  std::lock_guard lock(m_impl->mutex);
  Shared& shared = m_impl->shared;
  for (Alarm& alarm : alarms) {
    // Only alarms without an id draw a new number; given ids are kept as they are. The list
    // replaces all earlier alarms, so an empty one removes them.
    if (alarm.id.empty()) {
      alarm.id = std::to_string(shared.next_alarm_id++);
    }
  }
  shared.alarms = std::move(alarms);
  ++shared.alarm_version;
  m_impl->fire_changes();
}

void Sim::set_clock(std::string local_time, std::string utc_time) {
  std::lock_guard lock(m_impl->mutex);
  // The times are stored as text and stay fixed until the next call; advance_clock does not move
  // them. No events are fired.
  m_impl->shared.local_time = std::move(local_time);
  m_impl->shared.utc_time = std::move(utc_time);
}

Shared Sim::shared() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->shared;
}

void Sim::advance_clock(std::chrono::milliseconds elapsed) {
  // Time does not run backwards here: zero or negative steps return before the conversion to
  // unsigned, where a negative value would turn into a huge one.
  if (elapsed.count() <= 0) {
    return;
  }
  const auto step = static_cast<uint64_t>(elapsed.count());
  std::lock_guard lock(m_impl->mutex);
  for (size_t i = 0; i < m_impl->states.size(); ++i) {
    // Members mirror their coordinator; only a coordinator's own clock counts.
    if (m_impl->household.coordinator_of(m_impl->household.players[i].uuid) !=
        m_impl->household.players[i].uuid) {
      continue;
    }
    SpeakerState& s = m_impl->states[i];
    // The timer is handled before playback. If it runs out in this step, the group is paused first
    // and the check below skips it, so position_ms does not advance at all in that step.
    if (s.sleep_remaining_s) {
      const uint64_t left_ms = uint64_t{*s.sleep_remaining_s} * 1000;
      // A timer that ends exactly with the step counts as run out. Otherwise the rest is stored in
      // whole seconds: 60 s less a step of 15,000 ms leaves 45.
      if (left_ms <= step) {
        s.sleep_remaining_s.reset();
        ++s.sleep_generation;
        if (s.transport_state == "PLAYING") {
          s.transport_state = "PAUSED_PLAYBACK";
        }
      } else {
        s.sleep_remaining_s = static_cast<uint32_t>((left_ms - step) / 1000);
      }
    }
    if (s.transport_state != "PLAYING") {
      continue;
    }
    s.position_ms += step;
    const Item* item = current_track(s);
    const auto duration = item != nullptr && !item->duration.empty()
                              ? wexo_upnp::parse_hms(item->duration)
                              : std::nullopt;
    // Without a known duration there is no end to reach, so a live stream simply keeps counting
    // up.
    if (!duration || *duration == 0 || s.position_ms < *duration) {
      continue;
    }
    // One call passes at most one track end, and the overshoot is dropped. At 170,000 ms of a
    // three-minute track, a step of 20,000 reaches 190,000, and the next track starts at 0 rather
    // than 10,000. The last track or a finished stream stops instead; the play mode is not
    // consulted.
    s.position_ms = 0;
    if (is_queue_uri(s.uri) && s.track < s.queue.size()) {
      ++s.track;
    } else {
      s.transport_state = "STOPPED";
    }
  }
  m_impl->fire_changes();
}

// ---- Receiver -----------------------------------------------------------------------------------

struct Receiver::Impl {
  net::Io io;
  RequestLog log;
  // Atomic because set_status writes it while the request handler may be reading it, and no mutex
  // guards the two.
  std::atomic<unsigned> status{200};
  std::string ip;
  std::unique_ptr<net::HttpListener> listener;

  ~Impl() {
    // The listener was built on `io` and its handler writes to `log`, so it is closed first, while
    // both still exist.
    listener.reset();
    io.stop();
  }
};

Receiver::Receiver(std::string ip, uint16_t port) : m_impl(std::make_unique<Impl>()) {
  m_impl->ip = ip;
  // The handler captures the Impl and not the Receiver. The Impl owns the listener that holds the
  // handler, so the pointer stays valid for as long as the handler can run.
  Impl* impl = m_impl.get();
  m_impl->listener = std::make_unique<net::HttpListener>(
      m_impl->io, ip, port,
      [impl](net::HttpIn&& in) {
        Request request;
        request.connection = in.connection;
        request.peer = std::move(in.peer);
        request.method = std::move(in.method);
        request.target = std::move(in.target);
        // The path is cut from request.target, as in.target has just been moved from. Without a
        // "?" find returns npos, and substr then yields the whole target.
        request.path = request.target.substr(0, request.target.find('?'));
        request.headers = std::move(in.headers);
        request.body = std::move(in.body);
        // The HTTP method doubles as the action, so a Match on an action such as "NOTIFY" also
        // finds requests in this log.
        request.action = request.method;
        request.at = Clock::now();
        // The request is logged before the reply is returned, so a sender that has its answer can
        // rely on the entry being there.
        impl->log.add(std::move(request));
        net::HttpOut out;
        out.status = impl->status.load();
        return out;
      },
      [] { return std::chrono::milliseconds(0); });
}

Receiver::~Receiver() = default;

uint16_t Receiver::port() const {
  return m_impl->listener->port();
}

std::string Receiver::url(std::string_view path) const {
  return fmt::format("http://{}:{}{}", m_impl->ip, port(), path);
}

RequestLog& Receiver::log() {
  return m_impl->log;
}

void Receiver::set_status(unsigned status) {
  // The new status applies to requests handled from now on, until it is set again.
  m_impl->status = status;
}

}  // namespace wexo_sim
