/*
 * Carries out the operations of WexoCore by calling the core's exported C functions. A method
 * checks that the library is initialized, clones the object's handle, lowers its arguments, calls
 * through callWithStatus and lifts the result if there is one. The methods share m_handle, the
 * object's own reference, which stays in place until the destructor gives it back. Operations
 * marked noexcept run inside fatalOnError; the others let exceptions reach the caller. coreStart
 * comes first, since it makes the object from a new handle, while wexoErrorMessage needs no object
 * at all.
 */
#include "bindings/WexoCore.h"

#include <utility>

#include "bindings/BufferConverters.h"
#include "bindings/CoreCall.h"
#include "bindings/CoreFunctions.h"
#include "bindings/Fatal.h"
#include "bindings/InterfaceCheck.h"
#include "bindings/ListenerBridge.h"

namespace ombrix {

using detail::callWithStatus;
using detail::ErrorReader;

namespace {

// A boolean argument passes as a signed byte, 1 or 0.
int8_t lowerBool(bool value) {
  return value ? 1 : 0;
}

}  // namespace

// Ends the ownership that began when coreStart wrapped the handle. Destructors are noexcept by
// default, so an exception must not get out; fatalOnError encloses both the check and the call.
WexoCore::~WexoCore() {
  // With handle 0 there is no reference to give back, so the library is not touched at all.
  if (m_handle == 0) {
    return;
  }
  // The object's own reference: handed over as is, never cloned.
  fatalOnError([&] {
    ensureWexoCoreInitialized();
    callWithStatus(ErrorReader::none, BufferLibrary::core,
                   OMBRIX_EXPORT(wexo_core_fn_free_wexocore), m_handle);
  });
}

// Asks the core for one more reference to the same object and leaves m_handle as it is. The
// methods pass the result as their first argument, because the function they call uses it up;
// passing m_handle instead would spend the reference that the destructor still has to free. A
// failure here is fatal, even in methods that can otherwise throw.
uint64_t WexoCore::cloneHandle() {
  return fatalOnError([&] {
    ensureWexoCoreInitialized();
    return callWithStatus(ErrorReader::none, BufferLibrary::core,
                          OMBRIX_EXPORT(wexo_core_fn_clone_wexocore), m_handle);
  });
}

// Every method: the check, a fresh reference, the arguments lowered first to last, then the call.
// Each exported function takes over the reference and the argument buffers it is given.

void WexoCore::adjustGroupVolume(const std::string& groupId, int8_t delta) {
  // Comes before any export is used. Here it stands outside fatalOnError, so an exception from it
  // goes to the caller.
  ensureWexoCoreInitialized();
  // Resolved before the clone, so a failure at this point leaves no extra reference behind.
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_adjust_group_volume);
  const uint64_t self = cloneHandle();
  const auto groupIdArg = lowerText(groupId, BufferLibrary::core);
  // delta is a signed step from -128 to 127 and is passed on without clamping. Plain integers go
  // by value and need no lowering.
  callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, groupIdArg, delta);
}

// Returns nothing, so coming back without an exception is the only sign of success.
void WexoCore::alarmDelete(const std::string& householdId, const std::string& alarmId) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_alarm_delete);
  const uint64_t self = cloneHandle();
  const auto householdIdArg = lowerText(householdId, BufferLibrary::core);
  const auto alarmIdArg = lowerText(alarmId, BufferLibrary::core);
  callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, householdIdArg, alarmIdArg);
}

// Sends the whole alarm and returns the text the core answers with. To change one field the caller
// must fill in the others as well: a default Alarm has enabled false and volume 0.
std::string WexoCore::alarmUpsert(const std::string& householdId, const Alarm& alarm) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_alarm_upsert);
  const uint64_t self = cloneHandle();
  const auto householdIdArg = lowerText(householdId, BufferLibrary::core);
  // The library tag follows the type being lowered, not the function being called. In the methods
  // of this class, single records and enums use model, while text, lists and optionals use core.
  const auto alarmArg = lowerToBuffer(alarm, BufferLibrary::model);
  const auto result = callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self,
                                     householdIdArg, alarmArg);
  return liftText(result, BufferLibrary::core);
}

