/*
 * Turns a textual description of the interface into compile-time constants. Small layout strings
 * are nested into larger ones by literal concatenation, WEXO_SIGNATURE wraps them into one string
 * per function, and the two X lists pair each string with a suffix. The C++ part expands each list
 * twice, giving a signature_ constant and a checksum_ constant for every line. Because the nesting
 * is textual, editing one inner layout changes the checksum of every function that carries it,
 * however deep. A C file that includes this header gets only the macros.
 */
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

// This number is part of no signature string, so changing it moves no checksum, and changing a
// layout does not move this number. The two have to be kept in step by hand.
#define WEXO_INTERFACE_CONTRACT_VERSION 30u

/* ---- Wire layouts of the records and enums (fields and cases in wire order). ---- */

#define WEXO_LAYOUT_SONOS_GEN "enum SonosGen[1 S1;2 S2;3 Unknown]"
// Reaches the wire only inside Group, so a new case here changes the checksums of snapshot,
// on_snapshot and on_delta and leaves the transport commands such as play and pause alone.
#define WEXO_LAYOUT_TRANSPORT_STATE \
  "enum TransportState[1 Playing;2 PausedPlayback;3 Stopped;4 Transitioning]"
// Used through PlayMode, which sits in both Group and Alarm. One edit here therefore moves six
// checksums: set_play_mode, alarms, alarm_upsert, snapshot, on_snapshot and on_delta.
#define WEXO_LAYOUT_REPEAT_MODE "enum RepeatMode[1 Off;2 All;3 One]"
// The tag is written out next to each case, so inserting a case in the middle and renumbering the
// rest would give existing values a new meaning on the wire. Appending the next free number keeps
// the old tags valid, though the checksums still change.
#define WEXO_LAYOUT_SOURCE_KIND "enum SourceKind[1 Queue;2 Radio;3 LineIn;4 Tv;5 Other]"
// The split between "9 " and "Folder" only keeps the source line short: the compiler joins the
// pieces to "9 Folder", so the trailing space belongs to the hashed text. Moving the split changes
// nothing, but losing that space would change the checksums of browse, play_item and
// search_library.
#define WEXO_LAYOUT_ITEM_KIND                                                                   \
  "enum ItemKind[1 Favourite;2 Playlist;3 Radio;4 Artist;5 Album;6 Track;7 Genre;8 Composer;9 " \
  "Folder;10 Other]"
// Carried by play_item alone, so a change here moves exactly one checksum.
#define WEXO_LAYOUT_PLAY_ACTION "enum PlayAction[1 PlayNow;2 PlayNext;3 AddToEnd;4 ReplaceQueue]"
// Tags run from 1 for Mon to 7 for Sun. Code that converts from a weekday numbering that starts at
// 0 or on Sunday has to map the values and not cast them.
#define WEXO_LAYOUT_WEEKDAY "enum Weekday[1 Mon;2 Tue;3 Wed;4 Thu;5 Fri;6 Sat;7 Sun]"
// Custom is the one case with a payload; the other four are a bare tag. The Weekday layout is
// pasted in whole, so the string ends in "5 Custom(days:list<enum Weekday[1 Mon;...;7 Sun]>)]".
// The last literal closes, in order, the list, the case fields and the enum, and dropping one of
// those characters would still compile and silently alter the checksum.
#define WEXO_LAYOUT_RECURRENCE                                                                   \
  "enum Recurrence[1 Once;2 Daily;3 Weekdays;4 Weekends;5 Custom(days:list<" WEXO_LAYOUT_WEEKDAY \
  ">)]"

// Four booleans of the same kind in a row: swapping two of them keeps the encoded size, so a
// mismatch would decode without an error. The field names are part of the hashed text, which is
// what makes such a swap show up in the checksum.
#define WEXO_LAYOUT_PLAYER_CAPS \
  "record PlayerCaps{line_in:bool,tv_input:bool,fixed_volume:bool,is_portable:bool}"
// Travels both inside Household and alone in the PlayerUpdated delta. It has no household field,
// so whoever sends it alone must supply the household id next to it. Only icon may be absent; the
// other fields are always on the wire, even when online is false.
#define WEXO_LAYOUT_PLAYER                                                                     \
  "record Player{id:text,room_name:text,model_name:text,model_number:text,ip:text,"            \
  "software_version:text,icon:opt<text>,is_visible:bool,capabilities:" WEXO_LAYOUT_PLAYER_CAPS \
  ",volume:u8,muted:bool,online:bool}"
