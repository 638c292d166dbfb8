#pragma once

// One long list (a content container or a group's queue) whose entries arrive in pages of 100 on
// demand. Views read entries by index while scrolling; the first read of a missing index fetches
// its page, and every fetched page is kept until a reload replaces the whole list.
//
// Every reload starts a new generation; a result that arrives under an older generation, success
// or failure, changes nothing. The local edits (move, remove, removeAll) let the queue view show an
// edit at once, before the speakers confirm it.
//
// PagedListBase carries the observed properties and their signals, so views can connect to any
// list; PagedList<T> holds the typed entries and the loader. All of it lives on the GUI thread.

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QString>

#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "model/Continuations.h"
#include "model/CoreBridge.h"

namespace ombrix {

// One page as a loader hands it over: its entries and the whole list's length.
template <class T>
struct ListPage {
  std::vector<T> items;
  int total = 0;
};

// A failed page load; `message` is the text the user sees.
struct LoadError {
  QString message;
};

template <class T>
using PageResult = std::variant<ListPage<T>, LoadError>;

// Starts fetching the entries from `offset` (at most `limit` of them) off the GUI thread. The
// future must end with one result; a failure is a LoadError value, never an exception.
template <class T>
using PageLoader = std::function<QFuture<PageResult<T>>(int offset, int limit)>;

class PagedListBase : public QObject {
  Q_OBJECT
  Q_PROPERTY(std::optional<int> total READ total NOTIFY totalChanged)
  Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)

 public:
  static constexpr int kPageSize = 100;
  // The most entries a list shows. A speaker's queue and music library stay far below it; a total
  // above it is a claim, and the views' rows cost memory and time per row, so only the first
  // kMaxRows entries are shown (and fetched) and the view says so.
  static constexpr int kMaxRows = 100'000;

  ~PagedListBase() override;
  Q_DISABLE_COPY_MOVE(PagedListBase)

  // The list's length as the last page reported it, at most kMaxRows; none until a page (or a
  // failure) arrives. Rows and fetches stay below it.
  std::optional<int> total() const { return m_total; }
  // The length the last page reported, also above kMaxRows.
  std::optional<int> reportedTotal() const { return m_reportedTotal; }
  // Whether the list holds more entries than it shows.
  bool truncated() const { return m_reportedTotal.value_or(0) > kMaxRows; }
  // The text of the last failed load; cleared by the next successful one.
  std::optional<QString> error() const { return m_error; }

  // The error of a loader whose future ended without a result: the loader's owner went away.
  static QString notConnectedText();

 Q_SIGNALS:
  void totalChanged();
  // Emitted for every change of the entries: once per arriving page, reload or local edit.
  void itemsChanged();
  void errorChanged();

 protected:
  explicit PagedListBase(QObject* parent);

  // Takes the reported total; total() follows it up to kMaxRows.
  void setTotal(std::optional<int> total);
  void setError(std::optional<QString> error);
  // A failed load under the current generation. A list that never had a page ends up with total 0,
  // so its view can say that loading failed instead of waiting forever.
  void applyFailure(const QString& message);

  // Where the entry at `index` goes when the entry at `from` moves to `to` in a list of `total`
  // slots; none for an index outside the list.
  static std::optional<int> indexAfterMove(int index, int from, int to, int total);
  // Where the entry at `index` goes when the entry at `removed` is taken out; none for the removed
  // entry and for an index outside the list.
  static std::optional<int> indexAfterRemove(int index, int removed, int total);

  std::optional<int> m_total;
  std::optional<int> m_reportedTotal;
  std::optional<QString> m_error;
  QSet<int> m_loadingPages;
  int m_generation = 0;
};

template <class T>
class PagedList final : public PagedListBase {
 public:
  explicit PagedList(PageLoader<T> loader, QObject* parent = nullptr)
      : PagedListBase(parent), m_loader(std::move(loader)) {}

  // The loaded entries by absolute index; indexes never loaded are absent.
  const std::map<int, T>& items() const { return m_items; }

