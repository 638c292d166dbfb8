// Cold start: coreStart on the manual addresses of N simulated players (SSDP off) until the
// first snapshot, until the app first holds a household of all N players, and until Ready; once
// with an empty cache directory and once more with the topology cache the first start left
// ("warm"). Each start is a new core in this process; the simulator stays up.
//
//   wexo_bench_cold_start [--players 1,8,32] [--runs 5]

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/sim.h"
#include "support/live.h"

namespace {

using namespace ombrix_bench;

struct Figures {
  Samples snapshot;
  Samples shown;
  Samples ready;
};

void measure(const std::vector<std::string>& ips, size_t players, const std::string& cache,
             Figures& into) {
  Started core = start_core(ips, false, cache, players);
  if (!core.listener->wait_ready(60s)) {
    throw std::runtime_error("the core did not become Ready within 60 s");
  }
  const auto since = [&](std::optional<Clock::time_point> at) {
    return at ? ms(*at - core.started_at) : -1.0;
  };
  into.snapshot.add(since(core.listener->first_snapshot_at()));
  into.shown.add(since(core.listener->shown_at()));
  into.ready.add(since(core.listener->ready_at()));
  stop_core(core);
}

void print(size_t players, const char* cache, Figures& f) {
  std::printf("%8zu %-6s %5zu %14.2f %14.2f %14.2f %14.2f\n", players, cache, f.ready.size(),
              f.snapshot.percentile(50), f.shown.percentile(50), f.ready.percentile(50),
              f.ready.max());
}

int run(const Args& args) {
  std::vector<size_t> sizes;
  for (const std::string& n : split_list(args.text("players", "1,8,32"))) {
    sizes.push_back(std::stoul(n));
  }
  const size_t runs = std::max<size_t>(1, static_cast<size_t>(args.number("runs", 5)));
  if (const std::string unused = args.unused(); !unused.empty()) {
    throw std::invalid_argument("unknown option " + unused);
  }
  if (!core_exports("wexo_core_fn_func_core_start")) {
    return not_measurable("cold_start", "libwexo_core.so does not export core_start yet");
  }

  std::printf(
      "cold start: coreStart -> first snapshot / all players shown / Ready (ms, median "
      "of %zu), %s\n",
      runs, machine().c_str());
  std::printf("%8s %-6s %5s %14s %14s %14s %14s\n", "players", "cache", "runs", "snapshot",
              "all shown", "Ready", "Ready max");
  for (const size_t players : sizes) {
    sim::Sim s(sim::Household::rooms(players));
    const std::vector<std::string> ips = split_list(s.manual_ips());
    Figures empty;
    Figures warm;
    size_t warm_runs = 0;
    for (size_t i = 0; i < runs; ++i) {
      const std::string cache = make_temp_dir();
      measure(ips, players, cache, empty);
      if (std::filesystem::exists(std::filesystem::path(cache) / "topology.json")) {
        measure(ips, players, cache, warm);
        ++warm_runs;
      }
      remove_dir(cache);
    }
    print(players, "empty", empty);
    if (warm_runs > 0) {
      print(players, "warm", warm);
    } else {
      std::printf("%8zu %-6s the first start left no topology cache\n", players, "warm");
    }
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return ombrix_bench::guarded_main("wexo_bench_cold_start", [&] { return run(Args(argc, argv)); });
}
