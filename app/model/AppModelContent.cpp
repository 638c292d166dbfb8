// Content, queue and library operations: the household content belongs to, the page loaders of
// the long lists, the library queries, the main window's navigation and its search rule, playing
// an item, the queue edits and the album-art switches.

#include <algorithm>
#include <limits>
#include <type_traits>

#include <QCoreApplication>
#include <QPointer>
#include <QPromise>

#include "art_rule/art_rule.h"
#include "model/AppModel.h"
#include "model/Lookups.h"

namespace ombrix {

namespace {

// Blanks are spaces and tabs; line breaks are kept.
QString trimBlanks(const QString& text) {
  auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && isBlank(text[begin])) {
    ++begin;
  }
  while (end > begin && isBlank(text[end - 1])) {
    --end;
  }
  return text.sliced(begin, end - begin);
}

int clampToInt(uint32_t value) {
  return static_cast<int>(std::min<uint32_t>(value, std::numeric_limits<int>::max()));
}

// A loader's page from a core page: the entries and the list's length, or the failure's text.
template <class T, class Page>
PageResult<T> toPageResult(CoreResult<Page> result) {
  if (!result.ok()) {
    return LoadError{result.error().userMessage()};
  }
  Page page = std::move(result).value();
  return ListPage<T>{std::move(page.items), clampToInt(page.total)};
}

// A loader that asks the core for one page with `fetch(core, start, count)` through callCore.
// It refers to the model weakly: a page asked after the model is gone fails as "not connected".
template <class T, class Fetch>
PageLoader<T> pageLoader(AppModel* model, Fetch fetch) {
  return [model = QPointer<AppModel>(model), fetch](int offset, int limit) {
    if (!model) {
      return QtFuture::makeReadyFuture<PageResult<T>>(
          LoadError{localizedDescription(CoreUnavailable::notConnected)});
    }
    auto promise = std::make_shared<QPromise<PageResult<T>>>();
    promise->start();
    QFuture<PageResult<T>> page = promise->future();
    // PagedList never passes negative offsets or limits. The page is made on the GUI thread when
    // the answer arrives, also when the model is gone by then; the future finishes either way
    // (cancelled when the application goes first).
    model->callCore(
        QCoreApplication::instance(),
        [fetch, start = static_cast<uint32_t>(offset), count = static_cast<uint32_t>(limit)](
            WexoCoreProtocol& core) { return fetch(core, start, count); },
        [promise](CoreResult<std::invoke_result_t<Fetch&, WexoCoreProtocol&, uint32_t, uint32_t>>
                      result) {
          promise->addResult(toPageResult<T>(std::move(result)));
          promise->finish();
        });
    return page;
  };
}

template <class T>
QFuture<CoreResult<T>> failedNotConnected() {
  return QtFuture::makeReadyFuture(CoreResult<T>(CoreError(CoreUnavailable::notConnected)));
}

}  // namespace

// ---- households and revisions

std::optional<std::string> AppModel::currentHouseholdId() const {
  // Read in place: views ask this on every change of the households.
  if (m_selectedCoordinatorId) {
    for (const Household& h : m_households) {
      if (findGroup(h, *m_selectedCoordinatorId) != nullptr) {
        return h.id;
      }
    }
  }
  for (const Household& h : m_households) {
    if (h.generation != SonosGen::s1) {
      return h.id;
    }
  }
  return std::nullopt;
}

int64_t AppModel::contentRevisionOf(const std::string& objectId,
                                    const std::optional<std::string>& householdId) const {
  const std::optional<std::string> household = householdId ? householdId : currentHouseholdId();
  if (!household) {
    return 0;
  }
  const auto it = m_contentRevision.find(*household + "|" + objectId);
  return it == m_contentRevision.end() ? 0 : it->second;
}

std::optional<bool> AppModel::currentLibraryAvailable() const {
  const std::optional<std::string> household = currentHouseholdId();
  if (!household) {
    return std::nullopt;
  }
  const auto it = m_libraryAvailable.find(*household);
  return it == m_libraryAvailable.end() ? std::nullopt : std::optional<bool>(it->second);
}

