#pragma once

// The application's one model object. It mirrors the core's households and status on the GUI
// thread, keeps the selection, the main window's route and the search, owns the running core and
// runs every user operation against it:
//
//   - events: the core's listener callbacks reach the GUI thread through CoreBridge and are
//     applied one at a time, in order (AppModelEvents.cpp);
//   - commands: submit() queues a job for the core's worker thread; jobs run one at a time in
//     order, and a failure runs the caller's rollback and then the error toast on the GUI thread
//     before the next job starts;
//   - queries: callCore() runs one call on the query pool and hands the result back on the GUI
//     thread as a CoreResult;
//   - notices (focus, rescan, network change): one serial background queue, never awaited.
//
// Every observed property has one change signal. Assigning a whole value emits it only when the
// value changes; changing a property in place (one household, one counter) always emits it.
//
// All members are GUI-thread only. Nothing here ever blocks on the core or on a worker.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include "bindings/CoreListener.h"
#include "bindings/Records.h"
#include "bindings/WexoCoreProtocol.h"
#include "model/AppClock.h"
#include "model/CommandLane.h"
#include "model/CoreBridge.h"
#include "model/CoreResult.h"
#include "model/Navigation.h"
#include "model/PagedList.h"
#include "model/PathMonitor.h"
#include "model/Scheduler.h"
#include "model/Throttle.h"

class QThreadPool;

namespace ombrix {

// The message the main window shows. A fresh id per toast: the same text twice is two toasts.
struct Toast {
  QUuid id;
  QString message;
  bool operator==(const Toast&) const = default;
};

// What one notification of `households` changed, for views that would otherwise walk every
// household: the record of one player, the record of one group (found by its coordinator, which
// stays), or anything at all.
struct HouseholdsChange {
  enum class Kind { any, player, group };
  Kind kind = Kind::any;
  std::string householdId;
  // The player's id, or the group's coordinator id.
  std::string id;

  static HouseholdsChange player(std::string householdId, std::string playerId) {
    return {Kind::player, std::move(householdId), std::move(playerId)};
  }
  static HouseholdsChange group(std::string householdId, std::string coordinatorId) {
    return {Kind::group, std::move(householdId), std::move(coordinatorId)};
  }
  bool operator==(const HouseholdsChange&) const = default;
};

using CoreFactory = std::function<std::shared_ptr<WexoCoreProtocol>(
    const CoreConfig& config, std::shared_ptr<CoreListener> listener)>;
using PathMonitorFactory = std::function<std::unique_ptr<NetworkPathMonitor>()>;

// What the model is built with. Members left empty get the product's defaults: coreStart, the
// system clocks, Qt timers, the platform's path monitor.
struct AppModelServices {
  CoreFactory coreFactory;
  std::shared_ptr<AppClock> clock;
  std::shared_ptr<Scheduler> scheduler;
  PathMonitorFactory pathMonitorFactory;
};

// The pool that runs queries. Process-wide and never waited for: a query blocks its thread for
// the whole core call (seconds at worst), so it stays off Qt's global pool.
QThreadPool* coreQueryPool();

class AppModel : public QObject {
  Q_OBJECT

 public:
  using Households = std::vector<Household>;
  using IdSet = std::set<std::string>;
  using Revisions = std::map<std::string, int64_t>;
  using Availability = std::map<std::string, bool>;
  using ArtImages = QHash<QString, QImage>;
  using BrowsePath = std::vector<BrowseItem>;
  using OptionalId = std::optional<std::string>;
  using OptionalToast = std::optional<Toast>;

  static constexpr Duration kVolumeHold = std::chrono::milliseconds(800);
  // A household whose library probe failed is probed again after this, doubling with every
  // further failure up to kLibraryRetryMax, and at once after a library change, a restart of the
  // core or a network change.
  static constexpr Duration kLibraryRetryFirst = std::chrono::seconds(2);
  static constexpr Duration kLibraryRetryMax = std::chrono::minutes(5);

