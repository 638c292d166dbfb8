#pragma once

/* The one definition of the flat interface that both the core libraries and the application are
 * built from. Each exported function has a signature string: its exported name, its parameters
 * (name and kind), its result kind, its error type and the full wire layout of every record and
 * enum it carries. The 16-bit checksum of a function is the FNV-1a-64 hash of that string folded
 * to 16 bits; both sides compute it at compile time from this header and compare at start.
 *
 * Kinds: text, bool, i8, u8, i32, u32, u64, bytes, opt<K>, list<K>, handle, a record
 * "record Name{field:kind,...}" or an enum "enum Name[1 Case;2 Case(field:kind,...);...]" with the
 * wire tag of each case. Every string here is frozen by a golden test: changing one changes the
 * checksums, which is exactly what must happen when the interface changes. */

#include <stdint.h>

#define WEXO_INTERFACE_CONTRACT_VERSION 30u

/* ---- Wire layouts of the records and enums (fields and cases in wire order). ---- */

#define WEXO_LAYOUT_SONOS_GEN "enum SonosGen[1 S1;2 S2;3 Unknown]"
#define WEXO_LAYOUT_TRANSPORT_STATE \
  "enum TransportState[1 Playing;2 PausedPlayback;3 Stopped;4 Transitioning]"
#define WEXO_LAYOUT_REPEAT_MODE "enum RepeatMode[1 Off;2 All;3 One]"
#define WEXO_LAYOUT_SOURCE_KIND "enum SourceKind[1 Queue;2 Radio;3 LineIn;4 Tv;5 Other]"
#define WEXO_LAYOUT_ITEM_KIND                                                                   \
  "enum ItemKind[1 Favourite;2 Playlist;3 Radio;4 Artist;5 Album;6 Track;7 Genre;8 Composer;9 " \
  "Folder;10 Other]"
#define WEXO_LAYOUT_PLAY_ACTION "enum PlayAction[1 PlayNow;2 PlayNext;3 AddToEnd;4 ReplaceQueue]"
#define WEXO_LAYOUT_WEEKDAY "enum Weekday[1 Mon;2 Tue;3 Wed;4 Thu;5 Fri;6 Sat;7 Sun]"
#define WEXO_LAYOUT_RECURRENCE                                                                   \
  "enum Recurrence[1 Once;2 Daily;3 Weekdays;4 Weekends;5 Custom(days:list<" WEXO_LAYOUT_WEEKDAY \
  ">)]"

#define WEXO_LAYOUT_PLAYER_CAPS \
  "record PlayerCaps{line_in:bool,tv_input:bool,fixed_volume:bool,is_portable:bool}"
#define WEXO_LAYOUT_PLAYER                                                                     \
  "record Player{id:text,room_name:text,model_name:text,model_number:text,ip:text,"            \
  "software_version:text,icon:opt<text>,is_visible:bool,capabilities:" WEXO_LAYOUT_PLAYER_CAPS \
  ",volume:u8,muted:bool,online:bool}"
#define WEXO_LAYOUT_PLAY_MODE "record PlayMode{shuffle:bool,repeat:" WEXO_LAYOUT_REPEAT_MODE "}"
#define WEXO_LAYOUT_NOW_PLAYING                                                      \
  "record NowPlaying{title:text,artist:opt<text>,album:opt<text>,station:opt<text>," \
  "duration_ms:opt<u64>,art_key:opt<text>,uri:text,queue_position:opt<u32>}"
#define WEXO_LAYOUT_GROUP                                                                          \
  "record Group{id:text,coordinator_id:text,member_ids:list<text>,display_name:text,"              \
  "transport:" WEXO_LAYOUT_TRANSPORT_STATE ",play_mode:" WEXO_LAYOUT_PLAY_MODE                     \
  ",crossfade:bool,now_playing:opt<" WEXO_LAYOUT_NOW_PLAYING                                       \
  ">,position_ms:u64,position_sampled_at_ms:u64,group_volume:u8,group_muted:bool,"                 \
  "sleep_timer_remaining_s:opt<u32>,sleep_timer_sampled_at_ms:u64,source:" WEXO_LAYOUT_SOURCE_KIND \
  "}"
#define WEXO_LAYOUT_HOUSEHOLD                                                                      \
  "record Household{id:text,generation:" WEXO_LAYOUT_SONOS_GEN ",players:list<" WEXO_LAYOUT_PLAYER \
  ">,groups:list<" WEXO_LAYOUT_GROUP ">,last_updated_ms:u64,stale:bool}"
#define WEXO_LAYOUT_QUEUE_ITEM                                                 \
  "record QueueItem{position:u32,title:text,artist:opt<text>,album:opt<text>," \
  "duration_ms:opt<u64>,art_key:opt<text>}"
#define WEXO_LAYOUT_QUEUE_PAGE                          \
  "record QueuePage{items:list<" WEXO_LAYOUT_QUEUE_ITEM \
  ">,start:u32,total:u32,"                              \
  "update_id:u32}"
#define WEXO_LAYOUT_BROWSE_ITEM                                                                 \
  "record "                                                                                     \
  "BrowseItem{id:text,parent_id:text,title:text,subtitle:opt<text>,kind:" WEXO_LAYOUT_ITEM_KIND \
  ",art_key:opt<text>,playable:bool,browsable:bool,uri:opt<text>,"                              \
  "metadata:opt<text>,queueable:bool}"