// ---- loaders and queries

PageLoader<BrowseItem> AppModel::browseLoader(const std::string& householdId,
                                              const std::string& objectId) {
  return pageLoader<BrowseItem>(
      this, [householdId, objectId](WexoCoreProtocol& core, uint32_t start, uint32_t count) {
        return core.browse(householdId, objectId, start, count);
      });
}

PageLoader<QueueItem> AppModel::queueLoader(const std::string& coordinatorId) {
  return pageLoader<QueueItem>(
      this, [coordinatorId](WexoCoreProtocol& core, uint32_t start, uint32_t count) {
        return core.queue(coordinatorId, start, count);
      });
}

QFuture<std::optional<int>> AppModel::browseLetterIndex(const std::string& objectId,
                                                        const std::string& letter) {
  const std::optional<std::string> household = currentHouseholdId();
  if (!household) {
    return QtFuture::makeReadyFuture(std::optional<int>());
  }
  auto promise = std::make_shared<QPromise<std::optional<int>>>();
  promise->start();
  QFuture<std::optional<int>> index = promise->future();
  // The answer is posted to the GUI thread; the toast only while the model is still there. The
  // future finishes either way (cancelled when the application goes first).
  callCore(
      QCoreApplication::instance(),
      [household = *household, objectId, letter](WexoCoreProtocol& core) {
        return core.browseLetterIndex(household, objectId, letter);
      },
      [model = QPointer<AppModel>(this), promise](CoreResult<uint32_t> result) {
        std::optional<int> found;
        if (result.ok()) {
          found = clampToInt(result.value());
        } else if (model) {
          model->showError(result.error());
        }
        promise->addResult(found);
        promise->finish();
      });
  return index;
}

QFuture<CoreResult<SearchResults>> AppModel::searchLibrary(const std::string& term) {
  const std::optional<std::string> household = currentHouseholdId();
  if (!household) {
    return failedNotConnected<SearchResults>();
  }
  // The term goes as typed: the search view decides when a term is worth searching.
  return callCore([household = *household, term](WexoCoreProtocol& core) {
    return core.searchLibrary(household, term);
  });
}

QFuture<CoreResult<uint64_t>> AppModel::artCacheBytes() {
  return callCore([](WexoCoreProtocol& core) { return core.artCacheBytes(); });
}

QFuture<CoreResult<std::vector<Alarm>>> AppModel::alarms(const std::string& householdId) {
  return callCore([householdId](WexoCoreProtocol& core) { return core.alarms(householdId); });
}

QFuture<CoreResult<std::string>> AppModel::alarmUpsert(const std::string& householdId,
                                                       const Alarm& alarm) {
  return callCore([householdId, alarm](WexoCoreProtocol& core) {
    return core.alarmUpsert(householdId, alarm);
  });
}

QFuture<CoreResult<void>> AppModel::alarmDelete(const std::string& householdId,
                                                const std::string& alarmId) {
  return callCore(
      [householdId, alarmId](WexoCoreProtocol& core) { core.alarmDelete(householdId, alarmId); });
}

QFuture<CoreResult<SpeakerClock>> AppModel::speakerClock(const std::string& householdId) {
  return callCore([householdId](WexoCoreProtocol& core) { return core.speakerClock(householdId); });
}

// ---- navigation and search

void AppModel::searchTextAssigned(const QString& previous) {
  if (!trimBlanks(m_searchText).isEmpty()) {
    if (m_route != Route::search) {
      m_routeBeforeSearch = m_route;
      setRoute(Route::search);
    }
    return;
  }
  // An already empty field cleared again (a search opened by navigate) stays on search.
  if (m_route != Route::search || previous.isEmpty()) {
    return;
  }
  setRoute(m_routeBeforeSearch);
}

void AppModel::navigate(Route route) {
  if (route != Route::search && !m_searchText.isEmpty()) {
    m_routeBeforeSearch = route;
    setSearchText(QString());
  }
  setRoute(route);
}

void AppModel::showInLibrary(const BrowseItem& item) {
  setLibraryPath({item});
  m_routeBeforeSearch = Route::library;
  setSearchText(QString());
  setRoute(Route::library);
}

