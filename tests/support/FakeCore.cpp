/*
 * Stands in for the core in tests: each protocol method passes its own name and arguments to
 * call(), which records the call, waits at a gate if the test holds that method, then returns or
 * throws what the test scripted. One mutex guards the scripts, gates, recorded calls and listener,
 * and it is released before a thread waits at a gate or the listener runs. Scripts, gates and call
 * counts are keyed by the method's name as a string, so a test must spell it as the forwarding
 * method does. Events travel the other way, from the emit methods to the listener last set.
 */
#include "support/FakeCore.h"

#include <string>
#include <type_traits>

#include "bindings/Fatal.h"

namespace ombrix {

void FakeGate::open() {
  {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_open = true;
  }
  // The condition variable serves both threads blocked in pass() and tests in waitForArrivals(),
  // so everyone is woken and rechecks their own condition.
  m_changed.notify_all();
}

bool FakeGate::isOpen() const {
  const std::lock_guard<std::mutex> guard(m_mutex);
  return m_open;
}

size_t FakeGate::arrivals() const {
  const std::lock_guard<std::mutex> guard(m_mutex);
  return m_arrivals;
}

// Returns false if the timeout runs out first. The count covers every arrival so far, including
// threads that have already gone through, so it is not the number now waiting.
bool FakeGate::waitForArrivals(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] { return m_arrivals >= count; });
}

void FakeGate::pass() {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The arrival is counted before blocking, so a test can learn that a call has reached the gate
  // while it is still held there. An open gate counts arrivals too.
  ++m_arrivals;
  m_changed.notify_all();
  m_changed.wait(lock, [&] { return m_open; });
}

FakeCore::~FakeCore() {
  releaseAll();
}

// Replaces the method's earlier standing outcome but leaves queued one-shot outcomes in place;
// those are used up first.
void FakeCore::setStanding(const std::string& method, Outcome outcome) {
  const std::lock_guard<std::mutex> guard(m_mutex);
  m_scripts[method].standing = std::move(outcome);
}

void FakeCore::pushOutcome(const std::string& method, Outcome outcome) {
  const std::lock_guard<std::mutex> guard(m_mutex);
  m_scripts[method].oneShot.push_back(std::move(outcome));
}

void FakeCore::setError(const std::string& method, WexoError error) {
  setStanding(method, Outcome{nullptr, std::move(error)});
}

// An outcome with neither value nor error makes resultOf() return a default-constructed result.
// Queued ahead of a standing error, it lets one call succeed: after setError() and pushSuccess(),
// the first call returns and the second throws.
void FakeCore::pushSuccess(const std::string& method) {
  pushOutcome(method, Outcome{nullptr, std::nullopt});
}

void FakeCore::pushError(const std::string& method, WexoError error) {
  pushOutcome(method, Outcome{nullptr, std::move(error)});
}

// Drops the standing outcome and the queued ones together; a gate on the method and its recorded
// calls stay.
void FakeCore::clearScript(const std::string& method) {
  const std::lock_guard<std::mutex> guard(m_mutex);
  m_scripts.erase(method);
}

// Calls already past the gate lookup in arrive() are not held. A second hold on the same method
// puts a new gate in the map, and releaseAll() then reaches only that one, so the earlier gate
// must be opened through the pointer returned here.
std::shared_ptr<FakeGate> FakeCore::holdCalls(const std::string& method) {
  auto gate = std::make_shared<FakeGate>();
  const std::lock_guard<std::mutex> guard(m_mutex);
  m_gates[method] = gate;
  return gate;
}

void FakeCore::releaseAll() {
  std::map<std::string, std::shared_ptr<FakeGate>> gates;
  {
    const std::lock_guard<std::mutex> guard(m_mutex);
    // Emptying the map under the lock means later calls find no gate, and the gates are then
    // opened without m_mutex held, so the core's lock and a gate's lock are never nested here.
    gates.swap(m_gates);
  }
  for (const auto& [method, gate] : gates) {
    gate->open();
  }
}

