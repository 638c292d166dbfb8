#pragma once

// A stand-in for the core object (WexoCoreProtocol) for tests of the app model and the views.
//
//   - Scripts results per method: a standing result or error for every call, and one-shot results
//     or errors that are used first, in the order they were pushed. An unscripted call returns the
//     empty value of its result type (nothing, 0, an empty page or list).
//   - Records every call, with its method name (the protocol's, e.g. "setGroupVolume") and its
//     arguments, as the call arrives.
//   - Holds calls on a gate: after holdCalls(method), calls of that method block (after being
//     recorded) until the test opens the gate. The script is read after the gate opens.
//   - Drives a CoreListener: emitSnapshot, emitDelta and emitStatus call it on the calling thread.
//
// Every member may be called from any thread. Methods that never fail (noexcept) stop the process
// when an error is scripted for them, as the real bindings would on any failure.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "bindings/CoreListener.h"
#include "bindings/Records.h"
#include "bindings/WexoCoreProtocol.h"
#include "bindings/WexoError.h"

namespace ombrix {

// One argument of a recorded call, with the type the protocol declares for it.
using FakeArgument = std::variant<std::string, std::optional<std::string>, std::vector<std::string>,
                                  bool, int8_t, uint8_t, uint32_t, std::optional<uint32_t>,
                                  uint64_t, Alarm, BrowseItem, PlayAction, PlayMode, CoreConfig>;

struct FakeCall {
  std::string method;
  std::vector<FakeArgument> arguments;

  template <class T>
  const T& argument(size_t index) const {
    return std::get<T>(arguments.at(index));
  }
  bool operator==(const FakeCall&) const = default;
};

class FakeGate {
 public:
  // Lets every held call and every later one through.
  void open();
  bool isOpen() const;
  // How many calls have reached the gate so far (held or let through).
  size_t arrivals() const;
  // Waits until `count` calls have reached the gate; false when the time runs out first.
  bool waitForArrivals(size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

 private:
  friend class FakeCore;
  void pass();

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  bool m_open = false;
  size_t m_arrivals = 0;
};

class FakeCore : public WexoCoreProtocol, public std::enable_shared_from_this<FakeCore> {
 public:
  FakeCore() = default;
  ~FakeCore() override;
  FakeCore(const FakeCore&) = delete;
  FakeCore& operator=(const FakeCore&) = delete;

  // ---- Script ----

  // Every call of `method` returns `value` (after any one-shot outcomes).
  template <class T>
  void setResult(const std::string& method, T value) {
    setStanding(method, Outcome{std::make_shared<Holder<T>>(std::move(value)), std::nullopt});
  }
  // Every call of `method` throws `error` (after any one-shot outcomes).
  void setError(const std::string& method, WexoError error);
  // The next call of `method` not served by an earlier one-shot outcome returns `value`.
  template <class T>
  void pushResult(const std::string& method, T value) {
    pushOutcome(method, Outcome{std::make_shared<Holder<T>>(std::move(value)), std::nullopt});
  }
  // The next such call of a method without a result succeeds.
  void pushSuccess(const std::string& method);
  // The next such call of `method` throws `error`.
  void pushError(const std::string& method, WexoError error);
  // Forgets the standing and the one-shot outcomes of `method`.
  void clearScript(const std::string& method);

  // ---- Gates ----

  // From now on calls of `method` wait at a new, closed gate until it is opened.
  std::shared_ptr<FakeGate> holdCalls(const std::string& method);
  // Opens every gate; calls are no longer held.
  void releaseAll();

  // ---- Recorded calls ----

