#pragma once

// What the end-to-end benchmarks share: a listener that records when the core said what, the
// households as the app sees them, small statistics, the process's own memory and CPU time, and
// a command line of "--name value" options.
//
// These programs reach the core as the application does: libwexo_core.so through the app's
// bindings (ombrix::coreStart, ombrix::WexoCore).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/CoreListener.h"
#include "bindings/Records.h"
#include "bindings/WexoCore.h"

namespace ombrix_bench {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// ---- command line

class Args {
 public:
  // Reads "--name value" pairs and "--flag"; anything else is an error naming it.
  Args(int argc, char** argv);
  double number(std::string_view name, double fallback) const;
  std::string text(std::string_view name, std::string fallback) const;
  bool flag(std::string_view name) const;
  // Every option given that no number/text/flag call asked for, as one text (empty: none).
  std::string unused() const;

 private:
  std::map<std::string, std::string, std::less<>> m_values;
  mutable std::map<std::string, bool, std::less<>> m_asked;
};

// ---- the listener

// Records when the first snapshot and each status arrived, keeps the households as the app would
// (the last snapshot with every household, group and player delta applied), and hands every
// delta with its arrival time to an optional hook. Callbacks come on a core thread.
class Listener : public ombrix::CoreListener {
 public:
  using DeltaHook = std::function<void(const ombrix::StateDelta&, Clock::time_point)>;

  void onSnapshot(std::vector<ombrix::Household> households) override;
  void onDelta(ombrix::StateDelta delta) override;
  void onStatus(ombrix::CoreStatus status) override;

  // Runs on the core's thread for every delta from now on; keep it short.
  void set_hook(DeltaHook hook);

  std::optional<Clock::time_point> first_snapshot_at() const;
  std::optional<Clock::time_point> ready_at() const;
  // When the app first had a household with at least `players` players (snapshot or delta).
  std::optional<Clock::time_point> shown_at() const;
  void expect_players(size_t players);

  // Waits until the core reports Ready; false after `limit`.
  bool wait_ready(Clock::duration limit);
  // Waits until the core has reported `kind` at least once; false after `limit`.
  bool wait_status(ombrix::CoreStatus::Kind kind, Clock::duration limit);
  // Waits until `pred` holds for the households; false after `limit`.
  bool wait_for(const std::function<bool(const std::vector<ombrix::Household>&)>& pred,
                Clock::duration limit);
  std::vector<ombrix::Household> households() const;
  std::vector<ombrix::CoreStatus::Kind> statuses() const;

 private:
  void note_shown_locked(const std::vector<ombrix::Household>& households, Clock::time_point at);

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<ombrix::Household> m_households;
  std::vector<ombrix::CoreStatus::Kind> m_statuses;
  std::optional<Clock::time_point> m_first_snapshot;
  std::optional<Clock::time_point> m_ready;
  std::optional<Clock::time_point> m_shown;
  size_t m_expected_players = 0;
  std::shared_ptr<const DeltaHook> m_hook;
};

// The first group of the first household (the one holding `player_id` when given).
std::optional<ombrix::Group> group_of(const std::vector<ombrix::Household>& households,
                                      std::string_view player_id = {});
size_t player_count(const std::vector<ombrix::Household>& households);

// ---- the core

// Whether libwexo_core.so has this export; the programs say what they cannot measure instead of
// stopping on a call to a missing one.
bool core_exports(const char* name);
// Prints why the program measures nothing and returns the exit status for that (0: not an error
// of the program; the library is still being built).
int not_measurable(std::string_view program, std::string_view why);

// A core started on these addresses (SSDP off), a fresh cache directory unless one is given.
struct Started {
  std::shared_ptr<ombrix::WexoCore> core;
  std::shared_ptr<Listener> listener;
  Clock::time_point started_at;
};
Started start_core(const std::vector<std::string>& manual_ips, bool polling,
                   const std::string& cache_dir, size_t expected_players = 0);
// Shuts the core down and drops it.
void stop_core(Started& started);

// A new empty directory under $TMPDIR (or /tmp); removed by remove_dir.
std::string make_temp_dir();
void remove_dir(const std::string& path);

std::vector<std::string> split_list(std::string_view comma_separated);

// Calls fn(0) ... fn(count - 1) at a steady `rate` per second, from now on.
void paced(size_t count, double rate, const std::function<void(size_t)>& fn);

// ---- figures

double ms(Clock::duration d);
double us(Clock::duration d);

// Sorted samples with percentiles (nearest rank).
class Samples {
 public:
  void add(double value) { m_values.push_back(value); }
  size_t size() const { return m_values.size(); }
  // p in [0, 100]; 0 for no samples.
  double percentile(double p);
  double max();
  double min();
  double mean() const;

 private:
  void sort();
  std::vector<double> m_values;
  bool m_sorted = false;
};

// ---- this process

// Resident set size now and its peak, in KiB (VmRSS, VmHWM of /proc/self/status).
struct Memory {
  uint64_t rss_kib = 0;
  uint64_t peak_kib = 0;
};
Memory memory();
// Descriptors this process has open.
size_t open_descriptors();
// User + system CPU time this process has used.
Clock::duration cpu_time();

// The machine, for the figures' header: "8 cores, Intel(R) ..., load 1.23".
std::string machine();

// A program's main: runs `run` and turns an escaping exception into one line and exit code 1.
template <class Run>
int guarded_main(const char* program, Run&& run) {
  try {
    return run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
    return 1;
  }
}

}  // namespace ombrix_bench
