// Scale: a queue of 10,000 tracks on a simulated speaker, read through the app-side WexoCore 100
// entries at a time from the first page to the last; the time of each page is one sample.
//
//   wexo_bench_queue_paging [--items 10000] [--page 100] [--rounds 3]

#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "sim/sim.h"
#include "support/live.h"

namespace {

using namespace ombrix_bench;

// Times each queue call on its own. The simulated speaker gets its queue before the core starts,
// the core must be ready and know a group before the first page is asked for, and each round then
// walks the whole queue in page steps. A missing export or a WexoError from the queue call ends in
// not_measurable, while a page of the wrong size throws, so no figures are printed for a partial
// read.
int run(const Args& args) {
  const auto items = static_cast<uint32_t>(args.number("items", 10000));
  // At least 1, since a page of 0 would never advance the paging loop below.
  const auto page = std::max<uint32_t>(1, static_cast<uint32_t>(args.number("page", 100)));
  // At least one round, as the whole-queue time is divided by this count.
  const size_t rounds = std::max<size_t>(1, static_cast<size_t>(args.number("rounds", 3)));
  if (const std::string unused = args.unused(); !unused.empty()) {
    throw std::invalid_argument("unknown option " + unused);
  }
  if (!core_exports("wexo_core_fn_func_core_start") ||
      !core_exports("wexo_core_fn_method_wexocore_queue")) {
    return not_measurable("queue_paging", "libwexo_core.so does not export core_start/queue yet");
  }

  sim::Sim s(sim::Household::rooms(1));
  std::vector<sim::Item> queue;
  queue.reserve(items);
  for (uint32_t i = 0; i < items; ++i) {
    // Artists repeat every 97 tracks and albums change every 12: with 10,000 tracks the last one
    // (i = 9999) is on "Album 833".
    queue.push_back(sim::track(fmt::format("Track {}", i + 1), fmt::format("Artist {}", i % 97),
                               fmt::format("Album {}", i / 12)));
  }
  s.speaker(0).set_queue(std::move(queue));

  const std::string cache = make_temp_dir();
  Started core = start_core(split_list(s.manual_ips()), false, cache, 1);
  if (!core.listener->wait_ready(60s)) {
    throw std::runtime_error("the core did not become Ready");
  }
  const std::optional<ombrix::Group> group = group_of(core.listener->households());
  if (!group) {
    throw std::runtime_error("no group after Ready");
  }

  Samples pages;
  Samples first;
  Clock::duration total{};
  for (size_t round = 0; round < rounds; ++round) {
    for (uint32_t start = 0; start < items; start += page) {
      // Only the queue call lies between the two clock reads; the checks and the bookkeeping stay
      // out of the sample.
      const Clock::time_point a = Clock::now();
      ombrix::QueuePage got;
      try {
        got = core.core->queue(group->id, start, page);
      } catch (const ombrix::WexoError& e) {
        stop_core(core);
        remove_dir(cache);
        return not_measurable("queue_paging", std::string("queue answered: ") + e.what());
      }
      const Clock::duration took = Clock::now() - a;
      // The last page may be short: 250 entries at 100 per page give 100, 100 and 50. The loop
      // keeps start below items, so the subtraction cannot wrap.
      const uint32_t expected = std::min(page, items - start);
      if (got.items.size() != expected || got.total != items) {
        throw std::runtime_error(fmt::format("page at {} held {} of {} entries (total {})", start,
                                             got.items.size(), expected, got.total));
      }
      pages.add(ms(took));
      // A round's first page counts in both series, so "first" holds one sample per round.
      if (start == 0) {
        first.add(ms(took));
      }
      total += took;
    }
  }
  stop_core(core);
  remove_dir(cache);

  std::printf("queue paging: %u entries, %u per page, %zu rounds (ms per page), %s\n", items, page,
              rounds, machine().c_str());
  std::printf("%8s %10s %10s %10s %10s %10s %14s\n", "pages", "p50", "mean", "p99", "max", "first",
              "whole queue");
  // The last column is the summed call time averaged over the rounds, not the elapsed time of the
  // loop.
  std::printf("%8zu %10.3f %10.3f %10.3f %10.3f %10.3f %14.1f\n", pages.size(),
              pages.percentile(50), pages.mean(), pages.percentile(99), pages.max(),
              first.percentile(50), ms(total) / static_cast<double>(rounds));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return ombrix_bench::guarded_main("wexo_bench_queue_paging", [&] { return run(Args(argc, argv)); });
}
