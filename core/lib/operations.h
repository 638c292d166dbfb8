#pragma once

// Every function of the core's C interface that carries values: its parameters (kind and name,
// the name being the one a conversion failure reports) and its result kind, as the exported
// shells lift and lower them (ffi_call.h). The 43 operations of the core object are in the order
// of their exports, ascending by name; the core object handle that each takes first is not listed.
//
// A shell is then one call, for example:
//   return call<op::SetCrossfade>(status, [&](std::string group_id, bool on) {
//     return core.set_crossfade(std::move(group_id), on);
//   }, group_id, on);

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "lib/ffi_call.h"
#include "model/records.h"

namespace wexo_core::ffi::op {

using wexo_model::Alarm;
using wexo_model::BrowseItem;
using wexo_model::BrowsePage;
using wexo_model::CoreConfig;
using wexo_model::Household;
using wexo_model::PlayAction;
using wexo_model::PlayMode;
using wexo_model::QueuePage;
using wexo_model::SearchResults;

// wexo_core_fn_func_core_start: returns the handle of the new core object.
using CoreStart = Operation<"core_start", Handle, Fails::Never,
                            Param<Encoded<CoreConfig>, "config">, Param<Handle, "listener">>;

using AdjustGroupVolume = Operation<"adjust_group_volume", Nothing, Fails::WithWexoError,
                                    Param<Text, "group_id">, Param<Number<int8_t>, "delta">>;
using AlarmDelete = Operation<"alarm_delete", Nothing, Fails::WithWexoError,
                              Param<Text, "household_id">, Param<Text, "alarm_id">>;
using AlarmUpsert = Operation<"alarm_upsert", Text, Fails::WithWexoError,
                              Param<Text, "household_id">, Param<Encoded<Alarm>, "alarm">>;
using Alarms = Operation<"alarms", Encoded<std::vector<Alarm>>, Fails::WithWexoError,
                         Param<Text, "household_id">>;
using ArtCacheBytes = Operation<"art_cache_bytes", Number<uint64_t>, Fails::Never>;
using Browse = Operation<"browse", Encoded<BrowsePage>, Fails::WithWexoError,
                         Param<Text, "household_id">, Param<Text, "object_id">,
                         Param<Number<uint32_t>, "start">, Param<Number<uint32_t>, "count">>;
using BrowseLetterIndex =
    Operation<"browse_letter_index", Number<uint32_t>, Fails::WithWexoError,
              Param<Text, "household_id">, Param<Text, "object_id">, Param<Text, "letter">>;
using ClearArtCache = Operation<"clear_art_cache", Nothing, Fails::Never>;
using DeletePlaylist = Operation<"delete_playlist", Nothing, Fails::WithWexoError,
                                 Param<Text, "household_id">, Param<Text, "object_id">>;
using FetchArt = Operation<"fetch_art", Bytes, Fails::WithWexoError, Param<Text, "art_key">,
                           Param<Number<uint32_t>, "max_px">>;
using Join = Operation<"join", Nothing, Fails::WithWexoError, Param<Text, "player_id">,
                       Param<Text, "target_group_id">>;
using Leave = Operation<"leave", Nothing, Fails::WithWexoError, Param<Text, "player_id">>;
using NetworkChanged = Operation<"network_changed", Nothing, Fails::Never>;
using Next = Operation<"next", Nothing, Fails::WithWexoError, Param<Text, "group_id">>;
using Pause = Operation<"pause", Nothing, Fails::WithWexoError, Param<Text, "group_id">>;
using Play = Operation<"play", Nothing, Fails::WithWexoError, Param<Text, "group_id">>;
using PlayItem =
    Operation<"play_item", Nothing, Fails::WithWexoError, Param<Text, "group_id">,
              Param<Encoded<BrowseItem>, "item">, Param<Encoded<PlayAction>, "action">>;
using PlayLineIn = Operation<"play_line_in", Nothing, Fails::WithWexoError, Param<Text, "group_id">,
                             Param<Text, "source_player_id">>;
using PlayTv = Operation<"play_tv", Nothing, Fails::WithWexoError, Param<Text, "group_id">,
                         Param<Text, "player_id">>;
using Previous = Operation<"previous", Nothing, Fails::WithWexoError, Param<Text, "group_id">>;
using Queue = Operation<"queue", Encoded<QueuePage>, Fails::WithWexoError, Param<Text, "group_id">,
                        Param<Number<uint32_t>, "start">, Param<Number<uint32_t>, "count">>;
using QueueClear = Operation<"queue_clear", Nothing, Fails::WithWexoError, Param<Text, "group_id">>;
using QueueMove = Operation<"queue_move", Nothing, Fails::WithWexoError, Param<Text, "group_id">,
                            Param<Number<uint32_t>, "from">, Param<Number<uint32_t>, "to">>;
using QueuePlayAt = Operation<"queue_play_at", Nothing, Fails::WithWexoError,
                              Param<Text, "group_id">, Param<Number<uint32_t>, "position">>;
using QueueRemove = Operation<"queue_remove", Nothing, Fails::WithWexoError,
                              Param<Text, "group_id">, Param<Number<uint32_t>, "position">>;
using QueueSave = Operation<"queue_save", Nothing, Fails::WithWexoError, Param<Text, "group_id">,
                            Param<Text, "title">>;
using Rescan = Operation<"rescan", Nothing, Fails::Never>;
using SearchLibrary = Operation<"search_library", Encoded<SearchResults>, Fails::WithWexoError,
                                Param<Text, "household_id">, Param<Text, "term">>;
using Seek = Operation<"seek", Nothing, Fails::WithWexoError, Param<Text, "group_id">,
                       Param<Number<uint64_t>, "position_ms">>;
using SetCrossfade = Operation<"set_crossfade", Nothing, Fails::WithWexoError,
                               Param<Text, "group_id">, Param<Bool, "on">>;
using SetFocus = Operation<"set_focus", Nothing, Fails::Never,
                           Param<Encoded<std::optional<std::string>>, "group_id">>;
using SetGroupMembers =
    Operation<"set_group_members", Nothing, Fails::WithWexoError, Param<Text, "coordinator_id">,
              Param<Encoded<std::vector<std::string>>, "member_ids">>;
using SetGroupMute = Operation<"set_group_mute", Nothing, Fails::WithWexoError,
                               Param<Text, "group_id">, Param<Bool, "muted">>;
using SetGroupVolume = Operation<"set_group_volume", Nothing, Fails::WithWexoError,
                                 Param<Text, "group_id">, Param<Number<uint8_t>, "volume">>;
using SetInternetArt = Operation<"set_internet_art", Nothing, Fails::Never, Param<Bool, "enabled">>;
using SetPlayMode = Operation<"set_play_mode", Nothing, Fails::WithWexoError,
                              Param<Text, "group_id">, Param<Encoded<PlayMode>, "mode">>;
using SetPlayerMute = Operation<"set_player_mute", Nothing, Fails::WithWexoError,
                                Param<Text, "player_id">, Param<Bool, "muted">>;
using SetPlayerVolume = Operation<"set_player_volume", Nothing, Fails::WithWexoError,
                                  Param<Text, "player_id">, Param<Number<uint8_t>, "volume">>;
using SetSleepTimer =
    Operation<"set_sleep_timer", Nothing, Fails::WithWexoError, Param<Text, "group_id">,
              Param<Encoded<std::optional<uint32_t>>, "minutes">>;
using Shutdown = Operation<"shutdown", Nothing, Fails::Never>;
using Snapshot = Operation<"snapshot", Encoded<std::vector<Household>>, Fails::Never>;
using SpeakerClock = Operation<"speaker_clock", Encoded<wexo_model::SpeakerClock>,
                               Fails::WithWexoError, Param<Text, "household_id">>;
using TogglePlayPause =
    Operation<"toggle_play_pause", Nothing, Fails::WithWexoError, Param<Text, "group_id">>;

// The 43 operations, in the order of their exports.
using AllMethods =
    std::tuple<AdjustGroupVolume, AlarmDelete, AlarmUpsert, Alarms, ArtCacheBytes, Browse,
               BrowseLetterIndex, ClearArtCache, DeletePlaylist, FetchArt, Join, Leave,
               NetworkChanged, Next, Pause, Play, PlayItem, PlayLineIn, PlayTv, Previous, Queue,
               QueueClear, QueueMove, QueuePlayAt, QueueRemove, QueueSave, Rescan, SearchLibrary,
               Seek, SetCrossfade, SetFocus, SetGroupMembers, SetGroupMute, SetGroupVolume,
               SetInternetArt, SetPlayMode, SetPlayerMute, SetPlayerVolume, SetSleepTimer, Shutdown,
               Snapshot, SpeakerClock, TogglePlayPause>;

}  // namespace wexo_core::ffi::op