std::vector<FakeCall> FakeCore::calls() const {
  const std::lock_guard<std::mutex> guard(m_mutex);
  return m_calls;
}

std::vector<FakeCall> FakeCore::callsTo(const std::string& method) const {
  const std::lock_guard<std::mutex> guard(m_mutex);
  std::vector<FakeCall> matching;
  for (const FakeCall& c : m_calls) {
    if (c.method == method) {
      matching.push_back(c);
    }
  }
  return matching;
}

size_t FakeCore::callCount(const std::string& method) const {
  return callsTo(method).size();
}

// Counts calls recorded since the last clearCalls(). A call held at a gate counts already, because
// arrive() records it before waiting.
bool FakeCore::waitForCallCount(const std::string& method, size_t count,
                                std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_callsChanged.wait_for(lock, timeout, [&] {
    // Counted in place because callCount() would lock m_mutex again, which this thread already
    // holds.
    size_t n = 0;
    for (const FakeCall& c : m_calls) {
      n += c.method == method ? 1 : 0;
    }
    return n >= count;
  });
}

void FakeCore::clearCalls() {
  const std::lock_guard<std::mutex> guard(m_mutex);
  m_calls.clear();
}

// Recorded under "coreStart" without going through call(), so neither scripts nor gates affect it.
// The object must be owned by a shared_ptr, or shared_from_this() throws.
std::shared_ptr<WexoCoreProtocol> FakeCore::start(const CoreConfig& config,
                                                  std::shared_ptr<CoreListener> listener) {
  {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_calls.push_back(FakeCall{"coreStart", {FakeArgument(config)}});
    // Set in the same locked step as the record, so a test woken by the "coreStart" call already
    // finds the listener.
    m_listener = std::move(listener);
  }
  m_callsChanged.notify_all();
  return shared_from_this();
}

void FakeCore::setListener(std::shared_ptr<CoreListener> listener) {
  const std::lock_guard<std::mutex> guard(m_mutex);
  m_listener = std::move(listener);
}

std::shared_ptr<CoreListener> FakeCore::listener() const {
  const std::lock_guard<std::mutex> guard(m_mutex);
  return m_listener;
}

// Runs the listener on the caller's thread. listener() hands back a copy of the pointer and drops
// the lock, so the callback may call into this object without deadlock, and the listener stays
// alive even if it is replaced meanwhile. With no listener set, the event is dropped.
void FakeCore::emitSnapshot(std::vector<Household> households) {
  if (const auto l = listener()) {
    l->onSnapshot(std::move(households));
  }
}

void FakeCore::emitDelta(StateDelta delta) {
  if (const auto l = listener()) {
    l->onDelta(std::move(delta));
  }
}

void FakeCore::emitStatus(CoreStatus status) {
  if (const auto l = listener()) {
    l->onStatus(std::move(status));
  }
}

// Returns the outcome for this call, or nothing when the method has no script.
std::optional<FakeCore::Outcome> FakeCore::arrive(const char* method,
                                                  std::vector<FakeArgument> arguments) {
  std::shared_ptr<FakeGate> gate;
  {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_calls.push_back(FakeCall{method, std::move(arguments)});
    if (const auto it = m_gates.find(method); it != m_gates.end()) {
      gate = it->second;
    }
  }
  m_callsChanged.notify_all();
  if (gate) {
    gate->pass();
  }
  // The script is read only after the gate lets the call through, so a test can hold a call,
  // script its outcome and then open the gate.
  const std::lock_guard<std::mutex> guard(m_mutex);
  const auto it = m_scripts.find(method);
  if (it == m_scripts.end()) {
    return std::nullopt;
  }
  Script& script = it->second;
  if (!script.oneShot.empty()) {
    Outcome next = std::move(script.oneShot.front());
    script.oneShot.pop_front();
    return next;
  }
  // Copied rather than moved, so it serves every later call until replaced or cleared.
  return script.standing;
}

