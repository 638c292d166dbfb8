#pragma once

// How soon a host that did not answer is asked again: hosts a topology names may be switched off,
// gone for good or never have been speakers, and reading them every second for as long as the core
// runs is a flood of its own. The first wait after a failure is `first`; each failure at or after
// the host was due doubles it up to `max`, unless the host has answered as a speaker before: a
// speaker that drops off the network for a while is asked after `first` every time, so that it is
// found again as soon as it is back. Hearing from the host clears its wait. Not thread safe: the
// engine keeps it behind a lock of its own.

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "runtime/asio.h"

namespace wexo_core::engine {

class HostBackoff {
 public:
  using Clock = wexo_runtime::Clock;

  HostBackoff(Clock::duration first, Clock::duration max) : m_first(first), m_max(max) {}

  // Whether the host may be asked now: it is not backing off, or its wait is over.
  bool due(std::string_view host, Clock::time_point now) const;
  // The host left a request unanswered. A failure while it is not yet due (another read that was
  // already on its way) leaves the wait as it is.
  void failed(std::string_view host, Clock::time_point now);
  // The host answered, but not as a speaker does (a web server's 404 page, say): it backs off as
  // one that never answered.
  void answered_otherwise(std::string_view host, Clock::time_point now);
  // The host was heard from as a speaker (a reply, a notification, a description, a new boot
  // sequence): it is asked as usual again, and does not back off any further from now on.
  void heard(std::string_view host);
  // Forgets every host not in `hosts` (players that left the store).
  void retain(const std::set<std::string, std::less<>>& hosts);
  // No host is waiting.
  bool empty() const { return m_hosts.empty(); }
  // The host's current wait; zero when it is not backing off.
  Clock::duration wait_of(std::string_view host) const;

 private:
  struct Entry {
    Clock::duration wait;
    Clock::time_point next;
  };
  Clock::duration m_first;
  Clock::duration m_max;
  std::map<std::string, Entry, std::less<>> m_hosts;
  // Hosts that have answered as speakers.
  std::set<std::string, std::less<>> m_speakers;
};

}  // namespace wexo_core::engine