std::vector<Alarm> WexoCore::alarms(const std::string& householdId) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_alarms);
  const uint64_t self = cloneHandle();
  const auto householdIdArg = lowerText(householdId, BufferLibrary::core);
  const auto result =
      callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, householdIdArg);
  // A list takes the core tag even though its elements are records.
  return liftFromBuffer<std::vector<Alarm>>(result, BufferLibrary::core);
}

// The number comes back by value, so there is nothing to lift. ErrorReader::none is used because
// the method has no error to hand to its caller; whatever goes wrong ends in fatalOnError.
uint64_t WexoCore::artCacheBytes() noexcept {
  return fatalOnError([&] {
    ensureWexoCoreInitialized();
    const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_art_cache_bytes);
    const uint64_t self = cloneHandle();
    return callWithStatus(ErrorReader::none, BufferLibrary::core, fn, self);
  });
}

// Fetches one page of the entries under objectId. start and count are not checked here. The page
// carries its own start and total, so the caller need not assume that count items came back.
BrowsePage WexoCore::browse(const std::string& householdId, const std::string& objectId,
                            uint32_t start, uint32_t count) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_browse);
  const uint64_t self = cloneHandle();
  const auto householdIdArg = lowerText(householdId, BufferLibrary::core);
  const auto objectIdArg = lowerText(objectId, BufferLibrary::core);
  const auto result = callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self,
                                     householdIdArg, objectIdArg, start, count);
  return liftFromBuffer<BrowsePage>(result, BufferLibrary::model);
}

// letter is text, not a single char, so a letter of several bytes fits. The resulting index is a
// plain integer and is returned as it comes.
uint32_t WexoCore::browseLetterIndex(const std::string& householdId, const std::string& objectId,
                                     const std::string& letter) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_browse_letter_index);
  const uint64_t self = cloneHandle();
  const auto householdIdArg = lowerText(householdId, BufferLibrary::core);
  const auto objectIdArg = lowerText(objectId, BufferLibrary::core);
  const auto letterArg = lowerText(letter, BufferLibrary::core);
  return callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, householdIdArg,
                        objectIdArg, letterArg);
}

// Being noexcept and void, this gives the caller no word of a failure.
void WexoCore::clearArtCache() noexcept {
  fatalOnError([&] {
    ensureWexoCoreInitialized();
    const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_clear_art_cache);
    const uint64_t self = cloneHandle();
    callWithStatus(ErrorReader::none, BufferLibrary::core, fn, self);
  });
}

// Both ids become the same kind of buffer, so swapping them would still compile; the order here
// has to match the exported function.
void WexoCore::deletePlaylist(const std::string& householdId, const std::string& objectId) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_delete_playlist);
  const uint64_t self = cloneHandle();
  const auto householdIdArg = lowerText(householdId, BufferLibrary::core);
  const auto objectIdArg = lowerText(objectId, BufferLibrary::core);
  callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, householdIdArg,
                 objectIdArg);
}

// Takes the key as plain text, whereas the records hold artKey as an optional, so a caller has to
// test for a missing key first. maxPx is passed on unchecked.
CoreBytes WexoCore::fetchArt(const std::string& artKey, uint32_t maxPx) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_fetch_art);
  const uint64_t self = cloneHandle();
  const auto artKeyArg = lowerText(artKey, BufferLibrary::core);
  const auto result =
      callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, artKeyArg, maxPx);
  // Read in place: an image of up to 32 MiB is not copied on its way to the decoder.
  return CoreBytes::lift(result, BufferLibrary::core);
}

