/*
 * Bounds what connections may use by two mutex-guarded counts, each paired with an object whose
 * destructor gives its share back. A Charge turns a body's total size into the part beyond the
 * allowance and has redraw swap its old draw for the new one in a single step. A Place holds a
 * list iterator to its connection's entry, and admit may evict an untrusted entry to make room.
 * Both handles keep their owner alive through a shared_ptr.
 */
#include "events/connection_limits.h"

#include <algorithm>
#include <utility>

namespace wexo_events {

// ---- BodyBudget

std::shared_ptr<BodyBudget> BodyBudget::create(std::size_t shared, std::size_t allowance) {
  return std::shared_ptr<BodyBudget>(new BodyBudget(shared, allowance));
}

std::size_t BodyBudget::in_use() const {
  std::lock_guard lock(m_mutex);
  return m_in_use;
}

std::size_t BodyBudget::peak() const {
  std::lock_guard lock(m_mutex);
  return m_peak;
}

bool BodyBudget::redraw(std::size_t from, std::size_t to) {
  std::lock_guard lock(m_mutex);
  const std::size_t others = m_in_use - from;
  // Compares the growth with what is left, so no sum can overflow. With a limit of 100 and 90 in
  // use, going from 20 to 35 needs 15 where 10 remain: refused, and the count stays 90.
  if (to > from && to - from > m_limit - m_in_use) {
    return false;
  }
  m_in_use = others + to;
  m_peak = std::max(m_peak, m_in_use);
  return true;
}

BodyBudget::Charge::Charge(Charge&& other) noexcept
    : m_budget(std::move(other.m_budget)),
      m_held(std::exchange(other.m_held, 0)),
      m_drawn(std::exchange(other.m_drawn, 0)) {}

BodyBudget::Charge& BodyBudget::Charge::operator=(Charge&& other) noexcept {
  if (this != &other) {
    // The old draw must go back to the old budget before m_budget is replaced.
    release();
    m_budget = std::move(other.m_budget);
    m_held = std::exchange(other.m_held, 0);
    m_drawn = std::exchange(other.m_drawn, 0);
  }
  return *this;
}

BodyBudget::Charge::~Charge() {
  release();
}

void BodyBudget::Charge::release() {
  if (m_budget && m_drawn > 0) {
    m_budget->redraw(m_drawn, 0);
  }
  m_held = 0;
  m_drawn = 0;
}

bool BodyBudget::Charge::hold(std::size_t bytes) {
  if (!m_budget) {
    m_held = bytes;
    return true;
  }
  // With an allowance of 32768, holding 40960 bytes draws 8192; holding 32768 or fewer draws
  // nothing.
  const std::size_t drawn = bytes > m_budget->m_allowance ? bytes - m_budget->m_allowance : 0;
  if (!m_budget->redraw(m_drawn, drawn)) {
    return false;
  }
  m_held = bytes;
  m_drawn = drawn;
  return true;
}

// ---- ConnectionTable

std::shared_ptr<ConnectionTable> ConnectionTable::create(std::size_t total, std::size_t per_peer) {
  return std::shared_ptr<ConnectionTable>(new ConnectionTable(total, per_peer));
}

ConnectionTable::Place::~Place() {
  m_table->give_back(m_entry);
}

void ConnectionTable::Place::trust() {
  m_table->trust(m_entry);
}

std::unique_ptr<ConnectionTable::Place> ConnectionTable::admit(const boost::asio::ip::address& peer,
                                                               std::function<void()> close) {
  std::function<void()> evict;
  std::unique_ptr<Place> place;
  {
    std::lock_guard lock(m_mutex);
    const auto peer_count = m_by_peer.find(peer);
    // Checked before any eviction, so a peer at its share cannot displace another connection.
    if (peer_count != m_by_peer.end() && peer_count->second >= m_per_peer) {
      return nullptr;
    }
    if (m_held >= m_total) {
      const auto stranger = std::find_if(m_entries.begin(), m_entries.end(),
                                         [](const Entry& e) { return !e.trusted && !e.evicted; });
      if (stranger == m_entries.end()) {
        return nullptr;
      }
      // It keeps its entry until its connection has ended, but no longer counts.
      stranger->evicted = true;
      evict = std::move(stranger->close);
      stranger->close = nullptr;
      // Uncounted here, so give_back must skip this entry later.
      forget_peer_locked(stranger->peer);
    }
    m_entries.push_back(Entry{peer, std::move(close)});
    ++m_by_peer[peer];
    ++m_held;
    place.reset(new Place(shared_from_this(), std::prev(m_entries.end())));
  }
  // Called after the lock is released: if close destroyed a Place, give_back would lock the same
  // mutex again.
  if (evict) {
    evict();
  }
  return place;
}

std::size_t ConnectionTable::held() const {
  std::lock_guard lock(m_mutex);
  return m_held;
}

void ConnectionTable::forget_peer_locked(const boost::asio::ip::address& peer) {
  const auto count = m_by_peer.find(peer);
  // A peer's count is erased at zero, so the map holds only peers with counted connections.
  if (count != m_by_peer.end() && --count->second == 0) {
    m_by_peer.erase(count);
  }
  --m_held;
}

void ConnectionTable::trust(std::list<Entry>::iterator entry) {
  std::lock_guard lock(m_mutex);
  entry->trusted = true;
}

void ConnectionTable::give_back(std::list<Entry>::iterator entry) {
  std::function<void()> close;
  {
    std::lock_guard lock(m_mutex);
    if (!entry->evicted) {
      forget_peer_locked(entry->peer);
    }
    // Destroyed outside the lock: it may hold the last reference to something.
    close = std::move(entry->close);
    m_entries.erase(entry);
  }
}

}  // namespace wexo_events
