// The C exports of libwexo_core. Only the names in wexo/wexo_core.h leave the library
// (wexo_core.map).
//
// Every method export is one line over `method<Op>`: take over the handle's reference, lift the
// arguments, call the core object's operation of the same name, lower its result, drop the
// reference. Argument lifting, result lowering and the boundary guard are ffi_call.h's.

#include "wexo/wexo_core.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "lib/facade.h"
#include "lib/handles.h"
#include "lib/listener_proxy.h"
#include "lib/operations.h"
#include "model/ffi_guard.h"
#include "wexo/wexo_interface.h"

namespace {

using wexo_core::WexoCore;
using wexo_core::ffi::BodyReturn;
using wexo_core::ffi::call;
namespace op = wexo_core::ffi::op;

// One method export: the handle's reference is taken over before anything else and dropped when
// the call ends, whatever its outcome; the object goes then if that was its last reference. `fn`
// is the core object's member function of the operation.
template <class Op, class Fn, class... Flats>
typename Op::Result::Flat method(uint64_t handle, WexoCoreCallStatus* status, Fn fn,
                                 Flats... flat) noexcept {
  using Flat = typename Op::Result::Flat;
  // Declared outside both guarded steps because the reference has to last until the result is
  // lowered. It is released when this function returns, and the object's destructor then runs on
  // the calling thread if no other reference is left.
  std::shared_ptr<WexoCore> core;
  // Taking the reference comes before the arguments are lifted, so a call that fails on a
  // malformed argument has still used up the caller's reference. A caller with one reference that
  // wants to play and then keep the handle clones first: the count goes from 1 to 2, the call
  // takes it back to 1.
  wexo_model::ffi::guarded<void>(status, [&] { core = wexo_core::ffi::handle_take(handle); });
  // Generic, because each operation has its own lifted argument types. The lifted values are this
  // lambda's parameters, so lifting has finished by the time the handle is checked, and a
  // malformed argument is reported ahead of an unknown handle.
  auto body = [&](auto&&... values) -> BodyReturn<Op> {
    // The null test sits here and not in an early return ahead of call, so the flat arguments
    // still pass through call when the handle is unknown. Returning earlier would skip whatever
    // call does with the argument buffers.
    if (!core) {
      // Thrown rather than written to status directly, since body runs under call's boundary
      // guard. This function is noexcept, so an exception that got past the guard would end the
      // process instead of reaching the C caller.
      throw std::invalid_argument(std::string(wexo_core::ffi::kUnknownHandle));
    }
    // shared_ptr has no ->* operator, hence the explicit dereference, and the outer parentheses
    // are needed because a function call binds tighter than .* does. Forwarding lets values that
    // call hands over as temporaries be moved into the operation instead of copied.
    return ((*core).*fn)(std::forward<decltype(values)>(values)...);
  };
  // Decided at compile time, because a local of type void cannot be declared. Operations without a
  // result report their outcome through status alone.
  if constexpr (std::is_void_v<Flat>) {
    call<Op>(status, body, flat...);
  } else {
    // The flat result is complete before core goes out of scope, so lowering still happens while
    // the object is held.
    Flat result = call<Op>(status, body, flat...);
    return result;
  }
}

}  // namespace

extern "C" {

// ---- The listener's callback table

WEXO_EXPORT void wexo_core_fn_init_callback_vtable_corelistener(
    const WexoCoreListenerTable* table) {
  // There is no status parameter here, so the caller gets no report from this call. The pointer is
  // passed on as received.
  wexo_core::ffi::set_listener_table(table);
}

// ---- Buffers, version, checksums

WEXO_EXPORT WexoCoreBuffer ffi_wexo_core_buffer_from_bytes(WexoForeignBytes bytes,
                                                           WexoCoreCallStatus* status) {
  // The copying and its length checks are in wexo_model::ffi, so the bytes stay the caller's and
  // the returned buffer is a separate block to be released with a buffer_free export.
  return wexo_model::ffi::buffer_from_bytes(bytes, status);
}

// The buffer arrives by value, so the caller's own struct keeps its old data pointer after the
// release. That copy must not be read or released again.
WEXO_EXPORT void ffi_wexo_core_buffer_free(WexoCoreBuffer buf, WexoCoreCallStatus* status) {
  wexo_model::ffi::free_buffer(buf, status);
}

// Takes no status because returning a constant cannot fail. The value is compiled into the
// library, so it describes the library that was loaded and not the header the caller was built
// with.
WEXO_EXPORT uint32_t ffi_wexo_core_contract_version(void) {
  return WEXO_INTERFACE_CONTRACT_VERSION;
}

// One checksum export per line of the interface definition. The header declares each by name;
// -Wmissing-declarations (set for this file) catches a line without a declaration.
#define WEXO_CORE_CHECKSUM_EXPORT(suffix, signature)       \
  WEXO_EXPORT uint16_t wexo_core_checksum_##suffix(void) { \
    return wexo_interface::core::checksum_##suffix;        \
  }