// Expands to "record PlayMode{shuffle:bool,repeat:enum RepeatMode[1 Off;2 All;3 One]}". It crosses
// in both directions, as an argument of set_play_mode and inside the Group and Alarm values that
// the core returns, so both sides need to read and write it.
#define WEXO_LAYOUT_PLAY_MODE "record PlayMode{shuffle:bool,repeat:" WEXO_LAYOUT_REPEAT_MODE "}"
// Title and uri are mandatory text, while the rest is optional. A missing duration or queue
// position is therefore distinct from a zero, and a reader should test for presence before using
// the number.
#define WEXO_LAYOUT_NOW_PLAYING                                                      \
  "record NowPlaying{title:text,artist:opt<text>,album:opt<text>,station:opt<text>," \
  "duration_ms:opt<u64>,art_key:opt<text>,uri:text,queue_position:opt<u32>}"
// The most deeply nested of the live-state records: it pulls in four other layouts and, through
// PlayMode, a fifth. The ">" that opens the line after NowPlaying closes "now_playing:opt<", so
// the two pieces must be edited together. The remaining sleep time is optional, but its sample
// time is not, so sleep_timer_sampled_at_ms is present even when there is no remaining time to
// apply it to.
#define WEXO_LAYOUT_GROUP                                                                          \
  "record Group{id:text,coordinator_id:text,member_ids:list<text>,display_name:text,"              \
  "transport:" WEXO_LAYOUT_TRANSPORT_STATE ",play_mode:" WEXO_LAYOUT_PLAY_MODE                     \
  ",crossfade:bool,now_playing:opt<" WEXO_LAYOUT_NOW_PLAYING                                       \
  ">,position_ms:u64,position_sampled_at_ms:u64,group_volume:u8,group_muted:bool,"                 \
  "sleep_timer_remaining_s:opt<u32>,sleep_timer_sampled_at_ms:u64,source:" WEXO_LAYOUT_SOURCE_KIND \
  "}"
// Holds complete players and groups, not references, so one Household is a self-contained state.
// Groups point to their players by id through coordinator_id and member_ids. It flows from the
// core to the application only: as the result of snapshot, in on_snapshot and in the
// HouseholdUpdated delta.
#define WEXO_LAYOUT_HOUSEHOLD                                                                      \
  "record Household{id:text,generation:" WEXO_LAYOUT_SONOS_GEN ",players:list<" WEXO_LAYOUT_PLAYER \
  ">,groups:list<" WEXO_LAYOUT_GROUP ">,last_updated_ms:u64,stale:bool}"
// Position is carried in each item as u32, the same kind that queue_play_at, queue_remove and
// queue_move take, so an item can be addressed without recomputing its index from the page start.
#define WEXO_LAYOUT_QUEUE_ITEM                                                 \
  "record QueueItem{position:u32,title:text,artist:opt<text>,album:opt<text>," \
  "duration_ms:opt<u64>,art_key:opt<text>}"
// The page reports its own start and the total next to the items, so a caller can tell a partial
// page from the whole queue. For example, start 100 with 50 items and a total of 400 leaves
// entries on both sides of the page.
#define WEXO_LAYOUT_QUEUE_PAGE                          \
  "record QueuePage{items:list<" WEXO_LAYOUT_QUEUE_ITEM \
  ">,start:u32,total:u32,"                              \
  "update_id:u32}"
// Makes a round trip: browse and search_library return it, and play_item takes the whole record
// back as its item argument. A field added here must therefore be written as well as read on both
// sides. Uri and metadata are optional and separate from the flags playable, browsable and
// queueable.
#define WEXO_LAYOUT_BROWSE_ITEM                                                                 \
  "record "                                                                                     \
  "BrowseItem{id:text,parent_id:text,title:text,subtitle:opt<text>,kind:" WEXO_LAYOUT_ITEM_KIND \
  ",art_key:opt<text>,playable:bool,browsable:bool,uri:opt<text>,"                              \
  "metadata:opt<text>,queueable:bool}"
// Same shape as QueuePage but with another record name and item layout, so the two never produce
// the same signature text. An edit to the paging fields of one does not reach the other.
#define WEXO_LAYOUT_BROWSE_PAGE                           \
  "record BrowsePage{items:list<" WEXO_LAYOUT_BROWSE_ITEM \
  ">,start:u32,total:u32,"                                \
  "update_id:u32}"
