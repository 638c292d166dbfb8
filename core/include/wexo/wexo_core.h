#pragma once

/* The exports of libwexo_core: the core object and its operations, the listener's callback table,
 * buffers, the interface version and the interface checksums.
 *
 * Conventions of every function that takes a WexoCoreCallStatus (always the last parameter; the
 * caller zeroes it):
 *   - handle: one counted reference to the core object. A method function takes over the
 *     reference it is given and drops it before it returns, whatever the outcome; clone first.
 *   - a boolean passes as int8_t: 0 false, 1 true; any other value fails the call (status 2).
 *   - numbers pass by value as they are.
 *   - a text passes as a buffer holding exactly its UTF-8 bytes (no count, no terminating zero).
 *   - every other kind (records, enums, optionals, lists) passes as a buffer holding one encoded
 *     value that fills it exactly.
 *   - every buffer passed in belongs to the core from the call on, also when the call fails.
 *   - results: a text is a buffer of its bytes; a byte array is a buffer holding a signed 32-bit
 *     big-endian count and the bytes; records and lists are a buffer holding one encoded value. A
 *     returned buffer (result or error_buf) belongs to the caller, who releases it with
 *     ffi_wexo_core_buffer_free (or ffi_wexo_model_buffer_free).
 *   - status 0: success. 1: the operation failed; error_buf holds an encoded WexoError. 2: internal
 *     failure (an argument that does not convert, or a fault); error_buf holds a UTF-8 message.
 *     With any code but 0 the result is zero: 0, or the empty buffer.
 * Operations that can end with status 1 run on the calling thread under a deadline and are refused
 * on a thread of the core's own runtime: call them from background threads.
 *
 * The operations are declared in the interface's order, ascending by name. */

#include <stdint.h>

#include "wexo/wexo_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The listener's callback table ---- */

/* Releases the application's listener handle; the core calls it once, when it lets go. */
typedef void (*WexoCoreListenerFree)(uint64_t handle);
/* Registers the same listener under a new handle. The core never calls it. */
typedef uint64_t (*WexoCoreListenerClone)(uint64_t handle);
/* One callback: `payload` holds one encoded value (a list of Household for on_snapshot, one
 * StateDelta for on_delta, one CoreStatus for on_status) and belongs to the application from the
 * call on. `result` points to one byte that the application may leave untouched. The core passes
 * a zeroed status; a failing callback sets code 2 and a UTF-8 message in error_buf, which the core
 * releases. */
typedef void (*WexoCoreListenerCallback)(uint64_t handle, WexoCoreBuffer payload, uint8_t* result,
                                         WexoCoreCallStatus* status);

/* The application's table, in this order (the core relies on it). It must stay valid as long as
 * any core can call its listener (in practice: static). */
typedef struct WexoCoreListenerTable {
  WexoCoreListenerFree free;
  WexoCoreListenerClone clone;
  WexoCoreListenerCallback on_snapshot;
  WexoCoreListenerCallback on_delta;
  WexoCoreListenerCallback on_status;
} WexoCoreListenerTable;

/* Stores the table's address for every listener of every core in the process (a later call
 * replaces it). Call it once, before the first wexo_core_fn_func_core_start. */
WEXO_EXPORT void wexo_core_fn_init_callback_vtable_corelistener(const WexoCoreListenerTable* table);

/* ---- Buffers ---- */

/* A new buffer holding a copy of the caller's bytes (capacity == len == bytes.len). A length of 0
 * gives the empty buffer. A negative length, or no data with a non-zero length, fails with
 * status 2 and gives the empty buffer. */
WEXO_EXPORT WexoCoreBuffer ffi_wexo_core_buffer_from_bytes(WexoForeignBytes bytes,
                                                           WexoCoreCallStatus* status);

/* Releases a buffer handed out by libwexo_core or libwexo_model. A broken buffer (len above
 * capacity, or no data with a non-zero capacity or length) fails with status 2 and is not
 * released. */
WEXO_EXPORT void ffi_wexo_core_buffer_free(WexoCoreBuffer buf, WexoCoreCallStatus* status);

/* ---- Version and checksums ---- */

/* The interface contract version (WEXO_INTERFACE_CONTRACT_VERSION, 30). */
WEXO_EXPORT uint32_t ffi_wexo_core_contract_version(void);

