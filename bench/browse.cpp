// The browse screens over the app model and the real core: favourites and the library's lists,
// with simulated speakers that share a music library of 10,000 tracks (loopback only).
//
//   ombrix_bench_browse [--tracks 10000] [--opens 20] [--segments artists,tracks]
//                       [--scroll tracks]
//
// Figures:
//   open     - a route's screen made and shown, as the main window does on a route change, until
//              its first rows are painted with their entries (goal p50 < 150 ms): favourites as
//              a grid and as a list, and the root list of each library segment asked for;
//   page     - while the segment given to --scroll (default Tracks, the longest list: every
//              track) is scrolled through a screen at a time: each step from moving the scroll
//              bar until the rows it brings into view are painted with their entries, the steps
//              that had to fetch a page of 100 apart from those whose rows were already there,
//              and the GUI thread's own time per fetched page (every dispatch of the scroll
//              summed, divided by the pages fetched);
//   stall    - the longest single dispatch of the GUI thread during that scroll (goal < 16 ms),
//              with the GUI thread's CPU time in it and its event type, and the most CPU time
//              any one dispatch of the scroll took (what the work costs without the waits for
//              a CPU that a loaded machine adds to the wall time).

#include <QAbstractItemModel>
#include <QListView>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/BrowseListView.h"
#include "content/FavouritesView.h"
#include "content/ItemListView.h"
#include "content/LibraryView.h"
#include "model/AppModel.h"
#include "model/PagedList.h"
#include "shell/AppSettings.h"
#include "shell/platform/DefaultsStore.h"
#include "sim/sim.h"
#include "support/gui.h"
#include "support/live.h"

namespace {

using namespace ombrix_bench;
using ombrix::LibrarySegment;

// The size of the routed column in the main window at its default size.
constexpr int kColumnWidth = 820;
constexpr int kColumnHeight = 700;

// Whether every row `view` shows has its entry in `list`.
bool visibleRowsLoaded(const QListView& view, const ombrix::PagedList<ombrix::BrowseItem>& list) {
  const QModelIndex first = view.indexAt(QPoint(1, 1));
  if (!first.isValid()) {
    return false;
  }
  const QModelIndex last = view.indexAt(QPoint(1, view.viewport()->height() - 2));
  const int end = last.isValid() ? last.row() : view.model()->rowCount() - 1;
  for (int row = first.row(); row <= end; ++row) {
    if (!list.items().contains(row)) {
      return false;
    }
  }
  return true;
}

LibrarySegment segmentNamed(const std::string& name) {
  for (const LibrarySegment segment : ombrix::kAllLibrarySegments) {
    if (ombrix::rawValue(segment).toStdString() == name) {
      return segment;
    }
  }
  throw std::invalid_argument("no library segment " + name);
}

void printRow(const std::string& name, Samples& s, const char* goal) {
  std::printf("%-24s %6zu %10.3f %10.3f %10.3f   %s\n", name.c_str(), s.size(), s.percentile(50),
              s.percentile(99), s.max(), goal);
  std::fflush(stdout);
}

class Bench {
 public:
  Bench(TimedApplication& app, ombrix::AppModel& model, ombrix::AppSettings& settings)
      : m_app(app), m_model(model), m_settings(settings) {
    m_column.resize(kColumnWidth, kColumnHeight);
    new QVBoxLayout(&m_column);
    m_column.layout()->setContentsMargins(0, 0, 0, 0);
    m_column.show();
    m_app.setPaintHook([this](QObject* receiver) {
      if (receiver == m_watched && m_painted && !*m_painted && m_ready && m_ready()) {
        *m_painted = true;
      }
    });
  }
  ~Bench() { m_app.setPaintHook({}); }

  // Favourites as a grid or a list, opened `opens` times.
  Samples openFavourites(int opens, bool grid) {
    m_settings.setFavouritesAsGrid(grid);
    Samples samples;
    for (int i = 0; i < opens; ++i) {
      const Clock::time_point t0 = Clock::now();
      auto* view = new FavouritesView(m_model, m_settings);
      ItemListView* shown = grid ? view->grid() : view->list();
      waitPainted(shown->viewport(),
                  [view, shown] {
                    return view->currentContent() == shown && shown->model()->rowCount() > 0;
                  },
                  view);
      samples.add(ms(Clock::now() - t0));
      delete view;
    }
    return samples;
  }

  // The library at the root of `segment`, opened `opens` times.
  Samples openLibrary(int opens, LibrarySegment segment) {
    m_model.setLibrarySegment(segment);
    m_model.setLibraryPath({});
    Samples samples;
    for (int i = 0; i < opens; ++i) {
      const Clock::time_point t0 = Clock::now();
      auto* view = new LibraryView(m_model);
      BrowseListView* browse = view->browseList();
      if (browse == nullptr) {
        throw std::runtime_error("the library shows no list (is it available?)");
      }
      QListView* list = browse->listView();
      waitPainted(list->viewport(),
                  [browse, list] {
                    return browse->currentContent() != nullptr && browse->list() != nullptr &&
                           list->isVisible() && visibleRowsLoaded(*list, *browse->list());
                  },
                  view);
      samples.add(ms(Clock::now() - t0));
      delete view;
    }
    return samples;
  }

