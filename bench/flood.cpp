// Topology flood: the household's topology holder sends one ZoneGroupTopology NOTIFY at the 4 MiB
// cap whose extra members all live at one host that takes every connection and never answers (a
// tarpit: a hanging device, or a third party such a document aims a control point at). While that
// host holds what it is sent, another speaker changes its volume every half second; each change's
// time to the app-side listener is one sample. Then the host is let go (it answers 404 from then
// on) and the core's work on the document runs to its end.
//
//   wexo_bench_flood [--players 3] [--members 0] [--seconds 15] [--settle 30]
//
// --members N lists N extra members instead of as many as the cap holds (0).
//
// Figures: the members the document lists, the most connections the tarpit held at once and how
// many it took in all (with the requests by method), the most descriptors this process had open
// (core, simulator and tarpit together; the tarpit holds one per connection) above what it had
// before the NOTIFY, the process's resident memory and CPU time over the run, and the volume
// changes' delivery times (p50, max, lost).

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim.h"
#include "sim/tarpit.h"
#include "support/live.h"

namespace {

using namespace ombrix_bench;

constexpr size_t kNotifyCap = 4 * 1024 * 1024;

// The holder's document with `wanted` extra one-member groups at `host`, or as many as the NOTIFY
// cap allows (0 or more than fit).
std::pair<std::string, size_t> flood_body(const std::string& document, const std::string& host,
                                          size_t wanted) {
  const auto member = [&host](size_t i) {
    return fmt::format(
        "<ZoneGroup Coordinator=\"RINCON_F1{0:010}01400\" ID=\"RINCON_F1{0:010}01400:1\">"
        "<ZoneGroupMember UUID=\"RINCON_F1{0:010}01400\" "
        "Location=\"http://{1}:1400/xml/device_description.xml\" ZoneName=\"P{0}\"/></ZoneGroup>",
        i, host);
  };
  const size_t at = document.find("</ZoneGroups>");
  const size_t base = sim::property_set({{"ZoneGroupState", document}}).size();
  const size_t each = sim::property_set({{"ZoneGroupState", member(0)}}).size() -
                      sim::property_set({{"ZoneGroupState", ""}}).size();
  size_t count = (kNotifyCap - base - 4096) / each;
  if (wanted != 0) {
    count = std::min(count, wanted);
  }
  for (;;) {
    std::string members;
    members.reserve(count * (each + 8));
    for (size_t i = 0; i < count; ++i) {
      members += member(i);
    }
    std::string full = document;
    full.insert(at, members);
    std::string body = sim::property_set({{"ZoneGroupState", full}});
    if (body.size() <= kNotifyCap) {
      return {std::move(body), count};
    }
    count -= count / 100 + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  return guarded_main("wexo_bench_flood", [&] {
    Args args(argc, argv);
    const auto players = static_cast<size_t>(args.number("players", 3));
    const auto wanted = static_cast<size_t>(args.number("members", 0));
    const double seconds = args.number("seconds", 15);
    const double settle = args.number("settle", 30);
    if (const std::string unused = args.unused(); !unused.empty()) {
      std::fprintf(stderr, "wexo_bench_flood: unknown options %s\n", unused.c_str());
      return 2;
    }
    if (!core_exports("wexo_core_fn_func_core_start")) {
      return not_measurable("wexo_bench_flood", "libwexo_core.so has no core_start yet");
    }
    std::printf("machine: %s\n", machine().c_str());

    sim::Sim s(sim::Household::rooms(std::max<size_t>(players, 2)));
    const std::string cache = make_temp_dir();
    Started core = start_core(split_list(s.manual_ips()), false, cache, s.size());
    if (!core.listener->wait_ready(20s)) {
      std::fprintf(stderr, "wexo_bench_flood: the core never became ready\n");
      return 1;
    }
    size_t holder = s.size();
    const auto subscribed = [&] {
      for (size_t i = 0; i < s.size(); ++i) {
        if (s.speaker(i).subscriptions().size() < 4) {
          return false;
        }
      }
      return true;
    };
    for (int i = 0; i < 400 && (!subscribed() || holder == s.size()); ++i) {
      std::this_thread::sleep_for(25ms);
      for (size_t k = 0; k < s.size(); ++k) {
        for (const sim::SubscriptionInfo& sub : s.speaker(k).subscriptions()) {
          holder = sub.service == "ZoneGroupTopology" ? k : holder;
        }
      }
    }
    if (holder == s.size()) {
      std::fprintf(stderr, "wexo_bench_flood: nobody holds the topology subscription\n");
      return 1;
    }
    const size_t other = holder == 0 ? 1 : 0;
    std::this_thread::sleep_for(500ms);

    std::string pit_ip = s.speaker(0).ip();
    pit_ip = pit_ip.substr(0, pit_ip.rfind('.') + 1) + "15";
    sim::Tarpit pit(pit_ip);
    auto [body, members] = flood_body(s.household().zone_group_state(), pit_ip, wanted);

    const size_t descriptors_before = open_descriptors();
    std::atomic<size_t> descriptors_max{descriptors_before};
    const Memory memory_before = memory();
    std::atomic<uint64_t> rss_max_kib{memory_before.rss_kib};
    const Clock::duration cpu_before = cpu_time();
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
      while (sampling.load()) {
        descriptors_max.store(std::max(descriptors_max.load(), open_descriptors()));
        rss_max_kib.store(std::max(rss_max_kib.load(), memory().rss_kib));
        std::this_thread::sleep_for(5ms);
      }
    });

    std::mutex mutex;
    std::map<uint32_t, Clock::time_point> sent;
    Samples delivered;
    const std::string other_id = s.speaker(other).uuid();
    core.listener->set_hook([&](const ombrix::StateDelta& delta, Clock::time_point at) {
      if (const auto* p = delta.as<ombrix::StateDelta::PlayerUpdated>()) {
        if (p->player.id != other_id) {
          return;
        }
        std::lock_guard lock(mutex);
        if (auto it = sent.find(static_cast<uint32_t>(p->player.volume)); it != sent.end()) {
          delivered.add(ms(at - it->second));
          sent.erase(it);
        }
      }
    });

    const Clock::time_point flood_at = Clock::now();
    s.speaker(holder).notify_raw("ZoneGroupTopology", body);
    const size_t changes = static_cast<size_t>(seconds * 2);
    paced(changes, 2.0, [&](size_t i) {
      const auto volume = static_cast<uint32_t>(10 + i % 80);
      {
        std::lock_guard lock(mutex);
        sent[volume] = Clock::now();
      }
      s.speaker(other).set_volume(volume);
    });
    std::this_thread::sleep_for(1s);
    const size_t held_max = pit.max_open();
    const size_t held_taken = pit.accepted();
    const bool gave_up = pit.peer_gave_up();
    pit.release();

    // The core's work on the document runs to its end: the capped household shown, every
    // request answered, nothing new for two seconds.
    const Clock::time_point settle_end = Clock::now() + std::chrono::milliseconds(
                                                            static_cast<int64_t>(settle * 1000));
    size_t last = pit.requests().size();
    Clock::time_point quiet_since = Clock::now();
    while (Clock::now() < settle_end) {
      std::this_thread::sleep_for(100ms);
      const size_t now = pit.requests().size();
      if (now != last) {
        last = now;
        quiet_since = Clock::now();
      } else if (Clock::now() - quiet_since > 2s && pit.open() == 0) {
        break;
      }
    }
    const double settled_s = ms(quiet_since - flood_at) / 1000;
    sampling.store(false);
    sampler.join();
    const double cpu_s = ms(cpu_time() - cpu_before) / 1000;
    const Memory memory_after = memory();
    core.listener->set_hook(nullptr);
    const size_t shown = player_count(core.listener->households());

    std::printf("document: %zu bytes, %zu members at %s besides %zu speakers\n", body.size(),
                members, pit_ip.c_str(), s.size());
    std::printf("while held (%.0f s): tarpit connections at once max %zu, taken %zu, client gave "
                "up %s\n",
                seconds + 1, held_max, held_taken, gave_up ? "yes" : "no");
    std::printf("in all: tarpit connections at once max %zu, taken %zu; requests GET %zu, "
                "SUBSCRIBE %zu, POST %zu; quiet %.1f s after the NOTIFY\n",
                pit.max_open(), pit.accepted(), pit.count("GET"), pit.count("SUBSCRIBE"),
                pit.count("POST"), settled_s);
    std::printf("descriptors of this process: %zu before, max %zu (+%zu)\n", descriptors_before,
                descriptors_max.load(), descriptors_max.load() - descriptors_before);
    std::printf("resident memory of this process: %.1f MB before, max %.1f MB, %.1f MB after; "
                "CPU %.2f s from the NOTIFY to quiet\n",
                static_cast<double>(memory_before.rss_kib) / 1024,
                static_cast<double>(rss_max_kib.load()) / 1024,
                static_cast<double>(memory_after.rss_kib) / 1024, cpu_s);
    std::printf("players shown afterwards: %zu\n", shown);
    std::lock_guard lock(mutex);
    std::printf("volume changes of another speaker meanwhile: %zu sent, %zu delivered, p50 %.2f ms, "
                "max %.2f ms, lost %zu\n",
                changes, delivered.size(), delivered.percentile(50), delivered.max(),
                sent.size());
    stop_core(core);
    remove_dir(cache);
    return 0;
  });
}
