// Launch: the real `ombrix` executable started as a person starts it, against N simulated players
// in a wexo-sim child process, timed from this program's fork of it to its first main window
// painted on screen, to the first frame that shows rooms and to the core's Ready, with its
// resident memory at those moments and a little later. Two cases: the topology cache a previous
// launch left ("cache") and an empty cache folder ("empty"). With the cache the rooms frame is
// the one that counts; how many launches showed the rooms in their first frame is shown too. Each
// launch ends with SIGTERM, as a logout does; the time it takes to end (the core's goodbyes to the
// speakers included) is shown too. A third case, "floor", launches a bare Qt window of the same
// size (`ombrix_bench_launch_floor`) the same way: what the first frame costs beyond it is the
// application's own.
//
//   ombrix_bench_launch [--players 32] [--runs 5] [--settle 2] [--timeout 60] [--each] [--app PATH]
//
// Needs an X server (scripts/bench runs it under xvfb-run). The application reports its
// milestones on the "ombrix.launch" logging category with the monotonic clock, which is this
// program's steady clock, so the times do not depend on when its standard error is read.
// The program keeps a connection to the X server open while it runs, as a desktop session's window
// manager and panels do: a bare X server (Xvfb under xvfb-run) otherwise resets each time its last
// client leaves, and the next launch then waits for the server to compile its keymap again, 30 to
// 50 ms that no launch on a desktop pays.
// --settle is the wait after the milestones before the last memory reading; --each prints every
// launch's times as it ends (to pair them with another build's, run in turns); --app launches
// another build's executable in place of this tree's (a copy of the previous main's, say).
// Goals: under 120 ms (p50) to the first frame with the cached rooms, under 80 MB resident at
// Ready.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/live.h"
#include "support/sim_process.h"

extern char** environ;

namespace {

using namespace ombrix_bench;

constexpr std::string_view kPaintedLine = "ombrix.launch: first main window painted";
constexpr std::string_view kRoomsLine = "ombrix.launch: rooms painted";
constexpr std::string_view kReadyLine = "ombrix.launch: core ready";

// What one launch measured. Times from the fork; memory in KiB.
struct Launch {
  Clock::duration painted{};
  Clock::duration rooms{};
  bool rooms_in_first_frame = false;
  Clock::duration ready{};
  Clock::duration quit{};
  uint64_t rss_painted_kib = 0;
  uint64_t rss_ready_kib = 0;
  uint64_t rss_settled_kib = 0;
};

// The room rows a frame line counts ("...: N room rows (monotonic ...)").
int room_rows_of(std::string_view line) {
  const size_t at = line.find(": ", line.find("painted"));
  return at == std::string_view::npos ? 0 : std::atoi(line.data() + at + 2);
}

// VmRSS of another process, in KiB; 0 when it cannot be read.
uint64_t rss_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) {
      return std::strtoull(line.c_str() + 6, nullptr, 10);
    }
  }
  return 0;
}

// The "(monotonic N us)" stamp of a milestone line as a steady-clock time.
std::optional<Clock::time_point> stamp_of(std::string_view line) {
  const std::string_view key = "(monotonic ";
  const size_t at = line.find(key);
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  const long long us = std::strtoll(line.data() + at + key.size(), nullptr, 10);
  return Clock::time_point(std::chrono::microseconds(us));
}

// The environment of this process with `changes` ("NAME=value") in place of the same names.
std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
  std::vector<std::string> out;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const std::string& change : changes) {
      replaced = replaced || std::string_view(change).substr(0, change.find('=')) == name;
    }
    if (!replaced) {
      out.emplace_back(text);
    }
  }
  out.insert(out.end(), changes.begin(), changes.end());
  return out;
}

// The launched application; killed if still running when dropped.
class AppProcess {
 public:
  AppProcess(const std::string& program, const std::vector<std::string>& env) {
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // The core's own log lines go to standard output; they are not what is measured.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env_text = env;
    std::vector<char*> envp;
    for (std::string& e : env_text) {
      envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    started = Clock::now();
    const int spawned = posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(err[1]);
    if (spawned != 0) {
      ::close(err[0]);
      throw std::runtime_error("cannot start " + path);
    }
    m_err = err[0];
  }
  ~AppProcess() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    ::close(m_err);
  }
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  pid_t pid() const { return m_pid; }

  // Reads standard error until `until` and hands each complete line to `on_line`; stops early
  // when `on_line` returns true. False when the time ran out or the process closed its end.
  template <class OnLine>
  bool read_lines(Clock::time_point until, OnLine&& on_line) {
    for (;;) {
      size_t newline = 0;
      while ((newline = m_pending.find('\n')) != std::string::npos) {
        const std::string line = m_pending.substr(0, newline);
        m_pending.erase(0, newline + 1);
        m_log += line + "\n";
        if (on_line(line)) {
          return true;
        }
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) {
        return false;
      }
      pollfd fd{m_err, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
        continue;
      }
      char buffer[4096];
      const ssize_t got = ::read(m_err, buffer, sizeof buffer);
      if (got <= 0) {
        return false;
      }
      m_pending.append(buffer, static_cast<size_t>(got));
    }
  }

