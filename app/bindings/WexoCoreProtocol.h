#pragma once

// The core object as the application names it. WexoCore implements it over the core; tests put
// FakeCore in its place.
//
// Every method blocks its calling thread until the core answers, so the application calls them
// from background threads only. A method that can fail throws WexoError when the operation failed
// in the core and BindingInternalError when the two halves disagree; the methods marked noexcept
// never fail (a failure on their way stops the process). Methods are in the interface's order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bindings/CoreBytes.h"
#include "bindings/Records.h"

namespace ombrix {

class WexoCoreProtocol {
 public:
  virtual ~WexoCoreProtocol() = default;

  virtual void adjustGroupVolume(const std::string& groupId, int8_t delta) = 0;
  virtual void alarmDelete(const std::string& householdId, const std::string& alarmId) = 0;
  virtual std::string alarmUpsert(const std::string& householdId, const Alarm& alarm) = 0;
  virtual std::vector<Alarm> alarms(const std::string& householdId) = 0;
  virtual uint64_t artCacheBytes() noexcept = 0;
  virtual BrowsePage browse(const std::string& householdId, const std::string& objectId,
                            uint32_t start, uint32_t count) = 0;
  virtual uint32_t browseLetterIndex(const std::string& householdId, const std::string& objectId,
                                     const std::string& letter) = 0;
  virtual void clearArtCache() noexcept = 0;
  virtual void deletePlaylist(const std::string& householdId, const std::string& objectId) = 0;
  // The bytes stay in the core's result buffer until the last copy of them goes.
  virtual CoreBytes fetchArt(const std::string& artKey, uint32_t maxPx) = 0;
  virtual void join(const std::string& playerId, const std::string& targetGroupId) = 0;
  virtual void leave(const std::string& playerId) = 0;
  virtual void networkChanged() noexcept = 0;
  virtual void next(const std::string& groupId) = 0;
  virtual void pause(const std::string& groupId) = 0;
  virtual void play(const std::string& groupId) = 0;
  virtual void playItem(const std::string& groupId, const BrowseItem& item, PlayAction action) = 0;
  virtual void playLineIn(const std::string& groupId, const std::string& sourcePlayerId) = 0;
  virtual void playTv(const std::string& groupId, const std::string& playerId) = 0;
  virtual void previous(const std::string& groupId) = 0;
  virtual QueuePage queue(const std::string& groupId, uint32_t start, uint32_t count) = 0;
  virtual void queueClear(const std::string& groupId) = 0;
  virtual void queueMove(const std::string& groupId, uint32_t from, uint32_t to) = 0;
  virtual void queuePlayAt(const std::string& groupId, uint32_t position) = 0;
  virtual void queueRemove(const std::string& groupId, uint32_t position) = 0;
  virtual void queueSave(const std::string& groupId, const std::string& title) = 0;
  virtual void rescan() noexcept = 0;
  virtual SearchResults searchLibrary(const std::string& householdId, const std::string& term) = 0;
  virtual void seek(const std::string& groupId, uint64_t positionMs) = 0;
  virtual void setCrossfade(const std::string& groupId, bool on) = 0;
  virtual void setFocus(const std::optional<std::string>& groupId) noexcept = 0;
  virtual void setGroupMembers(const std::string& coordinatorId,
                               const std::vector<std::string>& memberIds) = 0;
  virtual void setGroupMute(const std::string& groupId, bool muted) = 0;
  virtual void setGroupVolume(const std::string& groupId, uint8_t volume) = 0;
  virtual void setInternetArt(bool enabled) noexcept = 0;
  virtual void setPlayMode(const std::string& groupId, const PlayMode& mode) = 0;
  virtual void setPlayerMute(const std::string& playerId, bool muted) = 0;
  virtual void setPlayerVolume(const std::string& playerId, uint8_t volume) = 0;
  virtual void setSleepTimer(const std::string& groupId, std::optional<uint32_t> minutes) = 0;
  virtual void shutdown() noexcept = 0;
  virtual std::vector<Household> snapshot() noexcept = 0;
  virtual SpeakerClock speakerClock(const std::string& householdId) = 0;
  virtual void togglePlayPause(const std::string& groupId) = 0;
};

}  // namespace ombrix
