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
// Besides its reads, two other things are asked of a host, each with a wait of its own: its device
// description and its event subscriptions. A host may answer reads and still fail those (a device
// that answers every request with a fault, or names another uuid in its description), so they
// back off apart from its reads: their wait doubles from the first failure on (the flat spell is
// the reads' way of finding a speaker back; once one is back, all its waits end), and they count
// against the same rate as the reads, a turn for each request: a host's SUBSCRIBEs (one per
// service) go out together and count as that many.
//
// Not thread safe: the engine keeps it behind a lock of its own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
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

  // What is asked of a host; each has its own wait.
  enum class Ask : uint8_t { Read, Description, Subscribe };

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
  bool due(std::string_view host, Clock::time_point now, Ask ask = Ask::Read) const;
  // Whether the host backs off for that ask (due or not).
  bool backing_off(std::string_view host, Ask ask = Ask::Read) const;
  // Of `hosts`, those that may be asked now: every one that is not backing off, and of those that
  // are, the ones that are due, as far as the rate of requests to such hosts allows (due the
  // longest first). Each backing-off host taken counts against that rate once; for subscriptions,
  // once for each time it is listed (a SUBSCRIBE per service, sent together), up to `burst`.
  Hosts take_due(const std::vector<std::string>& hosts, Clock::time_point now, Ask ask = Ask::Read);
  // The host left a request unanswered (for a description or a subscription: failed it in any
  // way). A failure while it is not yet due (another request that was already on its way) leaves
  // the wait as it is, unless take_due gave the host out since.
  void failed(std::string_view host, Clock::time_point now, Ask ask = Ask::Read);
  // The host gave what was asked (its description, a subscription): that ask waits no more.
  void succeeded(std::string_view host, Ask ask);
  // The host answered, but not as a speaker does (a web server's 404 page, say): it backs off as
  // one that never answered.
  void answered_otherwise(std::string_view host, Clock::time_point now);
  // The host was heard from as a speaker (a reply, a notification, a description, a new boot
  // sequence): it is read as usual again, and is followed closely again the next time it goes.
  // Its description and subscriptions keep their waits.
  void heard(std::string_view host);
  // The host's player is back after it was found gone: nothing asked of it waits any more.
  void back(std::string_view host);
  // Another speaker's topology says the host's player started again (a new boot sequence): for
  // each ask it backs off for, it is due at once and its wait starts over as after hearing from
  // it, but it stays among the hosts that back off, so what is asked of it keeps to the rate,
  // those due the longest first. The word is not the host's own, and a topology can say it of
  // every member each time it is sent.
  void restarted(std::string_view host, Clock::time_point now);
  // Forgets every host not in `hosts` (players that left the store).
  void retain(const Hosts& hosts);
  // No host is waiting, for anything.
  bool empty() const;
  // The host's current wait; zero when it is not backing off.
  Clock::duration wait_of(std::string_view host, Ask ask = Ask::Read) const;
  // Of `hosts` that back off for the ask while their reads are answered (they do not back off for
  // reads), when the first may be taken: its wait over and, when requests to such hosts keep to a
  // rate, the turns of that rate it counts for free (listed as for take_due). None when there is
  // no such host.
  std::optional<Clock::time_point> next_turn(const std::vector<std::string>& hosts, Ask ask) const;

 private:
  struct Entry {
    Clock::duration wait;
    Clock::time_point next;
    // Its first unanswered read since it was last heard from.
    Clock::time_point since;
    // Taken by take_due and not failed since: the next failure is that read's.
    bool asked = false;
  };
  using Entries = std::map<std::string, Entry, std::less<>>;
  // The turns of the rate a host listed `listed` times counts for.
  size_t cost(Ask ask, size_t listed) const;
  Entries& entries(Ask ask) { return m_asks[static_cast<size_t>(ask)]; }
  const Entries& entries(Ask ask) const { return m_asks[static_cast<size_t>(ask)]; }

  Limits m_limits;
  // Per ask, the hosts that back off for it.
  std::array<Entries, 3> m_asks;
  // Hosts that have answered as speakers.
  Hosts m_speakers;
  // The rate of reads of hosts that back off: one more is allowed whenever `now` has passed this
  // by `spacing`, and never more than `burst` have piled up.
  Clock::time_point m_budget_from{};
};

}  // namespace wexo_core::engine
