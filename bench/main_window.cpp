// Main window under load: the whole main window (sidebar with every row expanded, the routed
// detail column with the selected group's screens) over the app model, fed by the real core
// from a household of simulated speakers whose volumes change at a steady rate, spread
// round-robin over the players.
//
//   wexo_bench_main_window [--players 32] [--rates 100,500] [--seconds 10] [--drain 2]
//                          [--slowest 0]
//   wexo_bench_main_window --title-bytes N [--players 3] [--seconds 10] [--clicks 10]
//
// The window's routed screens come from the application's own factories (now playing with its
// up-next strip, the player bar), as in the application.
//
// One sample is the GUI thread's time for one delta: the dispatch that applied it (the model's
// update and every view's reaction) plus the layout and paint dispatches that follow it until
// the GUI thread has nothing left to do (or the next delta comes). Timers that fire later (a
// text cursor's blink, a position tick) are not the delta's work and are left out of it; they
// still count for the stall. A dispatch that applies several deltas at once counts as one
// sample. Each
// sample is taken twice: on the steady clock (wall) and as the GUI thread's own CPU time, which
// a loaded machine does not stretch with waits for a CPU. "stall" is the longest single dispatch
// of the GUI thread while the events ran: the longest time the window could not answer the user.
// Goals: p99 under 0.5 ms, no stall over 16 ms. `--slowest N` prints, per rate, the N samples
// with the most GUI-thread CPU time and the dispatches each was made of (receiver, event type,
// CPU time): what the tail is made of.

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QProcessEnvironment>
#include <QTimer>

#include "main/RouteScreenFactories.h"
#include "model/AppModel.h"
#include "shell/AppSettings.h"
#include "shell/platform/DefaultsStore.h"
#include "sim/sim.h"
#include "support/live.h"
#include "views/BrowseRow.h"
#include "views/ContentView.h"
#include "views/SidebarView.h"

namespace {

using namespace ombrix_bench;

// The calling thread's CPU time.
Clock::duration threadCpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// Times every outermost dispatch of the GUI thread and groups them into per-delta samples.
class TimedApplication final : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    if (m_depth > 0 || !m_recording) {
      if (m_recording && m_keepSlowest > 0 && event->type() == QEvent::Paint) {
        notePaint(receiver, static_cast<QPaintEvent*>(event)->rect());
      }
      ++m_depth;
      const bool handled = QApplication::notify(receiver, event);
      --m_depth;
      return handled;
    }
    ++m_depth;
    const uint64_t before = m_deltas;
    // Taken before the dispatch, which may delete the receiver.
    const char* receiverClass = m_keepSlowest > 0 ? receiver->metaObject()->className() : "";
    const int eventType = static_cast<int>(event->type());
    const Clock::duration cpuStart = threadCpu();
    const Clock::time_point start = Clock::now();
    const bool handled = QApplication::notify(receiver, event);
    const Clock::duration took = Clock::now() - start;
    const Clock::duration cpu = threadCpu() - cpuStart;
    --m_depth;
    m_longest = std::max(m_longest, took);
    if (m_deltas != before) {
      closeSpan();
      m_span = took;
      m_spanCpu = cpu;
      m_spanOpen = true;
      m_dispatches.clear();
    } else if (m_spanOpen) {
      m_span += took;
      m_spanCpu += cpu;
    }
    if (m_spanOpen && m_keepSlowest > 0) {
      m_dispatches.push_back(
          {receiverClass, eventType, static_cast<int>(m_deltas - before), ms(cpu)});
    }
    return handled;
  }

  void countDelta() { ++m_deltas; }
  // The GUI thread ran out of events: the open sample ends.
  void idle() { closeSpan(); }
  uint64_t deltas() const { return m_deltas; }

  struct Dispatch {
    const char* receiver;
    int eventType;
    int deltas;
    double cpuMs;
  };
  struct Span {
    double cpuMs;
    std::vector<Dispatch> dispatches;
    // The widgets painted, as "class objectName WxH".
    std::vector<std::string> painted;
  };
  void keepSlowest(size_t n) { m_keepSlowest = n; }
  const std::vector<Span>& slowest() const { return m_slowest; }

  void startRecording() {
    m_slowest.clear();
    m_samples = Samples();
    m_cpuSamples = Samples();
    m_longest = {};
    m_spanOpen = false;
    m_recording = true;
  }
  void stopRecording() {
    closeSpan();
    m_recording = false;
  }
  Samples& samples() { return m_samples; }
  Samples& cpuSamples() { return m_cpuSamples; }
  Clock::duration longest() const { return m_longest; }

 private:
  void closeSpan() {
    if (m_spanOpen) {
      m_samples.add(ms(m_span));
      m_cpuSamples.add(ms(m_spanCpu));
      m_spanOpen = false;
      if (m_keepSlowest > 0) {
        keep({ms(m_spanCpu), std::move(m_dispatches), std::move(m_painted)});
        m_dispatches.clear();
        m_painted.clear();
      }
    }
  }

  void notePaint(QObject* receiver, const QRect& rect) {
    if (m_spanOpen) {
      m_painted.push_back(std::string(receiver->metaObject()->className()) + " " +
                          receiver->objectName().toStdString() + " " +
                          std::to_string(rect.width()) + "x" + std::to_string(rect.height()));
    }
  }

  void keep(Span span) {
    const auto faster = [](const Span& a, const Span& b) { return a.cpuMs > b.cpuMs; };
    if (m_slowest.size() == m_keepSlowest && span.cpuMs <= m_slowest.back().cpuMs) {
      return;
    }
    m_slowest.insert(std::upper_bound(m_slowest.begin(), m_slowest.end(), span, faster),
                     std::move(span));
    if (m_slowest.size() > m_keepSlowest) {
      m_slowest.pop_back();
    }
  }

  size_t m_keepSlowest = 0;
  std::vector<Dispatch> m_dispatches;
  std::vector<std::string> m_painted;
  std::vector<Span> m_slowest;
  int m_depth = 0;
  bool m_recording = false;
  uint64_t m_deltas = 0;
  bool m_spanOpen = false;
  Clock::duration m_span{};
  Clock::duration m_spanCpu{};
  Clock::duration m_longest{};
  Samples m_samples;
  Samples m_cpuSamples;
};

