#pragma once

// The content screens over the real model and a FakeCore whose Browse serves containers the test
// fills (paged like a speaker: at most 100 per call), with one household "hh-home" whose group
// "p-den" is selected.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "app/views/MainWindowFixture.h"
#include "content/FavouritesView.h"
#include "content/ItemListView.h"
#include "widgets/BrowseItemDelegate.h"

namespace contenttest {

using namespace std::chrono_literals;

// FakeCore with containers: a Browse of a filled container answers its page; anything else goes
// by FakeCore's script (so scripted errors still apply first).
class ContainerCore final : public ombrix::FakeCore {
 public:
  void setContainer(const std::string& objectId, std::vector<ombrix::BrowseItem> items) {
    std::lock_guard lock(m_mutex);
    m_containers[objectId] = std::move(items);
  }

  ombrix::BrowsePage browse(const std::string& householdId, const std::string& objectId,
                            uint32_t start, uint32_t count) override {
    ombrix::BrowsePage scripted = FakeCore::browse(householdId, objectId, start, count);
    std::lock_guard lock(m_mutex);
    const auto it = m_containers.find(objectId);
    if (it == m_containers.end()) {
      return scripted;
    }
    const auto& items = it->second;
    ombrix::BrowsePage page;
    page.start = start;
    page.total = static_cast<uint32_t>(items.size());
    const std::size_t first = std::min<std::size_t>(start, items.size());
    const std::size_t n = std::min<std::size_t>({count, 100, items.size() - first});
    page.items.assign(items.begin() + static_cast<std::ptrdiff_t>(first),
                      items.begin() + static_cast<std::ptrdiff_t>(first + n));
    return page;
  }

  // The starts of the Browses of `objectId`, in call order.
  std::vector<uint32_t> browseStarts(const std::string& objectId) const {
    std::vector<uint32_t> starts;
    for (const ombrix::FakeCall& call : callsTo("browse")) {
      if (call.argument<std::string>(1) == objectId) {
        starts.push_back(call.argument<uint32_t>(2));
      }
    }
    return starts;
  }

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, std::vector<ombrix::BrowseItem>> m_containers;
};

inline ombrix::BrowseItem item(const std::string& id, const std::string& title,
                               ombrix::ItemKind kind, bool playable = true, bool queueable = true,
                               bool browsable = false) {
  ombrix::BrowseItem item;
  item.id = id;
  item.parentId = "";
  item.title = title;
  item.kind = kind;
  item.playable = playable;
  item.queueable = queueable;
  item.browsable = browsable;
  return item;
}

// `n` tracks of container `parent`, titled "Track 1" … .
inline std::vector<ombrix::BrowseItem> tracks(const std::string& parent, int n) {
  std::vector<ombrix::BrowseItem> list;
  for (int i = 0; i < n; ++i) {
    list.push_back(item(parent + "/" + std::to_string(i), "Track " + std::to_string(i + 1),
                        ombrix::ItemKind::track));
  }
  return list;
}

inline std::vector<ombrix::BrowseItem> favourites(int n) {
  std::vector<ombrix::BrowseItem> list;
  for (int i = 0; i < n; ++i) {
    list.push_back(item("FV:2/" + std::to_string(i), "Favourite " + std::to_string(i),
                        ombrix::ItemKind::favourite));
  }
  return list;
}

// The grid's first row as painted: its tiles' left and right edges in the viewport.
inline std::vector<std::pair<int, int>> firstRowTiles(ItemListView* grid) {
  const int tile = BrowseTileDelegate::tileSize().width();
  const QAbstractItemModel* items = grid->model();
  const int top = grid->visualRect(items->index(0, 0)).top();
  std::vector<std::pair<int, int>> tiles;
  for (int row = 0; row < items->rowCount(); ++row) {
    const QRect cell = grid->visualRect(items->index(row, 0));
    if (cell.top() != top) {
      break;
    }
    // The delegate paints the tile centred across its cell.
    const int left = cell.left() + std::max(0, (cell.width() - tile) / 2);
    tiles.emplace_back(left, left + tile);
  }
  return tiles;
}

class ContentViewsTest : public viewtest::ViewsFixture {
 protected:
  ContentViewsTest() {
    core = containers;
    ombrix::AppModelServices services;
    services.clock = time;
    services.scheduler = time;
    services.coreFactory = [fake = containers](const ombrix::CoreConfig& config,
                                               std::shared_ptr<ombrix::CoreListener> listener) {
      return fake->start(config, std::move(listener));
    };
    model = std::make_unique<ombrix::AppModel>(services);
  }

  // Starts the core with the two households and selects the Den group.
  void startWithHousehold() {
    startCore();
    containers->emitSnapshot(viewtest::twoHouseholds());
    ASSERT_TRUE(waitFor([&] { return !model->households().empty(); }));
    model->setSelectedCoordinatorId(std::string("p-den"));
  }

  // Reports a content change of `objectId` in the home household.
  void contentChanged(const std::string& objectId) {
    ombrix::AppModel::Revisions revisions = model->contentRevision();
    ++revisions["hh-home|" + objectId];
    model->setContentRevision(std::move(revisions));
  }

  // The favourites screen over `n` favourites, shown, its load finished.
  std::unique_ptr<FavouritesView> showFavourites(int n) {
    containers->setContainer("FV:2", favourites(n));
    auto view = std::make_unique<FavouritesView>(*model, *settings);
    view->resize(900, 600);
    QSignalSpy loaded(view.get(), &FavouritesView::loadFinished);
    view->show();
    EXPECT_TRUE(waitFor([&] { return !loaded.isEmpty(); }));
    return view;
  }

  template <class Condition>
  static bool waitFor(Condition condition, std::chrono::milliseconds timeout = 30s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) {
        return false;
      }
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
  }

  std::shared_ptr<ContainerCore> containers = std::make_shared<ContainerCore>();
};

}  // namespace contenttest
