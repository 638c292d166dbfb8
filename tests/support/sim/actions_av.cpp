// AVTransport: transport, queue, sleep timer and grouping, as a speaker answers them.

#include <fmt/format.h>

#include <algorithm>

#include "model/text.h"
#include "sim/actions.h"
#include "upnp/didl.h"
#include "upnp/hms.h"

namespace wexo_sim {

// The match is on the prefix alone, so the part after the colon, such as the player's uuid, is not
// compared. "x-rincon:" followed by a uuid, which names a group to join, does not match.
bool is_queue_uri(std::string_view uri) {
  return uri.starts_with("x-rincon-queue:");
}

// An empty URI is treated like the queue, so a speaker that has tracks but was never given a URI
// still reports its queue entry. `track` is 1-based: with 3 tracks, 1 to 3 select an entry, while
// 0 and 4 give null. The pointer leads into `g` and goes stale once the queue is changed.
const Item* current_track(const SpeakerState& g) {
  if (is_queue_uri(g.uri) || g.uri.empty()) {
    return g.track >= 1 && g.track <= g.queue.size() ? &g.queue[g.track - 1] : nullptr;
  }
  return &g.stream;
}

std::string current_track_metadata(const SpeakerState& g) {
  const Item* item = current_track(g);
  if (item == nullptr) {
    return {};
  }
  // The ids are replaced on a copy, because the queue entry itself must keep the id it is
  // addressed by.
  Item shown = *item;
  shown.id = "-1";
  shown.parent_id = "-1";
  return shown.didl();
}

// An empty URI counts as 0 here whatever the queue holds, whereas current_track still looks into
// the queue in that case. A stream counts as one track.
size_t track_count(const SpeakerState& g) {
  return is_queue_uri(g.uri) ? g.queue.size() : (g.uri.empty() ? 0 : 1);
}

namespace {

constexpr int kTransitionNotAvailable = 701;
constexpr int kIllegalSeekTarget = 711;

ActionFault transition_not_available() {
  return {kTransitionNotAvailable, "Transition not available"};
}

// The URI is set before the metadata is parsed, so empty or unreadable DIDL still yields a
// playable item with blank details. Just the first object is used, and its fields never replace
// the URI passed in. A missing protocol info keeps the default of Item.
Item item_from_didl(std::string_view didl, std::string_view uri) {
  Item item;
  item.uri = uri;
  auto objects = wexo_upnp::didl::parse_didl(didl);
  if (objects && !objects->empty()) {
    const wexo_upnp::didl::DidlObject& o = objects->front();
    item.id = o.id;
    item.parent_id = o.parent_id;
    item.title = o.title;
    item.upnp_class = o.class_;
    item.creator = o.creator.value_or("");
    item.album = o.album.value_or("");
    item.album_art = o.album_art_uri.value_or("");
    item.duration = o.duration.value_or("");
    item.protocol_info = o.protocol_info.value_or(item.protocol_info);
    item.container = o.is_container;
  }
  return item;
}

// Every handler that edits the queue ends with this call. Inserting, erasing or moving entries
// leaves their ids out of step with their positions, and queue_position resolves a track by
// position, so the entries are renumbered before the two counters announce the change.
void queue_changed(Call& call) {
  renumber_queue(call.self());
  ++call.self().queue_version;
  ++call.self().system_update_id;
}

Pairs get_transport_info(Call& call) {
  return {{"CurrentTransportState", call.group().transport_state},
          {"CurrentTransportStatus", "OK"},
          {"CurrentSpeed", "1"}};
}

// A group member answers with "x-rincon:" plus its coordinator's uuid and no metadata, since it
// plays what the coordinator plays. The track count still comes from the coordinator's state, so a
// member of a group playing a 12-track queue reports 12.
Pairs get_media_info(Call& call) {
  const SpeakerState& g = call.group();
  std::string uri = g.uri;
  std::string metadata = g.uri_metadata;
  size_t tracks = track_count(g);
  if (!call.is_coordinator()) {
    uri = "x-rincon:" + call.world().household.players[call.coordinator_index()].uuid;
    metadata.clear();
  }
  return {{"NrTracks", std::to_string(tracks)},
          {"MediaDuration", "NOT_IMPLEMENTED"},
          {"CurrentURI", uri},
          {"CurrentURIMetaData", metadata},
          {"NextURI", ""},
          {"NextURIMetaData", ""},
          {"PlayMedium", "NETWORK"},
          {"RecordMedium", "NOT_IMPLEMENTED"},
          {"WriteStatus", "NOT_IMPLEMENTED"}};
}

Pairs get_position_info(Call& call) {
  const SpeakerState& g = call.group();
  const Item* item = current_track(g);
  const std::string metadata = current_track_metadata(g);
  // With a queue or an empty URI the stored track number is reported, which is 0 when nothing is
  // selected. A stream has no position in a list and reports 1.
  const uint32_t number = is_queue_uri(g.uri) || g.uri.empty() ? g.track : (item ? 1 : 0);
  return {
      {"Track", std::to_string(number)},
      {"TrackDuration", item != nullptr && !item->duration.empty() ? item->duration : "0:00:00"},
      {"TrackMetaData", metadata},
      {"TrackURI", item != nullptr ? item->uri : ""},
      {"RelTime", wexo_upnp::format_hms(g.position_ms)},
      {"AbsTime", "NOT_IMPLEMENTED"},
      {"RelCount", "2147483647"},
      {"AbsCount", "2147483647"}};
}

Pairs get_transport_settings(Call& call) {
  return {{"PlayMode", call.group().play_mode}, {"RecQualityMode", "NOT_IMPLEMENTED"}};
}

Pairs get_crossfade_mode(Call& call) {
  return {{"CrossfadeMode", call.group().crossfade ? "1" : "0"}};
}

Pairs get_remaining_sleep_timer_duration(Call& call) {
  const SpeakerState& g = call.group();
  // The state holds whole seconds and format_hms takes milliseconds, hence the factor. The
  // widening to 64 bits comes first, as 4,294,968 seconds times 1000 would already overflow 32
  // bits. Without a timer the answer is an empty string, not a zero duration.
  const std::string remaining =
      g.sleep_remaining_s ? wexo_upnp::format_hms(uint64_t{*g.sleep_remaining_s} * 1000) : "";
  return {{"RemainingSleepTimerDuration", remaining},
          {"CurrentSleepTimerGeneration", std::to_string(g.sleep_generation)}};
}

// The Speed argument is read for its presence check alone: a call without it ends in fault 402
// before any state changes. Play and the other coordinator-only handlers can write to self(),
// because run_action has already turned group members away and self() is then the group's state.
Pairs play(Call& call) {
  call.arg("Speed");
  SpeakerState& g = call.self();
  // A speaker with tracks but no URI starts on its own queue. After this step an empty URI means
  // that the queue is empty too, so the check below refuses both a missing source and an empty
  // queue.
  if (g.uri.empty() && !g.queue.empty()) {
    g.uri = queue_uri(call.player());
  }
  if (g.uri.empty() || (is_queue_uri(g.uri) && g.queue.empty())) {
    throw transition_not_available();
  }
  // Track numbers start at 1, and 0 stands for no selection. Without this step a queue could be
  // PLAYING while current_track returns null.
  if (is_queue_uri(g.uri) && g.track == 0) {
    g.track = 1;
  }
  g.transport_state = "PLAYING";
  return {};
}

Pairs pause(Call& call) {
  SpeakerState& g = call.self();
  // Only STOPPED is refused, so pausing a group that is already paused succeeds and changes
  // nothing.
  if (g.transport_state == "STOPPED") {
    throw transition_not_available();
  }
  g.transport_state = "PAUSED_PLAYBACK";
  return {};
}

Pairs stop(Call& call) {
  // The track and position_ms stay as they are, and play does not reset them either, so a later
  // Play carries on from the same place.
  call.self().transport_state = "STOPPED";
  return {};
}

Pairs next(Call& call) {
  SpeakerState& g = call.self();
  if (!is_queue_uri(g.uri) || g.queue.empty()) {
    throw transition_not_available();
  }
  // From track 0 this moves to track 1. On the last track, REPEAT_ALL and SHUFFLE wrap round to 1,
  // while the other modes refuse with 711 and leave track and position untouched. Tracks advance
  // in queue order in the shuffle modes as well.
  if (g.track < g.queue.size()) {
    ++g.track;
  } else if (g.play_mode == "REPEAT_ALL" || g.play_mode == "SHUFFLE") {
    g.track = 1;
  } else {
    throw ActionFault{kIllegalSeekTarget, "Illegal seek target"};
  }
  g.position_ms = 0;
  return {};
}

Pairs previous(Call& call) {
  SpeakerState& g = call.self();
  if (!is_queue_uri(g.uri) || g.queue.empty()) {
    throw transition_not_available();
  }
  // Raising the number to at least 2 before subtracting keeps the result at 1 or above without
  // unsigned wraparound: 5 becomes 4, while 2, 1 and 0 all become 1. On the first track this
  // restarts the track and is not a fault.
  g.track = std::max<uint32_t>(g.track, 2) - 1;
  g.position_ms = 0;
  return {};
}

Pairs seek(Call& call) {
  SpeakerState& g = call.self();
  const std::string& unit = call.arg("Unit");
  const std::string& target = call.arg("Target");
  // TRACK_NR needs the queue as the source and a number from 1 to its length, and it restarts at
  // position 0. REL_TIME also works on a stream, as it needs just a readable time and a current
  // track. Each branch checks before it writes, so a refused seek leaves the state alone.
  if (unit == "TRACK_NR") {
    const uint32_t n = call.arg_u32("Target");
    if (!is_queue_uri(g.uri) || n < 1 || n > g.queue.size()) {
      throw ActionFault{kIllegalSeekTarget, "Illegal seek target"};
    }
    g.track = n;
    g.position_ms = 0;
  } else if (unit == "REL_TIME") {
    const auto ms = wexo_upnp::parse_hms(target);
    if (!ms || current_track(g) == nullptr) {
      throw ActionFault{kIllegalSeekTarget, "Illegal seek target"};
    }
    g.position_ms = *ms;
  } else {
    throw ActionFault{710, "Seek mode not supported"};
  }
  return {};
}

Pairs set_play_mode(Call& call) {
  const std::string& mode = call.arg("NewPlayMode");
  static constexpr std::string_view kModes[] = {
      "NORMAL", "REPEAT_ALL", "REPEAT_ONE", "SHUFFLE_NOREPEAT", "SHUFFLE", "SHUFFLE_REPEAT_ONE"};
  if (std::find(std::begin(kModes), std::end(kModes), mode) == std::end(kModes)) {
    throw ActionFault{712, "Play mode not supported"};
  }
  call.self().play_mode = mode;
  return {};
}

Pairs set_crossfade_mode(Call& call) {
  call.self().crossfade = call.arg_bool("CrossfadeMode");
  return {};
}

Pairs configure_sleep_timer(Call& call) {
  const std::string& text = call.arg("NewSleepTimerDuration");
  SpeakerState& g = call.self();
  // An empty duration cancels the timer. Otherwise the parsed milliseconds are cut to whole
  // seconds, so "0:30:00" becomes 1,800,000 ms and is stored as 1800. The generation goes up for a
  // cancel too, but not for an unreadable duration, which throws first.
  if (text.empty()) {
    g.sleep_remaining_s.reset();
  } else {
    const auto ms = wexo_upnp::parse_hms(text);
    if (!ms) {
      throw ActionFault{402, "Invalid Args"};
    }
    g.sleep_remaining_s = static_cast<uint32_t>(*ms / 1000);
  }
  ++g.sleep_generation;
  return {};
}

Pairs set_av_transport_uri(Call& call) {
  const std::string& uri = call.arg("CurrentURI");
  const std::string& metadata = call.arg("CurrentURIMetaData");
  Household& hh = call.world().household;
  const std::string uuid = call.player().uuid;
  // "x-rincon:" is 9 characters long, so the rest of the string is the uuid of the coordinator to
  // follow. A queue URI has a hyphen in place of that colon and falls through to the normal path.
  // When joining, the speaker's own uri and queue are left as they were, and group() then reads
  // the coordinator's state.
  if (uri.starts_with("x-rincon:")) {
    if (!hh.join(uuid, uri.substr(9))) {
      throw transition_not_available();
    }
    call.self().transport_state = "STOPPED";
    return {};
  }
  // Playing something on a room that follows another makes it leave that group first.
  if (!call.is_coordinator()) {
    hh.leave(uuid);
  }
  SpeakerState& g = call.self();
  g.uri = uri;
  g.uri_metadata = metadata;
  g.position_ms = 0;
  g.transport_state = "STOPPED";
  // Switching to the queue keeps the earlier track selection but lifts 0 to 1 when there are
  // tracks, and sets 0 when there are none. For any other URI, current_track returns `stream`, so
  // it must be rebuilt from this call's metadata or the previous stream's details would still be
  // reported.
  if (is_queue_uri(uri)) {
    g.track = g.queue.empty() ? 0 : std::max<uint32_t>(g.track, 1);
  } else {
    g.stream = item_from_didl(metadata, uri);
  }
  return {};
}

Pairs add_uri_to_queue(Call& call) {
  const std::string& uri = call.arg("EnqueuedURI");
  const std::string& metadata = call.arg("EnqueuedURIMetaData");
  const uint32_t desired = call.arg_u32("DesiredFirstTrackNumberEnqueued");
  // This is evaluated for its argument check; the insert position below comes from `desired`
  // alone.
  call.arg_bool("EnqueueAsNext");
  SpeakerState& g = call.self();

  // A container (album, playlist, saved queue) adds every track it holds.
  std::vector<Item> added;
  const Item described = item_from_didl(metadata, uri);
  // The container is looked up by the id in the metadata, not by the enqueued URI. Metadata
  // without an id, or with an id that container() does not know, adds the described item itself as
  // a single track.
  const std::vector<Item>* children =
      described.id.empty() ? nullptr : container(call.world(), call.speaker(), described.id);
  if (children != nullptr) {
    added = *children;
  } else {
    added.push_back(described);
  }
  const size_t length = g.queue.size();
  // Positions are 1-based. With 5 tracks queued, 0 or anything above 6 becomes 6 and appends,
  // while 3 inserts before the present third track.
  const size_t first = desired == 0 || desired > length + 1 ? length + 1 : desired;
  g.queue.insert(g.queue.begin() + static_cast<std::ptrdiff_t>(first - 1), added.begin(),
                 added.end());
  // The selection must follow the track that is playing. If track 4 is current and 2 tracks go in
  // at position 3, it becomes track 6. Insertion behind the current track leaves the number alone,
  // and so does a selection of 0.
  if (g.track >= first) {
    g.track += static_cast<uint32_t>(added.size());
  }
  queue_changed(call);
  return {{"FirstTrackNumberEnqueued", std::to_string(first)},
          {"NumTracksAdded", std::to_string(added.size())},
          {"NewQueueLength", std::to_string(g.queue.size())}};
}

// Turns an object id such as "Q:0/3" into the 1-based position 3 in the called speaker's own
// queue. A wrong prefix, an unreadable number, 0 or a position past the end is a fault, so callers
// may index with the result minus one without further checks.
uint32_t queue_position(Call& call, std::string_view object_id) {
  constexpr std::string_view kPrefix = "Q:0/";
  const auto n = object_id.starts_with(kPrefix)
                     ? wexo_model::parse_u32(object_id.substr(kPrefix.size()))
                     : std::nullopt;
  if (!n || *n < 1 || *n > call.self().queue.size()) {
    throw ActionFault{701, "No such object"};
  }
  return *n;
}

Pairs remove_track_from_queue(Call& call) {
  const uint32_t n = queue_position(call, call.arg("ObjectID"));
  call.arg("UpdateID");
  SpeakerState& g = call.self();
  g.queue.erase(g.queue.begin() + (n - 1));
  // Removing an earlier track shifts the current one down: with track 4 current, removing 2 gives
  // 3. Removing the current track keeps the number, which now selects its successor, unless it was
  // the last. Then it steps back, reaching 0 when the queue becomes empty.
  if (g.track > n || (g.track == n && g.track > g.queue.size())) {
    --g.track;
  }
  queue_changed(call);
  return {{"NewUpdateID", std::to_string(g.queue_version)}};
}

Pairs reorder_tracks_in_queue(Call& call) {
  SpeakerState& g = call.self();
  const uint32_t start = call.arg_u32("StartingIndex");
  const uint32_t count = call.arg_u32("NumberOfTracks");
  const uint32_t before = call.arg_u32("InsertBefore");
  call.arg("UpdateID");
  const size_t length = g.queue.size();
  if (start < 1 || count < 1 || start + count - 1 > length || before < 1 || before > length + 1) {
    throw ActionFault{402, "Invalid Args"};
  }
  std::vector<Item> block(g.queue.begin() + (start - 1), g.queue.begin() + (start - 1 + count));
  g.queue.erase(g.queue.begin() + (start - 1), g.queue.begin() + (start - 1 + count));
  // InsertBefore counts positions in the queue before the move, so a target behind the block
  // shrinks by the block's length once that is erased. Moving tracks 2 and 3 of 5 before position
  // 6 gives index 6 - 1 - 2 = 3, the end of the 3 tracks left. A target in front of the block
  // needs no such correction.
  const size_t at = before > start ? before - 1 - count : before - 1;
  g.queue.insert(g.queue.begin() + static_cast<std::ptrdiff_t>(std::min(at, g.queue.size())),
                 block.begin(), block.end());
  queue_changed(call);
  return {};
}

Pairs remove_all_tracks_from_queue(Call& call) {
  SpeakerState& g = call.self();
  g.queue.clear();
  g.track = 0;
  g.position_ms = 0;
  // Emptying the queue stops playback only if the queue is the source; a stream does not depend on
  // it and keeps its transport state.
  if (is_queue_uri(g.uri)) {
    g.transport_state = "STOPPED";
  }
  queue_changed(call);
  return {};
}

Pairs save_queue(Call& call) {
  const std::string& title = call.arg("Title");
  std::string id = call.arg("ObjectID");
  Shared& shared = call.world().shared;
  std::vector<Item>& playlists = shared.containers["SQ:"];
  // An empty ObjectID asks for a new list and takes the next number. A given id overwrites: the
  // old entry is erased from the "SQ:" listing first, so the id appears there once, and the list
  // moves to the end.
  if (id.empty()) {
    id = fmt::format("SQ:{}", shared.next_saved_queue++);
  }
  std::erase_if(playlists, [&](const Item& item) { return item.id == id; });
  Item list;
  list.id = id;
  list.parent_id = "SQ:";
  list.title = title;
  list.container = true;
  list.upnp_class = "object.container.playlistContainer";
  list.uri = "file:///jffs/settings/savedqueues.rsq#" + id.substr(3);
  list.protocol_info = "file:*:audio/mpegurl:*";
  playlists.push_back(list);
  // The tracks are copied, so the live queue keeps its own ids while the saved ones get ids under
  // the list, such as "SQ:7/1" and "SQ:7/2" for list "SQ:7".
  std::vector<Item> tracks = call.self().queue;
  for (size_t i = 0; i < tracks.size(); ++i) {
    tracks[i].id = fmt::format("{}/{}", id, i + 1);
    tracks[i].parent_id = id;
  }
  shared.containers[id] = std::move(tracks);
  ++shared.saved_queues_version;
  // Saved queues are shared by the whole household, so every speaker's update id moves, not just
  // that of the called one.
  for (SpeakerState& s : call.world().speakers) {
    ++s.system_update_id;
  }
  return {{"AssignedObjectID", id}};
}

Pairs become_coordinator_of_standalone_group(Call& call) {
  Household& hh = call.world().household;
  const std::string uuid = call.player().uuid;
  const Group* old = hh.group_of(uuid);
  std::string delegated;
  // This has to be worked out before leave() changes the groups. It names the first member other
  // than this player, and only when the player coordinates a group of several. A plain member or a
  // room on its own reports an empty id.
  if (old != nullptr && old->members.size() > 1 && old->coordinator == uuid) {
    delegated = old->members[0] == uuid ? old->members[1] : old->members[0];
  }
  hh.leave(uuid);
  SpeakerState& s = call.self();
  s.transport_state = "STOPPED";
  s.uri = s.queue.empty() ? "" : queue_uri(call.player());
  // The group is looked up again, because `old` describes the grouping before leave() and must not
  // be used after it.
  const Group* now = hh.group_of(uuid);
  return {{"DelegatedGroupCoordinatorID", delegated}, {"NewGroupID", now ? now->id : ""}};
}

// Rows marked `true` act on the group's playback and need the coordinator. The queue rows lack the
// mark, as a member may edit its own queue. SetAVTransportURI, SaveQueue and
// BecomeCoordinatorOfStandaloneGroup keep the default household reach, since they change groups or
// shared content; a narrower reach would leave changed variables of other speakers unnoticed.
constexpr ActionEntry kActions[] = {
    reader(Service::AVTransport, "GetTransportInfo", get_transport_info),
    reader(Service::AVTransport, "GetMediaInfo", get_media_info),
    reader(Service::AVTransport, "GetPositionInfo", get_position_info),
    reader(Service::AVTransport, "GetTransportSettings", get_transport_settings),
    reader(Service::AVTransport, "GetCrossfadeMode", get_crossfade_mode),
    reader(Service::AVTransport, "GetRemainingSleepTimerDuration",
           get_remaining_sleep_timer_duration),
    group_change(Service::AVTransport, "Play", play, true),
    group_change(Service::AVTransport, "Pause", pause, true),
    group_change(Service::AVTransport, "Stop", stop, true),
    group_change(Service::AVTransport, "Next", next, true),
    group_change(Service::AVTransport, "Previous", previous, true),
    group_change(Service::AVTransport, "Seek", seek, true),
    group_change(Service::AVTransport, "SetPlayMode", set_play_mode, true),
    group_change(Service::AVTransport, "SetCrossfadeMode", set_crossfade_mode, true),
    group_change(Service::AVTransport, "ConfigureSleepTimer", configure_sleep_timer, true),
    {Service::AVTransport, "SetAVTransportURI", set_av_transport_uri},
    group_change(Service::AVTransport, "AddURIToQueue", add_uri_to_queue),
    group_change(Service::AVTransport, "RemoveTrackFromQueue", remove_track_from_queue),
    group_change(Service::AVTransport, "ReorderTracksInQueue", reorder_tracks_in_queue),
    group_change(Service::AVTransport, "RemoveAllTracksFromQueue", remove_all_tracks_from_queue),
    {Service::AVTransport, "SaveQueue", save_queue},
    {Service::AVTransport, "BecomeCoordinatorOfStandaloneGroup",
     become_coordinator_of_standalone_group},
};

}  // namespace

std::span<const ActionEntry> av_actions() {
  return kActions;
}

}  // namespace wexo_sim