/* The checksum of each signature of WEXO_CORE_INTERFACE_FUNCTIONS (wexo_interface.h). */
WEXO_EXPORT uint16_t wexo_core_checksum_func_core_start(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_corelistener_on_delta(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_corelistener_on_snapshot(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_corelistener_on_status(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_adjust_group_volume(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_alarm_delete(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_alarm_upsert(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_alarms(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_art_cache_bytes(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_browse(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_browse_letter_index(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_clear_art_cache(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_delete_playlist(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_fetch_art(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_join(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_leave(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_network_changed(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_next(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_pause(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_play(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_play_item(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_play_line_in(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_play_tv(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_previous(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_queue(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_queue_clear(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_queue_move(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_queue_play_at(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_queue_remove(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_queue_save(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_rescan(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_search_library(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_seek(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_set_crossfade(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_set_focus(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_set_group_members(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_set_group_mute(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_set_group_volume(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_set_internet_art(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_set_play_mode(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_set_player_mute(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_set_player_volume(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_set_sleep_timer(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_shutdown(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_snapshot(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_speaker_clock(void);
WEXO_EXPORT uint16_t wexo_core_checksum_method_wexocore_toggle_play_pause(void);

/* ---- The core object ---- */

/* Handles: every function below that takes a handle refuses one that the core does not know (one
 * already freed as often as it was handed out and cloned, or never handed out) with status 2 and
 * the zero result, and touches nothing else. */

/* Adds one reference to the core object and returns the same handle. */
WEXO_EXPORT uint64_t wexo_core_fn_clone_wexocore(uint64_t handle, WexoCoreCallStatus* status);

/* Drops one reference; the last one ends the core (its runtime stops in the background). */
WEXO_EXPORT void wexo_core_fn_free_wexocore(uint64_t handle, WexoCoreCallStatus* status);

/* Starts a core. config: encoded CoreConfig. listener: the application's listener handle, which
 * the core hands back through the table's free entry exactly once. Returns the handle of the new
 * core object with one reference, or 0 with status 2 (the listener handle then stays the
 * caller's when config did not convert). */
WEXO_EXPORT uint64_t wexo_core_fn_func_core_start(WexoCoreBuffer config, uint64_t listener,
                                                  WexoCoreCallStatus* status);

/* ---- Operations of the core object ---- */

/* group_id: text. delta: signed steps. */
WEXO_EXPORT void wexo_core_fn_method_wexocore_adjust_group_volume(uint64_t handle,
                                                                  WexoCoreBuffer group_id,
                                                                  int8_t delta,
                                                                  WexoCoreCallStatus* status);
WEXO_EXPORT void wexo_core_fn_method_wexocore_alarm_delete(uint64_t handle,
                                                           WexoCoreBuffer household_id,
                                                           WexoCoreBuffer alarm_id,
                                                           WexoCoreCallStatus* status);
/* alarm: encoded Alarm. Result: the alarm's id as text. */
WEXO_EXPORT WexoCoreBuffer wexo_core_fn_method_wexocore_alarm_upsert(uint64_t handle,
                                                                     WexoCoreBuffer household_id,
                                                                     WexoCoreBuffer alarm,
                                                                     WexoCoreCallStatus* status);
/* Result: encoded list of Alarm. */
WEXO_EXPORT WexoCoreBuffer wexo_core_fn_method_wexocore_alarms(uint64_t handle,
                                                               WexoCoreBuffer household_id,
                                                               WexoCoreCallStatus* status);
/* Bytes of album art on disk. Never status 1. */
WEXO_EXPORT uint64_t wexo_core_fn_method_wexocore_art_cache_bytes(uint64_t handle,
                                                                  WexoCoreCallStatus* status);
/* Result: encoded BrowsePage. */
WEXO_EXPORT WexoCoreBuffer wexo_core_fn_method_wexocore_browse(uint64_t handle,
                                                               WexoCoreBuffer household_id,
                                                               WexoCoreBuffer object_id,
                                                               uint32_t start, uint32_t count,
                                                               WexoCoreCallStatus* status);
/* Result: where the entries beginning with `letter` start in the list object_id names. */
WEXO_EXPORT uint32_t wexo_core_fn_method_wexocore_browse_letter_index(uint64_t handle,
                                                                      WexoCoreBuffer household_id,
                                                                      WexoCoreBuffer object_id,
                                                                      WexoCoreBuffer letter,
                                                                      WexoCoreCallStatus* status);
/* Never status 1. */
WEXO_EXPORT void wexo_core_fn_method_wexocore_clear_art_cache(uint64_t handle,
                                                              WexoCoreCallStatus* status);
WEXO_EXPORT void wexo_core_fn_method_wexocore_delete_playlist(uint64_t handle,
                                                              WexoCoreBuffer household_id,
                                                              WexoCoreBuffer object_id,
                                                              WexoCoreCallStatus* status);
/* Result: byte array (signed 32-bit count, then the bytes). */
WEXO_EXPORT WexoCoreBuffer wexo_core_fn_method_wexocore_fetch_art(uint64_t handle,
                                                                  WexoCoreBuffer art_key,
                                                                  uint32_t max_px,
                                                                  WexoCoreCallStatus* status);
WEXO_EXPORT void wexo_core_fn_method_wexocore_join(uint64_t handle, WexoCoreBuffer player_id,
                                                   WexoCoreBuffer target_group_id,
                                                   WexoCoreCallStatus* status);
WEXO_EXPORT void wexo_core_fn_method_wexocore_leave(uint64_t handle, WexoCoreBuffer player_id,
                                                    WexoCoreCallStatus* status);
/* Wakes the core's discovery pass (same effect as rescan). Never status 1. */
WEXO_EXPORT void wexo_core_fn_method_wexocore_network_changed(uint64_t handle,
                                                              WexoCoreCallStatus* status);
WEXO_EXPORT void wexo_core_fn_method_wexocore_next(uint64_t handle, WexoCoreBuffer group_id,
                                                   WexoCoreCallStatus* status);
WEXO_EXPORT void wexo_core_fn_method_wexocore_pause(uint64_t handle, WexoCoreBuffer group_id,
                                                    WexoCoreCallStatus* status);
WEXO_EXPORT void wexo_core_fn_method_wexocore_play(uint64_t handle, WexoCoreBuffer group_id,
                                                   WexoCoreCallStatus* status);
/* item: encoded BrowseItem. action: encoded PlayAction. */
WEXO_EXPORT void wexo_core_fn_method_wexocore_play_item(uint64_t handle, WexoCoreBuffer group_id,
                                                        WexoCoreBuffer item, WexoCoreBuffer action,
                                                        WexoCoreCallStatus* status);
WEXO_EXPORT void wexo_core_fn_method_wexocore_play_line_in(uint64_t handle, WexoCoreBuffer group_id,
                                                           WexoCoreBuffer source_player_id,
                                                           WexoCoreCallStatus* status);
WEXO_EXPORT void wexo_core_fn_method_wexocore_play_tv(uint64_t handle, WexoCoreBuffer group_id,
                                                      WexoCoreBuffer player_id,
                                                      WexoCoreCallStatus* status);
WEXO_EXPORT void wexo_core_fn_method_wexocore_previous(uint64_t handle, WexoCoreBuffer group_id,
                                                       WexoCoreCallStatus* status);
/* Result: encoded QueuePage. */
WEXO_EXPORT WexoCoreBuffer wexo_core_fn_method_wexocore_queue(uint64_t handle,
                                                              WexoCoreBuffer group_id,
                                                              uint32_t start, uint32_t count,
                                                              WexoCoreCallStatus* status);
WEXO_EXPORT void wexo_core_fn_method_wexocore_queue_clear(uint64_t handle, WexoCoreBuffer group_id,
                                                          WexoCoreCallStatus* status);
WEXO_EXPORT void wexo_core_fn_method_wexocore_queue_move(uint64_t handle, WexoCoreBuffer group_id,
                                                         uint32_t from, uint32_t to,
                                                         WexoCoreCallStatus* status);
WEXO_EXPORT void wexo_core_fn_method_wexocore_queue_play_at(uint64_t handle,
                                                            WexoCoreBuffer group_id,
                                                            uint32_t position,
                                                            WexoCoreCallStatus* status);
WEXO_EXPORT void wexo_core_fn_method_wexocore_queue_remove(uint64_t handle, WexoCoreBuffer group_id,
                                                           uint32_t position,
                                                           WexoCoreCallStatus* status);
WEXO_EXPORT void wexo_core_fn_method_wexocore_queue_save(uint64_t handle, WexoCoreBuffer group_id,
                                                         WexoCoreBuffer title,
                                                         WexoCoreCallStatus* status);
/* Wakes the core's discovery pass. Never status 1. */
WEXO_EXPORT void wexo_core_fn_method_wexocore_rescan(uint64_t handle, WexoCoreCallStatus* status);
/* Result: encoded SearchResults. */
WEXO_EXPORT WexoCoreBuffer wexo_core_fn_method_wexocore_search_library(uint64_t handle,
                                                                       WexoCoreBuffer household_id,
                                                                       WexoCoreBuffer term,
                                                                       WexoCoreCallStatus* status);
WEXO_EXPORT void wexo_core_fn_method_wexocore_seek(uint64_t handle, WexoCoreBuffer group_id,
                                                   uint64_t position_ms,
                                                   WexoCoreCallStatus* status);
/* on: boolean. */
WEXO_EXPORT void wexo_core_fn_method_wexocore_set_crossfade(uint64_t handle,
                                                            WexoCoreBuffer group_id, int8_t on,
                                                            WexoCoreCallStatus* status);
/* group_id: encoded optional text. Never status 1. */
WEXO_EXPORT void wexo_core_fn_method_wexocore_set_focus(uint64_t handle, WexoCoreBuffer group_id,
                                                        WexoCoreCallStatus* status);
/* member_ids: encoded list of text. */
WEXO_EXPORT void wexo_core_fn_method_wexocore_set_group_members(uint64_t handle,
                                                                WexoCoreBuffer coordinator_id,
                                                                WexoCoreBuffer member_ids,
                                                                WexoCoreCallStatus* status);
/* muted: boolean. */
WEXO_EXPORT void wexo_core_fn_method_wexocore_set_group_mute(uint64_t handle,
                                                             WexoCoreBuffer group_id, int8_t muted,
                                                             WexoCoreCallStatus* status);
WEXO_EXPORT void wexo_core_fn_method_wexocore_set_group_volume(uint64_t handle,
                                                               WexoCoreBuffer group_id,
                                                               uint8_t volume,
                                                               WexoCoreCallStatus* status);
/* enabled: boolean. Never status 1. */
WEXO_EXPORT void wexo_core_fn_method_wexocore_set_internet_art(uint64_t handle, int8_t enabled,
                                                               WexoCoreCallStatus* status);
/* mode: encoded PlayMode. */
WEXO_EXPORT void wexo_core_fn_method_wexocore_set_play_mode(uint64_t handle,
                                                            WexoCoreBuffer group_id,
                                                            WexoCoreBuffer mode,
                                                            WexoCoreCallStatus* status);
/* muted: boolean. */
WEXO_EXPORT void wexo_core_fn_method_wexocore_set_player_mute(uint64_t handle,
                                                              WexoCoreBuffer player_id,
                                                              int8_t muted,
                                                              WexoCoreCallStatus* status);
WEXO_EXPORT void wexo_core_fn_method_wexocore_set_player_volume(uint64_t handle,
                                                                WexoCoreBuffer player_id,
                                                                uint8_t volume,
                                                                WexoCoreCallStatus* status);
/* minutes: encoded optional unsigned 32-bit. */
WEXO_EXPORT void wexo_core_fn_method_wexocore_set_sleep_timer(uint64_t handle,
                                                              WexoCoreBuffer group_id,
                                                              WexoCoreBuffer minutes,
                                                              WexoCoreCallStatus* status);
/* Unsubscribes from the speakers, waiting at most 1 s; the object stays usable until its last
 * reference is freed. Never status 1. */
WEXO_EXPORT void wexo_core_fn_method_wexocore_shutdown(uint64_t handle, WexoCoreCallStatus* status);
/* Result: encoded list of Household. Never status 1. */
WEXO_EXPORT WexoCoreBuffer wexo_core_fn_method_wexocore_snapshot(uint64_t handle,
                                                                 WexoCoreCallStatus* status);
/* Result: encoded SpeakerClock. */
WEXO_EXPORT WexoCoreBuffer wexo_core_fn_method_wexocore_speaker_clock(uint64_t handle,
                                                                      WexoCoreBuffer household_id,
                                                                      WexoCoreCallStatus* status);
WEXO_EXPORT void wexo_core_fn_method_wexocore_toggle_play_pause(uint64_t handle,
                                                                WexoCoreBuffer group_id,
                                                                WexoCoreCallStatus* status);

#ifdef __cplusplus
} /* extern "C" */
#endif
