// Footprint: resident memory of the application's process after Ready with N players, and the
// CPU time the core uses while nothing happens, in event mode and in polling mode. The speakers
// are a wexo-sim child process, so that neither its memory nor its CPU time counts; each mode
// runs in a fresh process of this program, so that one mode's heap does not inflate the other's.
//
//   wexo_bench_footprint [--players 32] [--idle 60] [--settle 3] [--mode both|event|polling]
//
// --idle is the measured idle time in seconds; --settle is waited after Ready first (the reads
// and first NOTIFYs that follow Ready are start-up, not idle).

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "support/live.h"
#include "support/sim_process.h"

extern char** environ;

namespace {

using namespace ombrix_bench;

int one_mode(const Args& args, const std::string& mode) {
  const size_t players = static_cast<size_t>(args.number("players", 32));
  const double idle = args.number("idle", 60);
  const double settle = args.number("settle", 3);
  if (const std::string unused = args.unused(); !unused.empty()) {
    throw std::invalid_argument("unknown option " + unused);
  }
  const bool polling = mode == "polling";

  SimProcess speakers(WEXO_SIM_PATH, players, loopback_base());
  const Memory before = memory();
  const std::string cache = make_temp_dir();
  Started core = start_core(speakers.ips(), polling, cache, players);
  // Forced polling may report PollingFallback instead of Ready: every player held is the mark.
  if (!polling && !core.listener->wait_ready(60s)) {
    throw std::runtime_error("the core did not become Ready");
  }
  if (!core.listener->wait_for([&](const auto& h) { return player_count(h) >= players; }, 30s)) {
    throw std::runtime_error("the app never held every player");
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(settle));
  const Memory ready = memory();
  const Clock::duration cpu0 = cpu_time();
  const Clock::time_point wall0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(idle));
  const Clock::duration cpu = cpu_time() - cpu0;
  const Clock::duration wall = Clock::now() - wall0;
  const Memory after = memory();
  std::printf("%-8s %8zu %12.1f %12.1f %12.1f %10.1f %12.3f %10.2f\n", mode.c_str(), players,
              before.rss_kib / 1024.0, ready.rss_kib / 1024.0, after.peak_kib / 1024.0,
              ms(wall) / 1000, ms(cpu), 100.0 * ms(cpu) / ms(wall));
  std::fflush(stdout);
  stop_core(core);
  remove_dir(cache);
  return 0;
}

int run(int argc, char** argv) {
  const Args args(argc, argv);
  const std::string mode = args.text("mode", "both");
  if (mode != "both" && mode != "event" && mode != "polling") {
    throw std::invalid_argument("--mode is both, event or polling");
  }
  if (!core_exports("wexo_core_fn_func_core_start")) {
    return not_measurable("footprint", "libwexo_core.so does not export core_start yet");
  }
  if (mode != "both") {
    return one_mode(args, mode);
  }
  args.number("players", 32);
  args.number("idle", 60);
  args.number("settle", 3);
  if (const std::string unused = args.unused(); !unused.empty()) {
    throw std::invalid_argument("unknown option " + unused);
  }
  std::printf("footprint: RSS (MB) and CPU over idle (%% of one core), %s\n", machine().c_str());
  std::printf("%-8s %8s %12s %12s %12s %10s %12s %10s\n", "mode", "players", "RSS start",
              "RSS Ready", "RSS peak", "idle s", "CPU ms", "CPU %");
  std::fflush(stdout);
  for (const char* each : {"event", "polling"}) {
    std::vector<std::string> child_args = {"/proc/self/exe"};
    for (int i = 1; i < argc; ++i) {
      child_args.emplace_back(argv[i]);
    }
    child_args.insert(child_args.end(), {"--mode", each});
    std::vector<char*> child_argv;
    for (std::string& a : child_args) {
      child_argv.push_back(a.data());
    }
    child_argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, child_argv.data(), environ) != 0) {
      throw std::runtime_error("cannot run this program again");
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      throw std::runtime_error(std::string("the ") + each + " run failed");
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return ombrix_bench::guarded_main("wexo_bench_footprint", [&] { return run(argc, argv); });
}
