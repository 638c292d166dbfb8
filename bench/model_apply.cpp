// The app model applying the real core's deltas: 32 simulated players change their volume at a
// steady rate (RenderingControl NOTIFYs), the core turns each into a player delta, and the model
// applies it on the GUI thread. Reported: GUI-thread time per core event (the pump's handling,
// from the event being taken off the queue to the selection reconciled and probes started), the
// longest time the GUI thread spent in any one event, and the longest late tick of a 1 ms
// heartbeat timer (how long the GUI thread could not answer).
//
//   ombrix_bench_model_apply [--players 32] [--rate 500] [--seconds 10] [--drain 3]

#include <time.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/AppModel.h"
#include "sim/sim.h"
#include "support/live.h"
#include "support/rendering.h"

namespace {

using namespace ombrix_bench;

// Times every event the GUI thread handles; those sent to the core-event pump are the samples.
class TimedApplication final : public QCoreApplication {
 public:
  using QCoreApplication::QCoreApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    const Clock::time_point start = Clock::now();
    const double cpuStart = threadCpuUs();
    const bool pump = event->type() == ombrix::CoreEventPump::eventType();
    const bool handled = QCoreApplication::notify(receiver, event);
    const double took = us(Clock::now() - start);
    if (measuring) {
      if (pump) {
        perEvent.add(took);
        perEventCpu.add(threadCpuUs() - cpuStart);
      }
      longestEvent = std::max(longestEvent, took);
    }
    return handled;
  }

  bool measuring = false;
  Samples perEvent;
  Samples perEventCpu;
  double longestEvent = 0;

 private:
  // This thread's CPU time: what handling an event costs without the time it waited for a CPU.
  static double threadCpuUs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
  }
};

bool waitFor(QCoreApplication& app, const std::function<bool()>& pred, Clock::duration limit) {
  const Clock::time_point end = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > end) {
      return false;
    }
    app.processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

