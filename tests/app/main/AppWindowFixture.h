#pragma once

// The main window as the application composes it (the delegate with its Space-bar monitor, the
// window with its menus) over FakeCore, with a household whose containers hold a few of every
// kind of list: library artists with an album, saved playlists, stations, twelve favourites, a
// library search for "amber" and a queue of five tracks. Keys and clicks go to the window as the
// windowing system hands them over.

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/content/ContentFixture.h"
#include "app/content/ContentViewsFixture.h"
#include "app/main/FakeServices.h"
#include "main/AppWindows.h"
#include "model/AppModel.h"
#include "shell/AppDelegate.h"
#include "views/ContentView.h"
#include "views/SidebarView.h"

namespace contenttest {

using namespace Qt::StringLiterals;

inline ombrix::BrowseItem container(const std::string& id, const std::string& title,
                                    ombrix::ItemKind kind) {
  return item(id, title, kind, kind != ombrix::ItemKind::artist, kind != ombrix::ItemKind::artist,
              true);
}

inline ombrix::QueuePage queueOf(int n) {
  ombrix::QueuePage page;
  page.start = 0;
  page.total = static_cast<uint32_t>(n);
  for (int i = 0; i < n; ++i) {
    ombrix::QueueItem track;
    track.position = static_cast<uint32_t>(i + 1);
    track.title = "Queued " + std::to_string(i + 1);
    track.artist = "The Lanterns";
    track.durationMs = 200000;
    page.items.push_back(track);
  }
  return page;
}

class AppWindowFixture : public ::testing::Test {
 protected:
  AppWindowFixture() {
    // A test process is a test runner: the updater starts no engine.
    qputenv(ombrix::kTestRunnerVariable, QByteArray());
    delegate = std::make_unique<ombrix::AppDelegate>(
        ombrix::testing::fakeServices(time, containers),
        std::make_unique<ombrix::DefaultsStore>(dir.filePath(u"settings.json"_s)));
  }
  ~AppWindowFixture() override { qunsetenv(ombrix::kTestRunnerVariable); }

  void SetUp() override {
    containers->setContainer("S:", {container("S://music", "music", ombrix::ItemKind::folder)});
    containers->setContainer("A:ARTIST",
                             {container("A:ARTIST/Amber", "Amber Avenue", ombrix::ItemKind::artist),
                              container("A:ARTIST/Basalt", "Basalt", ombrix::ItemKind::artist),
                              container("A:ARTIST/Cedar", "Cedar", ombrix::ItemKind::artist)});
    containers->setContainer("A:ARTIST/Amber",
                             {container("A:ALBUM/Amber", "Amber Light", ombrix::ItemKind::album)});
    containers->setContainer("A:ALBUM/Amber", tracks("A:ALBUM/Amber", 3));
    containers->setContainer("SQ:", {container("SQ:1", "Sunday Mix", ombrix::ItemKind::playlist),
                                     container("SQ:2", "Road Trip", ombrix::ItemKind::playlist),
                                     container("SQ:3", "Late Night", ombrix::ItemKind::playlist)});
    containers->setContainer("SQ:1", tracks("SQ:1", 3));
    containers->setContainer("R:0/0",
                             {item("R:0/0/1", "Meridian", ombrix::ItemKind::radio, true, false),
                              item("R:0/0/2", "Harbour FM", ombrix::ItemKind::radio, true, false),
                              item("R:0/0/3", "Lowlands", ombrix::ItemKind::radio, true, false)});
    std::vector<ombrix::BrowseItem> favourites;
    for (int i = 1; i <= 12; ++i) {
      favourites.push_back(item("FV:2/" + std::to_string(i), "Favourite " + std::to_string(i),
                                ombrix::ItemKind::track));
    }
    containers->setContainer("FV:2", favourites);
    ombrix::SearchResults library;
    library.artists = {container("A:ARTIST/Amber", "Amber Avenue", ombrix::ItemKind::artist)};
    library.albums = {container("A:ALBUM/Amber", "Amber Light", ombrix::ItemKind::album)};
    library.tracks = {item("T:1", "Amberline", ombrix::ItemKind::track)};
    containers->setResult("searchLibrary", library);
    containers->setResult("queue", queueOf(5));

    model().startCore({});
    ASSERT_TRUE(waitUntil([&] { return model().hasCore(); }));
    containers->emitSnapshot(viewtest::twoHouseholds());
    ASSERT_TRUE(waitUntil([&] { return !model().households().empty(); }));
    model().setSelectedCoordinatorId(std::string("p-den"));
    windows = std::make_unique<ombrix::AppWindows>(*delegate);
    window = windows->openMainWindow();
    delegate->installSpaceBarMonitor();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  }

  void TearDown() override {
    windows.reset();
    ombrix::coreQueryPool()->waitForDone(10000);
    waitUntil([] { return false; }, 20ms);
  }

  ombrix::AppModel& model() { return delegate->model(); }

  // The visible widget of `T` named `name` in the window; null while there is none.
  template <class T>
  T* shown(const QString& name) const {
    for (T* w : window->findChildren<T*>(name)) {
      if (w->isVisible()) {
        return w;
      }
    }
    return nullptr;
  }

  // Waits for the visible list `name` to hold at least `rows` rows.
  QListView* listWithRows(const QString& name, int rows = 1) const {
    QListView* list = nullptr;
    waitUntil([&] {
      list = shown<QListView>(name);
      return list != nullptr && list->model()->rowCount() >= rows;
    });
    return list;
  }

  // Where row `row` of `list` lies in the window.
  QPoint rowPoint(QListView* list, int row) const {
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    return list->viewport()->mapTo(window, rect.center());
  }

  // Keys as the window gets them from the windowing system.
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(window->windowHandle(), key, modifiers);
  }

  // Tab (as often as it takes, and no more than a person would) until `target` has the focus.
  bool tabTo(QWidget* target) {
    for (int i = 0; i < 80 && QApplication::focusWidget() != target; ++i) {
      key(Qt::Key_Tab);
    }
    return QApplication::focusWidget() == target;
  }

  // Opens a list from the sidebar's Favourites row and tabs into it; null when it does not come.
  QListView* enter(const std::function<QListView*()>& open) {
    window->sidebar()->browseRow(ombrix::Route::favourites)->setFocus(Qt::TabFocusReason);
    QListView* list = open();
    if (list == nullptr || !tabTo(list)) {
      return nullptr;
    }
    waitUntil([] { return false; }, 20ms);
    return list;
  }

  // Types `text` into the search field and waits for its results.
  QListView* search(const QString& text) {
    QTest::keyClicks(window->searchField(), text);
    time->advance(250ms);
    return listWithRows(u"searchResultsListWidget"_s, 4);
  }

  static std::vector<int> selectedRows(const QAbstractItemView* list) {
    std::vector<int> rows;
    for (const QModelIndex& index : list->selectionModel()->selectedIndexes()) {
      rows.push_back(index.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // The title of the item the last playItem call played.
  std::string lastPlayed() const {
    const auto calls = containers->callsTo("playItem");
    return calls.empty() ? std::string() : calls.back().argument<ombrix::BrowseItem>(1).title;
  }

  QTemporaryDir dir;
  std::shared_ptr<ombrix::FakeTime> time = std::make_shared<ombrix::FakeTime>();
  std::shared_ptr<ContainerCore> containers = std::make_shared<ContainerCore>();
  std::unique_ptr<ombrix::AppDelegate> delegate;
  std::unique_ptr<ombrix::AppWindows> windows;
  ContentView* window = nullptr;
};

}  // namespace contenttest
