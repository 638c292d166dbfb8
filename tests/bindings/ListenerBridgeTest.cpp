// The handle map and the five entries the core calls back through.

#include "bindings/ListenerBridge.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "StubCore.h"
#include "bindings/BufferConverters.h"
#include "bindings/HandleMap.h"

namespace ombrix {
namespace {

using stub::Bytes;

// Calls the listener table's entries the way the core does. lowerListener stores a listener in the
// shared HandleMap and returns its handle; an entry then takes that handle and an encoded payload,
// and the decoded value reaches the listener. A bad handle or payload must come back as status
// code 2 with a text, not as an exception. Each handle, clones included, has to be released
// through free. RecordingListener locks in its methods, while the tests read its vectors directly
// once the entry has returned.
class RecordingListener : public CoreListener {
 public:
  void onSnapshot(std::vector<Household> households) override {
    const std::lock_guard<std::mutex> guard(m_mutex);
    snapshots.push_back(std::move(households));
  }
  void onDelta(StateDelta delta) override {
    const std::lock_guard<std::mutex> guard(m_mutex);
    deltas.push_back(std::move(delta));
  }
  void onStatus(CoreStatus status) override {
    const std::lock_guard<std::mutex> guard(m_mutex);
    statuses.push_back(std::move(status));
  }
  size_t callCount() const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return snapshots.size() + deltas.size() + statuses.size();
  }

  std::vector<std::vector<Household>> snapshots;
  std::vector<StateDelta> deltas;
  std::vector<CoreStatus> statuses;

 private:
  mutable std::mutex m_mutex;
};

// What an entry answered: its status code and the text of its status buffer.
struct Answer {
  int8_t code;
  std::string text;
};

Answer callEntry(WexoCoreListenerCallback entry, uint64_t handle, const Bytes& payload) {
  WexoCoreCallStatus status{};
  // A non-zero start value makes a stray write of zero visible too.
  uint8_t result = 0x5A;
  entry(handle, stub::coreBuffer(payload), &result, &status);
  EXPECT_EQ(result, 0x5A) << "the result byte is never written";
  // The status text is the buffer's bytes as they stand, with no length prefix to skip.
  const Bytes text = stub::takeBytes(status.error_buf);
  return Answer{status.code, std::string(text.begin(), text.end())};
}

class ListenerBridge : public ::testing::Test {
 protected:
  const WexoCoreListenerTable& table = coreListenerTable();
  stub::StubCore stub;
};

// Insert and clone draw on one counter that starts at 1 and steps by 2: 1, 3, then 5 for the
// clone. Removing 1 does not return the number, so the next insert gets 7 and a stale handle
// cannot reach another listener. Entries 3, 5 and 7 remain.
TEST(HandleMapTest, HandlesAreOddAndNeverReused) {
  HandleMap map;
  const auto a = std::make_shared<RecordingListener>();
  const auto b = std::make_shared<RecordingListener>();
  EXPECT_EQ(map.insert(a), 1U);
  EXPECT_EQ(map.insert(b), 3U);
  EXPECT_EQ(map.clone(1), 5U);
  EXPECT_EQ(map.lookup(5), a);
  EXPECT_EQ(map.remove(1), a);
  EXPECT_THROW(map.lookup(1), BindingInternalError);
  EXPECT_THROW(map.remove(1), BindingInternalError);
  EXPECT_THROW(map.clone(1), BindingInternalError);
  EXPECT_EQ(map.insert(a), 7U);
  EXPECT_EQ(map.size(), 3U);
}

TEST_F(ListenerBridge, CallbacksReachTheListener) {
  const auto listener = std::make_shared<RecordingListener>();
  // The map is shared by the whole process, so the number depends on earlier tests and is kept
  // rather than assumed.
  const uint64_t handle = lowerListener(listener);
  Household household;
  household.id = "H1";

  EXPECT_EQ(
      callEntry(table.on_snapshot, handle, encodeValue(std::vector<Household>{household})).code, 0);
  EXPECT_EQ(
      callEntry(table.on_delta, handle, encodeValue(StateDelta(StateDelta::AlarmsChanged{"H1"})))
          .code,
      0);
  EXPECT_EQ(callEntry(table.on_status, handle, encodeValue(CoreStatus(CoreStatus::Ready{}))).code,
            0);
  EXPECT_EQ(listener->snapshots, std::vector<std::vector<Household>>{{household}});
  EXPECT_EQ(listener->deltas, std::vector<StateDelta>{StateDelta::AlarmsChanged{"H1"}});
  EXPECT_EQ(listener->statuses, std::vector<CoreStatus>{CoreStatus::Ready{}});
  // The map outlives the test and would otherwise keep the listener alive.
  table.free(handle);
}

TEST_F(ListenerBridge, UnreadablePayloadFailsTheCallback) {
  const auto listener = std::make_shared<RecordingListener>();
  const uint64_t handle = lowerListener(listener);
  Bytes delta = encodeValue(StateDelta(StateDelta::QueueChanged{"H1", "RINCON_A"}));
  // One byte after a complete value: the delta itself decodes, and the leftover byte is the error.
  delta.push_back(0);

  const Answer answer = callEntry(table.on_delta, handle, delta);
  EXPECT_EQ(answer.code, 2);
  EXPECT_EQ(answer.text, "The buffer still has data after lifting its containing value");
  // The four bytes are read as case number 6, which CoreStatus does not have.
  EXPECT_EQ(callEntry(table.on_status, handle, Bytes{0, 0, 0, 6}).text,
            "Raw enum value doesn't match any cases");
  // Both payloads fail before the listener is called, so it never sees a partial value.
  EXPECT_EQ(listener->callCount(), 0U);
  table.free(handle);
}

TEST_F(ListenerBridge, FreedHandleFailsTheCallback) {
  const auto listener = std::make_shared<RecordingListener>();
  const uint64_t handle = lowerListener(listener);
  table.free(handle);
  // The payload is valid, which leaves the freed handle as the cause of the failure.
  const Answer answer = callEntry(table.on_status, handle, encodeValue(CoreStatus{}));
  EXPECT_EQ(answer.code, 2);
  EXPECT_EQ(answer.text, "The object in the handle map has been dropped already");
  EXPECT_EQ(listener->callCount(), 0U);
}

TEST_F(ListenerBridge, CloneOutlivesTheOriginalHandle) {
  const auto listener = std::make_shared<RecordingListener>();
  const uint64_t handle = lowerListener(listener);
  const uint64_t clone = table.clone(handle);
  // Holds because nothing else takes a handle between the two calls.
  EXPECT_EQ(clone, handle + 2);
  table.free(handle);
  EXPECT_EQ(callEntry(table.on_snapshot, clone, encodeValue(std::vector<Household>{})).code, 0);
  EXPECT_EQ(listener->snapshots.size(), 1U);
  table.free(clone);
  // With both handles freed the map holds no reference, and only the test's own pointer is left.
  EXPECT_EQ(listener.use_count(), 1);
}

TEST_F(ListenerBridge, FreeOfAMissingHandlePrintsOneLine) {
  // Compared with the size before, not with zero, since other entries may be in the shared map.
  const size_t before = HandleMap::shared().size();
  ::testing::internal::CaptureStdout();
  // Odd like a real handle, but far above those given out here.
  table.free(1'000'001);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
  EXPECT_NE(out.find("1000001"), std::string::npos) << out;
  EXPECT_EQ(HandleMap::shared().size(), before);
}

TEST_F(ListenerBridge, CloneOfAMissingHandleStops) {
  // Unlike free, clone must return a handle and has none to give, so it ends the process.
  EXPECT_DEATH(table.clone(1'000'001),
               "Fatal error: CoreListener: handle 1000001 missing in the "
               "clone entry");
}

// Runs `work` on another thread and reports whether it finished within a second: work that needs
// the map's lock cannot finish while this thread holds it.
class SideThread {
 public:
  template <class Work>
  bool finishes(Work work) {
    // The future of a packaged_task does not block when destroyed, whereas one from std::async
    // would wait for the work and turn a held lock into a deadlock instead of a false result.
    std::packaged_task<void()> task(std::move(work));
    auto done = task.get_future();
    m_threads.emplace_back(std::move(task));
    return done.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
  }
  // Work that timed out may still be waiting for the lock, so joining is left until the caller has
  // let go of it. Destroying an unjoined thread would end the process.
  ~SideThread() {
    for (std::thread& t : m_threads) {
      t.join();
    }
  }