  std::vector<FakeCall> calls() const;
  std::vector<FakeCall> callsTo(const std::string& method) const;
  size_t callCount(const std::string& method) const;
  // Waits until `method` has been called `count` times in all; false when the time runs out.
  bool waitForCallCount(const std::string& method, size_t count,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  void clearCalls();

  // ---- Listener ----

  // Stands in for coreStart: records a "coreStart" call with the configuration, keeps the listener
  // and returns this object.
  std::shared_ptr<WexoCoreProtocol> start(const CoreConfig& config,
                                          std::shared_ptr<CoreListener> listener);
  void setListener(std::shared_ptr<CoreListener> listener);
  std::shared_ptr<CoreListener> listener() const;
  // Call the listener on the calling thread; without a listener they do nothing.
  void emitSnapshot(std::vector<Household> households);
  void emitDelta(StateDelta delta);
  void emitStatus(CoreStatus status);

  // ---- The core object ----

  void adjustGroupVolume(const std::string& groupId, int8_t delta) override;
  void alarmDelete(const std::string& householdId, const std::string& alarmId) override;
  std::string alarmUpsert(const std::string& householdId, const Alarm& alarm) override;
  std::vector<Alarm> alarms(const std::string& householdId) override;
  uint64_t artCacheBytes() noexcept override;
  BrowsePage browse(const std::string& householdId, const std::string& objectId, uint32_t start,
                    uint32_t count) override;
  uint32_t browseLetterIndex(const std::string& householdId, const std::string& objectId,
                             const std::string& letter) override;
  void clearArtCache() noexcept override;
  void deletePlaylist(const std::string& householdId, const std::string& objectId) override;
  CoreBytes fetchArt(const std::string& artKey, uint32_t maxPx) override;
  void join(const std::string& playerId, const std::string& targetGroupId) override;
  void leave(const std::string& playerId) override;
  void networkChanged() noexcept override;
  void next(const std::string& groupId) override;
  void pause(const std::string& groupId) override;
  void play(const std::string& groupId) override;
  void playItem(const std::string& groupId, const BrowseItem& item, PlayAction action) override;
  void playLineIn(const std::string& groupId, const std::string& sourcePlayerId) override;
  void playTv(const std::string& groupId, const std::string& playerId) override;
  void previous(const std::string& groupId) override;
  QueuePage queue(const std::string& groupId, uint32_t start, uint32_t count) override;
  void queueClear(const std::string& groupId) override;
  void queueMove(const std::string& groupId, uint32_t from, uint32_t to) override;
  void queuePlayAt(const std::string& groupId, uint32_t position) override;
  void queueRemove(const std::string& groupId, uint32_t position) override;
  void queueSave(const std::string& groupId, const std::string& title) override;
  void rescan() noexcept override;
  SearchResults searchLibrary(const std::string& householdId, const std::string& term) override;
  void seek(const std::string& groupId, uint64_t positionMs) override;
  void setCrossfade(const std::string& groupId, bool on) override;
  void setFocus(const std::optional<std::string>& groupId) noexcept override;
  void setGroupMembers(const std::string& coordinatorId,
                       const std::vector<std::string>& memberIds) override;
  void setGroupMute(const std::string& groupId, bool muted) override;
  void setGroupVolume(const std::string& groupId, uint8_t volume) override;
  void setInternetArt(bool enabled) noexcept override;
  void setPlayMode(const std::string& groupId, const PlayMode& mode) override;
  void setPlayerMute(const std::string& playerId, bool muted) override;
  void setPlayerVolume(const std::string& playerId, uint8_t volume) override;
  void setSleepTimer(const std::string& groupId, std::optional<uint32_t> minutes) override;
  void shutdown() noexcept override;
  std::vector<Household> snapshot() noexcept override;
  SpeakerClock speakerClock(const std::string& householdId) override;
  void togglePlayPause(const std::string& groupId) override;

 private:
  struct HolderBase {
    virtual ~HolderBase() = default;
  };
  template <class T>
  struct Holder : HolderBase {
    explicit Holder(T v) : value(std::move(v)) {}
    T value;
  };
  // A scripted outcome: a value (none for success without a result) or an error.
  struct Outcome {
    std::shared_ptr<HolderBase> value;
    std::optional<WexoError> error;
  };
  struct Script {
    std::deque<Outcome> oneShot;
    std::optional<Outcome> standing;
  };

  void setStanding(const std::string& method, Outcome outcome);
  void pushOutcome(const std::string& method, Outcome outcome);
  // Records the call, waits at the method's gate, then takes the next outcome.
  std::optional<Outcome> arrive(const char* method, std::vector<FakeArgument> arguments);

  template <class R>
  R resultOf(const char* method, const std::optional<Outcome>& outcome);
  template <class R, class... A>
  R call(const char* method, const A&... arguments);
  template <class R, class... A>
  R callNoThrow(const char* method, const A&... arguments) noexcept;

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_callsChanged;
  std::vector<FakeCall> m_calls;
  std::map<std::string, Script> m_scripts;
  std::map<std::string, std::shared_ptr<FakeGate>> m_gates;
  std::shared_ptr<CoreListener> m_listener;
};

}  // namespace ombrix
