// Discovery on a hostile network: the core's SSDP searches answered in ways made to hold a pass,
// to fill memory and the log, or to take the process's descriptors, and a speaker switched on
// meanwhile. The core finds speakers through SSDP alone (no manual address), as the app does.
//
// The program makes a network namespace of its own (unshare(2); run it as root). In it the core's
// one LAN interface is an address on loopback (10.77.0.1), its searches reach the responder
// through multicast looped back, and every answer comes from a loopback address (127.0.0.0/8).
// Nothing leaves the namespace. The responder, the hosts behind the answers and the speaker run in
// a child process, so that the figures are the core's (and this program's) alone.
//
//   wexo_bench_discovery_flood [--case spellings|locations|sources] [--seconds 40] [--late 8]
//                              [--nofile N]
//
// spellings: each search is answered with 3,000 LOCATIONs of one host that differ only in leading
//   zeros on the port, where a host takes every connection and never answers.
// locations: each search is answered with 100,000 distinct LOCATIONs of 1.8 KB from one host
//   (scheme text of its own in each, a few ports), paced at 25,000 a second; nothing listens there.
// sources: each search is answered from 5,000 addresses, each LOCATION at its own address, where
//   a host takes every connection and never answers.
// In every case the speaker (one room) answers the searches from `--late` seconds after the core
// started, half a second after each (within the search's MX of one second, as speakers do).
// `--nofile N` sets this process's limit of open files (the soft one) first.
//
// Figures: the first pass's time (start to its "discovery pass finished" line), the passes that
// finished within `--seconds`, the longest such line, the most descriptors this process had open,
// its resident memory (peak, and at the end), its CPU time, and the time from the speaker's
// switching on to its room in the households the app holds and to the core's Ready (which comes
// at the end of the pass that found it).

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim.h"
#include "sim/ssdp_flood.h"
#include "sim/tarpit.h"
#include "support/live.h"

namespace {

using namespace ombrix_bench;

constexpr const char* kInterface = "10.77.0.1";
constexpr const char* kSpeakerBase = "127.20.0.1";

void raise_nofile(rlim_t wanted) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::min(wanted, limit.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// The namespace's network: loopback up, with multicast and the interface's address on it.
bool make_network() {
  if (::unshare(CLONE_NEWNET) != 0) {
    return false;
  }
  const std::string setup = fmt::format(
      "ip link set lo up && ip link set lo multicast on && ip addr add {}/32 dev lo && "
      "ip route add 239.0.0.0/8 dev lo",
      kInterface);
  return std::system(setup.c_str()) == 0;
}

// The child: the hosts behind the answers, the speaker and the responder, until the parent goes.
[[noreturn]] void run_network(const std::string& which, double late, int ready_fd) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  raise_nofile(1 << 20);
  sim::Sim s(sim::Household::rooms(1), {.base = kSpeakerBase});
  const std::string speaker_ip = s.speaker(0).ip();
  const std::string speaker_location = s.speaker(0).location();
  const auto t0 = Clock::now();
  const auto speaker_on = [&] { return Clock::now() - t0 >= std::chrono::duration<double>(late); };
  std::unique_ptr<sim::Tarpit> pit;
  sim::SsdpFlood::Answers answers;
  size_t count = 0;
  if (which == "spellings") {
    pit = std::make_unique<sim::Tarpit>("127.40.0.1", 8080);
    count = 3000;
    answers = [](size_t, size_t i) -> std::optional<sim::SsdpAnswer> {
      return sim::SsdpAnswer{
          "127.40.0.1",
          sim::ssdp_answer_at(fmt::format("http://127.40.0.1:{}8080/xml/device_description.xml",
                                          std::string(i % 1500, '0')))};
    };
  } else if (which == "locations") {
    count = 100'000;
    answers = [](size_t search, size_t i) -> std::optional<sim::SsdpAnswer> {
      const std::string mark = fmt::format("{}x{}", search, i);
      const std::string scheme = std::string(1760 - mark.size(), 'h') + mark;
      return sim::SsdpAnswer{"127.50.0.1", sim::ssdp_answer_at(fmt::format(
                                               "{}://127.50.0.1:{}/xml/device_description.xml",
                                               i % 4 == 0 ? "http" : scheme, 1400 + i % 4000))};
    };
  } else {
    pit = std::make_unique<sim::Tarpit>("0.0.0.0", 1401);
    count = 5000;
    answers = [](size_t, size_t i) -> std::optional<sim::SsdpAnswer> {
      const std::string host = fmt::format("127.30.{}.{}", i / 250, 1 + i % 250);
      return sim::SsdpAnswer{host, sim::ssdp_answer_at(fmt::format(
                                       "http://{}:1401/xml/device_description.xml", host))};
    };
  }
  // The flood and the speaker answer each search on their own, as two devices would: the speaker
  // is not kept waiting behind the flood's answers.
  sim::SsdpFlood flood(
      "0.0.0.0", 1900,
      [&](size_t search, size_t i) { return i < count ? answers(search, i) : std::nullopt; },
      "239.255.255.250", kInterface);
  if (which == "locations") {
    flood.set_pace(100, 4ms);
  } else {
    flood.set_pace(50, 1ms);
  }
  sim::SsdpFlood speaker(
      "0.0.0.0", 1900,
      [&](size_t, size_t i) -> std::optional<sim::SsdpAnswer> {
        if (i == 0 && speaker_on()) {
          // A speaker answers within the search's MX (one second) after a random wait; half of
          // it here.
          std::this_thread::sleep_for(500ms);
          return sim::SsdpAnswer{speaker_ip, sim::ssdp_answer_at(speaker_location)};
        }
        return std::nullopt;
      },
      "239.255.255.250", kInterface);
  const char byte = 1;
  (void)!::write(ready_fd, &byte, 1);
  for (;;) {
    ::pause();
  }
}

// The core's log lines (its standard output), read as they come: the pass lines' times and the
// longest one, without keeping any line.
class LogWatch {
 public:
  explicit LogWatch(int read_fd) : m_fd(read_fd), m_thread([this] { run(); }) {}
  ~LogWatch() { m_thread.detach(); }