  // clang-format off
  Q_PROPERTY(Households households READ households WRITE setHouseholds NOTIFY householdsChanged)
  Q_PROPERTY(CoreStatus status READ status WRITE setStatus NOTIFY statusChanged)
  Q_PROPERTY(WallTime discoveryStartedAt READ discoveryStartedAt WRITE setDiscoveryStartedAt NOTIFY discoveryStartedAtChanged)
  Q_PROPERTY(IdSet pendingPlayers READ pendingPlayers WRITE setPendingPlayers NOTIFY pendingPlayersChanged)
  Q_PROPERTY(ArtImages artImages READ artImages WRITE setArtImages NOTIFY artImagesChanged)
  Q_PROPERTY(OptionalToast toast READ toast WRITE setToast NOTIFY toastChanged)
  Q_PROPERTY(bool showGroupingSheet READ showGroupingSheet WRITE setShowGroupingSheet NOTIFY showGroupingSheetChanged)
  Q_PROPERTY(Route route READ route WRITE setRoute NOTIFY routeChanged)
  Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
  Q_PROPERTY(bool showQueue READ showQueue WRITE setShowQueue NOTIFY showQueueChanged)
  Q_PROPERTY(int searchFocusRequest READ searchFocusRequest WRITE setSearchFocusRequest NOTIFY searchFocusRequestChanged)
  Q_PROPERTY(BrowsePath libraryPath READ libraryPath WRITE setLibraryPath NOTIFY libraryPathChanged)
  Q_PROPERTY(LibrarySegment librarySegment READ librarySegment WRITE setLibrarySegment NOTIFY librarySegmentChanged)
  Q_PROPERTY(Revisions queueRevision READ queueRevision WRITE setQueueRevision NOTIFY queueRevisionChanged)
  Q_PROPERTY(Revisions contentRevision READ contentRevision WRITE setContentRevision NOTIFY contentRevisionChanged)
  Q_PROPERTY(Revisions alarmsRevision READ alarmsRevision WRITE setAlarmsRevision NOTIFY alarmsRevisionChanged)
  Q_PROPERTY(Availability libraryAvailable READ libraryAvailable WRITE setLibraryAvailable NOTIFY libraryAvailableChanged)
  Q_PROPERTY(OptionalId selectedCoordinatorId READ selectedCoordinatorId WRITE setSelectedCoordinatorId NOTIFY selectedCoordinatorIdChanged)
  // clang-format on

  explicit AppModel(AppModelServices services = {}, QObject* parent = nullptr);
  // Stops the core (its shutdown runs in the background) and lets queued notices finish on
  // their own thread; waits for nothing.
  ~AppModel() override;
  Q_DISABLE_COPY(AppModel)

  // ---- lifecycle

  // Stops any running core, then starts one with `config`. Events the core reports while it
  // starts are applied; commands are dropped until the core object exists.
  void startCore(const CoreConfig& config);
  // Stops the core and everything started with it. Status, selection, route, revision counters,
  // library state, holds, throttles and art stay.
  void stopCore();
  bool hasCore() const { return m_core != nullptr; }
  // True between startCore and the core object's arrival.
  bool isStarting() const { return m_startPending; }
  // True once the running core's first snapshot (the households of its topology cache, or none)
  // has been applied; false again from each start.
  bool hasFirstSnapshot() const { return m_firstSnapshotApplied; }
  // Keeps the running core's events that come from now on until releaseEvents(), which applies
  // them in their order; later events follow them as usual. For a moment only: while a window
  // draws its first frame, the speakers' answers wait instead of delaying it. A new start of the
  // core begins unheld.
  void holdEvents();
  void releaseEvents();

  // ---- the two roads to the core

  // Queues a command for the worker. Without a core the job is dropped and `onFailure` is not
  // called. When `op` fails: `onFailure` (if any), then showError, both on the GUI thread, before
  // the next job starts.
  void submit(std::function<void(WexoCoreProtocol&)> op, std::function<void()> onFailure = {});

  // Runs `op` with the core on the query pool. Without a core the future is already finished
  // with CoreUnavailable and `op` never runs. The future finishes off the GUI thread; continue
  // it with the overload below, or with whenFinished or whenReady (model/Continuations.h), never
  // with QFuture::then.
  template <class Op>
  auto callCore(Op op) -> QFuture<CoreResult<std::invoke_result_t<Op&, WexoCoreProtocol&>>>;

  // As above, and hands the result to `handler` on the GUI thread; dropped (never called) when
  // `context` is gone by then.
  template <class Op, class Handler>
  void callCore(QObject* context, Op op, Handler handler);

  // ---- notices (un-awaited, one serial queue, only with a core)

  void rescan();
  void networkChanged();

  // ---- toasts

  // A new toast with the error's user-facing text.
  void showError(const CoreError& error);
  // A new toast with `message`.
  void showMessage(const QString& message);

