#pragma once

// The two roads between the GUI thread and the core, and the serial notice queue.
//
//   - Events: the core calls CoreBridge on its own threads; each callback posts one CoreEvent to
//     the pump, a GUI-thread object that applies them one at a time in arrival order. Finishing
//     the stream drops later callbacks; deleting the pump drops the events still queued for it.
//   - Jobs: JobQueue is the job stream (unbounded, FIFO, one reader). startJobWorker runs it on a
//     thread of its own: one job at a time, and the next only after the previous one's `done`
//     returned.
//   - Notices: SerialQueue runs small un-awaited calls (focus, rescan, network change) one after
//     another on one background thread, in the order they were made.
//
// Worker threads are detached and hold what they need; nobody ever waits for them.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include <QEvent>
#include <QObject>

#include "bindings/CoreListener.h"
#include "bindings/Records.h"
#include "bindings/WexoCoreProtocol.h"
#include "model/CoreResult.h"

namespace ombrix {

// What the event stream carries: snapshot, delta or status.
using CoreEvent = std::variant<std::vector<Household>, StateDelta, CoreStatus>;

// The GUI-thread end of the event stream. One per started core.
class CoreEventPump : public QObject {
  Q_OBJECT

 public:
  using Apply = std::function<void(CoreEvent&&)>;

  explicit CoreEventPump(Apply apply, QObject* parent = nullptr);
  ~CoreEventPump() override;

  // The QEvent type that carries one CoreEvent to the pump.
  static QEvent::Type eventType();

  // Drops the events still queued for the pump and deletes it; safe also from inside one of its
  // own events (an event whose handling stops the core).
  static void dispose(std::unique_ptr<CoreEventPump> pump);

  // While held, events that arrive are kept in order instead of applied; release() applies them
  // at once, in order, and the pump goes on as before.
  void hold() { m_held = true; }
  void release();
  bool isHeld() const { return m_held; }

 protected:
  bool event(QEvent* e) override;

 private:
  void apply(CoreEvent&& event);

  Apply m_apply;
  bool m_handling = false;
  bool m_stopped = false;
  bool m_held = false;
  std::deque<CoreEvent> m_kept;
};

// The event stream's writer, shared by the bridge and the model.
class CoreEventStream {
 public:
  explicit CoreEventStream(CoreEventPump* pump) : m_pump(pump) {}
  // Any thread. Dropped once the stream is finished.
  void append(CoreEvent event);
  // GUI thread; afterwards no event reaches the pump.
  void finish();

 private:
  std::mutex m_mutex;
  CoreEventPump* m_pump;
};

// The listener handed to the core.
class CoreBridge final : public CoreListener {
 public:
  explicit CoreBridge(std::shared_ptr<CoreEventStream> continuation)
      : m_continuation(std::move(continuation)) {}

  void onSnapshot(std::vector<Household> households) override;
  void onDelta(StateDelta delta) override;
  void onStatus(CoreStatus status) override;

 private:
  std::shared_ptr<CoreEventStream> m_continuation;
};

// An unbounded FIFO queue with one reader that blocks until an item arrives or the queue is
// finished. Items queued before finish() are still taken.
template <class T>
class BlockingQueue {
 public:
  // False when the queue is finished (the item is dropped).
  bool push(T item) {
    {
      const std::lock_guard<std::mutex> guard(m_mutex);
      if (m_finished) {
        return false;
      }
      m_items.push_back(std::move(item));
    }
    m_changed.notify_one();
    return true;
  }
  void finish() {
    {
      const std::lock_guard<std::mutex> guard(m_mutex);
      m_finished = true;
    }
    m_changed.notify_all();
  }
  // The next item; none once the queue is finished and empty.
  std::optional<T> pop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_finished || !m_items.empty(); });
    if (m_items.empty()) {
      return std::nullopt;
    }
    T item = std::move(m_items.front());
    m_items.pop_front();
    return item;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<T> m_items;
  bool m_finished = false;
};

// One command: `op` runs on the worker with the core; `done` gets the outcome and returns only
// when the outcome has been handled (for a failure: rollback and toast on the GUI thread).
struct CoreJob {
  std::function<void(WexoCoreProtocol&)> op;
  std::function<void(const CoreResult<void>&)> done;
};

using JobQueue = BlockingQueue<CoreJob>;

// Starts the worker thread of one core: it takes jobs until the queue is finished and empty.
void startJobWorker(std::shared_ptr<WexoCoreProtocol> core, std::shared_ptr<JobQueue> jobs);

// Runs `fn` on the GUI thread (the application object's thread) and blocks the calling
// background thread until it has run, or until it can no longer run (the application is gone or
// quits first). Never call it on the GUI thread.
void runOnGuiThreadAndWait(std::function<void()> fn);

// Posts `fn` to the GUI thread; it is dropped when the application goes first.
void postToGuiThread(std::function<void()> fn);

// The cores of this process that are watched until they are done: made and not yet destroyed, and
// which of them have had their shutdown run to its end (their goodbyes said). A core can outlive
// its shutdown for as long as a call that was in flight when it stopped takes to end.
namespace coreLifetimes {
void made(const WexoCoreProtocol* core);
void shutDown(const WexoCoreProtocol* core);
void destroyed(const WexoCoreProtocol* core);
// Waits, at most `limit`, until every watched core has been shut down or destroyed; true then.
bool waitUntilDone(std::chrono::milliseconds limit);
}  // namespace coreLifetimes

// Background calls run one after another on one thread, in the order they were added.
class SerialQueue {
 public:
  SerialQueue();
  // Lets the calls already queued finish on the (detached) thread, then it ends.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void add(std::function<void()> fn);

 private:
  std::shared_ptr<BlockingQueue<std::function<void()>>> m_queue;
};

}  // namespace ombrix