// The first id names a player and the second a group. Both are plain strings, so the compiler does
// not notice if a caller swaps them.
void WexoCore::join(const std::string& playerId, const std::string& targetGroupId) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_join);
  const uint64_t self = cloneHandle();
  const auto playerIdArg = lowerText(playerId, BufferLibrary::core);
  const auto targetGroupIdArg = lowerText(targetGroupId, BufferLibrary::core);
  callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, playerIdArg,
                 targetGroupIdArg);
}

// Takes the player alone: unlike join, it does not name a group.
void WexoCore::leave(const std::string& playerId) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_leave);
  const uint64_t self = cloneHandle();
  const auto playerIdArg = lowerText(playerId, BufferLibrary::core);
  callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, playerIdArg);
}

// Passes no detail about the change; the call itself is the message.
void WexoCore::networkChanged() noexcept {
  fatalOnError([&] {
    ensureWexoCoreInitialized();
    const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_network_changed);
    const uint64_t self = cloneHandle();
    callWithStatus(ErrorReader::none, BufferLibrary::core, fn, self);
  });
}

// Has the same shape as pause, play, previous and togglePlayPause: a group id goes in and nothing
// comes out. The new playback state is not returned, so callers have to get it from snapshot() or
// through the listener.
void WexoCore::next(const std::string& groupId) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_next);
  const uint64_t self = cloneHandle();
  const auto groupIdArg = lowerText(groupId, BufferLibrary::core);
  callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, groupIdArg);
}

void WexoCore::pause(const std::string& groupId) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_pause);
  const uint64_t self = cloneHandle();
  const auto groupIdArg = lowerText(groupId, BufferLibrary::core);
  callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, groupIdArg);
}

void WexoCore::play(const std::string& groupId) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_play);
  const uint64_t self = cloneHandle();
  const auto groupIdArg = lowerText(groupId, BufferLibrary::core);
  callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, groupIdArg);
}

// Sends the item itself and not just its id, so its uri and metadata travel with it.
void WexoCore::playItem(const std::string& groupId, const BrowseItem& item, PlayAction action) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_play_item);
  const uint64_t self = cloneHandle();
  const auto groupIdArg = lowerText(groupId, BufferLibrary::core);
  const auto itemArg = lowerToBuffer(item, BufferLibrary::model);
  // An enum argument goes as a buffer holding its tag, 4 for replaceQueue, and not as a bare
  // integer like the positions and volumes of other methods.
  const auto actionArg = lowerToBuffer(action, BufferLibrary::model);
  callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, groupIdArg, itemArg,
                 actionArg);
}

// Mixes two kinds of id: the group comes first, then the player that serves as the source.
void WexoCore::playLineIn(const std::string& groupId, const std::string& sourcePlayerId) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_play_line_in);
  const uint64_t self = cloneHandle();
  const auto groupIdArg = lowerText(groupId, BufferLibrary::core);
  const auto sourcePlayerIdArg = lowerText(sourcePlayerId, BufferLibrary::core);
  callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, groupIdArg,
                 sourcePlayerIdArg);
}

// Takes a group and a player like playLineIn, but through an export of its own.
void WexoCore::playTv(const std::string& groupId, const std::string& playerId) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_play_tv);
  const uint64_t self = cloneHandle();
  const auto groupIdArg = lowerText(groupId, BufferLibrary::core);
  const auto playerIdArg = lowerText(playerId, BufferLibrary::core);
  callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, groupIdArg, playerIdArg);
}

void WexoCore::previous(const std::string& groupId) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_previous);
  const uint64_t self = cloneHandle();
  const auto groupIdArg = lowerText(groupId, BufferLibrary::core);
  callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, groupIdArg);
}

// Fetches part of a group's queue, with the same paging arguments as browse.
QueuePage WexoCore::queue(const std::string& groupId, uint32_t start, uint32_t count) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_queue);
  const uint64_t self = cloneHandle();
  const auto groupIdArg = lowerText(groupId, BufferLibrary::core);
  const auto result = callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self,
                                     groupIdArg, start, count);
  // QueuePage contains a list, but the value lifted is a single record, so the tag is model.
  return liftFromBuffer<QueuePage>(result, BufferLibrary::model);
}

