// The subscription manager: its map, the in-flight marks and the gate the callback server asks.

#include "events/subscriptions.h"

#include <optional>
#include <utility>

#include "upnp/zgt.h"

namespace wexo_events {

namespace {

asio::ip::address plain_address(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  return address;
}

// The host of a base URL as an IP address; none for a host name or a URL that does not read.
std::optional<asio::ip::address> host_address(std::string_view base_url) {
  wexo_runtime::ErrorCode error;
  const asio::ip::address address =
      asio::ip::make_address(wexo_upnp::zgt::host_of(base_url), error);
  if (error) {
    return std::nullopt;
  }
  return plain_address(address);
}

class ManagerGate final : public NotifyGate {
 public:
  explicit ManagerGate(std::weak_ptr<const Subscriptions> manager)
      : m_manager(std::move(manager)) {}

  bool accept(std::string_view target_id, Service service, const asio::ip::address& peer,
              std::string_view sid) const override {
    // The lock gives a strong reference for the length of the call, so the manager cannot be
    // destroyed while it is being asked. Once it is gone, the lock yields null and the answer is
    // false.
    const std::shared_ptr<const Subscriptions> manager = m_manager.lock();
    return manager && manager->accepts(target_id, service, peer, sid);
  }

 private:
  std::weak_ptr<const Subscriptions> m_manager;
};

}  // namespace

// ---- InFlight

InFlight& InFlight::operator=(InFlight&& other) noexcept {
  // The guard's own mark is ended before it takes the other's, or the old one would stay in the
  // manager with no owner. Without the self check, assigning a guard to itself would drop its live
  // mark. Zeroing the other's token keeps its destructor from ending the mark that moved here.
  if (this != &other) {
    release();
    m_manager = std::move(other.m_manager);
    m_token = std::exchange(other.m_token, 0);
  }
  return *this;
}

void InFlight::set_sid(std::string sid) const {
  if (m_token == 0) {
    return;
  }
  if (const std::shared_ptr<Subscriptions> manager = m_manager.lock()) {
    manager->set_in_flight_sid(m_token, std::move(sid));
  }
}

void InFlight::release() {
  // Taking the token out first makes a second call do nothing, which store() relies on: it
  // releases explicitly and the destructor releases again. Token 0 means no mark, as real tokens
  // start at 1.
  const uint64_t token = std::exchange(m_token, 0);
  if (token == 0) {
    return;
  }
  if (const std::shared_ptr<Subscriptions> manager = m_manager.lock()) {
    manager->end_in_flight(token);
  }
  m_manager.reset();
}

// ---- Subscriptions

std::shared_ptr<Subscriptions> Subscriptions::create(wexo_runtime::Executor executor, uint16_t port,
                                                     uint32_t timeout_s, RenewalTiming timing,
                                                     Clock::duration subscribe_limit) {
  // The manager must be owned by a shared_ptr, because marks, renewal tasks and the gate are built
  // from weak_from_this(). The Private tag keeps outside code from constructing one in another
  // way.
  return std::make_shared<Subscriptions>(Private{}, std::move(executor), port, timeout_s, timing,
                                         subscribe_limit);
}

Subscriptions::Subscriptions(Private, wexo_runtime::Executor executor, uint16_t port,
                             uint32_t timeout_s, RenewalTiming timing,
                             Clock::duration subscribe_limit)
    : m_config(std::make_shared<const Config>(Config{
          std::move(executor),
          wexo_upnp::http::Client(wexo_upnp::http::Settings{.request_timeout = subscribe_limit}),
          port, timeout_s, timing})) {}

Subscriptions::~Subscriptions() {
  Map doomed;
  {
    std::lock_guard lock(m_mutex);
    doomed.swap(m_active);
  }
  // Each entry aborts its renewal task as it goes.
}

Subscriptions::CloseHook::~CloseHook() {
  // A moved-from hook holds null and so leaves the registration alone. Taking the mutex also waits
  // out a close() that is calling the abort, so the abort is not running once this destructor has
  // returned.
  if (m_manager != nullptr) {
    std::lock_guard lock(m_manager->m_mutex);
    m_manager->m_abort_pass = nullptr;
  }
}

Subscriptions::CloseHook Subscriptions::on_close(std::function<void()> abort) {
  std::lock_guard lock(m_mutex);
  // The flag is read under the mutex that close() holds while setting it. Either this call sees
  // the flag and aborts at once, or close() finds the abort registered; a close cannot slip
  // between the two.
  if (m_closing.load()) {
    abort();
    return CloseHook(this);
  }
  m_abort_pass = std::move(abort);
  return CloseHook(this);
}

void Subscriptions::close() {
  std::function<void()> abort;
  std::lock_guard lock(m_mutex);
  m_closing.store(true);
  // Emptying the slot means that a second close() finds nothing to call.
  abort = std::exchange(m_abort_pass, nullptr);
  if (abort) {
    abort();
  }
}

InFlight Subscriptions::begin_in_flight(const Target& target) {
  const std::optional<asio::ip::address> host = host_address(target.base_url);
  if (!host) {
    return InFlight();
  }
  uint64_t token = 0;
  {
    std::lock_guard lock(m_mutex);
    token = m_next_token++;
    // Marks live in a multimap, so two SUBSCRIBEs for the same target can overlap; each is later
    // found by its token, not by its key.
    m_pending.emplace(target.key(), Pending{token, *host, std::nullopt});
  }
  return InFlight(weak_from_this(), token);
}

void Subscriptions::end_in_flight(uint64_t token) {
  std::lock_guard lock(m_mutex);
  for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
    if (it->second.token == token) {
      m_pending.erase(it);
      return;
    }
  }
}