  // Fetches the leading pages one after another, applying each as it arrives, until `upTo` entries
  // or the whole list are loaded, a page fails, or a reload intervenes. The future ends then.
  QFuture<void> loadInitial(int upTo) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    loadInitialFrom(0, m_generation, upTo, std::move(promise));
    return done;
  }

  // Fetches the leading pages into a fresh map (page 0 always, then while fewer than `upTo` and the
  // total are covered) and swaps it in at the end; the old entries stay visible until then. A
  // failure keeps the old entries and total and sets the error.
  QFuture<void> reload(int upTo) {
    const int generation = ++m_generation;
    m_loadingPages.clear();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    reloadFrom(0, generation, upTo, std::make_shared<std::map<int, T>>(), std::move(promise));
    return done;
  }

  // The entry at `index`, or none; a missing index inside the known total starts its page's fetch,
  // unless that page already arrived: a speaker that answers fewer entries than asked leaves holes
  // that asking again would not fill.
  std::optional<T> item(int index) {
    if (auto it = m_items.find(index); it != m_items.end()) {
      return it->second;
    }
    if (index >= 0 && m_total && index < *m_total && !m_arrivedPages.contains(index / kPageSize)) {
      loadPage(index / kPageSize);
    }
    return std::nullopt;
  }

  // Starts fetching page `page` unless it is already in flight; returns at once.
  void loadPage(int page) {
    if (page < 0 || page > maxPage() || m_loadingPages.contains(page)) {
      return;
    }
    m_loadingPages.insert(page);
    const int generation = m_generation;
    fetchPage(page, [this, page, generation](PageResult<T> result) {
      applyPage(page, generation, std::move(result));
    });
  }

  // The loaded entries below the total, in index order.
  std::vector<T> loadedItems() const {
    std::vector<T> result;
    const int total = m_total.value_or(0);
    for (auto it = m_items.lower_bound(0); it != m_items.end() && it->first < total; ++it) {
      result.push_back(it->second);
    }
    return result;
  }

  // Moves the entry at `from` to `to` (0-based, both inside the total); holes move like entries.
  void move(int from, int to) {
    if (from < 0 || to < 0 || from == to || !m_total || from >= *m_total || to >= *m_total) {
      return;
    }
    const int total = *m_total;
    remap([&](int index) { return indexAfterMove(index, from, to, total); });
  }

  // Takes the entry at `index` out; later entries and holes shift down by one.
  void remove(int index) {
    if (index < 0 || !m_total || index >= *m_total) {
      return;
    }
    const int total = *m_total;
    remap([&](int i) { return indexAfterRemove(i, index, total); });
    setTotal(m_reportedTotal.value_or(total) - 1);
  }

  void removeAll() {
    m_arrivedPages.clear();
    m_items.clear();
    Q_EMIT itemsChanged();
    setTotal(0);
  }

 private:
  static constexpr int maxPage() { return std::numeric_limits<int>::max() / kPageSize - 1; }

  // Runs the loader once and hands its outcome to `done` on the GUI thread, only while this list
  // exists (a list may be dropped while a page is in flight). Never inside this call.
  template <class Done>
  void load(int offset, int limit, Done done) {
    whenFinished(
        m_loader(offset, limit), [guard = QPointer<PagedListBase>(this),
                                  done = std::move(done)](QFuture<PageResult<T>> future) mutable {
          if (!guard) {
            return;
          }
          // A failed future is a cancelled one too.
          done(!future.isCanceled() && future.resultCount() > 0 ? future.result() : notConnected());
        });
  }

  // Fetches page `page`. Entries beyond what was asked are dropped. A short page (fewer entries
  // than asked while the total says there are more) is completed with one more request for the
  // rest; whatever that brings, the page counts as arrived.
  template <class Done>
  void fetchPage(int page, Done done) {
    const int first = page * kPageSize;
    load(first, kPageSize, [this, first, done = std::move(done)](PageResult<T> result) mutable {
      auto* loaded = std::get_if<ListPage<T>>(&result);
      if (loaded == nullptr) {
        done(std::move(result));
        return;
      }
      keepAtMost(loaded->items, kPageSize);
      const int got = static_cast<int>(loaded->items.size());
      const int expected = std::clamp(loaded->total - first, 0, kPageSize);
      if (got == 0 || got >= expected) {
        done(std::move(result));
        return;
      }
      load(first + got, expected - got,
           [head = std::move(*loaded), rest = expected - got,
            done = std::move(done)](PageResult<T> more) mutable {
             // An empty or failed answer for the rest says nothing new: the first part stands.
             if (auto* tail = std::get_if<ListPage<T>>(&more); tail && !tail->items.empty()) {
               keepAtMost(tail->items, rest);
               std::move(tail->items.begin(), tail->items.end(), std::back_inserter(head.items));
               head.total = tail->total;
             }
             done(PageResult<T>(std::move(head)));
           });
    });
  }

  static void keepAtMost(std::vector<T>& items, int count) {
    if (items.size() > static_cast<std::size_t>(count)) {
      items.resize(static_cast<std::size_t>(count));
    }
  }

  static PageResult<T> notConnected() { return LoadError{notConnectedText()}; }

  void applyPage(int page, int generation, PageResult<T> result) {
    if (generation != m_generation) {
      return;
    }
    if (auto* loaded = std::get_if<ListPage<T>>(&result)) {
      const int first = page * kPageSize;
      for (std::size_t i = 0; i < loaded->items.size(); ++i) {
        m_items.insert_or_assign(first + static_cast<int>(i), std::move(loaded->items[i]));
      }
      if (!loaded->items.empty()) {
        Q_EMIT itemsChanged();
      }
      m_arrivedPages.insert(page);
      setTotal(loaded->total);
      setError(std::nullopt);
    } else {
      applyFailure(std::get<LoadError>(result).message);
    }
    m_loadingPages.remove(page);
  }

  void loadInitialFrom(int page, int generation, int upTo,
                       std::shared_ptr<QPromise<void>> promise) {
    m_loadingPages.insert(page);
    fetchPage(page, [this, page, generation, upTo,
                     promise = std::move(promise)](PageResult<T> result) mutable {
      applyPage(page, generation, std::move(result));
      const int next = page + 1;
      if (generation == m_generation && !m_error && m_total && next <= maxPage() &&
          next * kPageSize < std::min(*m_total, upTo)) {
        loadInitialFrom(next, generation, upTo, std::move(promise));
      } else {
        promise->finish();
      }
    });
  }

  void reloadFrom(int page, int generation, int upTo, std::shared_ptr<std::map<int, T>> fresh,
                  std::shared_ptr<QPromise<void>> promise) {
    fetchPage(page, [this, page, generation, upTo, fresh = std::move(fresh),
                     promise = std::move(promise)](PageResult<T> result) mutable {
      if (generation != m_generation) {
        promise->finish();
        return;
      }
      auto* loaded = std::get_if<ListPage<T>>(&result);
      if (!loaded) {
        applyFailure(std::get<LoadError>(result).message);
        promise->finish();
        return;
      }
      const int first = page * kPageSize;
      for (std::size_t i = 0; i < loaded->items.size(); ++i) {
        fresh->insert_or_assign(first + static_cast<int>(i), std::move(loaded->items[i]));
      }
      const int next = page + 1;
      if (next <= maxPage() && next * kPageSize < std::min(upTo, loaded->total)) {
        reloadFrom(next, generation, upTo, std::move(fresh), std::move(promise));
        return;
      }
      m_items = std::move(*fresh);
      m_arrivedPages.clear();
      for (int p = 0; p <= page; ++p) {
        m_arrivedPages.insert(p);
      }
      Q_EMIT itemsChanged();
      setTotal(loaded->total);
      setError(std::nullopt);
      promise->finish();
    });
  }

  // Lays the entries out under new indexes; an entry whose new index is none is dropped.
  template <class NewIndex>
  void remap(NewIndex newIndex) {
    std::map<int, T> moved;
    for (auto& [index, element] : m_items) {
      if (const std::optional<int> to = newIndex(index)) {
        moved.insert_or_assign(*to, std::move(element));
      }
    }
    m_items = std::move(moved);
    // Entries shifted across pages: a hole may now be fetched once more.
    m_arrivedPages.clear();
    Q_EMIT itemsChanged();
  }

  PageLoader<T> m_loader;
  std::map<int, T> m_items;
  // Pages that arrived since the last reload or local edit, whole or short.
  QSet<int> m_arrivedPages;
};

}  // namespace ombrix