// Three plain lists with no start or total, so unlike a browse page the result has no place to say
// that more matches exist. The same item layout is pasted three times, and one change to it alters
// the string in three places.
#define WEXO_LAYOUT_SEARCH_RESULTS                             \
  "record SearchResults{artists:list<" WEXO_LAYOUT_BROWSE_ITEM \
  ">,albums:list<" WEXO_LAYOUT_BROWSE_ITEM ">,tracks:list<" WEXO_LAYOUT_BROWSE_ITEM ">}"
// Both times cross as text, so their format is not checked by the checksum. The offset is signed,
// which leaves room for zones on either side of UTC, and it is counted in minutes because some
// zones differ by a part of an hour.
#define WEXO_LAYOUT_SPEAKER_CLOCK \
  "record SpeakerClock{local_time:text,utc_time:text,utc_offset_minutes:i32}"
// Used in both directions: alarms returns a list of them, and alarm_upsert takes a whole one and
// returns a text. Start time and duration are text, so a change of their format would not change a
// checksum and has to be agreed separately. The play mode nested here is the same layout that
// Group uses.
#define WEXO_LAYOUT_ALARM                                                                       \
  "record "                                                                                     \
  "Alarm{id:text,room_id:text,start_time:text,duration:text,recurrence:" WEXO_LAYOUT_RECURRENCE \
  ",enabled:bool,program_uri:opt<text>,program_title:opt<text>,"                                \
  "program_metadata:opt<text>,play_mode:" WEXO_LAYOUT_PLAY_MODE                                 \
  ",volume:u8,"                                                                                 \
  "include_linked_zones:bool}"
// Passed once, to core_start. Of these fields only internet_art has an operation of its own for
// later changes, set_internet_art; the list below has none for the others.
#define WEXO_LAYOUT_CORE_CONFIG                                                              \
  "record CoreConfig{cache_dir:text,manual_ips:list<text>,preferred_interface:opt<text>,"    \
  "disable_ssdp:bool,enable_s1_experimental:bool,force_polling:bool,command_timeout_ms:u32," \
  "internet_art:bool}"
// The payloads come in two sorts. Cases 1, 3 and 4 carry the new record in full, while 2, 5, 6 and
// 7 carry ids only, so after QueueChanged the contents have to be fetched with a call. Group and
// Player do not contain their household, which is why cases 3 and 4 send household_id beside them.
// QueueChanged names a coordinator, whereas queue takes a group id, so the receiver has to match
// it with the coordinator_id of a Group.
#define WEXO_LAYOUT_STATE_DELTA                                                                 \
  "enum StateDelta[1 HouseholdUpdated(household:" WEXO_LAYOUT_HOUSEHOLD                         \
  ");2 HouseholdRemoved(household_id:text);3 "                                                  \
  "GroupUpdated(household_id:text,group:" WEXO_LAYOUT_GROUP                                     \
  ");4 PlayerUpdated(household_id:text,player:" WEXO_LAYOUT_PLAYER                              \
  ");5 QueueChanged(household_id:text,coordinator_id:text);6 ContentChanged(household_id:text," \
  "object_id:text);7 AlarmsChanged(household_id:text)]"
// Only NetworkError has fields. The flag local_network_denied travels beside the message so that
// the application can tell this case apart without looking into the text. The layout is used by
// on_status alone.
#define WEXO_LAYOUT_CORE_STATUS                                                          \
  "enum CoreStatus[1 Discovering;2 Ready;3 PollingFallback;4 NoSpeakers;5 NetworkError(" \
  "message:text,local_network_denied:bool)]"
// Appears in two roles: as the error type of the operations that can fail and as the argument of
// wexo_error_message in the model library. A new case therefore changes checksums in both
// libraries at once, and both have to be rebuilt along with the application.
#define WEXO_LAYOUT_WEXO_ERROR                                                              \
  "enum WexoError[1 Timeout;2 Unreachable(player_id:text);3 UpnpFault(code:i32,"            \
  "description:text);4 NotCoordinator;5 Unsupported(feature:text);6 Parse(context:text);7 " \
  "Io(message:text);8 NotFound(id:text);9 NotPlayable(message:text)]"

