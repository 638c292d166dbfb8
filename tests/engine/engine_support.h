#pragma once

// Shared bits of the engine tests: a listener that records every callback, the engine's standard
// output as text, households built by hand, and scratch folders.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "engine/engine.h"
#include "engine/listener.h"
#include "engine/timing.h"
#include "model/records.h"
#include "runtime/log.h"
#include "runtime/runtime.h"

namespace wexo_core::testing {

using namespace std::chrono_literals;
namespace asio = wexo_runtime::asio;
using wexo_model::CoreStatus;
using wexo_model::Household;
using wexo_model::StateDelta;
using Clock = std::chrono::steady_clock;

// The engine's waits compressed so that a whole core runs its passes in a test's time.
inline engine::EngineTiming fast_timing() {
  engine::EngineTiming t;
  t.short_wait = 100ms;
  t.short_wait_window = 1s;
  t.retry_wait = 500ms;
  t.search_time = 200ms;
  // Presence checks only where a test asks for them: they send reads of their own.
  t.presence_holder = std::chrono::hours(1);
  t.presence_all = std::chrono::hours(1);
  t.presence_retry = std::chrono::hours(1);
  // As far below the tens of milliseconds those tests retry at as the product's is below its 1 s.
  t.presence_gone_spacing = 5ms;
  t.topology_event_spacing = 40ms;
  return t;
}

// Polls `pred` every 5 ms until it holds or `limit` runs out. The limit is generous: a machine
// loaded to twice its cores may take seconds for what takes milliseconds when idle.
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 30s) {
  const auto end = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// One callback as the listener saw it.
struct Callback {
  std::variant<std::vector<Household>, StateDelta, CoreStatus> what;
  Clock::time_point at;

  const std::vector<Household>* snapshot() const {
    return std::get_if<std::vector<Household>>(&what);
  }
  const StateDelta* delta() const { return std::get_if<StateDelta>(&what); }
  const CoreStatus* status() const { return std::get_if<CoreStatus>(&what); }
  template <class T>
  const T* delta_as() const {
    const StateDelta* d = delta();
    return d ? std::get_if<T>(d) : nullptr;
  }
  bool is_status(CoreStatus::Kind kind) const { return status() && status()->kind == kind; }
};

class RecordingListener : public CoreListener {
 public:
  using Pred = std::function<bool(const Callback&)>;

  CallbackResult on_snapshot(const std::vector<Household>& households) override {
    return record(Callback{households, Clock::now()});
  }
  CallbackResult on_delta(const StateDelta& delta) override {
    return record(Callback{delta, Clock::now()});
  }
  CallbackResult on_status(const CoreStatus& status) override {
    return record(Callback{status, Clock::now()});
  }

  // Fails the next `n` delta callbacks (they are still recorded).
  void fail_deltas(int n) { m_fail_deltas.store(n); }

  std::vector<Callback> all() const {
    std::lock_guard lock(m_mutex);
    return m_callbacks;
  }
  size_t size() const {
    std::lock_guard lock(m_mutex);
    return m_callbacks.size();
  }
  // Index of the first callback at `from` or later that matches, waiting up to `timeout`.
  std::optional<size_t> wait_for(const Pred& pred, std::chrono::milliseconds timeout = 30s,
                                 size_t from = 0) const {
    std::unique_lock lock(m_mutex);
    std::optional<size_t> found;
    m_cv.wait_for(lock, timeout, [&] {
      for (size_t i = from; i < m_callbacks.size(); ++i) {
        if (pred(m_callbacks[i])) {
          found = i;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  std::optional<size_t> wait_status(CoreStatus::Kind kind, std::chrono::milliseconds timeout = 30s,
                                    size_t from = 0) const {
    return wait_for([kind](const Callback& c) { return c.is_status(kind); }, timeout, from);
  }

 private:
  CallbackResult record(Callback callback) {
    const bool fail = callback.delta() && m_fail_deltas.fetch_sub(1) > 0;
    {
      std::lock_guard lock(m_mutex);
      m_callbacks.push_back(std::move(callback));
    }
    m_cv.notify_all();
    if (fail) {
      return CallbackResult::failure("Callback interface failure: test");
    }
    return {};
  }

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_cv;
  std::vector<Callback> m_callbacks;
  std::atomic<int> m_fail_deltas{0};
};

// The process's standard output while it lives: the log lines the engine writes. The log is
// installed once per process, with the engine's debug events let through.
class Output {
 public:
  Output() {
    install_log();
    ::testing::internal::CaptureStdout();
  }
  ~Output() {
    if (!m_done) {
      (void)::testing::internal::GetCapturedStdout();
    }
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Ends the capture and returns what was written.
  const std::string& text() {
    if (!m_done) {
      m_text = ::testing::internal::GetCapturedStdout();
      m_done = true;
    }
    return m_text;
  }

  static void install_log() {
    wexo_runtime::log::install(
        *wexo_runtime::log::Filter::parse("wexo_core=debug,wexo_events=debug,wexo_discovery=info"),
        false);
  }

 private:
  bool m_done = false;
  std::string m_text;
};

inline size_t count_of(std::string_view text, std::string_view needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

// A folder of its own under the system's temporary folder, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<int> next{0};
    m_path = std::filesystem::temp_directory_path() /
             ("ombrix-engine-" + std::to_string(::getpid()) + "-" + std::to_string(next++));
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  const std::filesystem::path& path() const { return m_path; }
  std::string str() const { return m_path.string(); }

 private:
  std::filesystem::path m_path;
};

// ---- households by hand

inline wexo_model::Player player(std::string id, std::string room, std::string ip,
                                 bool online = true, bool visible = true) {
  wexo_model::Player p;
  p.id = std::move(id);
  p.room_name = std::move(room);
  p.ip = std::move(ip);
  p.online = online;
  p.is_visible = visible;
  return p;
}

inline wexo_model::Group group(std::string id, std::string coordinator,
                               std::vector<std::string> members) {
  wexo_model::Group g;
  g.id = std::move(id);
  g.coordinator_id = std::move(coordinator);
  g.member_ids = std::move(members);
  g.display_name = g.coordinator_id;
  return g;
}

inline Household household(std::string id, std::vector<wexo_model::Player> players,
                           std::vector<wexo_model::Group> groups,
                           wexo_model::SonosGen generation = wexo_model::SonosGen::S2,
                           bool stale = false) {
  Household h;
  h.id = std::move(id);
  h.generation = generation;
  h.players = std::move(players);
  h.groups = std::move(groups);
  h.stale = stale;
  return h;
}

// Puts the households into the engine's store, in order, without sending anything.
inline void seed(engine::Engine& engine, std::vector<Household> households) {
  engine.with_store([&](engine::StoreSection& s) {
    for (Household& h : households) {
      (void)s.store().apply_household(std::move(h));
    }
  });
}

// Every message queued on the outgoing channel so far.
inline std::vector<engine::Outgoing> drain(engine::OutgoingReceiver& receiver) {
  std::vector<engine::Outgoing> out;
  while (auto message = receiver.try_receive()) {
    out.push_back(std::move(*message));
  }
  return out;
}

inline std::vector<StateDelta> deltas_of(const std::vector<engine::Outgoing>& messages) {
  std::vector<StateDelta> out;
  for (const engine::Outgoing& m : messages) {
    if (const auto* d = std::get_if<engine::DeltaMessage>(&m)) {
      out.push_back(*d->delta);
    }
  }
  return out;
}

inline std::unique_ptr<wexo_runtime::Runtime> start_runtime() {
  auto rt = wexo_runtime::Runtime::start();
  if (!rt.ok()) {
    ADD_FAILURE() << "runtime did not start: " << rt.error().display();
    return nullptr;
  }
  return std::move(rt).value();
}

}  // namespace wexo_core::testing