  // SIGTERM, then the time until the process has ended (SIGKILL after `limit`).
  Clock::duration terminate(Clock::duration limit) {
    const Clock::time_point sent = Clock::now();
    ::kill(m_pid, SIGTERM);
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
      if (Clock::now() - sent > limit) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
        throw std::runtime_error("the application did not end after SIGTERM");
      }
      // Drained so that a chatty shutdown never blocks on a full pipe.
      read_lines(Clock::now() + 1ms, [](const std::string&) { return false; });
    }
    const Clock::duration took = Clock::now() - sent;
    m_pid = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      throw std::runtime_error("the application ended with status " + std::to_string(status));
    }
    return took;
  }

  const std::string& log() const { return m_log; }

  Clock::time_point started;

 private:
  pid_t m_pid = 0;
  int m_err = -1;
  std::string m_pending;
  std::string m_log;
};

bool has_topology_file(const std::string& cache_home) {
  std::error_code ignored;
  for (auto it = std::filesystem::recursive_directory_iterator(cache_home, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->path().filename() == "topology.json") {
      return true;
    }
  }
  return false;
}

struct Settings {
  std::string app = OMBRIX_APP_PATH;
  bool each = false;
  std::string manual_ips;
  std::string home;  // HOME and XDG_CONFIG_HOME below it, kept for every launch
  Clock::duration settle{};
  Clock::duration timeout{};
};

// One launch with XDG_CACHE_HOME at `cache_home`; waits until the topology file is there before
// it ends the application when `keep_topology` (the next launch's warm cache).
Launch launch_once(const Settings& settings, const std::string& cache_home, bool keep_topology,
                   int number) {
  const std::vector<std::string> env = environment_with({
      "HOME=" + settings.home,
      "XDG_CONFIG_HOME=" + settings.home + "/config",
      "XDG_CACHE_HOME=" + cache_home,
      "OMBRIX_MANUAL_IPS=" + settings.manual_ips,
      "OMBRIX_DISABLE_SSDP=1",
      "OMBRIX_INSTANCE_NAME=" + settings.home + "/instance-" + std::to_string(number),
      "QT_LOGGING_RULES=ombrix.launch.info=true",
  });
  AppProcess app(settings.app, env);
  Launch out;
  std::optional<Clock::time_point> painted;
  std::optional<Clock::time_point> rooms;
  std::optional<Clock::time_point> ready;
  const bool all = app.read_lines(app.started + settings.timeout, [&](const std::string& line) {
    if (!painted && line.starts_with(kPaintedLine)) {
      out.rss_painted_kib = rss_of(app.pid());
      painted = stamp_of(line);
      out.rooms_in_first_frame = room_rows_of(line) > 0;
    } else if (!rooms && line.starts_with(kRoomsLine)) {
      rooms = stamp_of(line);
    } else if (!ready && line.starts_with(kReadyLine)) {
      out.rss_ready_kib = rss_of(app.pid());
      ready = stamp_of(line);
    }
    return painted && rooms && ready;
  });
  if (!all) {
    throw std::runtime_error(std::string("no ") +
                             (!painted ? "painted window"
                              : !rooms ? "frame with rooms"
                                       : "Ready") +
                             " from the application; its standard error:\n" + app.log());
  }
  out.painted = *painted - app.started;
  out.rooms = *rooms - app.started;
  out.ready = *ready - app.started;
  const Clock::time_point settled = Clock::now() + settings.settle;
  app.read_lines(settled, [](const std::string&) { return false; });
  out.rss_settled_kib = rss_of(app.pid());
  if (keep_topology) {
    const Clock::time_point end = Clock::now() + settings.timeout;
    while (!has_topology_file(cache_home)) {
      if (Clock::now() > end) {
        throw std::runtime_error("the core wrote no topology cache");
      }
      app.read_lines(Clock::now() + 50ms, [](const std::string&) { return false; });
    }
  }
  out.quit = app.terminate(10s);
  if (settings.each && number > 0) {
    std::printf("launch %d %s: first frame %.1f ms (%s rooms), rooms %.1f ms, Ready %.1f ms\n",
                number, keep_topology ? "empty" : "cache", ms(out.painted),
                out.rooms_in_first_frame ? "with" : "without", ms(out.rooms), ms(out.ready));
    std::fflush(stdout);
  }
  return out;
}