  // ---- applying core events (the pump calls applyEvent; public for tests and benchmarks)

  void applyEvent(CoreEvent event);
  void applySnapshot(Households households);
  void applyStatus(const CoreStatus& status);
  void applyDelta(const StateDelta& delta);
  bool isVolumeHeld(const std::string& key) const;
  void checkExpectations(const Household& household);
  void reconcileSelection();
  void checkLibraries();

  // ---- lookups (walk `households` in order; nothing cached)

  std::optional<Player> player(const std::string& playerId) const;
  std::optional<Group> group(const std::string& coordinatorId) const;
  std::optional<Group> selectedGroup() const;
  std::optional<Household> householdOfGroup(const std::string& coordinatorId) const;
  std::optional<Household> selectedHousehold() const;
  std::optional<Household> householdOfPlayer(const std::string& playerId) const;
  std::optional<Group> groupOfPlayer(const std::string& playerId) const;
  std::vector<Player> memberPlayers(const Group& group) const;
  std::vector<Household> supportedHouseholds() const;
  std::vector<Household> unsupportedHouseholds() const;
  bool hasGroups() const;
  std::vector<Group> allGroups() const;
  void selectGroupAt(qsizetype index);

  // ---- observed properties

  const Households& households() const { return m_households; }
  void setHouseholds(Households value);
  // Changes `households` in place; always notifies.
  void modifyHouseholds(const std::function<void(Households&)>& change);
  // What the householdsChanged being delivered changed; `any` outside a delivery. A change made
  // while handling one is delivered (with its own scope) before the outer delivery goes on.
  const HouseholdsChange& householdsChange() const { return m_householdsChange; }

  const CoreStatus& status() const { return m_status; }
  void setStatus(CoreStatus value);

  WallTime discoveryStartedAt() const { return m_discoveryStartedAt; }
  void setDiscoveryStartedAt(WallTime value);

  const IdSet& pendingPlayers() const { return m_pendingPlayers; }
  void setPendingPlayers(IdSet value);
  void modifyPendingPlayers(const std::function<void(IdSet&)>& change);

  const ArtImages& artImages() const { return m_artImages; }
  void setArtImages(ArtImages value);
  void modifyArtImages(const std::function<void(ArtImages&)>& change);

  const OptionalToast& toast() const { return m_toast; }
  void setToast(OptionalToast value);

  bool showGroupingSheet() const { return m_showGroupingSheet; }
  void setShowGroupingSheet(bool value);

  Route route() const { return m_route; }
  void setRoute(Route value);

  const QString& searchText() const { return m_searchText; }
  void setSearchText(QString value);

  bool showQueue() const { return m_showQueue; }
  void setShowQueue(bool value);

  int searchFocusRequest() const { return m_searchFocusRequest; }
  void setSearchFocusRequest(int value);

  const BrowsePath& libraryPath() const { return m_libraryPath; }
  void setLibraryPath(BrowsePath value);

  LibrarySegment librarySegment() const { return m_librarySegment; }
  void setLibrarySegment(LibrarySegment value);

  const Revisions& queueRevision() const { return m_queueRevision; }
  void setQueueRevision(Revisions value);
  const Revisions& contentRevision() const { return m_contentRevision; }
  void setContentRevision(Revisions value);
  const Revisions& alarmsRevision() const { return m_alarmsRevision; }
  void setAlarmsRevision(Revisions value);

  const Availability& libraryAvailable() const { return m_libraryAvailable; }
  void setLibraryAvailable(Availability value);

  const OptionalId& selectedCoordinatorId() const { return m_selectedCoordinatorId; }
  // Besides notifying: a real change tells the core the new focus (when a core runs).
  void setSelectedCoordinatorId(OptionalId value);

  // ---- unobserved state