  // The root list of `segment` scrolled from top to bottom a screen at a time.
  void scroll(LibrarySegment segment) {
    m_model.setLibrarySegment(segment);
    m_model.setLibraryPath({});
    auto view = std::make_unique<LibraryView>(m_model);
    BrowseListView* browse = view->browseList();
    QListView* list = browse->listView();
    const auto loaded = [browse, list] {
      return browse->list() != nullptr && list->isVisible() &&
             visibleRowsLoaded(*list, *browse->list());
    };
    waitPainted(list->viewport(), loaded, view.get());
    const int total = browse->list()->total().value_or(0);

    QScrollBar* bar = list->verticalScrollBar();
    Samples fetched;
    Samples present;
    Clock::duration fetchedBusy{};
    size_t pages = 0;
    m_app.record(true);
    while (bar->value() < bar->maximum()) {
      const size_t before = browse->list()->items().size();
      const Clock::time_point t0 = Clock::now();
      bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
      waitPainted(list->viewport(), loaded, nullptr);
      const double took = ms(Clock::now() - t0);
      if (browse->list()->items().size() != before) {
        ++pages;
        fetched.add(took);
      } else {
        present.add(took);
      }
    }
    m_app.record(false);
    fetchedBusy = m_app.busy();
    const double stall = ms(m_app.longest());
    const size_t all = browse->list()->items().size();
    printRow("page, fetched (" + std::to_string(pages) + " pages)", fetched, "");
    printRow("page, already loaded", present, "");
    std::printf("%-24s %6d rows, %zu loaded, GUI thread %.3f ms per fetched page, %.1f ms in all\n",
                "scrolled", total, all, pages > 0 ? ms(fetchedBusy) / static_cast<double>(pages) : 0.0,
                ms(fetchedBusy));
    std::printf("%-24s %6s %10s %10s %10.3f   goal max < 16 ms (event %d, %.3f ms CPU in it)\n",
                "stall", "", "", "", stall, static_cast<int>(m_app.longestType()),
                ms(m_app.longestCpu()));
    std::printf("%-24s %6s %10s %10s %10.3f   the most GUI-thread CPU in one dispatch\n",
                "stall, CPU", "", "", "", ms(m_app.maxCpu()));
    std::fflush(stdout);
  }

 private:
  // Adds `screen` (when given) to the column and runs events until `viewport` has been painted
  // while `ready` held.
  void waitPainted(QWidget* viewport, std::function<bool()> ready, QWidget* screen) {
    bool painted = false;
    m_watched = viewport;
    m_ready = std::move(ready);
    m_painted = &painted;
    if (screen != nullptr) {
      m_column.layout()->addWidget(screen);
      screen->show();
    }
    const bool ok = runUntil([&painted] { return painted; }, 30s);
    m_painted = nullptr;
    m_ready = {};
    m_watched = nullptr;
    if (!ok) {
      throw std::runtime_error("a screen never painted its rows");
    }
  }

  TimedApplication& m_app;
  ombrix::AppModel& m_model;
  ombrix::AppSettings& m_settings;
  QWidget m_column;
  QWidget* m_watched = nullptr;
  std::function<bool()> m_ready;
  bool* m_painted = nullptr;
};

int run(TimedApplication& app, const Args& args) {
  const size_t tracks = static_cast<size_t>(args.number("tracks", 10000));
  const int opens = static_cast<int>(args.number("opens", 20));
  const std::vector<std::string> segments = split_list(args.text("segments", "artists,tracks"));
  const std::string scrolled = args.text("scroll", "tracks");
  if (const std::string unused = args.unused(); !unused.empty()) {
    throw std::invalid_argument("unknown option " + unused);
  }
  if (!core_exports("wexo_core_fn_func_core_start")) {
    return not_measurable("browse", "libwexo_core.so does not export core_start yet");
  }

  wexo_sim::Household household = wexo_sim::Household::three_rooms();
  household.library_tracks = tracks;
  wexo_sim::Sim speakers(std::move(household));
  const std::string coordinator = speakers.household().groups.front().coordinator;

  const std::string dir = make_temp_dir();
  ombrix::DefaultsStore store(QString::fromStdString(dir + "/settings.json"));
  ombrix::AppSettings settings(store);
  ombrix::AppModel model;
  ombrix::CoreConfig config;
  config.cacheDir = dir + "/cache";
  config.manualIps = split_list(speakers.manual_ips());
  config.disableSsdp = true;
  model.startCore(config);
  if (!runUntil([&] { return model.hasCore() && model.group(coordinator); }, 60s)) {
    throw std::runtime_error("the household never arrived");
  }
  model.setSelectedCoordinatorId(coordinator);
  if (!runUntil([&] { return model.currentLibraryAvailable().value_or(false); }, 60s)) {
    throw std::runtime_error("the library never became available");
  }
  runFor(1s);

  std::printf("browse screens: %zu-track library, %dx%d column, %s\n", tracks, kColumnWidth,
              kColumnHeight, machine().c_str());
  std::printf("%-24s %6s %10s %10s %10s\n", "", "n", "p50 ms", "p99 ms", "max ms");
  {
    Bench bench(app, model, settings);
    Samples grid = bench.openFavourites(opens, true);
    printRow("open favourites, grid", grid, "goal p50 < 150 ms");
    Samples list = bench.openFavourites(opens, false);
    printRow("open favourites, list", list, "goal p50 < 150 ms");
    for (const std::string& name : segments) {
      Samples s = bench.openLibrary(opens, segmentNamed(name));
      printRow("open library, " + name, s, "goal p50 < 150 ms");
    }
    if (!scrolled.empty()) {
      bench.scroll(segmentNamed(scrolled));
    }
  }

  model.stopCore();
  remove_dir(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // No display needed: the offscreen platform still lays out and paints every widget.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  TimedApplication app(argc, argv);
  return ombrix_bench::guarded_main("ombrix_bench_browse",
                                    [&] { return run(app, Args(argc, argv)); });
}