void Subscriptions::set_in_flight_sid(uint64_t token, std::string sid) {
  std::lock_guard lock(m_mutex);
  for (auto& [key, pending] : m_pending) {
    if (pending.token == token) {
      pending.sid = std::move(sid);
      return;
    }
  }
}

Active Subscriptions::start_renewal(Target target, Subscribed subscribed) {
  auto sid = std::make_shared<SharedSid>(std::move(subscribed.sid));
  // The task gets a copy of the target, which is moved into the entry afterwards, and shares the
  // SID handle, so a SID it replaces is seen by the gate too.
  wexo_runtime::ScopedTask renewal(wexo_runtime::spawn(
      m_config->executor, renew_loop(weak_from_this(), target, sid, subscribed.granted_s),
      "subscription renewal"));
  return Active{std::move(target), std::move(sid), std::move(renewal)};
}

bool Subscriptions::store(SubscribeOutcome outcome) {
  if (!outcome.result) {
    return false;
  }
  insert(start_renewal(outcome.target, std::move(outcome.result).value()));
  // Only now: until the entry is in the map the mark is what lets its NOTIFYs through.
  outcome.in_flight.release();
  return true;
}

void Subscriptions::insert(Active entry) {
  std::optional<Active> replaced;
  {
    std::lock_guard lock(m_mutex);
    // The key is copied out before the entry is moved into the map.
    TargetKey key = entry.target.key();
    const auto it = m_active.find(key);
    if (it == m_active.end()) {
      m_active.emplace(std::move(key), std::move(entry));
    } else {
      replaced.emplace(std::move(it->second));
      it->second = std::move(entry);
    }
  }
}

size_t Subscriptions::renew_all_now() {
  // The replaced tasks go after the lock is released: an abort must not run under it.
  std::vector<wexo_runtime::ScopedTask> replaced;
  std::lock_guard lock(m_mutex);
  for (auto& [key, entry] : m_active) {
    // A busy entry is skipped and not counted: with three entries, one of them busy, the result is
    // 2.
    if (entry.sid && entry.sid->busy()) {
      continue;
    }
    replaced.push_back(std::exchange(
        entry.renewal,
        wexo_runtime::ScopedTask(wexo_runtime::spawn(
            m_config->executor,
            renew_loop_after(weak_from_this(), entry.target, entry.sid, Clock::duration::zero()),
            "subscription renewal"))));
  }
  return replaced.size();
}

std::vector<Active> Subscriptions::take_if(const std::function<bool(const Active&)>& pred) {
  std::vector<Active> taken;
  std::lock_guard lock(m_mutex);
  for (auto it = m_active.begin(); it != m_active.end();) {
    // The predicate runs under the mutex, so it must not call back into the manager. Entries taken
    // out keep their renewal tasks running until the caller cancels or destroys them.
    if (pred(it->second)) {
      taken.push_back(std::move(it->second));
      it = m_active.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

std::vector<Active> Subscriptions::take_all() {
  return take_if([](const Active&) { return true; });
}

bool Subscriptions::contains(const TargetKey& key) const {
  std::lock_guard lock(m_mutex);
  return m_active.contains(key);
}

std::vector<TargetKey> Subscriptions::keys() const {
  std::vector<TargetKey> keys;
  std::lock_guard lock(m_mutex);
  keys.reserve(m_active.size());
  for (const auto& [key, entry] : m_active) {
    keys.push_back(key);
  }
  return keys;
}

size_t Subscriptions::size() const {
  std::lock_guard lock(m_mutex);
  return m_active.size();
}

GatePtr Subscriptions::gate() {
  return std::make_shared<ManagerGate>(weak_from_this());
}

bool Subscriptions::accepts(std::string_view target_id, Service service,
                            const asio::ip::address& peer, std::string_view sid) const {
  const TargetKey key{std::string(target_id), service};
  const asio::ip::address from = plain_address(peer);
  std::lock_guard lock(m_mutex);
  if (const auto it = m_active.find(key); it != m_active.end()) {
    const Active& held = it->second;
    // A base URL without an IP address gives no host, which equals no peer. A mismatch here falls
    // through to the marks, so a NOTIFY with a new SID can pass while the old entry is still held.
    if (host_address(held.target.base_url) == from && held.sid && held.sid->get() == sid) {
      return true;
    }
  }
  const auto [first, last] = m_pending.equal_range(key);
  for (auto it = first; it != last; ++it) {
    const Pending& pending = it->second;
    if (pending.host == from && (!pending.sid || *pending.sid == sid)) {
      return true;
    }
  }
  return false;
}

}  // namespace wexo_events