  Route routeBeforeSearch() const { return m_routeBeforeSearch; }
  void setRouteBeforeSearch(Route value) { m_routeBeforeSearch = value; }
  PlayAction defaultPlayAction() const { return m_defaultPlayAction; }
  void setDefaultPlayAction(PlayAction value) { m_defaultPlayAction = value; }
  const IdSet& libraryChecks() const { return m_libraryChecks; }
  // The wait before the household's next library probe after failures; none without one.
  std::optional<Duration> libraryRetryDelay(const std::string& householdId) const;
  int volumeStep() const { return m_volumeStep; }
  void setVolumeStep(int value) { m_volumeStep = value; }
  // Holds end on the continuous clock: setting the wall clock back or forth moves no hold.
  const std::map<std::string, ContinuousTime>& volumeHolds() const { return m_volumeHolds; }
  // Holds `key` ("g:" + coordinator id, "p:" + player id) until `until`.
  void setVolumeHold(const std::string& key, ContinuousTime until) { m_volumeHolds[key] = until; }
  // Player id -> the coordinator id it is expected to end up under.
  const std::map<std::string, std::string>& expectations() const { return m_expectations; }
  void setExpectation(const std::string& playerId, const std::string& coordinatorId);
  // Drops the player's expectation and its pending mark (one change of pendingPlayers).
  void clearExpectation(const std::string& playerId);
  const std::vector<std::string>& lastSelectedMembers() const { return m_lastSelectedMembers; }
  // The key's throttle, created on first use and kept for the model's life.
  Throttle& throttle(const std::string& key);

  AppClock& clock() const { return *m_clock; }
  Scheduler& scheduler() const { return *m_scheduler; }
  const std::shared_ptr<AppClock>& sharedClock() const { return m_clock; }
  const std::shared_ptr<Scheduler>& sharedScheduler() const { return m_scheduler; }

  // ---- commands: playback, mode and volume
  //
  // Each changes the model's copy of the group or player at once (one householdsChanged), then
  // queues one core call; when the call fails the saved copy is put back before the error toast.
  // A command whose target is missing (no selection, an unknown group or player) does nothing.
  // A group is named by its coordinator's player id; an empty groupId means the selected group.

  using GroupChange = std::function<void(Group&)>;
  using PlayerChange = std::function<void(Player&)>;

  // Changes the first group led by `coordinatorId` in place and returns it as it was before;
  // none (and no signal) when there is no such group.
  std::optional<Group> updateGroup(const std::string& coordinatorId, const GroupChange& change);
  // The same for the first player with `playerId`.
  std::optional<Player> updatePlayer(const std::string& playerId, const PlayerChange& change);
  // Rolls a failed command back: each field the command changed (`saved` differs from
  // `optimistic`) returns to its saved value, but only while it still holds the optimistic one;
  // whatever the core reported meanwhile stays. Nothing for none.
  void restoreGroup(const std::optional<Group>& saved, const std::optional<Group>& optimistic);
  void restorePlayer(const std::optional<Player>& saved, const std::optional<Player>& optimistic,
                     const std::string& playerId);

  void togglePlayPause(const OptionalId& groupId = std::nullopt);
  void play();
  void pause();
  void next();
  void previous();
  void seek(uint64_t positionMs);
  void setShuffle(bool on);
  // Repeat off -> all -> one -> off.
  void cycleRepeat();
  void setPlayMode(bool shuffle, RepeatMode repeat);
  void setCrossfade(bool on);
  void toggleGroupMute(const OptionalId& groupId = std::nullopt);
  // Volume up or down by `volumeStep` (clamped to 1...10); the core gets the signed step itself.
  void adjustGroupVolume(bool up);
  void togglePlayerMute(const std::string& playerId);
  // Slider values: rounded (halves away from zero) and clamped to 0...100; a value equal to the
  // current volume does nothing. Each change holds the volume for kVolumeHold against core
  // events; the core call goes through the key's throttle and is never rolled back.
  void setGroupVolume(const OptionalId& groupId, double volume);
  void setPlayerVolume(const std::string& playerId, double volume);

  // ---- grouping commands and expectations
  //
  // Grouping changes nothing in `households` up front: each player whose move is awaited gets an
  // expectation (and a mark in pendingPlayers) that ends when a household update shows it where
  // expected, when the core call fails, or after kExpectationTimeout with a toast and a rescan.

  static constexpr Duration kExpectationTimeout = std::chrono::seconds(5);

  // Expects `playerId` under `coordinatorId` (its own id: standing alone) and starts its watchdog.
  void addExpectation(const std::string& playerId, const std::string& coordinatorId);
  // clearExpectation for each player, one pendingPlayers change each.
  void clearExpectations(IdSet playerIds);
  void join(const std::string& playerId, const std::string& coordinatorId);
  void leave(const std::string& playerId);
  // Makes the coordinator's group hold exactly `memberIds` (the coordinator is always kept).
  void setGroupMembers(const std::string& coordinatorId, const IdSet& memberIds);

  // ---- sleep timer and inputs