void WexoCore::queueClear(const std::string& groupId) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_queue_clear);
  const uint64_t self = cloneHandle();
  const auto groupIdArg = lowerText(groupId, BufferLibrary::core);
  callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, groupIdArg);
}

// The two positions go over as given, with no correction for the gap the moved entry leaves: from
// 2 and to 5 arrive as 2 and 5. Both have the same type, so their order must be kept.
void WexoCore::queueMove(const std::string& groupId, uint32_t from, uint32_t to) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_queue_move);
  const uint64_t self = cloneHandle();
  const auto groupIdArg = lowerText(groupId, BufferLibrary::core);
  callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, groupIdArg, from, to);
}

// No offset is added: a position of 3 reaches the core as 3.
void WexoCore::queuePlayAt(const std::string& groupId, uint32_t position) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_queue_play_at);
  const uint64_t self = cloneHandle();
  const auto groupIdArg = lowerText(groupId, BufferLibrary::core);
  callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, groupIdArg, position);
}

// The entry is named by its place and not by an id. After a removal, positions taken from an
// earlier QueuePage may point at other entries, so fetch the page again before using them.
void WexoCore::queueRemove(const std::string& groupId, uint32_t position) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_queue_remove);
  const uint64_t self = cloneHandle();
  const auto groupIdArg = lowerText(groupId, BufferLibrary::core);
  callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, groupIdArg, position);
}

// An empty title is not turned away here.
void WexoCore::queueSave(const std::string& groupId, const std::string& title) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_queue_save);
  const uint64_t self = cloneHandle();
  const auto groupIdArg = lowerText(groupId, BufferLibrary::core);
  const auto titleArg = lowerText(title, BufferLibrary::core);
  callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, groupIdArg, titleArg);
}

// Returns no households; what the scan turns up has to be read separately, for example with
// snapshot().
void WexoCore::rescan() noexcept {
  fatalOnError([&] {
    ensureWexoCoreInitialized();
    const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_rescan);
    const uint64_t self = cloneHandle();
    callWithStatus(ErrorReader::none, BufferLibrary::core, fn, self);
  });
}

// Answers with all three result lists at once. There are no paging arguments as in browse, so the
// whole result is lifted in one go.
SearchResults WexoCore::searchLibrary(const std::string& householdId, const std::string& term) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_search_library);
  const uint64_t self = cloneHandle();
  const auto householdIdArg = lowerText(householdId, BufferLibrary::core);
  const auto termArg = lowerText(term, BufferLibrary::core);
  const auto result = callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self,
                                     householdIdArg, termArg);
  return liftFromBuffer<SearchResults>(result, BufferLibrary::model);
}

// positionMs counts milliseconds, so 1 minute 30 seconds is 90000. It is not compared with the
// length of the track, which NowPlaying may not even know.
void WexoCore::seek(const std::string& groupId, uint64_t positionMs) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_seek);
  const uint64_t self = cloneHandle();
  const auto groupIdArg = lowerText(groupId, BufferLibrary::core);
  callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, groupIdArg, positionMs);
}

// Passes the wanted state and not a change, so the caller need not know the current one.
void WexoCore::setCrossfade(const std::string& groupId, bool on) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_set_crossfade);
  const uint64_t self = cloneHandle();
  const auto groupIdArg = lowerText(groupId, BufferLibrary::core);
  const auto onArg = lowerBool(on);
  callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, groupIdArg, onArg);
}

// An empty optional is a real argument: it is lowered and sent like a group id, so the call is
// made either way. Because the method is noexcept and reads no WexoError, a caller cannot learn
// from it that an id was not accepted.
void WexoCore::setFocus(const std::optional<std::string>& groupId) noexcept {
  fatalOnError([&] {
    ensureWexoCoreInitialized();
    const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_set_focus);
    const uint64_t self = cloneHandle();
    const auto groupIdArg = lowerToBuffer(groupId, BufferLibrary::core);
    callWithStatus(ErrorReader::none, BufferLibrary::core, fn, self, groupIdArg);
  });
}