 private:
  std::vector<std::thread> m_threads;
};

// A listener that registers others from its callback and from its end: the map's lock must be
// free while a listener runs and while it is dropped.
class MapTouchingListener : public CoreListener {
 public:
  explicit MapTouchingListener(SideThread& side, std::atomic<int>& finished)
      : m_side(side), m_finished(finished) {}
  // Runs inside table.free when the map held the last reference.
  ~MapTouchingListener() override { touch(); }
  void onSnapshot(std::vector<Household>) override { touch(); }
  void onDelta(StateDelta) override { touch(); }
  void onStatus(CoreStatus) override { touch(); }

 private:
  void touch() {
    const bool done = m_side.finishes([] {
      // A plain listener, because one that touched the map itself would start another round when
      // dropped.
      const uint64_t h = lowerListener(std::make_shared<RecordingListener>());
      coreListenerTable().free(h);
    });
    m_finished += done ? 1 : 0;
  }

  // Both references are used in the destructor, so what they refer to must outlive the listener.
  SideThread& m_side;
  std::atomic<int>& m_finished;
};

TEST_F(ListenerBridge, LockIsFreeWhileAListenerRunsOrEnds) {
  SideThread side;
  std::atomic<int> finished{0};
  // No local pointer is kept, so the free below destroys the listener and causes the second touch.
  const uint64_t handle = lowerListener(std::make_shared<MapTouchingListener>(side, finished));
  EXPECT_EQ(callEntry(table.on_status, handle, encodeValue(CoreStatus{})).code, 0);
  table.free(handle);
  // One from the status callback and one from the destructor; a touch that timed out adds nothing.
  EXPECT_EQ(finished.load(), 2);
}

}  // namespace
}  // namespace ombrix