// Expands to one function per entry of the interface list. The suffix is pasted into two names at
// once: an entry with suffix foo defines wexo_core_checksum_foo, which returns
// wexo_interface::core::checksum_foo. The signature argument is not used in the expansion. The
// list sits inside the extern "C" block so that the exported names stay unmangled.
WEXO_CORE_INTERFACE_FUNCTIONS(WEXO_CORE_CHECKSUM_EXPORT)
#undef WEXO_CORE_CHECKSUM_EXPORT

// ---- The core object

WEXO_EXPORT uint64_t wexo_core_fn_clone_wexocore(uint64_t handle, WexoCoreCallStatus* status) {
  // Method exports use up one reference each, so a caller that wants to keep its handle clones
  // before each call. Starting from 1 reference, clone gives 2, pause leaves 1, and the handle can
  // be used again; without the clone, pause would have given up the last one.
  return wexo_model::ffi::guarded<uint64_t>(status, [&]() -> uint64_t {
    // A false result means no reference was added, so the export must fail here. Returning the
    // number anyway would let the caller release a reference it never got.
    if (!wexo_core::ffi::handle_clone(handle)) {
      throw std::invalid_argument(std::string(wexo_core::ffi::kUnknownHandle));
    }
    // A clone is the same number with one more reference behind it, not a new handle. Each clone
    // must be matched by one free or one method call.
    return handle;
  });
}

// Gives up one reference without running an operation. The object stays alive while other clones,
// or calls still in progress, hold theirs.
WEXO_EXPORT void wexo_core_fn_free_wexocore(uint64_t handle, WexoCoreCallStatus* status) {
  wexo_model::ffi::guarded<void>(status, [&] {
    // The shared_ptr returned by handle_take is a temporary that dies once the condition has been
    // evaluated. If it was the last reference, the object is destroyed at that point, inside the
    // guard and on the calling thread.
    if (!wexo_core::ffi::handle_take(handle)) {
      throw std::invalid_argument(std::string(wexo_core::ffi::kUnknownHandle));
    }
  });
}

// Does not go through method, because there is no object yet and so no handle reference to take
// over. The lambda does the work that a member function does for the other operations.
WEXO_EXPORT uint64_t wexo_core_fn_func_core_start(WexoCoreBuffer config, uint64_t listener,
                                                  WexoCoreCallStatus* status) {
  // The listener handle becomes the proxy's only once the config has converted; from then on the
  // proxy hands it back, also when the start fails on the way.
  return call<op::CoreStart>(
      status,
      [](wexo_model::CoreConfig cfg, uint64_t listener_handle) {
        // Built before core_start so that the listener handle already has an owner if the start
        // throws.
        auto proxy = std::make_shared<wexo_core::ffi::ForeignCoreListener>(listener_handle);
        // core_start finishes before handle_new runs, so a failed start never produces a handle.
        // The number returned stands for the caller's first reference, which a free or a method
        // call gives up.
        return wexo_core::ffi::handle_new(wexo_core::core_start(std::move(cfg), std::move(proxy)));
      },
      config, listener);
}

// ---- Operations of the core object, in the interface's order

WEXO_EXPORT void wexo_core_fn_method_wexocore_adjust_group_volume(uint64_t handle,
                                                                  WexoCoreBuffer group_id,
                                                                  int8_t delta,
                                                                  WexoCoreCallStatus* status) {
  // delta is signed, so one export covers both directions; a plain int8_t carries -128 to 127.
  method<op::AdjustGroupVolume>(handle, status, &WexoCore::adjust_group_volume, group_id, delta);
}

// Both ids have the same flat type, so the compiler does not notice if they are swapped. Their
// order has to match WexoCore::alarm_delete.
WEXO_EXPORT void wexo_core_fn_method_wexocore_alarm_delete(uint64_t handle,
                                                           WexoCoreBuffer household_id,
                                                           WexoCoreBuffer alarm_id,
                                                           WexoCoreCallStatus* status) {
  method<op::AlarmDelete>(handle, status, &WexoCore::alarm_delete, household_id, alarm_id);
}