// One launch of the bare Qt window (`ombrix_bench_launch_floor`) in the same environment: the time
// to its first painted frame.
Clock::duration floor_once(const Settings& settings, int number) {
  const std::vector<std::string> env = environment_with({
      "HOME=" + settings.home,
      "XDG_CONFIG_HOME=" + settings.home + "/config",
      "QT_LOGGING_RULES=ombrix.launch.info=true",
  });
  AppProcess floor(OMBRIX_LAUNCH_FLOOR_PATH, env);
  std::optional<Clock::time_point> painted;
  floor.read_lines(floor.started + settings.timeout, [&](const std::string& line) {
    if (line.starts_with(kPaintedLine)) {
      painted = stamp_of(line);
    }
    return painted.has_value();
  });
  if (!painted) {
    throw std::runtime_error("no painted window from the bare Qt window; its standard error:\n" +
                             floor.log());
  }
  const Clock::duration took = *painted - floor.started;
  if (settings.each) {
    std::printf("launch %d floor: first frame %.1f ms\n", number, ms(took));
    std::fflush(stdout);
  }
  return took;
}

struct Case {
  const char* name;
  std::vector<Launch> launches;
};

void print_case(Case& c) {
  Samples painted, rooms, ready, quit, rss_painted, rss_ready, rss_settled;
  size_t rooms_first = 0;
  for (const Launch& l : c.launches) {
    painted.add(ms(l.painted));
    rooms.add(ms(l.rooms));
    rooms_first += l.rooms_in_first_frame ? 1 : 0;
    ready.add(ms(l.ready));
    quit.add(ms(l.quit));
    rss_painted.add(static_cast<double>(l.rss_painted_kib) / 1024);
    rss_ready.add(static_cast<double>(l.rss_ready_kib) / 1024);
    rss_settled.add(static_cast<double>(l.rss_settled_kib) / 1024);
  }
  std::printf(
      "%-6s %4zu %8.1f %8.1f %8.1f %8.1f %7zu %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f\n",
      c.name, c.launches.size(), painted.percentile(50), painted.max(), rooms.percentile(50),
      rooms.max(), rooms_first, ready.percentile(50), ready.max(), rss_painted.percentile(50),
      rss_ready.percentile(50), rss_ready.max(), rss_settled.max(), quit.percentile(50),
      quit.max());
}

int run(int argc, char** argv) {
  const Args args(argc, argv);
  const auto players = static_cast<size_t>(args.number("players", 32));
  const auto runs = static_cast<size_t>(args.number("runs", 5));
  Settings settings;
  settings.settle = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(args.number("settle", 2)));
  settings.timeout = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(args.number("timeout", 60)));
  settings.each = args.flag("each");
  if (const std::string app = args.text("app", ""); !app.empty()) {
    settings.app = app;
  }
  if (const std::string unused = args.unused(); !unused.empty()) {
    throw std::invalid_argument("unknown option " + unused);
  }
  if (runs == 0 || players == 0) {
    throw std::invalid_argument("--runs and --players need at least 1");
  }
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    throw std::runtime_error("needs an X server: run it under xvfb-run -a");
  }
  const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> session(
      xcb_connect(nullptr, nullptr), &xcb_disconnect);
  if (xcb_connection_has_error(session.get()) != 0) {
    throw std::runtime_error(std::string("cannot connect to the X server ") + display);
  }

  SimProcess speakers(WEXO_SIM_PATH, players, loopback_base());
  const std::string root = make_temp_dir();
  struct Cleanup {
    const std::string& root;
    ~Cleanup() { remove_dir(root); }
  } cleanup{root};
  settings.manual_ips = speakers.manual_ips();
  settings.home = root + "/home";
  std::filesystem::create_directories(settings.home + "/config");

  std::printf("launch: %zu players, %zu runs per case, %s\n", players, runs, machine().c_str());
  std::printf("%-6s %4s %8s %8s %8s %8s %7s %8s %8s %8s %8s %8s %8s %8s %8s\n", "cache", "runs",
              "paint", "max", "rooms", "max", "1st has", "Ready", "max", "RSS pnt", "RSS Rdy",
              "max", "settled", "quit", "max");
  std::printf("%-6s %4s %8s %8s %8s %8s %7s %8s %8s %8s %8s %8s %8s %8s %8s\n", "", "", "ms p50",
              "ms", "ms p50", "ms", "rooms", "ms p50", "ms", "MB p50", "MB p50", "MB", "MB max",
              "ms p50", "ms");
  std::fflush(stdout);

  Case warm{"cache", {}};
  Case empty{"empty", {}};
  Samples floor;
  int number = 0;
  // The first launch is not counted: it brings the libraries into the page cache and leaves the
  // first warm cache. Then the cases take turns, so that the machine's load falls on all alike;
  // each empty launch leaves the cache the next warm one starts with.
  std::string cache = root + "/cache-" + std::to_string(number);
  launch_once(settings, cache, true, number++);
  for (size_t i = 0; i < runs; ++i) {
    warm.launches.push_back(launch_once(settings, cache, false, number++));
    remove_dir(cache);
    cache = root + "/cache-" + std::to_string(number);
    empty.launches.push_back(launch_once(settings, cache, true, number++));
    floor.add(ms(floor_once(settings, number++)));
  }
  print_case(warm);
  print_case(empty);
  std::printf("%-6s %4zu %8.1f %8.1f\n", "floor", runs, floor.percentile(50), floor.max());
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return ombrix_bench::guarded_main("ombrix_bench_launch", [&] { return run(argc, argv); });
}