  // Sets (minutes) or cancels (none) the group's sleep timer; optimistic, rolled back on failure.
  void setSleepTimer(std::optional<uint32_t> minutes, const OptionalId& groupId = std::nullopt);
  // The group's sleep-timer seconds left now (the model's clock); none while no timer runs.
  std::optional<uint32_t> sleepTimerRemaining(const Group& group) const;
  // Visible players of the group's household with a line-in input, by room name.
  std::vector<Player> lineInPlayers(const Group& group) const;
  // The group's own players with a TV input, in member order.
  std::vector<Player> tvPlayers(const Group& group) const;
  void playLineIn(const std::string& sourcePlayerId, const OptionalId& groupId = std::nullopt);
  void playTv(const std::string& playerId, const OptionalId& groupId = std::nullopt);

  // ---- album art (AppModelArt.cpp)

  // The cached image of the art for a view `points` wide: the image of its own bucket, else the
  // 640, 256 or 96 one of the same art, in that order. None without an art key or an image.
  std::optional<QImage> artImage(const std::optional<std::string>& artKey, double points) const;
  // Fetches and decodes the art at the bucket for `points` into artImages, unless that exact image
  // is cached, already loading or refused. The future finishes on the GUI thread when the image is
  // stored, or at once when nothing had to be loaded. A failed fetch leaves no trace and the next
  // call retries; bytes the decoder refuses mark the art key refused for the run.
  // The image is stored even when nobody waits for the future.
  QFuture<void> loadArt(const std::optional<std::string>& artKey, double points);
  // The image keys whose fetch is under way.
  const std::set<QString>& artLoading() const { return m_artLoading; }
  // Art keys whose bytes the decoder refused; loadArt skips them until the art cache is cleared.
  const std::set<std::string>& artRefused() const { return m_artRefused; }

  // ---- content (AppModelContent.cpp)

  // The household the content views show: the selected group's, else the first supported one.
  std::optional<std::string> currentHouseholdId() const;
  // The container's revision in `householdId` (default: the current household); 0 without one.
  int64_t contentRevisionOf(const std::string& objectId,
                            const std::optional<std::string>& householdId = std::nullopt) const;
  // Page loaders for PagedList. They keep their arguments, refer to the model weakly (a page asked
  // after the model is gone fails as "not connected") and turn every failure into its
  // user-facing text.
  PageLoader<BrowseItem> browseLoader(const std::string& householdId, const std::string& objectId);
  PageLoader<QueueItem> queueLoader(const std::string& coordinatorId);
  // Where the entries starting with `letter` begin in the current household's container. None
  // without a household (no toast) or on failure (error toast).
  QFuture<std::optional<int>> browseLetterIndex(const std::string& objectId,
                                                const std::string& letter);
  // The library's results for `term`, as typed; fails with notConnected without a household.
  QFuture<CoreResult<SearchResults>> searchLibrary(const std::string& term);
  // Whether the current household has a music library; none until it was probed.
  std::optional<bool> currentLibraryAvailable() const;
  QFuture<CoreResult<uint64_t>> artCacheBytes();
  QFuture<CoreResult<std::vector<Alarm>>> alarms(const std::string& householdId);
  QFuture<CoreResult<std::string>> alarmUpsert(const std::string& householdId, const Alarm& alarm);
  QFuture<CoreResult<void>> alarmDelete(const std::string& householdId, const std::string& alarmId);
  QFuture<CoreResult<SpeakerClock>> speakerClock(const std::string& householdId);

  // Goes to `route`, leaving an open search (its text is cleared) unless the route is search.
  void navigate(Route route);
  // Opens `item` alone in the library browser and leaves any search.
  void showInLibrary(const BrowseItem& item);

  // Plays `item` on the selected group. Items that play but cannot be queued always play now;
  // otherwise `action`, else defaultPlayAction. Toasts instead when nothing is selected or the
  // item is a favourite that cannot be played here.
  void playItem(const BrowseItem& item, std::optional<PlayAction> action = std::nullopt);
  // Queue edits of the queue of `coordinatorId`, the group whose list the positions were read
  // from (not necessarily still the selected one). Positions are 1-based. `onFailure` runs on the
  // GUI thread before the error toast.
  void queuePlayAt(const std::string& coordinatorId, uint32_t position);
  void queueRemove(const std::string& coordinatorId, uint32_t position,
                   std::function<void()> onFailure = {});
  void queueMove(const std::string& coordinatorId, uint32_t from, uint32_t to,
                 std::function<void()> onFailure = {});
  void queueClear(const std::string& coordinatorId, std::function<void()> onFailure = {});
  // Saves the selected group's queue as a playlist named `name` without surrounding blanks; a
  // blank name saves nothing.
  void queueSave(const QString& name);
  // Deletes a saved playlist of the current household.
  void deletePlaylist(const BrowseItem& playlist, std::function<void()> onFailure = {});
  // Empties the decoded images and the core's art cache; nothing without a core.
  void clearArtCache();
  // Tells the core whether art may come from the internet. Turning it off first drops every
  // cached image the core would now refuse to fetch.
  void setInternetArt(bool enabled);

