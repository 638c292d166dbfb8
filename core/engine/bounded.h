#pragma once

// Many requests to whatever hosts a speaker's documents name, never all at once: tasks wait in a
// queue and start while fewer than `total` run, and fewer than `per_host` at their host.
//
//   BoundedTasks<Reply> tasks(spawn_executor_of(current), {.total = 8, .per_host = 1});
//   tasks.add(host, read(host));                        // lazily started
//   while (auto ended = co_await tasks.next()) { ... ended->host, ended->value ... }
//
// The set belongs to one task (abort_running aside). Queued awaitables do not run until they
// start; destroying the set aborts the running ones and drops the queued ones.

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "runtime/asio.h"
#include "runtime/join_set.h"

namespace wexo_core::engine {

struct Bounds {
  std::size_t total = 1;
  std::size_t per_host = 1;
  // A free place goes to the queued task whose host has the fewest running, not to the first
  // queued: hosts that answer get every place they free back, while those that hang keep no more
  // than they had.
  bool spread = false;
};

template <class T>
class BoundedTasks {
 public:
  // One ended task: its host and its value (none when it failed or was aborted).
  struct Ended {
    std::string host;
    std::optional<T> value;
  };

  BoundedTasks(wexo_runtime::Executor executor, Bounds bounds, std::string name = "task")
      : m_tasks(std::move(executor)), m_bounds(bounds), m_name(std::move(name)) {
    if (m_bounds.total == 0) {
      m_bounds.total = 1;
    }
    if (m_bounds.per_host == 0) {
      m_bounds.per_host = 1;
    }
  }

  void add(std::string host, wexo_runtime::asio::awaitable<T> task) {
    m_queue.push_back(Queued{std::move(host), std::move(task)});
  }

  // Drops every queued task of the host; returns how many.
  std::size_t drop_host(const std::string& host) {
    std::size_t dropped = 0;
    for (auto it = m_queue.begin(); it != m_queue.end();) {
      if (it->host == host) {
        it = m_queue.erase(it);
        ++dropped;
      } else {
        ++it;
      }
    }
    return dropped;
  }

  std::size_t running() const { return m_running; }
  std::size_t queued() const { return m_queue.size(); }

  // From any thread: aborts the running tasks and starts no queued one any more; next() yields
  // the running ones as they end, then none.
  void abort_running() {
    m_stopped.store(true);
    m_tasks.abort_all();
  }

  // The next task to end, in order of ending; none when nothing runs or waits any more.
  wexo_runtime::asio::awaitable<std::optional<Ended>> next() {
    start_ready();
    if (m_running == 0) {
      co_return std::nullopt;
    }
    std::optional<wexo_runtime::Outcome<Ended>> done = co_await m_tasks.async_next();
    if (!done) {
      m_running = 0;
      co_return std::nullopt;
    }
    --m_running;
    if (!done->ok()) {
      // Only a task dropped before it ran ends without its host; nothing else can be told.
      co_return Ended{};
    }
    Ended ended = std::move(done->value());
    if (auto it = m_per_host.find(ended.host); it != m_per_host.end() && --it->second == 0) {
      m_per_host.erase(it);
    }
    start_ready();
    co_return ended;
  }

 private:
  struct Queued {
    std::string host;
    wexo_runtime::asio::awaitable<T> task;
  };

  static wexo_runtime::asio::awaitable<Ended> tagged(std::string host,
                                                     wexo_runtime::asio::awaitable<T> task) {
    std::optional<T> value;
    try {
      value.emplace(co_await std::move(task));
    } catch (...) {
      // A failed or aborted task has no value; its host is still known.
    }
    co_return Ended{std::move(host), std::move(value)};
  }

  std::size_t running_at(const std::string& host) const {
    const auto it = m_per_host.find(host);
    return it == m_per_host.end() ? 0 : it->second;
  }

  void start_ready() {
    if (m_stopped.load()) {
      m_queue.clear();
      return;
    }
    while (m_running < m_bounds.total) {
      // The first queued task whose host has room; spread: the first of those whose host has the
      // fewest running.
      auto pick = m_queue.end();
      std::size_t least = m_bounds.per_host;
      for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        const std::size_t at_host = running_at(it->host);
        if (at_host < least) {
          pick = it;
          least = at_host;
          if (!m_bounds.spread || least == 0) {
            break;
          }
        }
      }
      if (pick == m_queue.end()) {
        return;
      }
      ++m_per_host[pick->host];
      ++m_running;
      m_tasks.spawn(tagged(std::move(pick->host), std::move(pick->task)), m_name);
      m_queue.erase(pick);
    }
  }

  wexo_runtime::JoinSet<Ended> m_tasks;
  Bounds m_bounds;
  std::string m_name;
  std::list<Queued> m_queue;
  std::map<std::string, std::size_t, std::less<>> m_per_host;
  std::size_t m_running = 0;
  std::atomic<bool> m_stopped{false};
};

}  // namespace wexo_core::engine
