#pragma once

// The application's handle on a running core: one counted reference to the core object, and the
// 43 operations as typed methods. Each call runs the interface check, hands the core a fresh
// reference (cloneHandle) with its arguments in buffer form, and turns the call status into a
// return, a thrown error or a fatal stop (CoreCall.h). The object's own reference is dropped when
// the object goes.
//
// The object holds no lock and no mutable state: any number of threads may call it at once.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bindings/CoreListener.h"
#include "bindings/Records.h"
#include "bindings/WexoCoreProtocol.h"
#include "bindings/WexoError.h"

namespace ombrix {

class WexoCore : public WexoCoreProtocol {
 public:
  // Tags of the two ways to make an object.
  struct UnsafeFromHandle {};
  struct NoHandle {};

  // Takes over the reference `handle` stands for, without cloning or checking it.
  WexoCore(UnsafeFromHandle, uint64_t handle) : m_handle(handle) {}
  // An object without a core (handle 0); its methods must not be called.
  explicit WexoCore(NoHandle) {}
  // Drops the object's reference; a failure stops the process.
  ~WexoCore() override;

  WexoCore(const WexoCore&) = delete;
  WexoCore& operator=(const WexoCore&) = delete;

  uint64_t handle() const { return m_handle; }
  // One more reference to the same core object; a failure stops the process.
  virtual uint64_t cloneHandle();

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
  const uint64_t m_handle = 0;
};

// Starts a core with the configuration and registers the listener, which the core may call before
// this returns. Runs the interface check first. Never throws: any failure stops the process.
std::shared_ptr<WexoCore> coreStart(const CoreConfig& config,
                                    std::shared_ptr<CoreListener> listener) noexcept;

// The user-facing text of an error; the texts are the core model's. Never throws: any failure
// stops the process.
std::string wexoErrorMessage(const WexoError& error) noexcept;

}  // namespace ombrix
