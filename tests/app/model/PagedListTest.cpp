#include "model/PagedList.h"

#include <QCoreApplication>
#include <QPromise>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <limits>
#include <map>
#include <memory>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "QtPrinters.h"

namespace ombrix {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using namespace Qt::StringLiterals;

// A loader whose calls wait until the test answers them, in any order.
class ScriptedLoader {
 public:
  struct Call {
    int offset = 0;
    int limit = 0;
    std::shared_ptr<QPromise<PageResult<QString>>> promise;
  };

  PageLoader<QString> loader() {
    return [this](int offset, int limit) {
      auto promise = std::make_shared<QPromise<PageResult<QString>>>();
      promise->start();
      m_calls.push_back({offset, limit, promise});
      return promise->future();
    };
  }

  std::vector<int> offsets() const {
    std::vector<int> result;
    for (const Call& call : m_calls) {
      result.push_back(call.offset);
    }
    return result;
  }
  std::size_t count() const { return m_calls.size(); }

  // Answers call `n` with the entries "<tag><index>" of a list of `total` entries.
  void succeed(std::size_t n, int total, const QString& tag = QStringLiteral("e")) {
    const Call& call = m_calls.at(n);
    ListPage<QString> page;
    page.total = total;
    for (int i = call.offset; i < std::min(total, call.offset + call.limit); ++i) {
      page.items.push_back(tag + QString::number(i));
    }
    answer(n, PageResult<QString>(std::move(page)));
  }
  // Answers call `n` with `count` entries from its offset (fewer or more than it asked for).
  void succeedWith(std::size_t n, int total, int count) {
    const Call& call = m_calls.at(n);
    ListPage<QString> page;
    page.total = total;
    for (int i = 0; i < count; ++i) {
      page.items.push_back(QStringLiteral("e") + QString::number(qint64{call.offset} + i));
    }
    answer(n, PageResult<QString>(std::move(page)));
  }
  void fail(std::size_t n, const QString& message) {
    answer(n, PageResult<QString>(LoadError{message}));
  }
  // Ends call `n` without a result, as a loader does whose owner went away.
  void drop(std::size_t n) {
    m_calls.at(n).promise->future().cancel();
    m_calls.at(n).promise->finish();
    QCoreApplication::processEvents();
  }

  // Answers every open call in order, also those made while answering, with pages of a list of
  // `total` entries.
  void succeedAll(int total, const QString& tag = QStringLiteral("e")) {
    for (std::size_t n = 0; n < m_calls.size(); ++n) {
      if (!m_calls[n].promise->future().isFinished()) {
        succeed(n, total, tag);
      }
    }
  }

 private:
  void answer(std::size_t n, PageResult<QString> result) {
    m_calls.at(n).promise->addResult(std::move(result));
    m_calls.at(n).promise->finish();
    QCoreApplication::processEvents();
  }