/* The error type of a function that never ends with status 1. */
#define WEXO_NO_ERROR "none"
/* The result kind of a function that returns nothing. */
#define WEXO_NO_RESULT "void"

/* ---- Signatures. ---- */

#define WEXO_SIGNATURE(export_name, params, result, error) \
  "fn " export_name "(" params ")->" result " throws " error

/* One line per exported function of libwexo_model: X(checksum suffix, signature). The checksum
 * export of a function is named <library>_checksum_<suffix>. */
#define WEXO_MODEL_INTERFACE_FUNCTIONS(X)                                                    \
  X(func_wexo_error_message,                                                                 \
    WEXO_SIGNATURE("wexo_model_fn_func_wexo_error_message", "error:" WEXO_LAYOUT_WEXO_ERROR, \
                   "text", WEXO_NO_ERROR))

/* One line per function and callback of libwexo_core that has a checksum, in the order in which
 * the application's start-up check compares them: core_start, the 43 operations of the core object
 * (ascending by name), then the three listener callbacks in the listener's order. The checksum
 * export of a line is named wexo_core_checksum_<suffix>; the exported function of a function or
 * operation is wexo_core_fn_<suffix>. The callbacks are not exported by the core (the application
 * implements them), so their signatures carry the interface and method name instead.
 *
 * "self:handle" is the core object handle that every operation takes first; "listener:handle" is
 * the application's listener handle. */