template <class R>
R FakeCore::resultOf(const char* method, const std::optional<Outcome>& outcome) {
  // The error is checked before the return type, so void methods throw as well, and an error wins
  // over a value in the same outcome.
  if (outcome && outcome->error) {
    throw *outcome->error;
  }
  if constexpr (std::is_void_v<R>) {
    return;
  } else {
    if (!outcome || !outcome->value) {
      return R{};
    }
    // The type must match exactly, with no conversion: an int scripted for browseLetterIndex,
    // which returns uint32_t, ends in fatalError().
    const auto* holder = dynamic_cast<const Holder<R>*>(outcome->value.get());
    if (holder == nullptr) {
      fatalError(std::string("FakeCore: the result scripted for ") + method +
                 " is not of the method's result type");
    }
    return holder->value;
  }
}

template <class R, class... A>
R FakeCore::call(const char* method, const A&... arguments) {
  std::vector<FakeArgument> recorded;
  (recorded.emplace_back(std::in_place_type<A>, arguments), ...);
  return resultOf<R>(method, arrive(method, std::move(recorded)));
}

// For protocol methods declared noexcept. A scripted WexoError is a mistake in the test, so it is
// reported with the method's name; any other exception would end in std::terminate.
template <class R, class... A>
R FakeCore::callNoThrow(const char* method, const A&... arguments) noexcept {
  try {
    return call<R>(method, arguments...);
  } catch (const WexoError& e) {
    fatalError(std::string("FakeCore: ") + method + " never fails, yet " + e.errorDescription() +
               " was scripted for it");
  }
}

void FakeCore::adjustGroupVolume(const std::string& groupId, int8_t delta) {
  return call<void>("adjustGroupVolume", groupId, delta);
}

void FakeCore::alarmDelete(const std::string& householdId, const std::string& alarmId) {
  return call<void>("alarmDelete", householdId, alarmId);
}

std::string FakeCore::alarmUpsert(const std::string& householdId, const Alarm& alarm) {
  return call<std::string>("alarmUpsert", householdId, alarm);
}

std::vector<Alarm> FakeCore::alarms(const std::string& householdId) {
  return call<std::vector<Alarm>>("alarms", householdId);
}

uint64_t FakeCore::artCacheBytes() noexcept {
  return callNoThrow<uint64_t>("artCacheBytes");
}

BrowsePage FakeCore::browse(const std::string& householdId, const std::string& objectId,
                            uint32_t start, uint32_t count) {
  return call<BrowsePage>("browse", householdId, objectId, start, count);
}

uint32_t FakeCore::browseLetterIndex(const std::string& householdId, const std::string& objectId,
                                     const std::string& letter) {
  return call<uint32_t>("browseLetterIndex", householdId, objectId, letter);
}

void FakeCore::clearArtCache() noexcept {
  return callNoThrow<void>("clearArtCache");
}

void FakeCore::deletePlaylist(const std::string& householdId, const std::string& objectId) {
  return call<void>("deletePlaylist", householdId, objectId);
}

CoreBytes FakeCore::fetchArt(const std::string& artKey, uint32_t maxPx) {
  // Script this with a std::vector<uint8_t>, not a CoreBytes: the wrapping happens after the
  // scripted value has been unpacked. Unscripted, it wraps an empty vector.
  return CoreBytes(call<std::vector<uint8_t>>("fetchArt", artKey, maxPx));
}

void FakeCore::join(const std::string& playerId, const std::string& targetGroupId) {
  return call<void>("join", playerId, targetGroupId);
}

void FakeCore::leave(const std::string& playerId) {
  return call<void>("leave", playerId);
}

void FakeCore::networkChanged() noexcept {
  return callNoThrow<void>("networkChanged");
}

void FakeCore::next(const std::string& groupId) {
  return call<void>("next", groupId);
}

void FakeCore::pause(const std::string& groupId) {
  return call<void>("pause", groupId);
}

void FakeCore::play(const std::string& groupId) {
  return call<void>("play", groupId);
}

