#pragma once

// How soon a host that did not answer is asked again: hosts a topology names may be switched off,
// gone for good or never have been speakers, and reading them every second for as long as the core
// runs is a flood of its own. The first wait after a failure is `first`; each failure at or after
// the host was due doubles it up to `max`. A host that has answered as a speaker before is asked
// after `first` every time for `flat` from its first unanswered read, so that a speaker that drops
// off the network for a while is found again as soon as it is back; after that its wait doubles
// too (an address a topology keeps listing may have been a speaker's once and be nobody's now).
// Hearing from the host clears its wait and starts its `flat` anew.
//
// Reads of hosts that back off, all hosts together, are held to one per `spacing` on average, at
// most `burst` at once: a topology listing a hundred such hosts costs that rate, not a hundred
// reads a second. When there are more due than that allows, those due the longest go first.
//
// Not thread safe: the engine keeps it behind a lock of its own.

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/asio.h"

namespace wexo_core::engine {

class HostBackoff {
 public:
  using Clock = wexo_runtime::Clock;
  using Hosts = std::set<std::string, std::less<>>;

  struct Limits {
    Clock::duration first;
    Clock::duration max;
    Clock::duration flat;
    // Zero: reads of hosts that back off are not held to a rate.
    Clock::duration spacing;
    size_t burst = 1;
  };

  explicit HostBackoff(Limits limits);

  // Whether the host may be asked now: it is not backing off, or its wait is over.
  bool due(std::string_view host, Clock::time_point now) const;
  // Of `hosts`, those that may be read now: every one that is not backing off, and of those that
  // are, the ones that are due, as far as the rate of reads of such hosts allows (due the longest
  // first). Each backing-off host taken counts against that rate.
  Hosts take_due(const std::vector<std::string>& hosts, Clock::time_point now);
  // The host left a request unanswered. A failure while it is not yet due (another read that was
  // already on its way) leaves the wait as it is, unless take_due gave the host out since.
  void failed(std::string_view host, Clock::time_point now);
  // The host answered, but not as a speaker does (a web server's 404 page, say): it backs off as
  // one that never answered.
  void answered_otherwise(std::string_view host, Clock::time_point now);
  // The host was heard from as a speaker (a reply, a notification, a description, a new boot
  // sequence): it is asked as usual again, and is followed closely again the next time it goes.
  void heard(std::string_view host);
  // Another speaker's topology says the host's player started again (a new boot sequence): if
  // it backs off, it is due at once and its waits start over as after hearing from it, but it
  // stays among the hosts that back off, so its reads keep to their rate, those due the longest
  // first. The word is not the host's own, and a topology can say it of every member each time it
  // is sent.
  void restarted(std::string_view host, Clock::time_point now);
  // Forgets every host not in `hosts` (players that left the store).
  void retain(const Hosts& hosts);
  // No host is waiting.
  bool empty() const { return m_hosts.empty(); }
  // The host's current wait; zero when it is not backing off.
  Clock::duration wait_of(std::string_view host) const;

 private:
  struct Entry {
    Clock::duration wait;
    Clock::time_point next;
    // Its first unanswered read since it was last heard from.
    Clock::time_point since;
    // Taken by take_due and not failed since: the next failure is that read's.
    bool asked = false;
  };
  Limits m_limits;
  std::map<std::string, Entry, std::less<>> m_hosts;
  // Hosts that have answered as speakers.
  Hosts m_speakers;
  // The rate of reads of hosts that back off: one more is allowed whenever `now` has passed this
  // by `spacing`, and never more than `burst` have piled up.
  Clock::time_point m_budget_from{};
};

}  // namespace wexo_core::engine
