/*
 * Parses benchmark options, starts and stops a core, mirrors what it reports and computes figures
 * about timings and this process. A run usually flows from the parsed options into start_core,
 * which hands a Listener to the core; the core's callbacks then update the listener's state under
 * one mutex and wake threads blocked in its wait functions. The expected player count has to be
 * set before the core starts, since it is checked only when a snapshot or delta arrives. Durations
 * become plain numbers through ms and us, and Samples sorts its values in place before reading
 * order statistics.
 */
#include "support/live.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <utility>

namespace ombrix_bench {

// ---- command line

Args::Args(int argc, char** argv) {
  // A token after an option counts as its value unless it starts with "--", so "--rate -5" stores
  // "-5" and leaves the range check to number(). A repeated option keeps its last value.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!arg.starts_with("--") || arg.size() == 2) {
      throw std::invalid_argument("unexpected argument: " + arg);
    }
    const std::string name = arg.substr(2);
    if (i + 1 < argc && !std::string_view(argv[i + 1]).starts_with("--")) {
      m_values[name] = argv[++i];
    } else {
      // An option without a value is stored as an empty string: flag() sees it as present,
      // number() rejects it, and text() returns the empty string rather than the fallback.
      m_values[name] = "";
    }
  }
}

double Args::number(std::string_view name, double fallback) const {
  // Marked before the lookup, so asking counts even when the value then turns out to be malformed.
  m_asked[std::string(name)] = true;
  const auto it = m_values.find(name);
  if (it == m_values.end()) {
    return fallback;
  }
  char* end = nullptr;
  const double value = std::strtod(it->second.c_str(), &end);
  // strtod stops at the first character it cannot use, so "12ms" leaves `end` on "m" and is
  // rejected. The finite check is needed because strtod also accepts "inf" and "nan".
  if (it->second.empty() || *end != '\0' || !std::isfinite(value) || value < 0) {
    throw std::invalid_argument("--" + std::string(name) + " needs a number >= 0");
  }
  return value;
}

std::string Args::text(std::string_view name, std::string fallback) const {
  m_asked[std::string(name)] = true;
  const auto it = m_values.find(name);
  return it == m_values.end() ? std::move(fallback) : it->second;
}

bool Args::flag(std::string_view name) const {
  m_asked[std::string(name)] = true;
  return m_values.contains(name);
}

// Meaningful only after the program has asked for all its options, because an option not yet asked
// for is listed too.
std::string Args::unused() const {
  std::string out;
  for (const auto& [name, value] : m_values) {
    if (!m_asked.contains(name)) {
      out += (out.empty() ? "--" : " --") + name;
    }
  }
  return out;
}

// ---- the listener

void Listener::onSnapshot(std::vector<ombrix::Household> households) {
  // Taken before locking, so time spent waiting for the mutex does not count as arrival time.
  const Clock::time_point at = Clock::now();
  {
    std::lock_guard lock(m_mutex);
    if (!m_first_snapshot) {
      m_first_snapshot = at;
    }
    m_households = std::move(households);
    note_shown_locked(m_households, at);
  }
  m_changed.notify_all();
}

void Listener::onDelta(ombrix::StateDelta delta) {
  const Clock::time_point at = Clock::now();
  std::shared_ptr<const DeltaHook> hook;
  {
    // Only the pointer is copied under the lock. The hook then runs unlocked, so it may call the
    // listener's accessors without deadlock, and the shared pointer keeps it alive if set_hook
    // replaces it meanwhile. The delta is applied afterwards, so households() called from the hook
    // still shows the state before it.
    std::lock_guard lock(m_mutex);
    hook = m_hook;
  }
  if (hook) {
    (*hook)(delta, at);
  }
  {
    std::lock_guard lock(m_mutex);
    // The returned pointer refers into m_households, so it is valid only under this lock and until
    // the vector changes size.
    const auto household = [this](const std::string& id) -> ombrix::Household* {
      for (ombrix::Household& h : m_households) {
        if (h.id == id) {
          return &h;
        }
      }
      return nullptr;
    };
    if (const auto* u = delta.as<ombrix::StateDelta::HouseholdUpdated>()) {
      if (ombrix::Household* h = household(u->household.id)) {
        *h = u->household;
      } else {
        // An unknown household is added, whereas group and player updates only replace an entry
        // with the same id and are dropped when there is none.
        m_households.push_back(u->household);
      }
    } else if (const auto* r = delta.as<ombrix::StateDelta::HouseholdRemoved>()) {
      std::erase_if(m_households,
                    [&r](const ombrix::Household& h) { return h.id == r->householdId; });
    } else if (const auto* g = delta.as<ombrix::StateDelta::GroupUpdated>()) {
      if (ombrix::Household* h = household(g->householdId)) {
        for (ombrix::Group& group : h->groups) {
          group = group.id == g->group.id ? g->group : group;
        }
      }
    } else if (const auto* p = delta.as<ombrix::StateDelta::PlayerUpdated>()) {
      if (ombrix::Household* h = household(p->householdId)) {
        for (ombrix::Player& player : h->players) {
          player = player.id == p->player.id ? p->player : player;
        }
      }
    }
    // Runs for every kind of delta, as a household or player update may be what reaches the
    // expected count.
    note_shown_locked(m_households, at);
  }
  m_changed.notify_all();
}