WEXO_EXPORT WexoCoreBuffer wexo_core_fn_method_wexocore_alarm_upsert(uint64_t handle,
                                                                     WexoCoreBuffer household_id,
                                                                     WexoCoreBuffer alarm,
                                                                     WexoCoreCallStatus* status) {
  // The returned buffer belongs to the caller, who releases it with a buffer_free export once it
  // has been decoded.
  return method<op::AlarmUpsert>(handle, status, &WexoCore::alarm_upsert, household_id, alarm);
}

WEXO_EXPORT WexoCoreBuffer wexo_core_fn_method_wexocore_alarms(uint64_t handle,
                                                               WexoCoreBuffer household_id,
                                                               WexoCoreCallStatus* status) {
  // The type of the member pointer is deduced from its name alone, so these operations must not be
  // overloaded in WexoCore. A second alarms would make this line ambiguous.
  return method<op::Alarms>(handle, status, &WexoCore::alarms, household_id);
}

// The number comes back by value and leaves nothing to release. Callers check status first, since
// the returned number does not say by itself whether the call worked.
WEXO_EXPORT uint64_t wexo_core_fn_method_wexocore_art_cache_bytes(uint64_t handle,
                                                                  WexoCoreCallStatus* status) {
  return method<op::ArtCacheBytes>(handle, status, &WexoCore::art_cache_bytes);
}

WEXO_EXPORT WexoCoreBuffer wexo_core_fn_method_wexocore_browse(uint64_t handle,
                                                               WexoCoreBuffer household_id,
                                                               WexoCoreBuffer object_id,
                                                               uint32_t start, uint32_t count,
                                                               WexoCoreCallStatus* status) {
  // The two ids share one flat type and start and count share another, so a swap within either
  // pair would still compile.
  return method<op::Browse>(handle, status, &WexoCore::browse, household_id, object_id, start,
                            count);
}

