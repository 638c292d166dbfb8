/*
 * Ties the model to a running core: it starts and stops the core, passes it jobs and notices, and
 * holds the setters of the observed properties. startCore() sets up the event pump, the bridge and
 * the job queue, then a detached thread makes the core, which returns to the GUI thread through
 * coreArrived(). Until then jobs and notices are dropped, because both check m_core. Jobs belong
 * to one start and its worker, while the notice queue lasts as long as the model. A generation
 * number ties each core to its start, so a late one is discarded.
 */
#include "model/AppModel.h"

#include <thread>

#include <QThreadPool>

#include "bindings/WexoCore.h"

namespace ombrix {

namespace {

// The old core's shutdown blocks for up to about a second; nobody waits for it.
void shutDownInBackground(std::shared_ptr<WexoCoreProtocol> core) {
  // Null is accepted, so callers can pass on whatever they hold. The thread owns a reference,
  // which keeps the core alive until both calls are done.
  if (core != nullptr) {
    std::thread([core = std::move(core)] {
      core->shutdown();
      coreLifetimes::shutDown(core.get());
    }).detach();
  }
}

}  // namespace

QThreadPool* coreQueryPool() {
  // Never destroyed: destroying a pool waits for its threads, and a query may sit in the core.
  static QThreadPool* const pool = [] {
    auto* p = new QThreadPool();
    // Further queries wait in the pool's queue once 16 are running.
    p->setMaxThreadCount(16);
    p->setObjectName(QStringLiteral("ombrix-core-queries"));
    return p;
  }();
  return pool;
}

AppModel::AppModel(AppModelServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_notices(std::make_unique<SerialQueue>()) {
  if (!m_services.coreFactory) {
    m_services.coreFactory = [](const CoreConfig& config, std::shared_ptr<CoreListener> listener) {
      return std::shared_ptr<WexoCoreProtocol>(coreStart(config, std::move(listener)));
    };
  }
  if (!m_services.clock) {
    m_services.clock = std::make_shared<SystemAppClock>();
  }
  if (!m_services.scheduler) {
    m_services.scheduler = std::make_shared<QtScheduler>();
  }
  // Comes after the scheduler's default, because this factory captures the pointer as it is now.
  if (!m_services.pathMonitorFactory) {
    m_services.pathMonitorFactory = [scheduler = m_services.scheduler] {
      return makeSystemPathMonitor(scheduler);
    };
  }
  m_clock = m_services.clock;
  m_scheduler = m_services.scheduler;
  m_discoveryStartedAt = m_clock->wallNow();
}

AppModel::~AppModel() {
  stopCore();
  // Destroying the notice queue lets what it holds finish on its own thread.
}

// ---- lifecycle

void AppModel::startCore(const CoreConfig& config) {
  stopCore();
  resetLibraryRetries();

  auto pump =
      std::make_unique<CoreEventPump>([this](CoreEvent&& event) { applyEvent(std::move(event)); });
  m_continuation = std::make_shared<CoreEventStream>(pump.get());
  m_pump = std::move(pump);
  // Set before the status, so that a receiver of statusChanged already reads the new start time.
  setDiscoveryStartedAt(m_clock->wallNow());
  setStatus(CoreStatus::Discovering{});
  auto bridge = std::make_shared<CoreBridge>(m_continuation);
  m_jobs = std::make_shared<JobQueue>();

  // stopCore() above has counted up too, so the first start gets 2 and a second one gets 4. If the
  // core of the first arrives after that, coreArrived() compares 2 with 4 and shuts it down.
  const uint64_t generation = ++m_startGeneration;
  m_startPending = true;
  m_firstSnapshotApplied = false;
  // The factory blocks while the core starts, so it runs on a thread of its own. Its result comes
  // back through the application object; when that never happens (the application quit first),
  // or the start is no longer the latest, the core is shut down unused.
  std::thread([factory = m_services.coreFactory, config, bridge, jobs = m_jobs,
               model = QPointer<AppModel>(this), generation]() mutable {
    std::shared_ptr<WexoCoreProtocol> core = factory(config, std::move(bridge));
    struct Handover {
      std::shared_ptr<WexoCoreProtocol> core;
      ~Handover() { shutDownInBackground(std::move(core)); }
    };
    // Shared because the posted call must be copyable or may be dropped unrun. Whoever lets go of
    // the last reference shuts down the core still inside; a delivery empties it with
    // std::exchange first, so the destructor then finds null.
    auto handover = std::make_shared<Handover>();
    handover->core = std::move(core);
    postToGuiThread([handover, jobs = std::move(jobs), model, generation]() mutable {
      if (model) {
        model->coreArrived(generation, std::exchange(handover->core, nullptr), std::move(jobs));
      }
    });
  }).detach();

  m_pathMonitor = m_services.pathMonitorFactory();
  // Cleared before start(), so that even a report made at once counts as the first. pathUpdated()
  // lets the first one pass without a notice and treats later ones as network changes.
  m_sawFirstPath = false;
  if (m_pathMonitor != nullptr) {
    connect(m_pathMonitor.get(), &NetworkPathMonitor::pathUpdated, this, &AppModel::pathUpdated);
    m_pathMonitor->start();
  }
}

void AppModel::coreArrived(uint64_t generation, std::shared_ptr<WexoCoreProtocol> core,
                           std::shared_ptr<JobQueue> jobs) {
  if (generation != m_startGeneration || core == nullptr) {
    // A start that was stopped or superseded meanwhile.
    shutDownInBackground(std::move(core));
    return;
  }
  m_startPending = false;
  m_core = std::move(core);
  // The selection may have changed while no core existed, and those focus notices were dropped, so
  // the current one is sent now. m_core must be set first or notice() would drop this one as well.
  notice([focus = m_selectedCoordinatorId](WexoCoreProtocol& c) { c.setFocus(focus); });
  startJobWorker(m_core, std::move(jobs));
}

void AppModel::stopCore() {
  // Makes the core of a start still under way arrive with an old number, so coreArrived() discards
  // it. The whole method also works when nothing runs, as startCore() and the destructor call it
  // without asking.
  ++m_startGeneration;
  m_startPending = false;
  if (m_continuation != nullptr) {
    // The stream was built on the pump's raw pointer and is shared with the bridge, so it is
    // finished before the pump is disposed of below.
    m_continuation->finish();
    m_continuation.reset();
  }
  // The events still queued for the old pump are dropped with it.
  CoreEventPump::dispose(std::move(m_pump));
  if (m_jobs != nullptr) {
    // The worker finishes what is already queued against the old core, then ends.
    m_jobs->finish();
    m_jobs.reset();
  }
  m_pathMonitor.reset();
  // m_core is null before the setters below signal, so a receiver that submits a job or sends a
  // notice in response finds no core.
  shutDownInBackground(std::exchange(m_core, nullptr));
  setHouseholds({});
  m_expectations.clear();
  setPendingPlayers({});
}

void AppModel::holdEvents() {
  if (m_pump != nullptr) {
    m_pump->hold();
  }
}

void AppModel::releaseEvents() {
  if (m_pump != nullptr) {
    m_pump->release();
  }
}

// ---- commands, queries, notices

void AppModel::submit(std::function<void(WexoCoreProtocol&)> op, std::function<void()> onFailure) {
  submitTracked(std::move(op), std::move(onFailure), {});
}

bool AppModel::submitTracked(std::function<void(WexoCoreProtocol&)> op,
                             std::function<void()> onFailure, std::function<void()> onFinished) {
  // When the job is dropped neither callback runs; the caller learns of it from the return value
  // alone.
  if (m_core == nullptr || m_jobs == nullptr) {
    return false;
  }
  CoreJob job;
  job.op = std::move(op);
  job.done = [onFailure = std::move(onFailure), onFinished = std::move(onFinished),
              model = QPointer<AppModel>(this)](const CoreResult<void>& outcome) {
    if (outcome.ok()) {
      if (onFinished) {
        // Success is only posted: the worker goes on to its next job without waiting for this
        // callback.
        postToGuiThread(onFinished);
      }
      return;
    }
    // Rollback and toast run on the GUI thread; the worker waits for them (or for the
    // application to go) before it takes the next job.
    runOnGuiThreadAndWait([&onFailure, &onFinished, &model, error = outcome.error()] {
      // The order is rollback, toast, then onFinished. Only the toast needs the model, so the
      // callbacks run even when it is gone.
      if (onFailure) {
        onFailure();
      }
      if (model) {
        model->showError(error);
      }
      if (onFinished) {
        onFinished();
      }
    });
  };
  m_jobs->push(std::move(job));
  return true;
}

void AppModel::notice(std::function<void(WexoCoreProtocol&)> call) {
  if (m_core == nullptr) {
    return;
  }
  // The queued call owns a reference to the core it was meant for, so it still has a valid object
  // when the model stops or changes cores before its turn.
  m_notices->add([core = m_core, call = std::move(call)] { call(*core); });
}

void AppModel::rescan() {
  notice([](WexoCoreProtocol& c) { c.rescan(); });
}

void AppModel::networkChanged() {
  // Speakers that could not be asked may be reachable now.
  resetLibraryRetries();
  notice([](WexoCoreProtocol& c) { c.networkChanged(); });
}

void AppModel::pathUpdated() {
  if (m_sawFirstPath) {
    networkChanged();
  }
  m_sawFirstPath = true;
}

void AppModel::showError(const CoreError& error) {
  showMessage(error.userMessage());
}

void AppModel::showMessage(const QString& message) {
  setToast(Toast{QUuid::createUuid(), message});
}

// ---- properties

template <class T>
void AppModel::assign(T& member, T value, void (AppModel::*changed)()) {
  if (member == value) {
    return;
  }
  // Replaced before the signal goes out, so receivers that call the getter see the new value.
  member = std::move(value);
  Q_EMIT(this->*changed)();
}

void AppModel::setHouseholds(Households value) {
  assign(m_households, std::move(value), &AppModel::householdsChanged);
}

void AppModel::modifyHouseholds(const std::function<void(Households&)>& change) {
  change(m_households);
  Q_EMIT householdsChanged();
}

void AppModel::householdsChangedIn(HouseholdsChange change) {
  // Restored afterwards: the receivers after a nested delivery still hear the outer change.
  HouseholdsChange outer = std::exchange(m_householdsChange, std::move(change));
  Q_EMIT householdsChanged();
  // The outermost delivery saved the default, so this also brings back `any` once it ends.
  m_householdsChange = std::move(outer);
}

void AppModel::setStatus(CoreStatus value) {
  assign(m_status, std::move(value), &AppModel::statusChanged);
}

void AppModel::setDiscoveryStartedAt(WallTime value) {
  assign(m_discoveryStartedAt, value, &AppModel::discoveryStartedAtChanged);
}

void AppModel::setPendingPlayers(IdSet value) {
  assign(m_pendingPlayers, std::move(value), &AppModel::pendingPlayersChanged);
}

void AppModel::modifyPendingPlayers(const std::function<void(IdSet&)>& change) {
  change(m_pendingPlayers);
  Q_EMIT pendingPlayersChanged();
}

void AppModel::setArtImages(ArtImages value) {
  assign(m_artImages, std::move(value), &AppModel::artImagesChanged);
}

void AppModel::modifyArtImages(const std::function<void(ArtImages&)>& change) {
  change(m_artImages);
  Q_EMIT artImagesChanged();
}

void AppModel::setToast(OptionalToast value) {
  assign(m_toast, std::move(value), &AppModel::toastChanged);
}

void AppModel::setShowGroupingSheet(bool value) {
  assign(m_showGroupingSheet, value, &AppModel::showGroupingSheetChanged);
}

void AppModel::setRoute(Route value) {
  assign(m_route, value, &AppModel::routeChanged);
}

void AppModel::setSearchText(QString value) {
  // Copied before the assignment overwrites it. The search rule below runs after the signal, and
  // also when the text did not change.
  const QString previous = m_searchText;
  assign(m_searchText, std::move(value), &AppModel::searchTextChanged);
  searchTextAssigned(previous);
}

void AppModel::setShowQueue(bool value) {
  assign(m_showQueue, value, &AppModel::showQueueChanged);
}

void AppModel::setSearchFocusRequest(int value) {
  assign(m_searchFocusRequest, value, &AppModel::searchFocusRequestChanged);
}

void AppModel::setLibraryPath(BrowsePath value) {
  assign(m_libraryPath, std::move(value), &AppModel::libraryPathChanged);
}

void AppModel::setLibrarySegment(LibrarySegment value) {
  assign(m_librarySegment, value, &AppModel::librarySegmentChanged);
}

void AppModel::setQueueRevision(Revisions value) {
  assign(m_queueRevision, std::move(value), &AppModel::queueRevisionChanged);
}

void AppModel::setContentRevision(Revisions value) {
  assign(m_contentRevision, std::move(value), &AppModel::contentRevisionChanged);
}

void AppModel::setAlarmsRevision(Revisions value) {
  assign(m_alarmsRevision, std::move(value), &AppModel::alarmsRevisionChanged);
}

void AppModel::setLibraryAvailable(Availability value) {
  assign(m_libraryAvailable, std::move(value), &AppModel::libraryAvailableChanged);
}

void AppModel::setSelectedCoordinatorId(OptionalId value) {
  if (m_selectedCoordinatorId == value) {
    return;
  }
  m_selectedCoordinatorId = std::move(value);
  Q_EMIT selectedCoordinatorIdChanged();
  // Reads the member again after the signal: if a receiver changed the selection meanwhile, this
  // repeats the newest focus instead of sending an outdated one. The copy is needed because the
  // call runs on the notice queue.
  notice([focus = m_selectedCoordinatorId](WexoCoreProtocol& c) { c.setFocus(focus); });
}

void AppModel::setExpectation(const std::string& playerId, const std::string& coordinatorId) {
  // A later expectation for the same player replaces the earlier one. It is stored before
  // pendingPlayersChanged, so receivers find both in step.
  m_expectations[playerId] = coordinatorId;
  modifyPendingPlayers([&](IdSet& players) { players.insert(playerId); });
}

void AppModel::clearExpectation(const std::string& playerId) {
  // Erasing an unknown player is harmless, but pendingPlayersChanged is still emitted.
  m_expectations.erase(playerId);
  modifyPendingPlayers([&](IdSet& players) { players.erase(playerId); });
}

Throttle& AppModel::throttle(const std::string& key) {
  // The lookup adds an empty slot for a new key, filled below. The map holds pointers, so a
  // returned reference stays valid as more keys are added.
  std::unique_ptr<Throttle>& slot = m_throttles[key];
  if (slot == nullptr) {
    slot = std::make_unique<Throttle>(m_clock, m_scheduler);
  }
  return *slot;
}

}  // namespace ombrix