  std::vector<Call> m_calls;
};

// The loaded entries as index -> text.
std::map<int, QString> entries(const PagedList<QString>& list) {
  return list.items();
}

TEST(PagedListTest, LoadInitialFetchesTheLeadingPagesOneAfterAnother) {
  struct Case {
    int upTo;
    int total;
    std::vector<int> offsets;
  };
  const std::vector<Case> cases = {
      {1000, 250, {0, 100, 200}},
      {1000, 5000, {0, 100, 200, 300, 400, 500, 600, 700, 800, 900}},
      {100, 5000, {0}},
      {1000, 0, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "upTo " << c.upTo << " total " << c.total);
    ScriptedLoader loader;
    PagedList<QString> list(loader.loader());
    const QFuture<void> done = list.loadInitial(c.upTo);
    // One page at a time: the next is asked for only once the previous one is in the list.
    ASSERT_EQ(loader.count(), 1u);
    loader.succeed(0, c.total);
    EXPECT_EQ(list.items().size(), std::size_t(std::min(c.total, 100)));
    loader.succeedAll(c.total);
    EXPECT_EQ(loader.offsets(), c.offsets);
    EXPECT_TRUE(done.isFinished());
    EXPECT_EQ(list.total(), c.total);
    EXPECT_EQ(list.items().size(), std::size_t(std::min(c.total, int(c.offsets.size()) * 100)));
    EXPECT_EQ(list.loadedItems().size(), list.items().size());
  }
}

TEST(PagedListTest, LoadInitialStopsAtAFailingPage) {
  ScriptedLoader loader;
  PagedList<QString> list(loader.loader());
  const QFuture<void> done = list.loadInitial(1000);
  loader.succeed(0, 500);
  loader.fail(1, QStringLiteral("No answer"));
  EXPECT_TRUE(done.isFinished());
  EXPECT_EQ(loader.count(), 2u);
  EXPECT_EQ(list.error(), QStringLiteral("No answer"));
  EXPECT_EQ(list.total(), 500);
  EXPECT_EQ(list.items().size(), 100u);
}

TEST(PagedListTest, AFailingFirstPageGivesTotalZero) {
  ScriptedLoader loader;
  PagedList<QString> list(loader.loader());
  QSignalSpy totalSpy(&list, &PagedListBase::totalChanged);
  QSignalSpy errorSpy(&list, &PagedListBase::errorChanged);
  const QFuture<void> done = list.loadInitial(100);
  loader.fail(0, QStringLiteral("Speaker unreachable"));

  EXPECT_TRUE(done.isFinished());
  EXPECT_EQ(list.total(), 0);
  EXPECT_EQ(list.error(), QStringLiteral("Speaker unreachable"));
  EXPECT_EQ(totalSpy.count(), 1);
  EXPECT_EQ(errorSpy.count(), 1);
  EXPECT_EQ(list.item(0), std::nullopt);
  EXPECT_EQ(loader.count(), 1u);

  // The reload after it brings the list back and clears the error.
  (void)list.reload(100);
  loader.succeed(1, 3);
  EXPECT_EQ(list.total(), 3);
  EXPECT_EQ(list.error(), std::nullopt);
  EXPECT_THAT(list.loadedItems(), ElementsAre(u"e0"_s, u"e1"_s, u"e2"_s));
}

TEST(PagedListTest, ItemFetchesAMissingPageOnceAndOnlyInsideTheTotal) {
  ScriptedLoader loader;
  PagedList<QString> list(loader.loader());
  // Before the first page, nothing is known and nothing is fetched.
  EXPECT_EQ(list.item(0), std::nullopt);
  EXPECT_EQ(loader.count(), 0u);

  (void)list.loadInitial(100);
  loader.succeed(0, 300);
  EXPECT_EQ(list.item(5), u"e5"_s);

  for (int index : {-1, 300, 1000}) {
    EXPECT_EQ(list.item(index), std::nullopt) << index;
  }
  EXPECT_EQ(loader.count(), 1u);

  EXPECT_EQ(list.item(250), std::nullopt);
  EXPECT_EQ(list.item(299), std::nullopt);
  EXPECT_EQ(list.item(200), std::nullopt);
  EXPECT_THAT(loader.offsets(), ElementsAre(0, 200));
  loader.succeed(1, 300);
  EXPECT_EQ(list.item(250), u"e250"_s);

  // A failed page can be asked for again; its failure left the loaded entries alone.
  EXPECT_EQ(list.item(150), std::nullopt);
  loader.fail(2, QStringLiteral("Timed out"));
  EXPECT_EQ(list.error(), QStringLiteral("Timed out"));
  EXPECT_EQ(list.items().size(), 200u);
  EXPECT_EQ(list.item(150), std::nullopt);
  EXPECT_THAT(loader.offsets(), ElementsAre(0, 200, 100, 100));
  loader.succeed(3, 300);
  EXPECT_EQ(list.error(), std::nullopt);
  EXPECT_EQ(list.loadedItems().size(), 300u);
}

// A total a speaker claims sizes nothing: the list shows and fetches its first kMaxRows entries,
// keeps the claim apart, and a removal in a longer list keeps the shown length.
TEST(PagedListTest, AClaimedTotalAboveTheCapShowsOnlyTheFirstRows) {
  constexpr int kCap = PagedListBase::kMaxRows;
  ScriptedLoader loader;
  PagedList<QString> list(loader.loader());
  (void)list.loadInitial(1000);
  loader.succeedAll(std::numeric_limits<int>::max());
  EXPECT_EQ(list.total(), kCap);
  EXPECT_EQ(list.reportedTotal(), std::numeric_limits<int>::max());
  EXPECT_TRUE(list.truncated());
  EXPECT_EQ(loader.count(), 10u);

  EXPECT_EQ(list.item(kCap), std::nullopt);
  EXPECT_EQ(list.item(std::numeric_limits<int>::max() - 1), std::nullopt);
  EXPECT_EQ(loader.count(), 10u);
  EXPECT_EQ(list.item(kCap - 1), std::nullopt);
  EXPECT_EQ(loader.offsets().back(), kCap - 100);

  list.remove(0);
  EXPECT_EQ(list.total(), kCap);
  EXPECT_EQ(list.reportedTotal(), std::numeric_limits<int>::max() - 1);
  EXPECT_EQ(list.items().begin()->second, u"e1"_s);

  // A list within the cap is not truncated; one that shrinks below it no longer is.
  PagedList<QString> shorter(loader.loader());
  (void)shorter.loadInitial(100);
  loader.succeed(loader.count() - 1, kCap + 1);
  EXPECT_TRUE(shorter.truncated());
  shorter.remove(5);
  EXPECT_EQ(shorter.total(), kCap);
  EXPECT_FALSE(shorter.truncated());
  shorter.remove(5);
  EXPECT_EQ(shorter.total(), kCap - 1);
}

// A speaker that answers fewer entries than asked: the rest of the page is asked for once, and the
// page then counts as arrived, so drawing its holes does not fetch it again on every repaint.
TEST(PagedListTest, AShortPageIsCompletedOnceAndThenTakenAsThePage) {
  struct Case {
    const char* name;
    int restCount;  // entries the second request brings
    std::size_t loaded;
  };
  for (const Case& c : {Case{"the rest arrives", 50, 100}, Case{"the rest is short too", 20, 70},
                        Case{"the rest is empty", 0, 50}}) {
    SCOPED_TRACE(c.name);
    ScriptedLoader loader;
    PagedList<QString> list(loader.loader());
    (void)list.loadInitial(100);
    loader.succeedWith(0, 300, 50);
    ASSERT_EQ(loader.count(), 2u);
    EXPECT_EQ(loader.offsets()[1], 50);
    loader.succeedWith(1, 300, c.restCount);
    EXPECT_EQ(list.items().size(), c.loaded);
    EXPECT_EQ(list.total(), 300);
    for (int repaint = 0; repaint < 3; ++repaint) {
      for (int index = 0; index < 100; ++index) {
        (void)list.item(index);
      }
    }
    EXPECT_EQ(loader.count(), 2u) << "holes of an arrived page fetch nothing";
    EXPECT_EQ(list.item(150), std::nullopt);
    EXPECT_THAT(loader.offsets(), ElementsAre(0, 50, 100));
  }
  // After a reload the page may be fetched again.
  ScriptedLoader loader;
  PagedList<QString> list(loader.loader());
  (void)list.reload(100);
  loader.succeedWith(0, 300, 50);
  loader.succeedWith(1, 300, 0);
  EXPECT_EQ(list.items().size(), 50u);
  (void)list.item(60);
  EXPECT_EQ(loader.count(), 2u);
  (void)list.reload(100);
  EXPECT_EQ(loader.count(), 3u);
}

// A page with more entries than asked in a list whose total is near the largest int: the extra
// entries are dropped; no index wraps around.
TEST(PagedListTest, EntriesBeyondWhatWasAskedAreDropped) {
  constexpr int kTotal = std::numeric_limits<int>::max();
  ScriptedLoader loader;
  PagedList<QString> list(loader.loader());
  (void)list.loadInitial(100);
  loader.succeedWith(0, kTotal, 150);
  EXPECT_EQ(list.items().size(), 100u);
  EXPECT_EQ(list.items().rbegin()->first, 99);

  // Rows stop at kMaxRows; the page is asked for directly.
  const int lastPage = kTotal / 100 - 1;
  list.loadPage(lastPage);
  ASSERT_EQ(loader.count(), 2u);
  EXPECT_EQ(loader.offsets()[1], lastPage * 100);
  loader.succeedWith(1, kTotal, 150);
  EXPECT_EQ(list.items().size(), 200u);
  EXPECT_EQ(list.items().rbegin()->first, lastPage * 100 + 99);
}

TEST(PagedListTest, ReloadKeepsTheOldEntriesUntilItsLastPageAndThenSwaps) {
  struct Case {
    int upTo;
    int newTotal;
    std::vector<int> offsets;
    std::size_t entries;
  };
  const std::vector<Case> cases = {
      {250, 1000, {0, 100, 200}, 300},
      {100, 1000, {0}, 100},
      {0, 50, {0}, 50},
      {1000, 120, {0, 100}, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "upTo " << c.upTo << " total " << c.newTotal);
    ScriptedLoader before;
    ScriptedLoader during;
    bool reloading = false;
    PagedList<QString> list([&](int offset, int limit) {
      return reloading ? during.loader()(offset, limit) : before.loader()(offset, limit);
    });
    (void)list.loadInitial(1000);
    before.succeedAll(500);
    ASSERT_EQ(list.items().size(), 500u);

    reloading = true;
    QSignalSpy itemsSpy(&list, &PagedListBase::itemsChanged);
    const QFuture<void> done = list.reload(c.upTo);
    for (std::size_t n = 0; n < c.offsets.size(); ++n) {
      ASSERT_EQ(during.count(), n + 1);
      // Still the old list while the reload runs.
      EXPECT_EQ(list.item(450), u"e450"_s);
      EXPECT_EQ(list.total(), 500);
      EXPECT_EQ(itemsSpy.count(), 0);
      during.succeed(n, c.newTotal, QStringLiteral("new"));
    }
    EXPECT_TRUE(done.isFinished());
    EXPECT_EQ(during.offsets(), c.offsets);
    EXPECT_EQ(itemsSpy.count(), 1);
    EXPECT_EQ(list.total(), c.newTotal);
    EXPECT_EQ(list.items().size(), c.entries);
    EXPECT_EQ(list.items().begin()->second, u"new0"_s);
    EXPECT_EQ(list.items().rbegin()->first, int(c.entries) - 1);
  }
}

TEST(PagedListTest, AFailingReloadKeepsTheEntriesAndShowsTheError) {
  ScriptedLoader loader;
  PagedList<QString> list(loader.loader());
  (void)list.loadInitial(1000);
  loader.succeedAll(150);
  const std::map<int, QString> loaded = entries(list);

  QSignalSpy itemsSpy(&list, &PagedListBase::itemsChanged);
  QSignalSpy totalSpy(&list, &PagedListBase::totalChanged);
  const QFuture<void> done = list.reload(1000);
  loader.succeed(2, 400, QStringLiteral("new"));
  loader.fail(3, QStringLiteral("Connection refused"));

  EXPECT_TRUE(done.isFinished());
  EXPECT_EQ(list.error(), QStringLiteral("Connection refused"));
  EXPECT_EQ(entries(list), loaded);
  EXPECT_EQ(list.total(), 150);
  EXPECT_EQ(itemsSpy.count(), 0);
  EXPECT_EQ(totalSpy.count(), 0);
}

// Results that arrive after a reload began belong to the old list and change nothing.
TEST(PagedListTest, AStaleGenerationsResultChangesNothing) {
  enum class Late { pageSucceeds, pageFails, reloadSucceeds, reloadFails, pageDropped };
  for (Late late : {Late::pageSucceeds, Late::pageFails, Late::reloadSucceeds, Late::reloadFails,
                    Late::pageDropped}) {
    SCOPED_TRACE(int(late));
    ScriptedLoader loader;
    PagedList<QString> list(loader.loader());
    (void)list.loadInitial(100);
    loader.succeed(0, 300);

    // Call 1 is the one that turns stale: a page fetch or a first reload.
    const bool reloadGoesStale = late == Late::reloadSucceeds || late == Late::reloadFails;
    QFuture<void> staleDone;
    if (reloadGoesStale) {
      staleDone = list.reload(100);
    } else {
      (void)list.item(150);
    }
    const QFuture<void> done = list.reload(100);
    ASSERT_EQ(loader.count(), 3u);

    QSignalSpy itemsSpy(&list, &PagedListBase::itemsChanged);
    QSignalSpy totalSpy(&list, &PagedListBase::totalChanged);
    QSignalSpy errorSpy(&list, &PagedListBase::errorChanged);
    switch (late) {
      case Late::pageSucceeds:
      case Late::reloadSucceeds:
        loader.succeed(1, 900, QStringLiteral("stale"));
        break;
      case Late::pageFails:
      case Late::reloadFails:
        loader.fail(1, QStringLiteral("stale failure"));
        break;
      case Late::pageDropped:
        loader.drop(1);
        break;
    }
    EXPECT_EQ(itemsSpy.count() + totalSpy.count() + errorSpy.count(), 0);
    EXPECT_EQ(list.total(), 300);
    EXPECT_EQ(list.error(), std::nullopt);
    EXPECT_EQ(list.items().size(), 100u);
    if (reloadGoesStale) {
      EXPECT_TRUE(staleDone.isFinished());
    }

    loader.succeed(2, 120, QStringLiteral("new"));
    EXPECT_TRUE(done.isFinished());
    EXPECT_EQ(list.total(), 120);
    EXPECT_EQ(list.item(0), u"new0"_s);
    // The page that was in flight before the reload is fetched again under the new generation.
    EXPECT_EQ(list.item(110), std::nullopt);
    EXPECT_EQ(loader.offsets().back(), 100);
  }
}

TEST(PagedListTest, AResultFromAnotherThreadIsAppliedOnTheGuiThread) {
  QThread* applyThread = nullptr;
  PagedList<QString> list([](int offset, int) {
    return QtConcurrent::run([offset] {
      return PageResult<QString>(ListPage<QString>{{QStringLiteral("e%1").arg(offset)}, 1});
    });
  });
  QObject::connect(&list, &PagedListBase::itemsChanged,
                   [&] { applyThread = QThread::currentThread(); });
  const QFuture<void> done = list.loadInitial(100);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }));
  EXPECT_EQ(applyThread, QCoreApplication::instance()->thread());
  EXPECT_EQ(list.item(0), u"e0"_s);
}