 Q_SIGNALS:
  void householdsChanged();
  void statusChanged();
  void discoveryStartedAtChanged();
  void pendingPlayersChanged();
  void artImagesChanged();
  void toastChanged();
  void showGroupingSheetChanged();
  void routeChanged();
  void searchTextChanged();
  void showQueueChanged();
  void searchFocusRequestChanged();
  void libraryPathChanged();
  void librarySegmentChanged();
  void queueRevisionChanged();
  void contentRevisionChanged();
  void alarmsRevisionChanged();
  void libraryAvailableChanged();
  void selectedCoordinatorIdChanged();
  // hasFirstSnapshot() turned true; what that snapshot changed has been notified before.
  void firstSnapshotApplied();

 private:
  struct StartedCore;

  template <class T>
  void assign(T& member, T value, void (AppModel::*changed)());
  // Notifies householdsChanged with `change` as householdsChange() while it is delivered.
  void householdsChangedIn(HouseholdsChange change);
  void coreArrived(uint64_t generation, std::shared_ptr<WexoCoreProtocol> core,
                   std::shared_ptr<JobQueue> jobs);
  void pathUpdated();
  // Queues a call on the notice queue with the current core; nothing without one.
  void notice(std::function<void(WexoCoreProtocol&)> call);
  void libraryProbeFailed(const std::string& householdId);
  // Forgets the backoff of one household (none: of all) so it is probed after the next event.
  void resetLibraryRetries(const std::optional<std::string>& householdId = std::nullopt);
  void bumpRevision(Revisions& revisions, const std::string& key, void (AppModel::*changed)());
  void sortHouseholds(Households& households) const;
  Household* findHousehold(const std::string& householdId);
  const Group* findModelGroup(const std::string& coordinatorId) const;

  // Observed.
  Households m_households;
  HouseholdsChange m_householdsChange;
  CoreStatus m_status = CoreStatus::Discovering{};
  WallTime m_discoveryStartedAt;
  IdSet m_pendingPlayers;
  ArtImages m_artImages;
  OptionalToast m_toast;
  bool m_showGroupingSheet = false;
  Route m_route = Route::nowPlaying;
  QString m_searchText;
  bool m_showQueue = false;
  int m_searchFocusRequest = 0;
  BrowsePath m_libraryPath;
  LibrarySegment m_librarySegment = LibrarySegment::artists;
  Revisions m_queueRevision;
  Revisions m_contentRevision;
  Revisions m_alarmsRevision;
  Availability m_libraryAvailable;
  OptionalId m_selectedCoordinatorId;

  // Not observed.
  Route m_routeBeforeSearch = Route::nowPlaying;
  PlayAction m_defaultPlayAction = PlayAction::replaceQueue;
  IdSet m_libraryChecks;
  struct LibraryRetry {
    Duration delay{};
    ContinuousTime notBefore;
    TimerHandle timer;
  };
  std::map<std::string, LibraryRetry> m_libraryRetries;
  std::map<std::string, ContinuousTime> m_volumeHolds;
  std::map<std::string, std::unique_ptr<Throttle>> m_throttles;
  std::map<std::string, std::unique_ptr<CommandLane>> m_lanes;
  std::map<std::string, std::string> m_expectations;
  std::set<QString> m_artLoading;
  std::set<std::string> m_artRefused;
  bool m_sawFirstPath = false;
  std::vector<std::string> m_lastSelectedMembers;
  int m_volumeStep = 3;