int run(TimedApplication& app, const Args& args) {
  const size_t players = static_cast<size_t>(args.number("players", 32));
  const double rate = args.number("rate", 500);
  const double seconds = args.number("seconds", 10);
  const double drain = args.number("drain", 3);
  if (const std::string unused = args.unused(); !unused.empty()) {
    throw std::invalid_argument("unknown option " + unused);
  }
  if (rate <= 0 || players == 0) {
    throw std::invalid_argument("--rate and --players must be positive");
  }

  sim::Sim s(sim::Household::rooms(players));
  const std::string cache = make_temp_dir();
  ombrix::AppModel model;
  model.startCore(ombrix::CoreConfig{.cacheDir = cache,
                                     .manualIps = split_list(s.manual_ips()),
                                     .preferredInterface = std::nullopt,
                                     .disableSsdp = true,
                                     .enableS1Experimental = false,
                                     .forcePolling = false,
                                     .commandTimeoutMs = 0,
                                     .internetArt = false});
  std::vector<std::string> uuids;
  for (size_t i = 0; i < players; ++i) {
    uuids.push_back(s.speaker(i).uuid());
  }
  const auto volumeOf = [&](size_t i) -> int {
    const std::optional<ombrix::Player> p = model.player(uuids[i]);
    return p ? p->volume : -1;
  };
  if (!waitFor(
          app, [&] { return model.status().kind() == ombrix::CoreStatus::Kind::ready; }, 60s) ||
      !waitFor(
          app,
          [&] {
            return !model.households().empty() && model.households()[0].players.size() == players;
          },
          30s)) {
    throw std::runtime_error("the model never held the whole household");
  }
  // Every player's volume events reach the model before the measurement starts.
  std::vector<uint32_t> volume(players);
  for (size_t i = 0; i < players; ++i) {
    volume[i] = static_cast<uint32_t>(volumeOf(i) % 100 + 1);
    s.speaker(i).set_volume(volume[i]);
  }
  if (!waitFor(
          app,
          [&] {
            for (size_t i = 0; i < players; ++i) {
              if (volumeOf(i) != static_cast<int>(volume[i])) {
                return false;
              }
            }
            return true;
          },
          30s)) {
    throw std::runtime_error("volume changes do not reach the model");
  }

  std::vector<std::string> bodies;
  for (uint32_t v = 0; v <= 100; ++v) {
    bodies.push_back(rendering_body(v));
  }

  // The heartbeat: how late the GUI thread answers a 1 ms timer.
  double longestLate = 0;
  Clock::time_point lastTick = Clock::now();
  QTimer heartbeat;
  heartbeat.setTimerType(Qt::PreciseTimer);
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    const Clock::time_point now = Clock::now();
    if (app.measuring) {
      longestLate = std::max(longestLate, ms(now - lastTick) - 1.0);
    }
    lastTick = now;
  });
  heartbeat.start(1);

  const size_t count = std::max<size_t>(1, static_cast<size_t>(rate * seconds));
  std::atomic<bool> sent = false;
  app.measuring = true;
  Clock::duration sending{};
  std::thread sender([&] {
    const Clock::time_point begin = Clock::now();
    paced(count, rate, [&](size_t i) {
      const size_t p = i % players;
      volume[p] = volume[p] % 100 + 1;
      s.speaker(p).notify_raw("RenderingControl", bodies[volume[p]]);
    });
    sending = Clock::now() - begin;
    sent = true;
  });
  // The GUI thread runs its event loop as the application's does, looking every 20 ms whether
  // the model holds every final volume.
  bool settled = false;
  std::optional<Clock::time_point> giveUp;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (sent) {
      if (!giveUp) {
        giveUp = Clock::now() +
                 std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(drain));
      }
      settled = true;
      for (size_t i = 0; i < players && settled; ++i) {
        settled = volumeOf(i) == static_cast<int>(volume[i]);
      }
    }
    if (settled || (giveUp && Clock::now() > *giveUp)) {
      app.quit();
    }
  });
  poll.start(20);
  app.exec();
  poll.stop();
  app.measuring = false;
  sender.join();
  heartbeat.stop();

  std::printf("model apply: %zu players, %.0f volume changes/s for %.1f s (sent in %.1f s), %s\n",
              players, rate, seconds, ms(sending) / 1000.0, machine().c_str());
  std::printf("%10s %12s %10s %10s %10s %12s %12s %14s %16s\n", "changes", "core events", "p50 us",
              "p99 us", "max us", "cpu p50 us", "cpu p99 us", "longest ev ms", "heartbeat late ms");
  std::printf("%10zu %12zu %10.2f %10.2f %10.2f %12.2f %12.2f %14.3f %16.3f\n", count,
              app.perEvent.size(), app.perEvent.percentile(50), app.perEvent.percentile(99),
              app.perEvent.max(), app.perEventCpu.percentile(50), app.perEventCpu.percentile(99),
              app.longestEvent / 1000.0, longestLate);
  if (settled) {
    std::printf("the model reached every final volume\n");
  } else {
    size_t wrong = 0;
    for (size_t i = 0; i < players; ++i) {
      if (volumeOf(i) != static_cast<int>(volume[i])) {
        if (wrong++ == 0) {
          std::printf("first differing player %zu: model %d, sent %u\n", i, volumeOf(i), volume[i]);
        }
      }
    }
    std::printf("THE MODEL DID NOT REACH EVERY FINAL VOLUME (%zu players differ)\n", wrong);
  }
  std::printf("library probe: %s\n",
              model.libraryAvailable().empty() ? "no answer yet (probes failing)" : "answered");
  model.stopCore();
  remove_dir(cache);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  TimedApplication app(argc, argv);
  return ombrix_bench::guarded_main("ombrix_bench_model_apply",
                                    [&] { return run(app, Args(argc, argv)); });
}