void Listener::onStatus(ombrix::CoreStatus status) {
  const Clock::time_point at = Clock::now();
  {
    std::lock_guard lock(m_mutex);
    m_statuses.push_back(status.kind());
    // Only the first ready status sets the time; later ones are still appended to m_statuses.
    if (status.kind() == ombrix::CoreStatus::Kind::ready && !m_ready) {
      m_ready = at;
    }
  }
  m_changed.notify_all();
}

// The caller must hold m_mutex. The first match is final, and an expected count of 0 turns the
// check off. One household must reach the count alone: with 8 expected, two households of 5
// players do not match.
void Listener::note_shown_locked(const std::vector<ombrix::Household>& households,
                                 Clock::time_point at) {
  if (m_shown || m_expected_players == 0) {
    return;
  }
  for (const ombrix::Household& h : households) {
    if (h.players.size() >= m_expected_players) {
      m_shown = at;
      return;
    }
  }
}

// An empty function becomes a null pointer, which is what onDelta tests. A delta already being
// delivered may still run the previous hook after this returns, so whatever that hook captured
// must outlive it.
void Listener::set_hook(DeltaHook hook) {
  std::lock_guard lock(m_mutex);
  m_hook = hook ? std::make_shared<const DeltaHook>(std::move(hook)) : nullptr;
}

void Listener::expect_players(size_t players) {
  std::lock_guard lock(m_mutex);
  m_expected_players = players;
}

std::optional<Clock::time_point> Listener::first_snapshot_at() const {
  std::lock_guard lock(m_mutex);
  return m_first_snapshot;
}

std::optional<Clock::time_point> Listener::ready_at() const {
  std::lock_guard lock(m_mutex);
  return m_ready;
}

std::optional<Clock::time_point> Listener::shown_at() const {
  std::lock_guard lock(m_mutex);
  return m_shown;
}

bool Listener::wait_ready(Clock::duration limit) {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, limit, [this] { return m_ready.has_value(); });
}

bool Listener::wait_status(ombrix::CoreStatus::Kind kind, Clock::duration limit) {
  std::unique_lock lock(m_mutex);
  // Searches the whole history, so a status that came before the call, or was since followed by
  // another, satisfies the wait at once.
  return m_changed.wait_for(lock, limit, [&] {
    return std::find(m_statuses.begin(), m_statuses.end(), kind) != m_statuses.end();
  });
}

bool Listener::wait_for(const std::function<bool(const std::vector<ombrix::Household>&)>& pred,
                        Clock::duration limit) {
  std::unique_lock lock(m_mutex);
  // `pred` runs with m_mutex held, so it must not call this listener's own methods, which would
  // lock the mutex again. It is tested on entry and after each wakeup.
  return m_changed.wait_for(lock, limit, [&] { return pred(m_households); });
}

std::vector<ombrix::Household> Listener::households() const {
  std::lock_guard lock(m_mutex);
  return m_households;
}

std::vector<ombrix::CoreStatus::Kind> Listener::statuses() const {
  std::lock_guard lock(m_mutex);
  return m_statuses;
}

std::optional<ombrix::Group> group_of(const std::vector<ombrix::Household>& households,
                                      std::string_view player_id) {
  for (const ombrix::Household& h : households) {
    for (const ombrix::Group& g : h.groups) {
      // An empty `player_id` matches the first group met; the result is a copy, independent of
      // `households`.
      if (player_id.empty() ||
          std::find(g.memberIds.begin(), g.memberIds.end(), player_id) != g.memberIds.end()) {
        return g;
      }
    }
  }
  return std::nullopt;
}

size_t player_count(const std::vector<ombrix::Household>& households) {
  size_t n = 0;
  for (const ombrix::Household& h : households) {
    n += h.players.size();
  }
  return n;
}

// ---- the core

bool core_exports(const char* name) {
  // RTLD_DEFAULT searches the libraries already loaded into the process; nothing is loaded here.
  return dlsym(RTLD_DEFAULT, name) != nullptr;
}

int not_measurable(std::string_view program, std::string_view why) {
  std::printf("%.*s: not measured: %.*s\n", static_cast<int>(program.size()), program.data(),
              static_cast<int>(why.size()), why.data());
  return 0;
}