void FakeCore::playItem(const std::string& groupId, const BrowseItem& item, PlayAction action) {
  return call<void>("playItem", groupId, item, action);
}

void FakeCore::playLineIn(const std::string& groupId, const std::string& sourcePlayerId) {
  return call<void>("playLineIn", groupId, sourcePlayerId);
}

void FakeCore::playTv(const std::string& groupId, const std::string& playerId) {
  return call<void>("playTv", groupId, playerId);
}

void FakeCore::previous(const std::string& groupId) {
  return call<void>("previous", groupId);
}

QueuePage FakeCore::queue(const std::string& groupId, uint32_t start, uint32_t count) {
  return call<QueuePage>("queue", groupId, start, count);
}

void FakeCore::queueClear(const std::string& groupId) {
  return call<void>("queueClear", groupId);
}

void FakeCore::queueMove(const std::string& groupId, uint32_t from, uint32_t to) {
  return call<void>("queueMove", groupId, from, to);
}

void FakeCore::queuePlayAt(const std::string& groupId, uint32_t position) {
  return call<void>("queuePlayAt", groupId, position);
}

void FakeCore::queueRemove(const std::string& groupId, uint32_t position) {
  return call<void>("queueRemove", groupId, position);
}

void FakeCore::queueSave(const std::string& groupId, const std::string& title) {
  return call<void>("queueSave", groupId, title);
}

void FakeCore::rescan() noexcept {
  return callNoThrow<void>("rescan");
}

SearchResults FakeCore::searchLibrary(const std::string& householdId, const std::string& term) {
  return call<SearchResults>("searchLibrary", householdId, term);
}

void FakeCore::seek(const std::string& groupId, uint64_t positionMs) {
  return call<void>("seek", groupId, positionMs);
}

void FakeCore::setCrossfade(const std::string& groupId, bool on) {
  return call<void>("setCrossfade", groupId, on);
}

void FakeCore::setFocus(const std::optional<std::string>& groupId) noexcept {
  return callNoThrow<void>("setFocus", groupId);
}

void FakeCore::setGroupMembers(const std::string& coordinatorId,
                               const std::vector<std::string>& memberIds) {
  return call<void>("setGroupMembers", coordinatorId, memberIds);
}

void FakeCore::setGroupMute(const std::string& groupId, bool muted) {
  return call<void>("setGroupMute", groupId, muted);
}

void FakeCore::setGroupVolume(const std::string& groupId, uint8_t volume) {
  return call<void>("setGroupVolume", groupId, volume);
}

void FakeCore::setInternetArt(bool enabled) noexcept {
  return callNoThrow<void>("setInternetArt", enabled);
}

void FakeCore::setPlayMode(const std::string& groupId, const PlayMode& mode) {
  return call<void>("setPlayMode", groupId, mode);
}

void FakeCore::setPlayerMute(const std::string& playerId, bool muted) {
  return call<void>("setPlayerMute", playerId, muted);
}

void FakeCore::setPlayerVolume(const std::string& playerId, uint8_t volume) {
  return call<void>("setPlayerVolume", playerId, volume);
}

void FakeCore::setSleepTimer(const std::string& groupId, std::optional<uint32_t> minutes) {
  return call<void>("setSleepTimer", groupId, minutes);
}

// Only records the call: the listener stays set and held gates stay closed.
void FakeCore::shutdown() noexcept {
  return callNoThrow<void>("shutdown");
}

// Returns what was scripted for "snapshot", or an empty list; households sent through
// emitSnapshot() are not remembered here.
std::vector<Household> FakeCore::snapshot() noexcept {
  return callNoThrow<std::vector<Household>>("snapshot");
}

SpeakerClock FakeCore::speakerClock(const std::string& householdId) {
  return call<SpeakerClock>("speakerClock", householdId);
}

void FakeCore::togglePlayPause(const std::string& groupId) {
  return call<void>("togglePlayPause", groupId);
}
}  // namespace ombrix