#define WEXO_LAYOUT_BROWSE_PAGE                           \
  "record BrowsePage{items:list<" WEXO_LAYOUT_BROWSE_ITEM \
  ">,start:u32,total:u32,"                                \
  "update_id:u32}"
#define WEXO_LAYOUT_SEARCH_RESULTS                             \
  "record SearchResults{artists:list<" WEXO_LAYOUT_BROWSE_ITEM \
  ">,albums:list<" WEXO_LAYOUT_BROWSE_ITEM ">,tracks:list<" WEXO_LAYOUT_BROWSE_ITEM ">}"
#define WEXO_LAYOUT_SPEAKER_CLOCK \
  "record SpeakerClock{local_time:text,utc_time:text,utc_offset_minutes:i32}"
#define WEXO_LAYOUT_ALARM                                                                       \
  "record "                                                                                     \
  "Alarm{id:text,room_id:text,start_time:text,duration:text,recurrence:" WEXO_LAYOUT_RECURRENCE \
  ",enabled:bool,program_uri:opt<text>,program_title:opt<text>,"                                \
  "program_metadata:opt<text>,play_mode:" WEXO_LAYOUT_PLAY_MODE                                 \
  ",volume:u8,"                                                                                 \
  "include_linked_zones:bool}"
#define WEXO_LAYOUT_CORE_CONFIG                                                              \
  "record CoreConfig{cache_dir:text,manual_ips:list<text>,preferred_interface:opt<text>,"    \
  "disable_ssdp:bool,enable_s1_experimental:bool,force_polling:bool,command_timeout_ms:u32," \
  "internet_art:bool}"
#define WEXO_LAYOUT_STATE_DELTA                                                                 \
  "enum StateDelta[1 HouseholdUpdated(household:" WEXO_LAYOUT_HOUSEHOLD                         \
  ");2 HouseholdRemoved(household_id:text);3 "                                                  \
  "GroupUpdated(household_id:text,group:" WEXO_LAYOUT_GROUP                                     \
  ");4 PlayerUpdated(household_id:text,player:" WEXO_LAYOUT_PLAYER                              \
  ");5 QueueChanged(household_id:text,coordinator_id:text);6 ContentChanged(household_id:text," \
  "object_id:text);7 AlarmsChanged(household_id:text)]"
#define WEXO_LAYOUT_CORE_STATUS                                                          \
  "enum CoreStatus[1 Discovering;2 Ready;3 PollingFallback;4 NoSpeakers;5 NetworkError(" \
  "message:text,local_network_denied:bool)]"
#define WEXO_LAYOUT_WEXO_ERROR                                                              \
  "enum WexoError[1 Timeout;2 Unreachable(player_id:text);3 UpnpFault(code:i32,"            \
  "description:text);4 NotCoordinator;5 Unsupported(feature:text);6 Parse(context:text);7 " \
  "Io(message:text);8 NotFound(id:text);9 NotPlayable(message:text)]"

/* The error type of a function that never ends with status 1. */
#define WEXO_NO_ERROR "none"

/* ---- Signatures. ---- */

#define WEXO_SIGNATURE(export_name, params, result, error) \
  "fn " export_name "(" params ")->" result " throws " error

/* One line per exported function of libwexo_model: X(checksum suffix, signature). The checksum
 * export of a function is named <library>_checksum_<suffix>. */
#define WEXO_MODEL_INTERFACE_FUNCTIONS(X)                                                    \
  X(func_wexo_error_message,                                                                 \
    WEXO_SIGNATURE("wexo_model_fn_func_wexo_error_message", "error:" WEXO_LAYOUT_WEXO_ERROR, \
                   "text", WEXO_NO_ERROR))

#ifdef __cplusplus

#include <string_view>

namespace wexo_interface {

inline constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
inline constexpr uint64_t kFnvPrime = 0x00000100000001b3ULL;

constexpr uint64_t fnv1a_64(std::string_view text) noexcept {
  uint64_t hash = kFnvOffsetBasis;
  for (const char c : text) {
    hash ^= static_cast<uint8_t>(c);
    hash *= kFnvPrime;
  }
  return hash;
}

/* The four 16-bit quarters of the hash XORed together. */
constexpr uint16_t checksum(std::string_view signature) noexcept {
  const uint64_t hash = fnv1a_64(signature);
  return static_cast<uint16_t>((hash ^ (hash >> 16) ^ (hash >> 32) ^ (hash >> 48)) & 0xffffU);
}

#define WEXO_INTERFACE_SIGNATURE_CONSTANT(suffix, signature) \
  inline constexpr std::string_view signature_##suffix = signature;
#define WEXO_INTERFACE_CHECKSUM_CONSTANT(suffix, signature) \
  inline constexpr uint16_t checksum_##suffix = checksum(signature);

namespace model {
WEXO_MODEL_INTERFACE_FUNCTIONS(WEXO_INTERFACE_SIGNATURE_CONSTANT)
WEXO_MODEL_INTERFACE_FUNCTIONS(WEXO_INTERFACE_CHECKSUM_CONSTANT)
}  // namespace model

}  // namespace wexo_interface

#endif /* __cplusplus */