TEST(PagedListTest, ALoaderThatEndsWithoutAnAnswerCountsAsNotConnected) {
  ScriptedLoader loader;
  PagedList<QString> list(loader.loader());
  const QFuture<void> done = list.loadInitial(100);
  loader.drop(0);
  EXPECT_TRUE(done.isFinished());
  EXPECT_EQ(list.error(), QStringLiteral("Ombrix isn't connected to your speakers yet"));
  EXPECT_EQ(list.total(), 0);
}

TEST(PagedListTest, AListGoneWhileAPageIsInFlightDropsTheResult) {
  ScriptedLoader loader;
  auto list = std::make_unique<PagedList<QString>>(loader.loader());
  const QFuture<void> initial = list->loadInitial(1000);
  list.reset();
  // The late page touches nothing, asks for no next page, and releases the waiter.
  loader.succeed(0, 500);
  EXPECT_EQ(loader.count(), 1u);
  EXPECT_TRUE(initial.isFinished());
}

// A list of 300 entries with pages 0 and 2 loaded: 0..99 and 200..299 are entries, 100..199 a hole.
TEST(PagedListTest, LocalEditsMoveEntriesAndHolesAlike) {
  struct Case {
    const char* name;
    std::function<void(PagedList<QString>&)> edit;
    int total;
    // Index -> the entry expected there, or "" for a hole.
    std::map<int, QString> expected;
    std::size_t entries;
  };
  const QString hole;
  const std::vector<Case> cases = {
      {"remove the first entry",
       [](auto& l) { l.remove(0); },
       299,
       {{0, u"e1"_s},
        {98, u"e99"_s},
        {99, hole},
        {198, hole},
        {199, u"e200"_s},
        {298, u"e299"_s},
        {299, hole}},
       199},
      {"remove inside the hole",
       [](auto& l) { l.remove(150); },
       299,
       {{99, u"e99"_s}, {100, hole}, {198, hole}, {199, u"e200"_s}, {298, u"e299"_s}, {299, hole}},
       200},
      {"move an entry into the hole",
       [](auto& l) { l.move(0, 150); },
       300,
       {{0, u"e1"_s},
        {98, u"e99"_s},
        {99, hole},
        {149, hole},
        {150, u"e0"_s},
        {151, hole},
        {200, u"e200"_s}},
       200},
      {"move an entry up across the hole",
       [](auto& l) { l.move(250, 0); },
       300,
       {{0, u"e250"_s},
        {1, u"e0"_s},
        {100, u"e99"_s},
        {101, hole},
        {200, hole},
        {201, u"e200"_s},
        {250, u"e249"_s},
        {251, u"e251"_s}},
       200},
      {"move the hole's first slot to the end",
       [](auto& l) { l.move(100, 299); },
       300,
       {{99, u"e99"_s}, {198, hole}, {199, u"e200"_s}, {298, u"e299"_s}, {299, hole}},
       200},
      {"move to the same index", [](auto& l) { l.move(5, 5); }, 300, {{5, u"e5"_s}}, 200},
      {"move beyond the total", [](auto& l) { l.move(0, 300); }, 300, {{0, u"e0"_s}}, 200},
      {"move from a negative index", [](auto& l) { l.move(-1, 3); }, 300, {{3, u"e3"_s}}, 200},
      {"remove at the total", [](auto& l) { l.remove(300); }, 300, {{299, u"e299"_s}}, 200},
      {"remove all", [](auto& l) { l.removeAll(); }, 0, {{0, hole}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedLoader loader;
    PagedList<QString> list(loader.loader());
    (void)list.loadInitial(100);
    loader.succeed(0, 300);
    (void)list.item(200);
    loader.succeed(1, 300);
    ASSERT_EQ(list.items().size(), 200u);

    c.edit(list);
    EXPECT_EQ(list.total(), c.total);
    EXPECT_EQ(list.items().size(), c.entries);
    for (const auto& [index, text] : c.expected) {
      const auto it = list.items().find(index);
      EXPECT_EQ(it == list.items().end() ? QString() : it->second, text) << "index " << index;
    }
    // Holes stay holes: nothing is fetched by the edit, and nothing lands outside the total.
    EXPECT_EQ(loader.count(), 2u);
    EXPECT_TRUE(list.items().empty() || list.items().rbegin()->first < c.total);
  }
}

TEST(PagedListTest, MoveAndRemoveOnAShortList) {
  ScriptedLoader loader;
  PagedList<QString> list(loader.loader());
  (void)list.loadInitial(100);
  loader.succeed(0, 3);
  list.move(0, 2);
  EXPECT_THAT(list.loadedItems(), ElementsAre(u"e1"_s, u"e2"_s, u"e0"_s));
  list.move(2, 0);
  EXPECT_THAT(list.loadedItems(), ElementsAre(u"e0"_s, u"e1"_s, u"e2"_s));
  list.remove(0);
  EXPECT_THAT(list.loadedItems(), ElementsAreArray({u"e1"_s, u"e2"_s}));
  EXPECT_EQ(list.total(), 2);
  list.removeAll();
  EXPECT_EQ(list.total(), 0);
  EXPECT_EQ(list.item(0), std::nullopt);
  EXPECT_EQ(loader.count(), 1u);
}

}  // namespace
}  // namespace ombrix