// Sends the full list in the caller's order, not a difference from the present members. An empty
// list is sent as well, and whether coordinatorId appears among the members is not checked here.
void WexoCore::setGroupMembers(const std::string& coordinatorId,
                               const std::vector<std::string>& memberIds) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_set_group_members);
  const uint64_t self = cloneHandle();
  const auto coordinatorIdArg = lowerText(coordinatorId, BufferLibrary::core);
  const auto memberIdsArg = lowerToBuffer(memberIds, BufferLibrary::core);
  callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, coordinatorIdArg,
                 memberIdsArg);
}

void WexoCore::setGroupMute(const std::string& groupId, bool muted) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_set_group_mute);
  const uint64_t self = cloneHandle();
  const auto groupIdArg = lowerText(groupId, BufferLibrary::core);
  const auto mutedArg = lowerBool(muted);
  callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, groupIdArg, mutedArg);
}

// Sets an absolute value, where adjustGroupVolume passes a step. Any uint8_t from 0 to 255 is
// handed on unchecked.
void WexoCore::setGroupVolume(const std::string& groupId, uint8_t volume) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_set_group_volume);
  const uint64_t self = cloneHandle();
  const auto groupIdArg = lowerText(groupId, BufferLibrary::core);
  callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, groupIdArg, volume);
}

// Passes the setting to a running core; CoreConfig::internetArt gives it at the start. The
// caller's CoreConfig is not updated.
void WexoCore::setInternetArt(bool enabled) noexcept {
  fatalOnError([&] {
    ensureWexoCoreInitialized();
    const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_set_internet_art);
    const uint64_t self = cloneHandle();
    const auto enabledArg = lowerBool(enabled);
    callWithStatus(ErrorReader::none, BufferLibrary::core, fn, self, enabledArg);
  });
}

// Shuffle and repeat always go together. To change one, pass the current value of the other: a
// PlayMode with only shuffle set also carries repeat off.
void WexoCore::setPlayMode(const std::string& groupId, const PlayMode& mode) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_set_play_mode);
  const uint64_t self = cloneHandle();
  const auto groupIdArg = lowerText(groupId, BufferLibrary::core);
  const auto modeArg = lowerToBuffer(mode, BufferLibrary::model);
  callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, groupIdArg, modeArg);
}

// Works on one player and needs a player id; a group id is also a string and would compile.
void WexoCore::setPlayerMute(const std::string& playerId, bool muted) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_set_player_mute);
  const uint64_t self = cloneHandle();
  const auto playerIdArg = lowerText(playerId, BufferLibrary::core);
  const auto mutedArg = lowerBool(muted);
  callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, playerIdArg, mutedArg);
}

// Like setGroupVolume, this hands on the whole uint8_t range, but for a single player.
void WexoCore::setPlayerVolume(const std::string& playerId, uint8_t volume) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_set_player_volume);
  const uint64_t self = cloneHandle();
  const auto playerIdArg = lowerText(playerId, BufferLibrary::core);
  callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, playerIdArg, volume);
}

// The optional keeps "no value" apart from 0 minutes, and the core receives the two as different
// messages. The unit is minutes, whereas Group::sleepTimerRemainingS counts seconds: 30 here
// corresponds to 1800 there.
void WexoCore::setSleepTimer(const std::string& groupId, std::optional<uint32_t> minutes) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_set_sleep_timer);
  const uint64_t self = cloneHandle();
  const auto groupIdArg = lowerText(groupId, BufferLibrary::core);
  const auto minutesArg = lowerToBuffer(minutes, BufferLibrary::core);
  callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, groupIdArg, minutesArg);
}

// Uses up a clone like the other methods and leaves m_handle in place, so the object's own
// reference is still freed by the destructor afterwards.
void WexoCore::shutdown() noexcept {
  fatalOnError([&] {
    ensureWexoCoreInitialized();
    const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_shutdown);
    const uint64_t self = cloneHandle();
    callWithStatus(ErrorReader::none, BufferLibrary::core, fn, self);
  });
}

