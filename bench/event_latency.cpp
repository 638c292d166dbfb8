// Event latency: a household of simulated speakers sends RenderingControl NOTIFYs at a steady
// rate, spread round-robin over its players, each one carrying a new volume; the time from the
// send to the PlayerUpdated that the app-side listener receives for it is one sample.
//
//   wexo_bench_event_latency [--players 32] [--rates 10,100,500] [--seconds 10] [--drain 3]
//                            [--no-floor]
//
// A NOTIFY whose change never reaches the listener (within --drain seconds after the last send)
// is lost. The send time is taken just before the simulator is told to send, so a sample holds
// the simulator's own hand-over too (a connection per NOTIFY, as speakers do). "ans" is the time
// until the simulator had the core's HTTP answer (the core answers once the body is read, parsed
// and handed to its event loop). After each rate the same NOTIFYs go to a plain receiver, the
// floor any receiver on this machine would see (see Floor; --no-floor leaves it out).

#include <fmt/format.h>

#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim.h"
#include "support/live.h"
#include "support/rendering.h"

namespace {

using namespace ombrix_bench;

// The NOTIFYs in flight, per player, in send order.
struct Pending {
  uint32_t volume;
  Clock::time_point sent;
};

class Tracker {
 public:
  explicit Tracker(size_t players) : m_pending(players), m_sent(players) {}

  void sent(size_t player, uint32_t volume, Clock::time_point at) {
    std::lock_guard lock(m_mutex);
    m_pending[player].push_back({volume, at});
    m_sent[player].push_back(at);
  }

  // The simulator logs a NOTIFY when the core has answered it: the k-th RenderingControl NOTIFY
  // of a player logged since `mark` is the k-th sent to it.
  Samples answered(const std::vector<sim::Notification>& log, size_t mark) const {
    std::lock_guard lock(m_mutex);
    std::vector<size_t> next(m_sent.size(), 0);
    Samples out;
    for (size_t i = mark; i < log.size(); ++i) {
      const sim::Notification& n = log[i];
      if (n.service != "RenderingControl" || n.speaker >= m_sent.size() || n.status != 200) {
        continue;
      }
      const size_t k = next[n.speaker]++;
      if (k < m_sent[n.speaker].size()) {
        out.add(ms(n.at - m_sent[n.speaker][k]));
      }
    }
    return out;
  }

  // The listener saw `player` at `volume`: the oldest NOTIFY that carried it is answered, and
  // every older one of that player was passed over (lost).
  void received(size_t player, uint32_t volume, Clock::time_point at) {
    std::lock_guard lock(m_mutex);
    std::deque<Pending>& queue = m_pending[player];
    for (size_t i = 0; i < queue.size(); ++i) {
      if (queue[i].volume == volume) {
        m_latencies.add(ms(at - queue[i].sent));
        m_lost += i;
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return;
      }
    }
    ++m_unmatched;
  }

  size_t in_flight() const {
    std::lock_guard lock(m_mutex);
    size_t n = 0;
    for (const auto& queue : m_pending) {
      n += queue.size();
    }
    return n;
  }