  std::vector<Clock::time_point> passes() const {
    std::lock_guard lock(m_mutex);
    return m_passes;
  }
  size_t longest() const {
    std::lock_guard lock(m_mutex);
    return m_longest;
  }

 private:
  void run() {
    std::string head;  // the first bytes of the line being read
    size_t length = 0;
    char buffer[1 << 16];
    for (;;) {
      const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
      if (n <= 0) {
        return;
      }
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] != '\n') {
          if (head.size() < 200) {
            head += buffer[i];
          }
          ++length;
          continue;
        }
        if (head.find("discovery pass finished") != std::string::npos) {
          std::lock_guard lock(m_mutex);
          m_passes.push_back(Clock::now());
          m_longest = std::max(m_longest, length);
        }
        head.clear();
        length = 0;
      }
    }
  }

  int m_fd;
  mutable std::mutex m_mutex;
  std::vector<Clock::time_point> m_passes;
  size_t m_longest = 0;
  std::thread m_thread;
};

int run(const Args& args) {
  const std::string which = args.text("case", "spellings");
  const double seconds = args.number("seconds", 40);
  const double late = args.number("late", 8);
  const auto nofile = static_cast<rlim_t>(args.number("nofile", 0));
  if (which != "spellings" && which != "locations" && which != "sources") {
    std::fprintf(stderr, "unknown case %s\n", which.c_str());
    return 2;
  }
  if (!make_network()) {
    return not_measurable("wexo_bench_discovery_flood",
                          "no network namespace of its own (needs root and `ip`)");
  }
  int ready[2];
  if (::pipe(ready) != 0) {
    return 1;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    run_network(which, late, ready[1]);
  }
  ::close(ready[1]);
  char byte = 0;
  if (::read(ready[0], &byte, 1) != 1) {
    std::fprintf(stderr, "the network did not start\n");
    return 1;
  }
  if (nofile > 0) {
    raise_nofile(nofile);
  }
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);

  // The figures go to the standard output as it was; the core's log lines into the watch.
  const int figures = ::dup(STDOUT_FILENO);
  int log_pipe[2];
  if (::pipe(log_pipe) != 0) {
    return 1;
  }
  ::dup2(log_pipe[1], STDOUT_FILENO);
  ::close(log_pipe[1]);
  LogWatch watch(log_pipe[0]);
  ::setenv("WEXO_LOG", "warn,wexo_core::engine=info", 1);

  const std::string cache = make_temp_dir();
  ombrix::CoreConfig config;
  config.cacheDir = cache;
  config.disableSsdp = false;
  auto listener = std::make_shared<Listener>();
  listener->expect_players(1);
  const Clock::duration cpu0 = cpu_time();
  const size_t descriptors0 = open_descriptors();
  const Clock::time_point t0 = Clock::now();
  std::shared_ptr<ombrix::WexoCore> core = ombrix::coreStart(config, listener);
  const Clock::time_point end =
      t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  size_t most_descriptors = descriptors0;
  while (Clock::now() < end) {
    most_descriptors = std::max(most_descriptors, open_descriptors());
    std::this_thread::sleep_for(5ms);
  }
  const Memory mem = memory();
  const Clock::duration cpu = cpu_time() - cpu0;
  const std::vector<Clock::time_point> passes = watch.passes();
  const std::optional<Clock::time_point> ready_at = listener->ready_at();
  const Clock::time_point speaker_on =
      t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(late));

  std::string out =
      fmt::format("case {} ({}), {} s, speaker answering from {} s, {}\n", which, machine(),
                  seconds, late, fmt::format("open files limit {}", limit.rlim_cur));
  out += fmt::format("  first pass: {}\n",
                     passes.empty() ? std::string("did not end")
                                    : fmt::format("{:.1f} s", ms(passes[0] - t0) / 1000));
  out += fmt::format("  passes finished: {}; longest pass line: {} bytes\n", passes.size(),
                     watch.longest());
  out += fmt::format("  descriptors: {} before, {} at most\n", descriptors0, most_descriptors);
  out += fmt::format("  resident memory: peak {:.1f} MB, at the end {:.1f} MB; CPU {:.1f} s\n",
                     static_cast<double>(mem.peak_kib) / 1024,
                     static_cast<double>(mem.rss_kib) / 1024, ms(cpu) / 1000);
  const auto after_on = [&](std::optional<Clock::time_point> at) {
    return at ? fmt::format("{:.1f} s", ms(*at - speaker_on) / 1000) : std::string("never");
  };
  out += fmt::format("  speaker switched on: its room shown after {}, Ready after {}\n",
                     after_on(listener->shown_at()), after_on(ready_at));
  (void)!::write(figures, out.data(), out.size());
  if (const std::string unused = args.unused(); !unused.empty()) {
    std::fprintf(stderr, "unused options: %s\n", unused.c_str());
    return 2;
  }
  remove_dir(cache);
  // A core still in a pass that never ends would hold a shutdown for as long: leave it.
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  std::fflush(nullptr);
  ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  return guarded_main("wexo_bench_discovery_flood", [&] {
    const Args args(argc, argv);
    return run(args);
  });
}