// Three buffers in a row: household, object, letter. Only their position tells them apart, up to
// the point where they are lifted.
WEXO_EXPORT uint32_t wexo_core_fn_method_wexocore_browse_letter_index(uint64_t handle,
                                                                      WexoCoreBuffer household_id,
                                                                      WexoCoreBuffer object_id,
                                                                      WexoCoreBuffer letter,
                                                                      WexoCoreCallStatus* status) {
  return method<op::BrowseLetterIndex>(handle, status, &WexoCore::browse_letter_index, household_id,
                                       object_id, letter);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_clear_art_cache(uint64_t handle,
                                                              WexoCoreCallStatus* status) {
  // With no arguments the flat pack is empty, so call gets just the status and the body, and the
  // body is invoked without values.
  method<op::ClearArtCache>(handle, status, &WexoCore::clear_art_cache);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_delete_playlist(uint64_t handle,
                                                              WexoCoreBuffer household_id,
                                                              WexoCoreBuffer object_id,
                                                              WexoCoreCallStatus* status) {
  method<op::DeletePlaylist>(handle, status, &WexoCore::delete_playlist, household_id, object_id);
}

WEXO_EXPORT WexoCoreBuffer wexo_core_fn_method_wexocore_fetch_art(uint64_t handle,
                                                                  WexoCoreBuffer art_key,
                                                                  uint32_t max_px,
                                                                  WexoCoreCallStatus* status) {
  // max_px crosses as a plain integer, while the key crosses as a buffer that has to be lifted
  // first.
  return method<op::FetchArt>(handle, status, &WexoCore::fetch_art, art_key, max_px);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_join(uint64_t handle, WexoCoreBuffer player_id,
                                                   WexoCoreBuffer target_group_id,
                                                   WexoCoreCallStatus* status) {
  // The player comes first and the group it joins second; both are buffers, so the order is the
  // only distinction here.
  method<op::Join>(handle, status, &WexoCore::join, player_id, target_group_id);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_leave(uint64_t handle, WexoCoreBuffer player_id,
                                                    WexoCoreCallStatus* status) {
  method<op::Leave>(handle, status, &WexoCore::leave, player_id);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_network_changed(uint64_t handle,
                                                              WexoCoreCallStatus* status) {
  method<op::NetworkChanged>(handle, status, &WexoCore::network_changed);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_next(uint64_t handle, WexoCoreBuffer group_id,
                                                   WexoCoreCallStatus* status) {
  // The operation type and the member pointer are chosen separately. Pairing op::Next with
  // &WexoCore::previous could compile, as both take one group id, so check both names when copying
  // one of these lines.
  method<op::Next>(handle, status, &WexoCore::next, group_id);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_pause(uint64_t handle, WexoCoreBuffer group_id,
                                                    WexoCoreCallStatus* status) {
  method<op::Pause>(handle, status, &WexoCore::pause, group_id);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_play(uint64_t handle, WexoCoreBuffer group_id,
                                                   WexoCoreCallStatus* status) {
  method<op::Play>(handle, status, &WexoCore::play, group_id);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_play_item(uint64_t handle, WexoCoreBuffer group_id,
                                                        WexoCoreBuffer item, WexoCoreBuffer action,
                                                        WexoCoreCallStatus* status) {
  // item and action are encoded values in buffers. Both must lift before play_item is reached, so
  // a malformed one means the operation does not run.
  method<op::PlayItem>(handle, status, &WexoCore::play_item, group_id, item, action);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_play_line_in(uint64_t handle, WexoCoreBuffer group_id,
                                                           WexoCoreBuffer source_player_id,
                                                           WexoCoreCallStatus* status) {
  method<op::PlayLineIn>(handle, status, &WexoCore::play_line_in, group_id, source_player_id);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_play_tv(uint64_t handle, WexoCoreBuffer group_id,
                                                      WexoCoreBuffer player_id,
                                                      WexoCoreCallStatus* status) {
  // Takes the group before the player, the reverse of join.
  method<op::PlayTv>(handle, status, &WexoCore::play_tv, group_id, player_id);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_previous(uint64_t handle, WexoCoreBuffer group_id,
                                                       WexoCoreCallStatus* status) {
  method<op::Previous>(handle, status, &WexoCore::previous, group_id);
}

WEXO_EXPORT WexoCoreBuffer wexo_core_fn_method_wexocore_queue(uint64_t handle,
                                                              WexoCoreBuffer group_id,
                                                              uint32_t start, uint32_t count,
                                                              WexoCoreCallStatus* status) {
  return method<op::Queue>(handle, status, &WexoCore::queue, group_id, start, count);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_queue_clear(uint64_t handle, WexoCoreBuffer group_id,
                                                          WexoCoreCallStatus* status) {
  method<op::QueueClear>(handle, status, &WexoCore::queue_clear, group_id);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_queue_move(uint64_t handle, WexoCoreBuffer group_id,
                                                         uint32_t from, uint32_t to,
                                                         WexoCoreCallStatus* status) {
  // from and to are both uint32_t and are passed on unchanged. Swapping them would silently move a
  // different entry.
  method<op::QueueMove>(handle, status, &WexoCore::queue_move, group_id, from, to);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_queue_play_at(uint64_t handle,
                                                            WexoCoreBuffer group_id,
                                                            uint32_t position,
                                                            WexoCoreCallStatus* status) {
  method<op::QueuePlayAt>(handle, status, &WexoCore::queue_play_at, group_id, position);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_queue_remove(uint64_t handle, WexoCoreBuffer group_id,
                                                           uint32_t position,
                                                           WexoCoreCallStatus* status) {
  method<op::QueueRemove>(handle, status, &WexoCore::queue_remove, group_id, position);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_queue_save(uint64_t handle, WexoCoreBuffer group_id,
                                                         WexoCoreBuffer title,
                                                         WexoCoreCallStatus* status) {
  method<op::QueueSave>(handle, status, &WexoCore::queue_save, group_id, title);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_rescan(uint64_t handle, WexoCoreCallStatus* status) {
  method<op::Rescan>(handle, status, &WexoCore::rescan);
}

WEXO_EXPORT WexoCoreBuffer wexo_core_fn_method_wexocore_search_library(uint64_t handle,
                                                                       WexoCoreBuffer household_id,
                                                                       WexoCoreBuffer term,
                                                                       WexoCoreCallStatus* status) {
  return method<op::SearchLibrary>(handle, status, &WexoCore::search_library, household_id, term);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_seek(uint64_t handle, WexoCoreBuffer group_id,
                                                   uint64_t position_ms,
                                                   WexoCoreCallStatus* status) {
  // The position stays 64 bits wide from the export to the lifting, with no narrowing on the way.
  method<op::Seek>(handle, status, &WexoCore::seek, group_id, position_ms);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_set_crossfade(uint64_t handle,
                                                            WexoCoreBuffer group_id, int8_t on,
                                                            WexoCoreCallStatus* status) {
  // The flag crosses the C interface as an int8_t and is lifted like the other arguments,
  // according to op::SetCrossfade.
  method<op::SetCrossfade>(handle, status, &WexoCore::set_crossfade, group_id, on);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_set_focus(uint64_t handle, WexoCoreBuffer group_id,
                                                        WexoCoreCallStatus* status) {
  method<op::SetFocus>(handle, status, &WexoCore::set_focus, group_id);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_set_group_members(uint64_t handle,
                                                                WexoCoreBuffer coordinator_id,
                                                                WexoCoreBuffer member_ids,
                                                                WexoCoreCallStatus* status) {
  // The whole member list travels in one encoded buffer, so it lifts or fails as a unit and
  // set_group_members never sees part of it.
  method<op::SetGroupMembers>(handle, status, &WexoCore::set_group_members, coordinator_id,
                              member_ids);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_set_group_mute(uint64_t handle,
                                                             WexoCoreBuffer group_id, int8_t muted,
                                                             WexoCoreCallStatus* status) {
  method<op::SetGroupMute>(handle, status, &WexoCore::set_group_mute, group_id, muted);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_set_group_volume(uint64_t handle,
                                                               WexoCoreBuffer group_id,
                                                               uint8_t volume,
                                                               WexoCoreCallStatus* status) {
  // uint8_t rules out negative volumes but can carry up to 255; this line adds no range check of
  // its own.
  method<op::SetGroupVolume>(handle, status, &WexoCore::set_group_volume, group_id, volume);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_set_internet_art(uint64_t handle, int8_t enabled,
                                                               WexoCoreCallStatus* status) {
  method<op::SetInternetArt>(handle, status, &WexoCore::set_internet_art, enabled);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_set_play_mode(uint64_t handle,
                                                            WexoCoreBuffer group_id,
                                                            WexoCoreBuffer mode,
                                                            WexoCoreCallStatus* status) {
  method<op::SetPlayMode>(handle, status, &WexoCore::set_play_mode, group_id, mode);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_set_player_mute(uint64_t handle,
                                                              WexoCoreBuffer player_id,
                                                              int8_t muted,
                                                              WexoCoreCallStatus* status) {
  method<op::SetPlayerMute>(handle, status, &WexoCore::set_player_mute, player_id, muted);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_set_player_volume(uint64_t handle,
                                                                WexoCoreBuffer player_id,
                                                                uint8_t volume,
                                                                WexoCoreCallStatus* status) {
  // Has the same flat shape as the group version, so only the operation type and the member
  // pointer make this act on a player.
  method<op::SetPlayerVolume>(handle, status, &WexoCore::set_player_volume, player_id, volume);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_set_sleep_timer(uint64_t handle,
                                                              WexoCoreBuffer group_id,
                                                              WexoCoreBuffer minutes,
                                                              WexoCoreCallStatus* status) {
  // minutes is an encoded buffer and not a plain integer, so unlike the volume exports this one
  // can also fail while lifting its number.
  method<op::SetSleepTimer>(handle, status, &WexoCore::set_sleep_timer, group_id, minutes);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_shutdown(uint64_t handle,
                                                       WexoCoreCallStatus* status) {
  // Uses up a handle reference like the other methods, but leaves other clones alone. A caller
  // that cloned before shutdown still owes a free; one that passed its only reference must not
  // free it afterwards.
  method<op::Shutdown>(handle, status, &WexoCore::shutdown);
}

WEXO_EXPORT WexoCoreBuffer wexo_core_fn_method_wexocore_snapshot(uint64_t handle,
                                                                 WexoCoreCallStatus* status) {
  // The result is lowered into a buffer of its own, so it stays readable after the handle's
  // reference has been dropped.
  return method<op::Snapshot>(handle, status, &WexoCore::snapshot);
}

WEXO_EXPORT WexoCoreBuffer wexo_core_fn_method_wexocore_speaker_clock(uint64_t handle,
                                                                      WexoCoreBuffer household_id,
                                                                      WexoCoreCallStatus* status) {
  return method<op::SpeakerClock>(handle, status, &WexoCore::speaker_clock, household_id);
}

WEXO_EXPORT void wexo_core_fn_method_wexocore_toggle_play_pause(uint64_t handle,
                                                                WexoCoreBuffer group_id,
                                                                WexoCoreCallStatus* status) {
  // Void like the other transport commands, so a failure shows only in status, which the caller
  // must zero before the call.
  method<op::TogglePlayPause>(handle, status, &WexoCore::toggle_play_pause, group_id);
}

}  // extern "C"