Started start_core(const std::vector<std::string>& manual_ips, bool polling,
                   const std::string& cache_dir, size_t expected_players) {
  ombrix::CoreConfig config;
  config.cacheDir = cache_dir;
  config.manualIps = manual_ips;
  config.disableSsdp = true;
  config.forcePolling = polling;
  Started s;
  s.listener = std::make_shared<Listener>();
  // Set before coreStart, because callbacks may arrive on another thread as soon as the core runs.
  s.listener->expect_players(expected_players);
  // Read just before coreStart, so times measured from it include that call.
  s.started_at = Clock::now();
  s.core = ombrix::coreStart(config, s.listener);
  return s;
}

void stop_core(Started& started) {
  // A second call does nothing. The listener is kept, so its records can still be read after
  // shutdown.
  if (started.core) {
    started.core->shutdown();
    started.core.reset();
  }
}

std::string make_temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/wexo-bench-XXXXXX";
  // mkdtemp overwrites the X characters in place, so `pattern` holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory");
  }
  return pattern;
}

void remove_dir(const std::string& path) {
  std::error_code ignored;
  // The error_code overload keeps a failed cleanup from throwing.
  std::filesystem::remove_all(path, ignored);
}

void paced(size_t count, double rate, const std::function<void(size_t)>& fn) {
  const auto period =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
  const Clock::time_point t0 = Clock::now();
  for (size_t i = 0; i < count; ++i) {
    // Each deadline is counted from t0, so a slow call does not shift the later ones; overdue
    // calls run back to back until caught up. At a rate of 50 the period is 20 ms and fn(3) is due
    // at t0 + 60 ms.
    std::this_thread::sleep_until(t0 + period * static_cast<int64_t>(i));
    fn(i);
  }
}

std::vector<std::string> split_list(std::string_view comma_separated) {
  std::vector<std::string> out;
  // "a,,b" gives an empty middle entry, but a trailing comma adds none: after "a," nothing remains
  // and the loop ends.
  while (!comma_separated.empty()) {
    const size_t comma = comma_separated.find(',');
    out.emplace_back(comma_separated.substr(0, comma));
    comma_separated.remove_prefix(comma == std::string_view::npos ? comma_separated.size()
                                                                  : comma + 1);
  }
  return out;
}

// ---- figures

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double us(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

void Samples::sort() {
  if (!m_sorted) {
    std::sort(m_values.begin(), m_values.end());
    m_sorted = true;
  }
}

double Samples::percentile(double p) {
  if (m_values.empty()) {
    return 0;
  }
  sort();
  // With 10 samples, p = 95 gives ceil(9.5) = 10, hence index 9; p = 50 gives index 4. p = 0 gives
  // rank 0, which is mapped to index 0 instead of wrapping below zero.
  const double rank = std::ceil(p / 100.0 * static_cast<double>(m_values.size()));
  const size_t index = rank < 1 ? 0 : static_cast<size_t>(rank) - 1;
  return m_values[std::min(index, m_values.size() - 1)];
}

double Samples::max() {
  return m_values.empty() ? 0 : (sort(), m_values.back());
}

double Samples::min() {
  return m_values.empty() ? 0 : (sort(), m_values.front());
}

double Samples::mean() const {
  return m_values.empty() ? 0
                          : std::accumulate(m_values.begin(), m_values.end(), 0.0) /
                                static_cast<double>(m_values.size());
}

// ---- this process

Memory memory() {
  Memory m;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) {
      // strtoull skips the blanks after the 6-character label and stops before the unit. A figure
      // that is not found stays 0.
      m.rss_kib = std::strtoull(line.c_str() + 6, nullptr, 10);
    } else if (line.starts_with("VmHWM:")) {
      m.peak_kib = std::strtoull(line.c_str() + 6, nullptr, 10);
    }
  }
  return m;
}

size_t open_descriptors() {
  size_t n = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) {
      ++n;
    }
    ::closedir(dir);
  }
  // With only descriptors 0, 1 and 2 open, the loop counts 6 entries and the result is 3. The test
  // avoids unsigned wraparound when the directory cannot be opened.
  return n > 2 ? n - 3 : 0;  // ".", ".." and the directory's own descriptor
}

Clock::duration cpu_time() {
  // RUSAGE_SELF sums all threads of the process, so the result can grow faster than wall time.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto tv = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  return std::chrono::duration_cast<Clock::duration>(tv(usage.ru_utime) + tv(usage.ru_stime));
}

std::string machine() {
  std::string model = "unknown CPU";
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.starts_with("model name")) {
      // Skips the colon and the blank after it.
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  double load = 0;
  // Reads only the first field, the one-minute load average.
  std::ifstream("/proc/loadavg") >> load;
  char text[256];
  std::snprintf(text, sizeof text, "%u cores, %s, load %.2f", std::thread::hardware_concurrency(),
                model.c_str(), load);
  return text;
}

}  // namespace ombrix_bench