  struct Result {
    Samples latencies;
    size_t lost = 0;
    size_t unmatched = 0;
  };
  Result finish() {
    std::lock_guard lock(m_mutex);
    size_t left = 0;
    for (const auto& queue : m_pending) {
      left += queue.size();
    }
    return {m_latencies, m_lost + left, m_unmatched};
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::deque<Pending>> m_pending;
  std::vector<std::vector<Clock::time_point>> m_sent;
  Samples m_latencies;
  size_t m_lost = 0;
  size_t m_unmatched = 0;
};

bool all_subscribed(sim::Sim& s, std::string_view service) {
  for (size_t i = 0; i < s.size(); ++i) {
    bool found = false;
    for (const sim::SubscriptionInfo& sub : s.speaker(i).subscriptions()) {
      found = found || sub.service == service;
    }
    if (!found) {
      return false;
    }
  }
  return true;
}

// The floor: the same NOTIFYs to a plain HTTP endpoint of the simulator's own (subscribed to
// DeviceProperties, which the core never subscribes to), which reads each request and answers
// 200. Its latency is what any receiver on this machine would see before doing anything with
// the event.
class Floor {
 public:
  explicit Floor(sim::Sim& s) : m_sim(s), m_receiver("127.0.0.1") {
    for (size_t i = 0; i < s.size(); ++i) {
      sim::Speaker& speaker = s.speaker(i);
      sim::HttpRequest subscribe;
      subscribe.method = "SUBSCRIBE";
      subscribe.target = std::string(sim::event_path(sim::Service::DeviceProperties));
      subscribe.headers = {{"CALLBACK", "<" + m_receiver.url("/floor") + ">"},
                           {"NT", "upnp:event"},
                           {"TIMEOUT", "Second-3600"}};
      const sim::HttpResponse r = sim::inject("127.0.0.1", speaker.ip(), speaker.port(), subscribe);
      const std::optional<std::string> sid = r.header("SID");
      if (r.status != 200 || !sid) {
        throw std::runtime_error("the floor receiver could not subscribe");
      }
      m_speaker_of[*sid] = i;
    }
    // The first NOTIFY of each subscription (its full state) is not a sample.
    if (!m_receiver.log().wait_count([](const sim::Request&) { return true; }, s.size())) {
      throw std::runtime_error("the floor receiver got no first NOTIFYs");
    }
  }

  Samples measure(double rate, size_t count, const std::vector<std::string>& bodies,
                  std::chrono::duration<double> drain) {
    const size_t players = m_sim.size();
    std::vector<std::vector<Clock::time_point>> sent(players);
    const size_t mark = m_receiver.log().size();
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    const Clock::time_point t0 = Clock::now();
    for (size_t i = 0; i < count; ++i) {
      std::this_thread::sleep_until(t0 + period * static_cast<int64_t>(i));
      const size_t p = i % players;
      sent[p].push_back(Clock::now());
      m_sim.speaker(p).notify_raw("DeviceProperties", bodies[i % bodies.size()]);
    }
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(drain);
    while (m_receiver.log().size() < mark + count && Clock::now() < end) {
      std::this_thread::sleep_for(5ms);
    }
    std::vector<size_t> next(players, 0);
    Samples out;
    const std::vector<sim::Request> log = m_receiver.log().all();
    for (size_t i = mark; i < log.size(); ++i) {
      const std::optional<std::string> sid = log[i].header("SID");
      const auto it = sid ? m_speaker_of.find(*sid) : m_speaker_of.end();
      if (it != m_speaker_of.end() && next[it->second] < sent[it->second].size()) {
        out.add(ms(log[i].at - sent[it->second][next[it->second]++]));
      }
    }
    return out;
  }