#define WEXO_CORE_INTERFACE_FUNCTIONS(X)                                                           \
  X(func_core_start,                                                                               \
    WEXO_SIGNATURE("wexo_core_fn_func_core_start",                                                 \
                   "config:" WEXO_LAYOUT_CORE_CONFIG ",listener:handle", "handle", WEXO_NO_ERROR)) \
  X(method_wexocore_adjust_group_volume,                                                           \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_adjust_group_volume",                             \
                   "self:handle,group_id:text,delta:i8", WEXO_NO_RESULT, WEXO_LAYOUT_WEXO_ERROR))  \
  X(method_wexocore_alarm_delete, WEXO_SIGNATURE("wexo_core_fn_method_wexocore_alarm_delete",      \
                                                 "self:handle,household_id:text,alarm_id:text",    \
                                                 WEXO_NO_RESULT, WEXO_LAYOUT_WEXO_ERROR))          \
  X(method_wexocore_alarm_upsert,                                                                  \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_alarm_upsert",                                    \
                   "self:handle,household_id:text,alarm:" WEXO_LAYOUT_ALARM, "text",               \
                   WEXO_LAYOUT_WEXO_ERROR))                                                        \
  X(method_wexocore_alarms,                                                                        \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_alarms", "self:handle,household_id:text",         \
                   "list<" WEXO_LAYOUT_ALARM ">", WEXO_LAYOUT_WEXO_ERROR))                         \
  X(method_wexocore_art_cache_bytes,                                                               \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_art_cache_bytes", "self:handle", "u64",           \
                   WEXO_NO_ERROR))                                                                 \
  X(method_wexocore_browse,                                                                        \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_browse",                                          \
                   "self:handle,household_id:text,object_id:text,start:u32,count:u32",             \
                   WEXO_LAYOUT_BROWSE_PAGE, WEXO_LAYOUT_WEXO_ERROR))                               \
  X(method_wexocore_browse_letter_index,                                                           \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_browse_letter_index",                             \
                   "self:handle,household_id:text,object_id:text,letter:text", "u32",              \
                   WEXO_LAYOUT_WEXO_ERROR))                                                        \
  X(method_wexocore_clear_art_cache,                                                               \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_clear_art_cache", "self:handle", WEXO_NO_RESULT,  \
                   WEXO_NO_ERROR))                                                                 \
  X(method_wexocore_delete_playlist,                                                               \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_delete_playlist",                                 \
                   "self:handle,household_id:text,object_id:text", WEXO_NO_RESULT,                 \
                   WEXO_LAYOUT_WEXO_ERROR))                                                        \
  X(method_wexocore_fetch_art,                                                                     \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_fetch_art",                                       \
                   "self:handle,art_key:text,max_px:u32", "bytes", WEXO_LAYOUT_WEXO_ERROR))        \
  X(method_wexocore_join, WEXO_SIGNATURE("wexo_core_fn_method_wexocore_join",                      \
                                         "self:handle,player_id:text,target_group_id:text",        \
                                         WEXO_NO_RESULT, WEXO_LAYOUT_WEXO_ERROR))                  \
  X(method_wexocore_leave,                                                                         \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_leave", "self:handle,player_id:text",             \
                   WEXO_NO_RESULT, WEXO_LAYOUT_WEXO_ERROR))                                        \
  X(method_wexocore_network_changed,                                                               \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_network_changed", "self:handle", WEXO_NO_RESULT,  \
                   WEXO_NO_ERROR))                                                                 \
  X(method_wexocore_next,                                                                          \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_next", "self:handle,group_id:text",               \
                   WEXO_NO_RESULT, WEXO_LAYOUT_WEXO_ERROR))                                        \
  X(method_wexocore_pause,                                                                         \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_pause", "self:handle,group_id:text",              \
                   WEXO_NO_RESULT, WEXO_LAYOUT_WEXO_ERROR))                                        \
  X(method_wexocore_play,                                                                          \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_play", "self:handle,group_id:text",               \
                   WEXO_NO_RESULT, WEXO_LAYOUT_WEXO_ERROR))                                        \
  X(method_wexocore_play_item,                                                                     \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_play_item",                                       \
                   "self:handle,group_id:text,item:" WEXO_LAYOUT_BROWSE_ITEM                       \
                   ",action:" WEXO_LAYOUT_PLAY_ACTION,                                             \
                   WEXO_NO_RESULT, WEXO_LAYOUT_WEXO_ERROR))                                        \
  X(method_wexocore_play_line_in,                                                                  \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_play_line_in",                                    \
                   "self:handle,group_id:text,source_player_id:text", WEXO_NO_RESULT,              \
                   WEXO_LAYOUT_WEXO_ERROR))                                                        \
  X(method_wexocore_play_tv, WEXO_SIGNATURE("wexo_core_fn_method_wexocore_play_tv",                \
                                            "self:handle,group_id:text,player_id:text",            \
                                            WEXO_NO_RESULT, WEXO_LAYOUT_WEXO_ERROR))               \
  X(method_wexocore_previous,                                                                      \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_previous", "self:handle,group_id:text",           \
                   WEXO_NO_RESULT, WEXO_LAYOUT_WEXO_ERROR))                                        \
  X(method_wexocore_queue, WEXO_SIGNATURE("wexo_core_fn_method_wexocore_queue",                    \
                                          "self:handle,group_id:text,start:u32,count:u32",         \
                                          WEXO_LAYOUT_QUEUE_PAGE, WEXO_LAYOUT_WEXO_ERROR))         \
  X(method_wexocore_queue_clear,                                                                   \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_queue_clear", "self:handle,group_id:text",        \
                   WEXO_NO_RESULT, WEXO_LAYOUT_WEXO_ERROR))                                        \
  X(method_wexocore_queue_move, WEXO_SIGNATURE("wexo_core_fn_method_wexocore_queue_move",          \
                                               "self:handle,group_id:text,from:u32,to:u32",        \
                                               WEXO_NO_RESULT, WEXO_LAYOUT_WEXO_ERROR))            \
  X(method_wexocore_queue_play_at, WEXO_SIGNATURE("wexo_core_fn_method_wexocore_queue_play_at",    \
                                                  "self:handle,group_id:text,position:u32",        \
                                                  WEXO_NO_RESULT, WEXO_LAYOUT_WEXO_ERROR))         \
  X(method_wexocore_queue_remove, WEXO_SIGNATURE("wexo_core_fn_method_wexocore_queue_remove",      \
                                                 "self:handle,group_id:text,position:u32",         \
                                                 WEXO_NO_RESULT, WEXO_LAYOUT_WEXO_ERROR))          \
  X(method_wexocore_queue_save, WEXO_SIGNATURE("wexo_core_fn_method_wexocore_queue_save",          \
                                               "self:handle,group_id:text,title:text",             \
                                               WEXO_NO_RESULT, WEXO_LAYOUT_WEXO_ERROR))            \
  X(method_wexocore_rescan, WEXO_SIGNATURE("wexo_core_fn_method_wexocore_rescan", "self:handle",   \
                                           WEXO_NO_RESULT, WEXO_NO_ERROR))                         \
  X(method_wexocore_search_library,                                                                \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_search_library",                                  \
                   "self:handle,household_id:text,term:text", WEXO_LAYOUT_SEARCH_RESULTS,          \
                   WEXO_LAYOUT_WEXO_ERROR))                                                        \
  X(method_wexocore_seek, WEXO_SIGNATURE("wexo_core_fn_method_wexocore_seek",                      \
                                         "self:handle,group_id:text,position_ms:u64",              \
                                         WEXO_NO_RESULT, WEXO_LAYOUT_WEXO_ERROR))                  \
  X(method_wexocore_set_crossfade,                                                                 \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_set_crossfade",                                   \
                   "self:handle,group_id:text,on:bool", WEXO_NO_RESULT, WEXO_LAYOUT_WEXO_ERROR))   \
  X(method_wexocore_set_focus,                                                                     \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_set_focus", "self:handle,group_id:opt<text>",     \
                   WEXO_NO_RESULT, WEXO_NO_ERROR))                                                 \
  X(method_wexocore_set_group_members,                                                             \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_set_group_members",                               \
                   "self:handle,coordinator_id:text,member_ids:list<text>", WEXO_NO_RESULT,        \
                   WEXO_LAYOUT_WEXO_ERROR))                                                        \
  X(method_wexocore_set_group_mute, WEXO_SIGNATURE("wexo_core_fn_method_wexocore_set_group_mute",  \
                                                   "self:handle,group_id:text,muted:bool",         \
                                                   WEXO_NO_RESULT, WEXO_LAYOUT_WEXO_ERROR))        \
  X(method_wexocore_set_group_volume,                                                              \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_set_group_volume",                                \
                   "self:handle,group_id:text,volume:u8", WEXO_NO_RESULT, WEXO_LAYOUT_WEXO_ERROR)) \
  X(method_wexocore_set_internet_art,                                                              \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_set_internet_art", "self:handle,enabled:bool",    \
                   WEXO_NO_RESULT, WEXO_NO_ERROR))                                                 \
  X(method_wexocore_set_play_mode,                                                                 \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_set_play_mode",                                   \
                   "self:handle,group_id:text,mode:" WEXO_LAYOUT_PLAY_MODE, WEXO_NO_RESULT,        \
                   WEXO_LAYOUT_WEXO_ERROR))                                                        \
  X(method_wexocore_set_player_mute,                                                               \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_set_player_mute",                                 \
                   "self:handle,player_id:text,muted:bool", WEXO_NO_RESULT,                        \
                   WEXO_LAYOUT_WEXO_ERROR))                                                        \
  X(method_wexocore_set_player_volume,                                                             \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_set_player_volume",                               \
                   "self:handle,player_id:text,volume:u8", WEXO_NO_RESULT,                         \
                   WEXO_LAYOUT_WEXO_ERROR))                                                        \
  X(method_wexocore_set_sleep_timer,                                                               \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_set_sleep_timer",                                 \
                   "self:handle,group_id:text,minutes:opt<u32>", WEXO_NO_RESULT,                   \
                   WEXO_LAYOUT_WEXO_ERROR))                                                        \
  X(method_wexocore_shutdown, WEXO_SIGNATURE("wexo_core_fn_method_wexocore_shutdown",              \
                                             "self:handle", WEXO_NO_RESULT, WEXO_NO_ERROR))        \
  X(method_wexocore_snapshot,                                                                      \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_snapshot", "self:handle",                         \
                   "list<" WEXO_LAYOUT_HOUSEHOLD ">", WEXO_NO_ERROR))                              \
  X(method_wexocore_speaker_clock,                                                                 \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_speaker_clock", "self:handle,household_id:text",  \
                   WEXO_LAYOUT_SPEAKER_CLOCK, WEXO_LAYOUT_WEXO_ERROR))                             \
  X(method_wexocore_toggle_play_pause,                                                             \
    WEXO_SIGNATURE("wexo_core_fn_method_wexocore_toggle_play_pause", "self:handle,group_id:text",  \
                   WEXO_NO_RESULT, WEXO_LAYOUT_WEXO_ERROR))                                        \
  X(method_corelistener_on_snapshot,                                                               \
    WEXO_SIGNATURE("CoreListener.on_snapshot", "households:list<" WEXO_LAYOUT_HOUSEHOLD ">",       \
                   WEXO_NO_RESULT, WEXO_NO_ERROR))                                                 \
  X(method_corelistener_on_delta,                                                                  \
    WEXO_SIGNATURE("CoreListener.on_delta", "delta:" WEXO_LAYOUT_STATE_DELTA, WEXO_NO_RESULT,      \
                   WEXO_NO_ERROR))                                                                 \
  X(method_corelistener_on_status,                                                                 \
    WEXO_SIGNATURE("CoreListener.on_status", "status:" WEXO_LAYOUT_CORE_STATUS, WEXO_NO_RESULT,    \
                   WEXO_NO_ERROR))

