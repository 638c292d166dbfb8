// The queue inspector and the search screen over the app model and the real core, with a
// simulated speaker whose queue holds 5,000 tracks (loopback only).
//
//   ombrix_bench_content_screens [--tracks 5000] [--opens 20] [--moves 50] [--searches 10]
//
// Figures:
//   open    - a new queue view shown until its first rows are painted (goal p50 < 150 ms);
//   move    - a dropped row until the list is painted with it in its new place (goal < 16 ms;
//             the move is optimistic, the speakers answer later);
//   search  - a keystroke until the results are painted, less the 0.25 s typing pause
//             (goal < 150 ms);
//   scroll  - the longest single dispatch of the GUI thread while the whole queue is scrolled
//             through, a page of rows at a time, every page fetched as it comes into view
//             (goal < 16 ms), with the GUI thread's CPU time in it; and the most CPU time any
//             one dispatch of the scroll took (the work, without the waits for a CPU that a
//             loaded machine adds to the wall time).

#include <QApplication>
#include <QListView>
#include <QMimeData>
#include <QScrollBar>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/QueueListModel.h"
#include "content/QueueView.h"
#include "content/SearchResultsView.h"
#include "model/AppModel.h"
#include "shell/AppSettings.h"
#include "shell/platform/DefaultsStore.h"
#include "sim/sim.h"
#include "support/gui.h"
#include "support/live.h"

namespace {

using namespace ombrix_bench;

// Whether every row the view shows has its track.
bool visibleRowsLoaded(QueueView& view) {
  QListView* list = view.listView();
  const QModelIndex first = list->indexAt(QPoint(1, 1));
  if (!first.isValid()) {
    return false;
  }
  const QModelIndex last = list->indexAt(QPoint(1, list->viewport()->height() - 2));
  const int end = last.isValid() ? last.row() : view.rowCount() - 1;
  for (int row = first.row(); row <= end; ++row) {
    if (!view.list()->items().contains(row)) {
      return false;
    }
  }
  return true;
}

void print(const char* name, Samples& s, double goal) {
  std::printf("%-8s %6zu %10.3f %10.3f %10.3f   goal %s %.0f ms\n", name, s.size(),
              s.percentile(50), s.percentile(99), s.max(),
              name == std::string("move") ? "max <" : "p50 <", goal);
}

int run(TimedApplication& app, const Args& args) {
  const size_t tracks = static_cast<size_t>(args.number("tracks", 5000));
  const int opens = static_cast<int>(args.number("opens", 20));
  const int moves = static_cast<int>(args.number("moves", 50));
  const int searches = static_cast<int>(args.number("searches", 10));
  if (const std::string unused = args.unused(); !unused.empty()) {
    throw std::invalid_argument("unknown option " + unused);
  }
  if (!core_exports("wexo_core_fn_func_core_start")) {
    return not_measurable("content_screens", "libwexo_core.so does not export core_start yet");
  }

  namespace sim = wexo_sim;
  sim::Sim speakers(sim::Household::three_rooms());
  sim::Speaker& living = speakers.speaker("Living Room");
  std::vector<sim::Item> queue;
  for (size_t i = 0; i < tracks; ++i) {
    queue.push_back(sim::track("Track " + std::to_string(i + 1), "Artist " + std::to_string(i % 40),
                               "Album " + std::to_string(i / 12)));
  }
  living.set_queue(queue);

  const std::string dir = make_temp_dir();
  ombrix::DefaultsStore store(QString::fromStdString(dir + "/settings.json"));
  ombrix::AppSettings settings(store);
  settings.setConfirmClearQueue(false);
  ombrix::AppModel model;
  ombrix::CoreConfig config;
  config.manualIps = {living.address()};
  config.disableSsdp = true;
  model.startCore(config);
  if (!runUntil([&] { return model.hasCore() && model.group(living.uuid()); }, 60s)) {
    throw std::runtime_error("the Living Room group never arrived");
  }
  model.setSelectedCoordinatorId(living.uuid());
  runFor(1s);

  std::printf("content screens: %zu-track queue, %s\n", tracks, machine().c_str());
  std::printf("%-8s %6s %10s %10s %10s\n", "", "n", "p50 ms", "p99 ms", "max ms");

  Samples open;
  for (int i = 0; i < opens; ++i) {
    const Clock::time_point t0 = Clock::now();
    QueueView view(model, settings, living.uuid());
    view.resize(340, 700);
    view.show();
    if (!runUntil([&] { return view.rowCount() > 0 && visibleRowsLoaded(view); }, 20s)) {
      throw std::runtime_error("the queue view never showed its first rows");
    }
    view.listView()->viewport()->repaint();
    open.add(ms(Clock::now() - t0));
  }
  print("open", open, 150);

  QueueView view(model, settings, living.uuid());
  view.resize(340, 700);
  view.show();
  runUntil([&] { return view.rowCount() > 0 && visibleRowsLoaded(view); }, 20s);
  Samples move;
  for (int i = 0; i < moves; ++i) {
    std::unique_ptr<QMimeData> dragged(view.rows()->mimeData({view.rows()->index(i % 10)}));
    const Clock::time_point t0 = Clock::now();
    view.rows()->dropMimeData(dragged.get(), Qt::MoveAction, 12 + i % 10, 0, {});
    view.listView()->viewport()->repaint();
    move.add(ms(Clock::now() - t0));
    // The speaker's answer (a queue change and a reload) before the next drop.
    runFor(50ms);
  }
  print("move", move, 16);

  // Scrolling the whole queue a page of rows at a time, waiting at each place for its rows.
  QScrollBar* bar = view.listView()->verticalScrollBar();
  bar->setValue(0);
  runUntil([&] { return visibleRowsLoaded(view); }, 20s);
  app.record(true);
  while (bar->value() < bar->maximum()) {
    bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
    if (!runUntil([&] { return visibleRowsLoaded(view); }, 20s)) {
      throw std::runtime_error("rows never arrived while scrolling");
    }
  }
  app.record(false);
  std::printf("%-8s %6zu %10s %10s %10.3f   goal max < 16 ms (event %d, %.3f ms CPU in it)\n",
              "scroll", tracks, "", "", ms(app.longest()), static_cast<int>(app.longestType()),
              ms(app.longestCpu()));
  std::printf("%-8s %6s %10s %10s %10.3f   the most GUI-thread CPU in one dispatch\n",
              "scr. CPU", "", "", "", ms(app.maxCpu()));

  Samples search;
  SearchResultsView results(model);
  results.resize(600, 600);
  results.show();
  for (int i = 0; i < searches; ++i) {
    int finished = 0;
    const auto connection =
        QObject::connect(&results, &SearchResultsView::searchFinished, [&finished] { ++finished; });
    const Clock::time_point t0 = Clock::now();
    model.setSearchText(QString::fromStdString(i % 2 == 0 ? "track" : "tracks"));
    if (!runUntil([&] { return finished > 0; }, 20s)) {
      throw std::runtime_error("a search never finished");
    }
    results.repaint();
    search.add(ms(Clock::now() - t0) - SearchResultsView::kDebounceMs);
    QObject::disconnect(connection);
  }
  print("search", search, 150);

  model.stopCore();
  remove_dir(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  TimedApplication app(argc, argv);
  return ombrix_bench::guarded_main("ombrix_bench_content_screens",
                                    [&] { return run(app, Args(argc, argv)); });
}
