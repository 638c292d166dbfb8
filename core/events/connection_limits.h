#pragma once

// What the callback server lets the network hold of it: connections, in all and per peer
// address, and the bytes of notification bodies being read at once. No I/O here; the server
// asks before it serves a connection and as a body's bytes arrive.
//
// The server listens on every interface, so anything on the LAN can connect. Without these
// bounds a host could hold a descriptor per connection until the process had none left (and then
// a new thread's event pipe would end the app), or declare bodies of a few MiB on hundreds of
// connections at once.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>

#include <boost/asio/ip/address.hpp>

#include "runtime/asio.h"

namespace wexo_events {

using wexo_runtime::Clock;

// How long one read or write of a connection may take; an idle keep-alive connection is closed
// after this too.
inline constexpr std::chrono::seconds connection_io_limit{30};

struct ServerLimits {
  // Connections held at once, in all and from one peer address. A speaker keeps at most one
  // connection per subscribed service (seven) and opens a few more in a burst; a household of 32
  // speakers stays far below 256, and 256 leaves most of a desktop's usual 1,024 descriptors to
  // the rest of the app. Eight hosts at their per-peer cap fill the pool, which is why a full
  // pool makes room by closing the oldest connection that never passed the notification gate.
  std::size_t connections = 256;
  std::size_t connections_per_peer = 32;
  // One read or write, and an idle wait for the next request.
  Clock::duration io = connection_io_limit;
  // The most any connection lives, however busy: a kept-alive connection is told to close once
  // less than `io` of this is left, and no read or write runs past it.
  Clock::duration lifetime = std::chrono::seconds(120);
  // Bytes of NOTIFY bodies held while they are read. Each body may hold `body_allowance` of its
  // own (an ordinary event is a few KB, a 32-speaker topology a few tens), so small events never
  // wait for large ones; what larger bodies hold beyond it comes out of `body_budget`, shared by
  // all connections. The budget takes two bodies of the largest size at once; a body it cannot
  // take is answered 503.
  std::size_t body_allowance = std::size_t{32} * 1024;
  std::size_t body_budget = std::size_t{8} * 1024 * 1024;
};

// The shared part of the bytes bodies hold. Thread safe.
class BodyBudget : public std::enable_shared_from_this<BodyBudget> {
 public:
  // What one body holds. Gives its bytes back when destroyed. A default one belongs to no
  // budget: it takes whatever it is asked.
  class Charge {
   public:
    Charge() = default;
    Charge(Charge&& other) noexcept;
    Charge& operator=(Charge&& other) noexcept;
    Charge(const Charge&) = delete;
    Charge& operator=(const Charge&) = delete;
    ~Charge();

    // The body is to hold `bytes` in all from now on. False, and nothing changes, when the part
    // beyond the allowance does not fit in what the budget has left.
    bool hold(std::size_t bytes);
    std::size_t held() const { return m_held; }

   private:
    friend class BodyBudget;
    Charge(std::shared_ptr<BodyBudget> budget) : m_budget(std::move(budget)) {}
    void release();

    std::shared_ptr<BodyBudget> m_budget;
    std::size_t m_held = 0;
    std::size_t m_drawn = 0;  // the part of m_held taken from the budget
  };

  static std::shared_ptr<BodyBudget> create(std::size_t shared, std::size_t allowance);

  Charge charge() { return Charge(shared_from_this()); }
  // Bytes of the shared budget in use now, and the most ever in use at once.
  std::size_t in_use() const;
  std::size_t peak() const;
  std::size_t limit() const { return m_limit; }
  std::size_t allowance() const { return m_allowance; }

 private:
  BodyBudget(std::size_t shared, std::size_t allowance) : m_limit(shared), m_allowance(allowance) {}
  // Replaces `from` bytes drawn by `to`; false when the increase does not fit.
  bool redraw(std::size_t from, std::size_t to);

  const std::size_t m_limit;
  const std::size_t m_allowance;
  mutable std::mutex m_mutex;
  std::size_t m_in_use = 0;
  std::size_t m_peak = 0;
};

// The connections a server holds, by peer address and in the order they came. Thread safe.
//
// A new connection gets a place unless its peer holds its share already. When every place is
// taken, the oldest connection that has never had a request through the notification gate (a
// stranger: no subscribed speaker's address with a matching subscription) is closed to make room;
// when there is none, the new connection is refused. A flood from many hosts thus keeps turning
// over its own connections, while a speaker's connection, which passes the gate with its first
// request, keeps its place.
class ConnectionTable : public std::enable_shared_from_this<ConnectionTable> {
  struct Entry {
    boost::asio::ip::address peer;
    std::function<void()> close;
    bool trusted = false;
    bool evicted = false;
  };

 public:
  // A connection's place; given back when destroyed.
  class Place {
   public:
    ~Place();
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    // A request on the connection passed the notification gate: it is closed no more to make
    // room.
    void trust();

   private:
    friend class ConnectionTable;
    Place(std::shared_ptr<ConnectionTable> table, std::list<Entry>::iterator entry)
        : m_table(std::move(table)), m_entry(entry) {}

    std::shared_ptr<ConnectionTable> m_table;
    std::list<Entry>::iterator m_entry;
  };

  static std::shared_ptr<ConnectionTable> create(std::size_t total, std::size_t per_peer);

  // A place for a new connection from `peer`, or none: close it at once. `close` ends the
  // connection when its place is taken to make room for another; it is called at most once,
  // from whichever thread admits that other connection, and must not block.
  std::unique_ptr<Place> admit(const boost::asio::ip::address& peer, std::function<void()> close);

  // Connections holding a place now (those closed to make room no longer count).
  std::size_t held() const;

 private:
  ConnectionTable(std::size_t total, std::size_t per_peer) : m_total(total), m_per_peer(per_peer) {}
  void give_back(std::list<Entry>::iterator entry);
  void trust(std::list<Entry>::iterator entry);
  void forget_peer_locked(const boost::asio::ip::address& peer);

  const std::size_t m_total;
  const std::size_t m_per_peer;
  mutable std::mutex m_mutex;
  std::list<Entry> m_entries;  // oldest first
  std::map<boost::asio::ip::address, std::size_t> m_by_peer;
  std::size_t m_held = 0;
};

// What a server's accept loop and its connections share.
struct ServerState {
  explicit ServerState(const ServerLimits& server_limits)
      : limits(server_limits),
        connections(ConnectionTable::create(limits.connections, limits.connections_per_peer)),
        bodies(BodyBudget::create(limits.body_budget, limits.body_allowance)) {}

  const ServerLimits limits;
  const std::shared_ptr<ConnectionTable> connections;
  const std::shared_ptr<BodyBudget> bodies;
};

}  // namespace wexo_events