// Runs the GUI thread's events until `done` holds or `limit` passes.
bool runUntil(const std::function<bool()>& done, Clock::duration limit) {
  const Clock::time_point end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) {
      return false;
    }
    // Returns when no event is left (or after 5 ms of them).
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    static_cast<TimedApplication*>(QCoreApplication::instance())->idle();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

size_t modelPlayers(const ombrix::AppModel& model) {
  size_t n = 0;
  for (const ombrix::Household& h : model.households()) {
    n += h.players.size();
  }
  return n;
}

// Starts the model's core on the simulated speakers and shows the main window over the model.
std::unique_ptr<ContentView> showWindowOver(ombrix::AppModel& model, ombrix::AppSettings& settings,
                                            const sim::Sim& s, std::string cacheDir) {
  ombrix::CoreConfig config;
  config.cacheDir = std::move(cacheDir);
  config.manualIps = split_list(s.manual_ips());
  config.disableSsdp = true;
  model.startCore(config);
  auto window = std::make_unique<ContentView>(model, settings, routeScreenFactories());
  window->resize(ContentView::kDefaultSize);
  window->show();
  return window;
}

// The window while the selected group plays a track whose title, artist and album are
// `bytes` long each: the GUI thread's CPU over `seconds` of doing nothing (the position ticks
// every second, as it does while a track plays), and how long a click on "Favourites" takes to
// be answered: from the press entering the event queue to the route changed (acted) and to the
// GUI thread idle again with the new screen painted (drawn). Goals: idle CPU < 1 %, a click
// answered within 50 ms.
int runLongTitle(TimedApplication& app, const Args& args, size_t bytes) {
  const size_t players = static_cast<size_t>(args.number("players", 3));
  const double seconds = args.number("seconds", 10);
  const int clicks = static_cast<int>(args.number("clicks", 10));
  if (const std::string unused = args.unused(); !unused.empty()) {
    throw std::invalid_argument("unknown option " + unused);
  }
  sim::Sim s(sim::Household::rooms(players));
  sim::Item track;
  track.title = std::string(bytes, 'W');
  track.creator = std::string(bytes, 'A');
  track.album = std::string(bytes, 'B');
  track.uri = "x-file-cifs://nas/long.flac";
  track.duration = "1:00:00";
  s.speaker(0).set_queue({track});
  s.speaker(0).set_transport_state("PLAYING");

  const std::string dir = make_temp_dir();
  ombrix::DefaultsStore store(QString::fromStdString(dir + "/settings.json"));
  ombrix::AppSettings settings(store);
  ombrix::AppModel model;
  auto window = showWindowOver(model, settings, s, dir + "/cache");
  const std::string coordinator = s.speaker(0).uuid();
  const auto shown = [&] {
    const std::optional<ombrix::Group> g = model.group(coordinator);
    return g && g->nowPlaying && !g->nowPlaying->title.empty() &&
           g->transport == ombrix::TransportState::playing;
  };
  if (!runUntil([&] { return model.hasCore() && shown(); }, 60s)) {
    throw std::runtime_error("the long title never reached the window");
  }
  model.setSelectedCoordinatorId(coordinator);
  model.setRoute(ombrix::Route::nowPlaying);
  runUntil([] { return false; }, 2s);
  const size_t modelBytes = model.group(coordinator)->nowPlaying->title.size();

  // A plain event loop, as the application runs: runUntil's polling would cost CPU of its own.
  const Clock::duration cpu0 = threadCpu();
  const Clock::time_point wall0 = Clock::now();
  {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
  }
  const double idle = ms(threadCpu() - cpu0) / ms(Clock::now() - wall0) * 100.0;

  BrowseRow* favourites = window->sidebar()->browseRow(ombrix::Route::favourites);
  if (favourites == nullptr) {
    throw std::runtime_error("no Favourites row");
  }
  Samples acted;
  Samples drawn;
  for (int i = 0; i < clicks; ++i) {
    model.setRoute(ombrix::Route::nowPlaying);
    runUntil([] { return false; }, 1s);
    const QPoint centre = favourites->rect().center();
    const Clock::time_point pressed = Clock::now();
    Clock::time_point routed{};
    const QMetaObject::Connection watch =
        QObject::connect(&model, &ombrix::AppModel::routeChanged, &app, [&] {
          if (model.route() == ombrix::Route::favourites && routed == Clock::time_point{}) {
            routed = Clock::now();
          }
        });
    QCoreApplication::postEvent(
        favourites, new QMouseEvent(QEvent::MouseButtonPress, QPointF(centre),
                                    favourites->mapToGlobal(QPointF(centre)), Qt::LeftButton,
                                    Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(
        favourites, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(centre),
                                    favourites->mapToGlobal(QPointF(centre)), Qt::LeftButton,
                                    Qt::NoButton, Qt::NoModifier));
    // Until the route changed and nothing is left to do (layout and paint included).
    while (routed == Clock::time_point{} && Clock::now() - pressed < 60s) {
      QApplication::processEvents(QEventLoop::AllEvents);
    }
    QApplication::processEvents(QEventLoop::AllEvents);
    const Clock::time_point idleAgain = Clock::now();
    QObject::disconnect(watch);
    if (routed == Clock::time_point{}) {
      throw std::runtime_error("the click on Favourites was never answered");
    }
    acted.add(ms(routed - pressed));
    drawn.add(ms(idleAgain - pressed));
  }

  std::printf(
      "main window with a long title: %zu bytes each of title, artist and album (%zu in "
      "the model), %s\n",
      bytes, modelBytes, machine().c_str());
  std::printf("  idle: GUI thread %.2f %% of a core over %.0f s\n", idle, seconds);
  std::printf(
      "  click on Favourites, %d times: acted p50 %.2f ms, max %.2f ms; drawn p50 %.2f ms, "
      "max %.2f ms\n",
      clicks, acted.percentile(50), acted.max(), drawn.percentile(50), drawn.max());
  const bool met = idle < 1.0 && drawn.max() <= 50.0;
  window.reset();
  model.stopCore();
  remove_dir(dir);
  std::printf("%s\n", met ? "goals met (idle < 1 %, a click drawn within 50 ms)"
                          : "GOALS MISSED (idle < 1 %, a click drawn within 50 ms)");
  return 0;
}

int run(TimedApplication& app, const Args& args) {
  if (const double bytes = args.number("title-bytes", 0); bytes > 0) {
    return runLongTitle(app, args, static_cast<size_t>(bytes));
  }
  const size_t players = static_cast<size_t>(args.number("players", 32));
  const double seconds = args.number("seconds", 10);
  const double drain = args.number("drain", 2);
  app.keepSlowest(static_cast<size_t>(args.number("slowest", 0)));
  std::vector<double> rates;
  for (const std::string& r : split_list(args.text("rates", "100,500"))) {
    rates.push_back(std::stod(r));
  }
  if (const std::string unused = args.unused(); !unused.empty()) {
    throw std::invalid_argument("unknown option " + unused);
  }
  if (!core_exports("wexo_core_fn_func_core_start")) {
    return not_measurable("main_window", "libwexo_core.so does not export core_start yet");
  }

  sim::Sim s(sim::Household::rooms(players));
  const std::string dir = make_temp_dir();
  ombrix::DefaultsStore store(QString::fromStdString(dir + "/settings.json"));
  ombrix::AppSettings settings(store);
  ombrix::AppModel model;
  QObject::connect(&model, &ombrix::AppModel::householdsChanged, &app,
                   [&app] { app.countDelta(); });
  auto window = showWindowOver(model, settings, s, dir + "/cache");
  if (!runUntil([&] { return modelPlayers(model) >= players && model.hasCore(); }, 60s)) {
    throw std::runtime_error("the window never showed every player");
  }
  const std::vector<ombrix::Group> groups = model.allGroups();
  model.setSelectedCoordinatorId(groups.front().coordinatorId);
  for (const ombrix::Group& g : groups) {
    if (GroupRow* row = window->sidebar()->groupRowForCoordinator(g.coordinatorId)) {
      row->setExpanded(true);
    }
  }
  // The reads after Ready and the first NOTIFYs settle first.
  runUntil([] { return false; }, 2s);

  std::printf("main window: GUI-thread time per delta (apply + layout + paint), %zu players, %s\n",
              players, machine().c_str());
  std::printf("%8s %8s %8s %10s %10s %10s %10s %10s %10s\n", "rate/s", "sent", "deltas", "p50 ms",
              "p99 ms", "max ms", "cpu p50", "cpu p99", "stall ms");
  bool met = true;
  std::vector<uint32_t> volume(players, 0);
  for (const double rate : rates) {
    if (rate <= 0) {
      continue;
    }
    const size_t count = std::max<size_t>(1, static_cast<size_t>(rate * seconds));
    const uint64_t before = app.deltas();
    std::atomic<bool> sent{false};
    // The simulator's own cost per change, and the rate it really sent at: a change that costs
    // more than the period makes the phase slower than its name.
    Samples change;
    Clock::duration sending{};
    app.startRecording();
    std::thread sender([&] {
      const auto period =
          std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
      const Clock::time_point t0 = Clock::now();
      for (size_t i = 0; i < count; ++i) {
        std::this_thread::sleep_until(t0 + period * static_cast<int64_t>(i));
        const size_t p = i % players;
        volume[p] = volume[p] % 100 + 1;
        const Clock::time_point begun = Clock::now();
        s.speaker(p).set_volume(volume[p]);
        change.add(ms(Clock::now() - begun));
      }
      sending = Clock::now() - t0;
      sent = true;
    });
    runUntil([&] { return sent.load(); }, std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(seconds * 3 + 30)));
    sender.join();
    runUntil([] { return false; },
             std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(drain)));
    app.stopRecording();
    Samples& samples = app.samples();
    Samples& cpu = app.cpuSamples();
    const double stall = ms(app.longest());
    met = met && samples.percentile(99) < 0.5 && stall <= 16.0;
    std::printf("%8.0f %8zu %8llu %10.3f %10.3f %10.3f %10.3f %10.3f %10.3f\n", rate, count,
                static_cast<unsigned long long>(app.deltas() - before), samples.percentile(50),
                samples.percentile(99), samples.max(), cpu.percentile(50), cpu.percentile(99),
                stall);
    std::printf("  simulator: sent at %.0f/s; one change p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                static_cast<double>(count) / std::chrono::duration<double>(sending).count(),
                change.percentile(50), change.percentile(99), change.max());
    for (const TimedApplication::Span& span : app.slowest()) {
      std::printf("  slow sample %.3f ms cpu:", span.cpuMs);
      for (const TimedApplication::Dispatch& part : span.dispatches) {
        std::printf(" %s/%d%s %.3f;", part.receiver, part.eventType, part.deltas > 0 ? "*" : "",
                    part.cpuMs);
      }
      std::printf("\n    painted:");
      for (const std::string& painted : span.painted) {
        std::printf(" %s;", painted.c_str());
      }
      std::printf("\n");
    }
    std::fflush(stdout);
  }
  window.reset();
  model.stopCore();
  remove_dir(dir);
  std::printf("%s\n", met ? "goals met (p99 < 0.5 ms, no stall over 16 ms)"
                          : "GOALS MISSED (p99 < 0.5 ms, no stall over 16 ms)");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // No display needed: the offscreen platform still lays out and paints every widget.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  TimedApplication app(argc, argv);
  return ombrix_bench::guarded_main("wexo_bench_main_window",
                                    [&] { return run(app, Args(argc, argv)); });
}