 private:
  sim::Sim& m_sim;
  sim::Receiver m_receiver;
  std::map<std::string, size_t> m_speaker_of;
};

int run(const Args& args) {
  const size_t players = static_cast<size_t>(args.number("players", 32));
  const double seconds = args.number("seconds", 10);
  const double drain = args.number("drain", 3);
  const bool floor = !args.flag("no-floor");
  std::vector<double> rates;
  for (const std::string& r : split_list(args.text("rates", "10,100,500"))) {
    rates.push_back(std::stod(r));
  }
  if (const std::string unused = args.unused(); !unused.empty()) {
    throw std::invalid_argument("unknown option " + unused);
  }
  if (!core_exports("wexo_core_fn_func_core_start")) {
    return not_measurable("event_latency", "libwexo_core.so does not export core_start yet");
  }

  sim::Sim s(sim::Household::rooms(players));
  const std::string cache = make_temp_dir();
  Started core = start_core(split_list(s.manual_ips()), false, cache, players);
  if (!core.listener->wait_ready(60s)) {
    throw std::runtime_error("the core did not become Ready");
  }
  const auto deadline = Clock::now() + 30s;
  while (!all_subscribed(s, "RenderingControl")) {
    if (Clock::now() > deadline) {
      throw std::runtime_error("not every player got a RenderingControl subscription");
    }
    std::this_thread::sleep_for(20ms);
  }
  // The first NOTIFYs (full state, SEQ 0) and the reads after Ready settle first.
  std::this_thread::sleep_for(1s);

  std::map<std::string, size_t, std::less<>> index_of;
  std::vector<uint32_t> volume(players, 0);
  for (size_t i = 0; i < players; ++i) {
    index_of[s.speaker(i).uuid()] = i;
  }
  for (const ombrix::Household& h : core.listener->households()) {
    for (const ombrix::Player& p : h.players) {
      if (auto it = index_of.find(p.id); it != index_of.end()) {
        volume[it->second] = p.volume;
      }
    }
  }
  std::vector<std::string> bodies;
  for (uint32_t v = 0; v <= 100; ++v) {
    bodies.push_back(rendering_body(v));
  }

  std::optional<Floor> floor_receiver;
  if (floor) {
    floor_receiver.emplace(s);
  }
  std::printf("event latency: NOTIFY sent -> onDelta, %zu players, %s\n", players,
              machine().c_str());
  std::printf("%8s %8s %8s %6s %10s %10s %10s %10s %10s %10s\n", "rate/s", "sent", "got", "lost",
              "p50 ms", "p99 ms", "max ms", "unmatched", "ans p50", "ans p99");
  bool all_delivered = true;
  for (const double rate : rates) {
    if (rate <= 0) {
      continue;
    }
    Tracker tracker(players);
    core.listener->set_hook([&](const ombrix::StateDelta& delta, Clock::time_point at) {
      if (const auto* p = delta.as<ombrix::StateDelta::PlayerUpdated>()) {
        if (auto it = index_of.find(p->player.id); it != index_of.end()) {
          tracker.received(it->second, p->player.volume, at);
        }
      }
    });
    const size_t mark = s.notifications().size();
    const size_t count = std::max<size_t>(1, static_cast<size_t>(rate * seconds));
    paced(count, rate, [&](size_t i) {
      const size_t p = i % players;
      // 1..100 in turn: never the value the player has now.
      volume[p] = volume[p] % 100 + 1;
      tracker.sent(p, volume[p], Clock::now());
      s.speaker(p).notify_raw("RenderingControl", bodies[volume[p]]);
    });
    const Clock::time_point drain_end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                           std::chrono::duration<double>(drain));
    while (tracker.in_flight() > 0 && Clock::now() < drain_end) {
      std::this_thread::sleep_for(5ms);
    }
    core.listener->set_hook(nullptr);
    Tracker::Result r = tracker.finish();
    Samples answered = tracker.answered(s.notifications().all(), mark);
    all_delivered = all_delivered && r.lost == 0;
    std::printf("%8.0f %8zu %8zu %6zu %10.3f %10.3f %10.3f %10zu %10.3f %10.3f\n", rate, count,
                r.latencies.size(), r.lost, r.latencies.percentile(50), r.latencies.percentile(99),
                r.latencies.max(), r.unmatched, answered.percentile(50), answered.percentile(99));
    if (floor_receiver) {
      Samples f =
          floor_receiver->measure(rate, count, bodies, std::chrono::duration<double>(drain));
      std::printf("%8s %8zu %8zu %6zu %10.3f %10.3f %10.3f   (floor: a plain receiver)\n", "",
                  count, f.size(), count - std::min(count, f.size()), f.percentile(50),
                  f.percentile(99), f.max());
    }
    std::fflush(stdout);
  }
  stop_core(core);
  remove_dir(cache);
  std::printf("%s\n", all_delivered ? "every event arrived" : "EVENTS WERE LOST");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return ombrix_bench::guarded_main("wexo_bench_event_latency",
                                    [&] { return run(Args(argc, argv)); });
}
