/*
 * Decides when hosts that failed may be asked again. Each kind of ask has its own map, and a host
 * missing from it is not backing off. failed adds an entry or lengthens its wait, take_due hands
 * out hosts whose wait is over, and succeeded, heard and back erase entries. All kinds draw on one
 * shared rate, kept as a single time point that moves forward with each request taken.
 */
#include "engine/backoff.h"

#include <algorithm>
#include <map>
#include <utility>

namespace wexo_core::engine {

size_t HostBackoff::cost(Ask ask, size_t listed) const {
  // A host's SUBSCRIBEs go out together, one per service it is listed for; its reads and its
  // description one at a time.
  return ask == Ask::Subscribe ? std::clamp<size_t>(listed, 1, m_limits.burst) : 1;
}

HostBackoff::HostBackoff(Limits limits)
    : m_limits(limits), m_budget_from(Clock::time_point::min()) {
  // At least 1, as clamp in cost needs an upper bound no lower than its lower one.
  if (m_limits.burst == 0) {
    m_limits.burst = 1;
  }
}

// Only looks: it neither marks the host as asked nor uses up a turn, as take_due does.
bool HostBackoff::due(std::string_view host, Clock::time_point now, Ask ask) const {
  const Entries& hosts = entries(ask);
  const auto it = hosts.find(host);
  return it == hosts.end() || now >= it->second.next;
}

bool HostBackoff::backing_off(std::string_view host, Ask ask) const {
  return entries(ask).contains(host);
}

HostBackoff::Hosts HostBackoff::take_due(const std::vector<std::string>& hosts,
                                         Clock::time_point now, Ask ask) {
  Entries& waiting_hosts = entries(ask);
  Hosts taken;
  std::map<std::string_view, size_t> listed;
  std::vector<std::pair<Clock::time_point, const std::string*>> waiting;
  for (const std::string& host : hosts) {
    // Repeats are only counted, for cost; the host itself is considered once.
    if (listed[host]++ > 0) {
      continue;
    }
    const auto it = waiting_hosts.find(host);
    if (it == waiting_hosts.end()) {
      taken.insert(host);
    } else if (now >= it->second.next) {
      waiting.emplace_back(it->second.next, &host);
    }
  }
  // Sorts by the due times copied above, as the loop below changes the entries. Equal times keep
  // the caller's order.
  std::stable_sort(waiting.begin(), waiting.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  const Clock::duration spacing = m_limits.spacing;
  for (const auto& [next, host] : waiting) {
    if (spacing > Clock::duration::zero()) {
      // No more than `burst` requests saved up, however long none was needed.
      m_budget_from = std::max(m_budget_from, now - spacing * static_cast<int64_t>(m_limits.burst));
      const auto turns = static_cast<int64_t>(cost(ask, listed[*host]));
      // With 1 s spacing, a burst of 3 and a long idle time, the budget starts at now - 3 s: three
      // single turns pass and the fourth finds nothing left. Stopping, rather than trying cheaper
      // hosts, keeps the longest waiting first; those left stay due.
      if (now - m_budget_from < spacing * turns) {
        break;
      }
      m_budget_from += spacing * turns;
    }
    // Asked now: not due again until its wait is over, whatever else asks for it meanwhile.
    Entry& entry = waiting_hosts.find(*host)->second;
    // The wait keeps its length here; only failed makes it longer.
    entry.next = now + entry.wait;
    entry.asked = true;
    taken.insert(*host);
  }
  return taken;
}

void HostBackoff::failed(std::string_view host, Clock::time_point now, Ask ask) {
  Entries& hosts = entries(ask);
  auto it = hosts.find(host);
  if (it == hosts.end()) {
    hosts.emplace(std::string(host), Entry{m_limits.first, now + m_limits.first, now, false});
    return;
  }
  Entry& entry = it->second;
  // With waits from 1 s, failures at 0 s and 1 s set the next time to 3 s. Another at 2 s is
  // ignored, unless take_due handed the host out in between.
  if (now < entry.next && !entry.asked) {
    return;
  }
  entry.asked = false;
  // Only reads keep a former speaker's first wait for a while: they are what finds it back.
  const bool flat =
      ask == Ask::Read && m_speakers.contains(host) && now - entry.since < m_limits.flat;
  // `since` stays at the first failure, so the flat spell does run out.
  if (!flat) {
    const Clock::duration max = m_limits.max;
    // Compared with half of max first, so doubling cannot overflow: with a max of 10 s, 4 s
    // becomes 8 s and 6 s becomes 10 s.
    entry.wait = entry.wait > max / 2 ? max : std::min(max, entry.wait * 2);
  }
  entry.next = now + entry.wait;
}

void HostBackoff::succeeded(std::string_view host, Ask ask) {
  Entries& hosts = entries(ask);
  if (const auto it = hosts.find(host); it != hosts.end()) {
    hosts.erase(it);
  }
}

void HostBackoff::answered_otherwise(std::string_view host, Clock::time_point now) {
  // Must come before failed, which would otherwise still see a speaker and could keep its wait
  // flat.
  if (const auto it = m_speakers.find(host); it != m_speakers.end()) {
    m_speakers.erase(it);
  }
  failed(host, now);
}

void HostBackoff::heard(std::string_view host) {
  // Erasing the entry also drops its `since`, so the next failure starts a new flat spell.
  succeeded(host, Ask::Read);
  if (!m_speakers.contains(host)) {
    m_speakers.emplace(host);
  }
}

void HostBackoff::back(std::string_view host) {
  for (Entries& hosts : m_asks) {
    if (const auto it = hosts.find(host); it != hosts.end()) {
      hosts.erase(it);
    }
  }
  if (!m_speakers.contains(host)) {
    m_speakers.emplace(host);
  }
}

void HostBackoff::restarted(std::string_view host, Clock::time_point now) {
  for (Entries& hosts : m_asks) {
    const auto it = hosts.find(host);
    if (it == hosts.end()) {
      continue;
    }
    // Due now, or since when it was due already: those not yet asked still go first.
    it->second = Entry{m_limits.first, std::min(it->second.next, now), now, false};
  }
}

void HostBackoff::retain(const Hosts& hosts) {
  for (Entries& waiting : m_asks) {
    std::erase_if(waiting, [&hosts](const auto& entry) { return !hosts.contains(entry.first); });
  }
  // A host that returns later is no longer known as a speaker, so its reads get no flat spell
  // until it is heard again.
  std::erase_if(m_speakers, [&hosts](const std::string& host) { return !hosts.contains(host); });
}

bool HostBackoff::empty() const {
  return std::all_of(m_asks.begin(), m_asks.end(),
                     [](const Entries& hosts) { return hosts.empty(); });
}

HostBackoff::Clock::duration HostBackoff::wait_of(std::string_view host, Ask ask) const {
  const Entries& hosts = entries(ask);
  const auto it = hosts.find(host);
  return it == hosts.end() ? Clock::duration::zero() : it->second.wait;
}

std::optional<HostBackoff::Clock::time_point> HostBackoff::next_turn(
    const std::vector<std::string>& hosts, Ask ask) const {
  const Entries& waiting = entries(ask);
  const Entries& unread = entries(Ask::Read);
  std::optional<Clock::time_point> first;
  const std::string* first_host = nullptr;
  for (const std::string& host : hosts) {
    // For Ask::Read both maps are the same one, so the result is then always none.
    if (const auto it = waiting.find(host); it != waiting.end() && !unread.contains(host)) {
      if (!first || it->second.next < *first) {
        first = it->second.next;
        first_host = &host;
      }
    }
  }
  // A budget still at its minimum means no turn was ever taken, so the host's own time stands.
  if (first && m_limits.spacing > Clock::duration::zero() &&
      m_budget_from != Clock::time_point::min()) {
    const auto listed = static_cast<size_t>(std::count(hosts.begin(), hosts.end(), *first_host));
    // A host due at 10 s that costs 3 turns of 1 s, with the budget at 12 s, may be taken at 15 s.
    // Nothing is reserved, so another take can push this later.
    first = std::max(*first,
                     m_budget_from + m_limits.spacing * static_cast<int64_t>(cost(ask, listed)));
  }
  return first;
}

}  // namespace wexo_core::engine
