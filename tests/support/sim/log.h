#pragma once

// Logs that tests assert on and wait on: every request a speaker received, every NOTIFY it sent,
// every datagram the SSDP responder received. Waiting is on a condition variable with a timeout,
// so a test never sleeps blindly.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace wexo_sim {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Clock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds kWait{30000};

// A request as the speaker read it.
struct Request {
  size_t speaker = 0;       // index of the speaker (the player's index in the household)
  std::string uuid;         // the speaker's player uuid
  uint64_t connection = 0;  // TCP connection id, unique within the process
  std::string peer;         // the client's address
  std::string method;
  std::string target;   // as sent, with any query
  std::string path;     // without the query
  Pairs headers;        // in the order received, names as sent
  std::string service;  // "AVTransport" ... from the control or event path; empty otherwise
  std::string action;   // SOAP action name; for GENA the method; "GET" for GETs
  Pairs args;           // SOAP arguments in order (unescaped values)
  std::string body;
  Clock::time_point at;

  // Case-insensitive header lookup (first of that name).
  std::optional<std::string> header(std::string_view name) const;
  std::optional<std::string> arg(std::string_view name) const;
};

// A NOTIFY the speaker sent (logged when its answer arrived or it failed).
struct Notification {
  size_t speaker = 0;
  std::string service;
  std::string sid;
  uint32_t seq = 0;
  std::string callback;  // the URL it went to
  std::string from;      // the local address the connection was bound to
  std::string body;
  unsigned status = 0;  // the callback's HTTP status; 0 when sending failed
  std::string error;
  Clock::time_point at;
};

// A datagram the SSDP responder received.
struct Datagram {
  std::string from;  // source address
  uint16_t from_port = 0;
  std::string bytes;
  Clock::time_point at;
};

// Predicates and the watcher run under the log's lock: they must not call into the simulator.
template <class T>
class Log {
 public:
  using Pred = std::function<bool(const T&)>;
  using Watcher = std::function<void(const T&)>;

  void add(T entry) {
    {
      std::lock_guard lock(m_mutex);
      m_entries.push_back(std::move(entry));
      if (m_watcher) {
        m_watcher(m_entries.back());
      }
    }
    m_cv.notify_all();
  }
  // Called with every entry added from now on, in the order they are logged (wexo-sim prints
  // them).
  void watch(Watcher watcher) {
    std::lock_guard lock(m_mutex);
    m_watcher = std::move(watcher);
  }
  std::vector<T> all() const {
    std::lock_guard lock(m_mutex);
    return m_entries;
  }
  // Entry count; a mark for `wait_for(..., from)` to look only at later entries.
  size_t size() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
  }
  size_t count(const Pred& pred) const {
    std::lock_guard lock(m_mutex);
    size_t n = 0;
    for (const T& entry : m_entries) {
      n += pred(entry) ? 1 : 0;
    }
    return n;
  }
  std::vector<T> matching(const Pred& pred) const {
    std::lock_guard lock(m_mutex);
    std::vector<T> out;
    for (const T& entry : m_entries) {
      if (pred(entry)) {
        out.push_back(entry);
      }
    }
    return out;
  }
  // The first entry at index `from` or later that matches, waiting up to `timeout` for it.
  std::optional<T> wait_for(const Pred& pred, std::chrono::milliseconds timeout = kWait,
                            size_t from = 0) const {
    std::unique_lock lock(m_mutex);
    std::optional<T> found;
    m_cv.wait_for(lock, timeout, [&] {
      for (size_t i = from; i < m_entries.size(); ++i) {
        if (pred(m_entries[i])) {
          found = m_entries[i];
          return true;
        }
      }
      return false;
    });
    return found;
  }
  // Waits until at least `n` entries match; false on timeout.
  bool wait_count(const Pred& pred, size_t n, std::chrono::milliseconds timeout = kWait) const {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [&] {
      size_t k = 0;
      for (const T& entry : m_entries) {
        k += pred(entry) ? 1 : 0;
      }
      return k >= n;
    });
  }
  void clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
  }

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_cv;
  std::vector<T> m_entries;
  Watcher m_watcher;
};

// A request filter for the common cases; empty fields match anything.
struct Match {
  std::optional<size_t> speaker;
  std::string method;
  std::string path;
  std::string service;
  std::string action;
  std::function<bool(const Request&)> where;  // anything else

  bool operator()(const Request& request) const;
};

// Each query takes a Match (`count({.action = "Play"})`) or any predicate of a Request. The
// predicate overloads are templates, so that a braced Match never has to be tried against
// std::function's constructor (which clang 14 turns into a hard error).
template <class F>
concept RequestPredicate = std::is_invocable_r_v<bool, const F&, const Request&>;

class RequestLog : public Log<Request> {
 public:
  std::optional<Request> wait_for(const Match& match, std::chrono::milliseconds timeout = kWait,
                                  size_t from = 0) const {
    return Log<Request>::wait_for(Pred(match), timeout, from);
  }
  template <RequestPredicate F>
  std::optional<Request> wait_for(const F& pred, std::chrono::milliseconds timeout = kWait,
                                  size_t from = 0) const {
    return Log<Request>::wait_for(Pred(pred), timeout, from);
  }
  size_t count(const Match& match) const { return Log<Request>::count(Pred(match)); }
  template <RequestPredicate F>
  size_t count(const F& pred) const {
    return Log<Request>::count(Pred(pred));
  }
  std::vector<Request> matching(const Match& match) const {
    return Log<Request>::matching(Pred(match));
  }
  template <RequestPredicate F>
  std::vector<Request> matching(const F& pred) const {
    return Log<Request>::matching(Pred(pred));
  }
  bool wait_count(const Match& match, size_t n, std::chrono::milliseconds timeout = kWait) const {
    return Log<Request>::wait_count(Pred(match), n, timeout);
  }
  template <RequestPredicate F>
  bool wait_count(const F& pred, size_t n, std::chrono::milliseconds timeout = kWait) const {
    return Log<Request>::wait_count(Pred(pred), n, timeout);
  }
};

}  // namespace wexo_sim
