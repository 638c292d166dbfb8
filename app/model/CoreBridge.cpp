/*
 * Moves events and work between the core's threads and the GUI thread. CoreBridge wraps each core
 * callback in a CoreEvent, CoreEventStream posts it, and CoreEventPump applies it from its event
 * loop or keeps it while held. The stream's finish() has to come before the pump goes, so that no
 * later append posts to it. Work for the core runs on detached threads fed by blocking queues, and
 * coreLifetimes lets a caller wait for cores to shut down.
 */
#include "model/CoreBridge.h"

#include <future>
#include <set>
#include <thread>

#include <QCoreApplication>
#include <QMetaObject>

namespace ombrix {

namespace {

class CoreEventPost final : public QEvent {
 public:
  explicit CoreEventPost(CoreEvent event)
      : QEvent(CoreEventPump::eventType()), m_event(std::move(event)) {}
  CoreEvent take() { return std::move(m_event); }

 private:
  CoreEvent m_event;
};

// Sets the promise when it goes, whether or not the function it travelled with ever ran.
struct Release {
  explicit Release(std::shared_ptr<std::promise<void>> done) : m_done(std::move(done)) {}
  ~Release() { m_done->set_value(); }
  // A copy would set the same promise a second time, and set_value would throw out of a
  // destructor.
  Release(const Release&) = delete;
  Release& operator=(const Release&) = delete;

 private:
  std::shared_ptr<std::promise<void>> m_done;
};

}  // namespace

CoreEventPump::CoreEventPump(Apply apply, QObject* parent)
    : QObject(parent), m_apply(std::move(apply)) {}

CoreEventPump::~CoreEventPump() = default;

QEvent::Type CoreEventPump::eventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

bool CoreEventPump::event(QEvent* e) {
  if (e->type() == eventType()) {
    if (m_held) {
      m_kept.push_back(static_cast<CoreEventPost*>(e)->take());
    } else {
      apply(static_cast<CoreEventPost*>(e)->take());
    }
    return true;
  }
  return QObject::event(e);
}

void CoreEventPump::apply(CoreEvent&& event) {
  if (!m_stopped) {
    // Tells dispose() that this pump is still on the call stack.
    m_handling = true;
    m_apply(std::move(event));
    m_handling = false;
  }
}

void CoreEventPump::release() {
  m_held = false;
  // An event applied here may stop the core (and dispose of this pump): the rest are then
  // dropped with it.
  while (!m_kept.empty() && !m_stopped && !m_held) {
    // Taken off the queue before it is applied, so a handler that re-enters release() cannot meet
    // it again.
    CoreEvent next = std::move(m_kept.front());
    m_kept.pop_front();
    apply(std::move(next));
  }
}

void CoreEventPump::dispose(std::unique_ptr<CoreEventPump> pump) {
  if (pump == nullptr) {
    return;
  }
  pump->m_stopped = true;
  QCoreApplication::removePostedEvents(pump.get(), eventType());
  // Called from inside m_apply, the pump must outlive the handler: apply() and release() still
  // touch its members on the way out. Otherwise it is deleted on return.
  if (pump->m_handling) {
    pump.release()->deleteLater();
  }
}

void CoreEventStream::append(CoreEvent event) {
  // Held across the post as well as the test: once finish() returns, no append can still be
  // posting to the pump.
  const std::lock_guard<std::mutex> guard(m_mutex);
  if (m_pump != nullptr) {
    // Posted events to one receiver keep their order; the queue is unbounded.
    QCoreApplication::postEvent(m_pump, new CoreEventPost(std::move(event)));
  }
}

void CoreEventStream::finish() {
  const std::lock_guard<std::mutex> guard(m_mutex);
  m_pump = nullptr;
}

void CoreBridge::onSnapshot(std::vector<Household> households) {
  m_continuation->append(CoreEvent(std::in_place_index<0>, std::move(households)));
}

void CoreBridge::onDelta(StateDelta delta) {
  m_continuation->append(CoreEvent(std::in_place_index<1>, std::move(delta)));
}

void CoreBridge::onStatus(CoreStatus status) {
  m_continuation->append(CoreEvent(std::in_place_index<2>, std::move(status)));
}

// Runs jobs one at a time and calls `done` on the worker thread. The thread shares ownership of
// the core, so the core's last reference may go there.
void startJobWorker(std::shared_ptr<WexoCoreProtocol> core, std::shared_ptr<JobQueue> jobs) {
  std::thread([core = std::move(core), jobs = std::move(jobs)] {
    while (std::optional<CoreJob> job = jobs->pop()) {
      const CoreResult<void> outcome = captureCoreCall([&] { job->op(*core); });
      if (job->done) {
        job->done(outcome);
      }
    }
  }).detach();
}

void postToGuiThread(std::function<void()> fn) {
  QCoreApplication* const app = QCoreApplication::instance();
  if (app != nullptr) {
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
  }
}

// Never call this on the GUI thread: the queued call could not run while its own thread waits.
void runOnGuiThreadAndWait(std::function<void()> fn) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  {
    // The function and the release travel together: when the queued call is dropped (the
    // application quits or is gone), destroying it releases the waiter all the same.
    auto release = std::make_shared<Release>(done);
    postToGuiThread([fn = std::move(fn), release]() mutable {
      fn();
      // What `fn` captured is destroyed here, before the release can wake the waiter.
      fn = nullptr;
    });
  }
  finished.wait();
}

namespace coreLifetimes {
namespace {

// `shutDown` stays a subset of `live`, so equal sizes mean every live core has shut down. With two
// live and one shut down, 2 != 1 keeps waiting; destroying the other gives 1 == 1.
struct Watched {
  std::mutex mutex;
  std::condition_variable changed;
  std::set<const WexoCoreProtocol*> live;
  std::set<const WexoCoreProtocol*> shutDown;
};

Watched& watched() {
  static auto* const cores = new Watched();  // never destroyed: core threads may outlive main
  return *cores;
}

}  // namespace

void made(const WexoCoreProtocol* core) {
  Watched& w = watched();
  const std::lock_guard lock(w.mutex);
  w.live.insert(core);
}

void shutDown(const WexoCoreProtocol* core) {
  Watched& w = watched();
  {
    const std::lock_guard lock(w.mutex);
    if (w.live.contains(core)) {
      w.shutDown.insert(core);
    }
  }
  w.changed.notify_all();
}

void destroyed(const WexoCoreProtocol* core) {
  Watched& w = watched();
  {
    const std::lock_guard lock(w.mutex);
    w.live.erase(core);
    // Erased here too, or a new core at the same address would count as already shut down.
    w.shutDown.erase(core);
  }
  w.changed.notify_all();
}

bool waitUntilDone(std::chrono::milliseconds limit) {
  Watched& w = watched();
  std::unique_lock lock(w.mutex);
  return w.changed.wait_for(lock, limit, [&] { return w.live.size() == w.shutDown.size(); });
}

}  // namespace coreLifetimes

SerialQueue::SerialQueue() : m_queue(std::make_shared<BlockingQueue<std::function<void()>>>()) {
  // The thread captures the queue, not `this`, so it can outlast the SerialQueue, whose destructor
  // does not wait for a running function.
  std::thread([queue = m_queue] {
    while (std::optional<std::function<void()>> fn = queue->pop()) {
      (*fn)();
    }
  }).detach();
}

SerialQueue::~SerialQueue() {
  m_queue->finish();
}

void SerialQueue::add(std::function<void()> fn) {
  m_queue->push(std::move(fn));
}

}  // namespace ombrix