#ifdef __cplusplus

#include <string_view>

namespace wexo_interface {

// Starting value and multiplier are the published parameters of 64-bit FNV-1a. Both sides must use
// the same pair, since another value would change every checksum.
inline constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
// Written out to 64 bits so that the type of the product stays uint64_t and the overflow below is
// unsigned.
inline constexpr uint64_t kFnvPrime = 0x00000100000001b3ULL;

// Usable in constant expressions, so the signatures are hashed while compiling. An empty text
// skips the loop and gives the offset basis. The view made from a string literal leaves out the
// terminating null, so that byte is not hashed; a hash written elsewhere has to leave it out too.
constexpr uint64_t fnv1a_64(std::string_view text) noexcept {
  uint64_t hash = kFnvOffsetBasis;
  // One step per byte, in order, so a moved field changes the result even when the characters are
  // the same. Long signatures such as on_delta take thousands of steps, which count towards the
  // compiler's limit on constant evaluation.
  for (const char c : text) {
    // Plain char may be signed. Without the cast a byte such as 0xE9 would be extended to
    // 0xFFFFFFFFFFFFFFE9 and flip the upper 56 bits too, giving different hashes on different
    // platforms.
    hash ^= static_cast<uint8_t>(c);
    // The XOR comes before the multiplication; the other order is FNV-1, which gives other values.
    // The product wraps modulo 2^64, which is well defined for unsigned types and is part of the
    // algorithm.
    hash *= kFnvPrime;
  }
  return hash;
}

/* The four 16-bit quarters of the hash XORed together. */
constexpr uint16_t checksum(std::string_view signature) noexcept {
  // For the text "a" this is 0xaf63dc4c8601ec8c, and folding its quarters af63, dc4c, 8601 and
  // ec8c gives 0x19a2.
  const uint64_t hash = fnv1a_64(signature);
  // Each shift brings another quarter down to the low 16 bits, and the mask drops what remains
  // above them. Every hash bit thus affects the result, which plain truncation would not achieve.
  // With 65536 possible values two different signatures can still share a checksum, so a match is
  // strong evidence but no proof that the layouts agree.
  return static_cast<uint16_t>((hash ^ (hash >> 16) ^ (hash >> 32) ^ (hash >> 48)) & 0xffffU);
}

// The suffix is pasted onto signature_, and the second argument is expanded to its joined literal
// before it lands here. The semicolon belongs to the macro because the X lists put nothing between
// their lines.
#define WEXO_INTERFACE_SIGNATURE_CONSTANT(suffix, signature) \
  inline constexpr std::string_view signature_##suffix = signature;
// The call finds the checksum function of the enclosing namespace from inside model and core. The
// constexpr variable forces the hash to be computed by the compiler, and inline lets many source
// files include the header without duplicate definitions.
#define WEXO_INTERFACE_CHECKSUM_CONSTANT(suffix, signature) \
  inline constexpr uint16_t checksum_##suffix = checksum(signature);

namespace model {
// The same list is expanded once for the strings and once for the checksums, so a name cannot
// exist in one set and be missing from the other. The first line yields
// model::signature_func_wexo_error_message.
WEXO_MODEL_INTERFACE_FUNCTIONS(WEXO_INTERFACE_SIGNATURE_CONSTANT)
WEXO_MODEL_INTERFACE_FUNCTIONS(WEXO_INTERFACE_CHECKSUM_CONSTANT)
}  // namespace model

namespace core {
// Adding a line to the list is enough to create both constants, for example
// core::signature_func_core_start and core::checksum_func_core_start. A repeated suffix fails to
// compile as a redefinition. The listener callbacks get constants here as well, although the core
// exports no function for them.
WEXO_CORE_INTERFACE_FUNCTIONS(WEXO_INTERFACE_SIGNATURE_CONSTANT)
WEXO_CORE_INTERFACE_FUNCTIONS(WEXO_INTERFACE_CHECKSUM_CONSTANT)
}  // namespace core

}  // namespace wexo_interface

#endif /* __cplusplus */