// ---- commands

void AppModel::playItem(const BrowseItem& item, std::optional<PlayAction> action) {
  if (!m_selectedCoordinatorId) {
    showMessage(QStringLiteral("Choose a room first"));
    return;
  }
  if (item.kind == ItemKind::favourite && !item.playable) {
    showMessage(QStringLiteral("Open this favourite in the Sonos app"));
    return;
  }
  // What plays but cannot be queued (a stream, say) can only play now.
  const PlayAction chosen =
      item.playable && !item.queueable ? PlayAction::playNow : action.value_or(m_defaultPlayAction);
  submit([groupId = *m_selectedCoordinatorId, item, chosen](WexoCoreProtocol& core) {
    core.playItem(groupId, item, chosen);
  });
}

void AppModel::queuePlayAt(const std::string& coordinatorId, uint32_t position) {
  submit([coordinatorId, position](WexoCoreProtocol& core) {
    core.queuePlayAt(coordinatorId, position);
  });
}

void AppModel::queueRemove(const std::string& coordinatorId, uint32_t position,
                           std::function<void()> onFailure) {
  submit([coordinatorId,
          position](WexoCoreProtocol& core) { core.queueRemove(coordinatorId, position); },
         std::move(onFailure));
}

void AppModel::queueMove(const std::string& coordinatorId, uint32_t from, uint32_t to,
                         std::function<void()> onFailure) {
  submit([coordinatorId, from,
          to](WexoCoreProtocol& core) { core.queueMove(coordinatorId, from, to); },
         std::move(onFailure));
}

void AppModel::queueClear(const std::string& coordinatorId, std::function<void()> onFailure) {
  submit([coordinatorId](WexoCoreProtocol& core) { core.queueClear(coordinatorId); },
         std::move(onFailure));
}

void AppModel::queueSave(const QString& name) {
  if (!m_selectedCoordinatorId) {
    return;
  }
  const QString title = trimBlanks(name);
  if (title.isEmpty()) {
    return;
  }
  submit([groupId = *m_selectedCoordinatorId, title = title.toStdString()](WexoCoreProtocol& core) {
    core.queueSave(groupId, title);
  });
}

void AppModel::deletePlaylist(const BrowseItem& playlist, std::function<void()> onFailure) {
  const std::optional<std::string> household = currentHouseholdId();
  if (!household) {
    return;
  }
  submit([household = *household, objectId = playlist.id](
             WexoCoreProtocol& core) { core.deletePlaylist(household, objectId); },
         std::move(onFailure));
}

// ---- album-art switches

void AppModel::clearArtCache() {
  if (m_core == nullptr) {
    return;
  }
  setArtImages({});
  // The cached bytes go, so art refused before may come back as something else.
  m_artRefused.clear();
  notice([](WexoCoreProtocol& core) { core.clearArtCache(); });
}

std::vector<std::string> AppModel::playerHosts() const {
  std::vector<std::string> hosts;
  for (const Household& household : m_households) {
    for (const Player& player : household.players) {
      if (std::optional<std::string> host = art_rule::player_host(player.ip)) {
        hosts.push_back(std::move(*host));
      }
    }
  }
  return hosts;
}

void AppModel::setInternetArt(bool enabled) {
  if (!enabled) {
    // The core's own rule decides what it would now refuse; the hosts are read once.
    const std::vector<std::string> hosts = playerHosts();
    const art_rule::PlayerHosts players = [&hosts] { return hosts; };
    modifyArtImages([&](ArtImages& images) {
      images.removeIf([&](const ArtImages::iterator& it) {
        const QString& imageKey = it.key();
        const std::string artKey = imageKey.sliced(imageKey.indexOf(u'|') + 1).toStdString();
        return art_rule::refused_without_internet_art(artKey, {}, players);
      });
    });
  }
  // Through the notice queue, so that quick toggles reach the core in the order they were made.
  notice([enabled](WexoCoreProtocol& core) { core.setInternetArt(enabled); });
}

}  // namespace ombrix