// Returns every household by value. The result is the application's own copy, which later changes
// in the core do not alter.
std::vector<Household> WexoCore::snapshot() noexcept {
  return fatalOnError([&] {
    ensureWexoCoreInitialized();
    const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_snapshot);
    const uint64_t self = cloneHandle();
    const auto result = callWithStatus(ErrorReader::none, BufferLibrary::core, fn, self);
    // Lifting happens inside fatalOnError too, so an exception while reading the buffer cannot
    // escape from this noexcept method.
    return liftFromBuffer<std::vector<Household>>(result, BufferLibrary::core);
  });
}

// Asks for the clock of one household. The answer is a single record, hence the model tag when it
// is lifted.
SpeakerClock WexoCore::speakerClock(const std::string& householdId) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_speaker_clock);
  const uint64_t self = cloneHandle();
  const auto householdIdArg = lowerText(householdId, BufferLibrary::core);
  const auto result =
      callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, householdIdArg);
  return liftFromBuffer<SpeakerClock>(result, BufferLibrary::model);
}

// Does not say which state is wanted, so repeating the call is not harmless in the way that
// repeating a setter with a fixed value is.
void WexoCore::togglePlayPause(const std::string& groupId) {
  ensureWexoCoreInitialized();
  const auto fn = OMBRIX_EXPORT(wexo_core_fn_method_wexocore_toggle_play_pause);
  const uint64_t self = cloneHandle();
  const auto groupIdArg = lowerText(groupId, BufferLibrary::core);
  callWithStatus(ErrorReader::wexoError, BufferLibrary::core, fn, self, groupIdArg);
}

// Starts the core and wraps the handle it returns in a shared WexoCore, which then owns that
// reference. It is noexcept, so a failed start is fatal and never shows up as a null pointer.
std::shared_ptr<WexoCore> coreStart(const CoreConfig& config,
                                    std::shared_ptr<CoreListener> listener) noexcept {
  return fatalOnError([&] {
    // Tested before anything is lowered or registered, so a null listener never gets a handle.
    if (!listener) {
      fatalError("coreStart needs a listener");
    }
    ensureWexoCoreInitialized();
    const WexoCoreBuffer configArg = lowerToBuffer(config, BufferLibrary::model);
    // From here on the core knows the listener only by this number, while the shared map holds the
    // object. The parameter has been moved from and must not be used further down.
    const uint64_t listenerHandle = lowerListener(std::move(listener));
    const uint64_t handle =
        callWithStatus(ErrorReader::none, BufferLibrary::core,
                       OMBRIX_EXPORT(wexo_core_fn_func_core_start), configArg, listenerHandle);
    if (handle == 0) {
      // 0 names no core object; an object over it would look like one without a core.
      fatalError("the core started without a core object");
    }
    // The handle goes in as it is, without a clone: the reference returned by the start call is
    // the one the destructor will free.
    return std::make_shared<WexoCore>(WexoCore::UnsafeFromHandle{}, handle);
  });
}

// Turns an error into readable text. This goes to the model library throughout: its own
// initialization check, its export and its tag for the buffers. It does not need a WexoCore, so it
// works even when no core has been started.
std::string wexoErrorMessage(const WexoError& error) noexcept {
  return fatalOnError([&] {
    ensureWexoModelInitialized();
    const WexoCoreBuffer errorArg = lowerToBuffer(error, BufferLibrary::model);
    const WexoCoreBuffer text =
        callWithStatus(ErrorReader::none, BufferLibrary::model,
                       OMBRIX_EXPORT(wexo_model_fn_func_wexo_error_message), errorArg);
    // The text was made by the model library, so it is lifted with the model tag, unlike the text
    // that the methods above receive from the core.
    return liftText(text, BufferLibrary::model);
  });
}

}  // namespace ombrix