  // The core and what was started with it.
  AppModelServices m_services;
  std::shared_ptr<AppClock> m_clock;
  std::shared_ptr<Scheduler> m_scheduler;
  std::shared_ptr<WexoCoreProtocol> m_core;
  std::shared_ptr<JobQueue> m_jobs;
  std::shared_ptr<CoreEventStream> m_continuation;
  std::unique_ptr<CoreEventPump> m_pump;
  std::unique_ptr<NetworkPathMonitor> m_pathMonitor;
  // Counts starts and stops: a core whose start is no longer the latest is shut down unused.
  uint64_t m_startGeneration = 0;
  bool m_startPending = false;
  bool m_firstSnapshotApplied = false;
  std::unique_ptr<SerialQueue> m_notices;

  // Commands (AppModelCommands.cpp, AppModelGrouping.cpp, AppModelInputs.cpp).
  // The group a command acts on: the given id, else the selection.
  OptionalId targetGroupId(const OptionalId& groupId) const;
  // A failure closure that rolls back, when the model still exists, the change just made to the
  // record `saved` was taken from (the record as it stands now is the optimistic value).
  std::function<void()> restoringGroup(std::optional<Group> saved);
  std::function<void()> restoringPlayer(std::optional<Player> saved, std::string playerId);
  // Hands a slider's core call to the key's throttle; when it runs it renews the hold and
  // queues `op` without a rollback.
  void throttleVolume(const std::string& key, std::function<void(WexoCoreProtocol&)> op);
  // As submit, and calls `onFinished` on the GUI thread once the core answered (after the
  // rollback and toast of a failure); false when the job was dropped for want of a core.
  bool submitTracked(std::function<void(WexoCoreProtocol&)> op, std::function<void()> onFailure,
                     std::function<void()> onFinished);
  // Sends `op` through the lane of one kind of command ("transport", "seek", "next",
  // "previous") of the group `groupId`; `saved` is the group before the command's optimistic
  // change, which a failure rolls back.
  void submitInLane(const char* kind, const std::string& groupId,
                    std::function<void(WexoCoreProtocol&)> op,
                    std::optional<Group> saved = std::nullopt);
  void expectationTimedOut(const std::string& playerId, const std::string& coordinatorId);

  // ---- album art and content
  // Stores a decoded image; past 600 entries the cache starts over.
  void storeArt(const QString& imageKey, QImage image);
  // The search rule, after searchText was assigned.
  void searchTextAssigned(const QString& previous);
  // The player hosts the core accepts art from while internet art is off.
  std::vector<std::string> playerHosts() const;
};

template <class Op>
auto AppModel::callCore(Op op)
    -> QFuture<CoreResult<std::invoke_result_t<Op&, WexoCoreProtocol&>>> {
  using R = std::invoke_result_t<Op&, WexoCoreProtocol&>;
  if (m_core == nullptr) {
    return QtFuture::makeReadyFuture(CoreResult<R>(CoreError(CoreUnavailable::notConnected)));
  }
  // The call holds the core it started with until it ends, even when the model stops meanwhile.
  return QtConcurrent::run(coreQueryPool(),
                           [core = m_core, op = std::move(op)]() mutable -> CoreResult<R> {
                             return captureCoreCall([&]() -> R { return op(*core); });
                           });
}

template <class Op, class Handler>
void AppModel::callCore(QObject* context, Op op, Handler handler) {
  using R = std::invoke_result_t<Op&, WexoCoreProtocol&>;
  // The result is posted to the GUI thread from where the call ends (a pool thread, or right here
  // without a core), and the caller's object is checked on arrival. No continuation is attached
  // to the call's future: Qt 6.4 can run a continuation a second time when the future finishes
  // on another thread while the continuation is being attached, and the second run crashes (seen
  // on a loaded machine); and a Qt continuation context could die before a query ends (the
  // application object at quit). Posting also keeps the handler from ever running inside this
  // call.
  auto deliver = [guard = QPointer<QObject>(context),
                  handler = std::move(handler)](CoreResult<R> result) mutable {
    postToGuiThread([guard = std::move(guard), handler = std::move(handler),
                     result = std::move(result)]() mutable {
      if (guard) {
        handler(std::move(result));
      }
    });
  };
  if (m_core == nullptr) {
    deliver(CoreResult<R>(CoreError(CoreUnavailable::notConnected)));
    return;
  }
  // The call holds the core it started with until it ends, even when the model stops meanwhile.
  (void)QtConcurrent::run(
      coreQueryPool(), [core = m_core, op = std::move(op), deliver = std::move(deliver)]() mutable {
        deliver(captureCoreCall([&]() -> R { return op(*core); }));
      });
}

}  // namespace ombrix
