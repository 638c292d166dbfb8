// The evented variables of each service, in the forms real speakers put into their NOTIFYs.

#include <fmt/format.h>

#include "sim/actions.h"
#include "upnp/xml.h"

namespace wexo_sim {

using wexo_upnp::xml::escape;

// Builds one Event document holding a single InstanceID 0, with one empty element per pair in the
// order of vars. Only values are escaped; names go in as they are, so each must already be a valid
// element name, with an optional channel after the at sign.
std::string last_change(std::string_view ns, const Pairs& vars) {
  // The start tag stays open here so that a second namespace can still be added before the closing
  // bracket.
  std::string out = fmt::format(R"(<Event xmlns="{}")", ns);
  // The transport variables include names with the r: prefix, and XML needs that prefix bound or
  // the document will not parse with namespaces on. The choice hangs on how ns ends, so a list
  // sent under another namespace must not use r: names.
  if (ns.ends_with("/AVT/")) {
    out += R"( xmlns:r="urn:schemas-rinconnetworks-com:metadata-1-0/")";
  }
  out += R"(><InstanceID val="0">)";
  for (const auto& [name, value] : vars) {
    // "Volume@LF" stands for <Volume channel="LF" .../>.
    const size_t at = name.find('@');
    if (at == std::string::npos) {
      out += fmt::format(R"(<{} val="{}"/>)", name, escape(value));
    } else {
      // For "Volume@LF" the at sign is at 6, so the element is Volume and the channel LF, giving
      // channel="LF" before val.
      out += fmt::format(R"(<{} channel="{}" val="{}"/>)", name.substr(0, at), name.substr(at + 1),
                         escape(value));
    }
  }
  out += "</InstanceID></Event>";
  return out;
}

namespace {

// Transport state belongs to the group, so a member reports its coordinator's play state, track
// and queue length. Only the two AVTransportURI values differ between a coordinator and the
// others.
Pairs avtransport(World& world, size_t speaker) {
  // An event carries no arguments, but the Call that finds the group wants a list, so one shared
  // empty list serves every call.
  static const Pairs kNone;
  Call call(world, speaker, kNone);
  const SpeakerState& g = call.group();
  // This may be null when nothing is selected; the URI and duration below then become empty
  // strings and are still sent.
  const Item* item = current_track(g);
  const std::string metadata = current_track_metadata(g);
  std::string uri = g.uri;
  std::string uri_metadata = g.uri_metadata;
  // A grouped speaker plays from its coordinator, so it shows a pointer to it in place of the
  // group's URI, and no metadata. In the three-room household Kitchen reports
  // x-rincon:RINCON_5CAAFD00000101400, the uuid of Living Room.
  if (!call.is_coordinator()) {
    uri = "x-rincon:" + world.household.players[call.coordinator_index()].uuid;
    uri_metadata.clear();
  }
  // This tests the group's URI and not the local one, which may by now be an x-rincon: link, so
  // members get the same CurrentTrack as their coordinator. An empty URI counts as the queue. Off
  // the queue the number is 1 with an item and 0 without, whatever g.track holds.
  const bool on_queue = is_queue_uri(g.uri) || g.uri.empty();
  const Pairs vars = {
      {"TransportState", g.transport_state},
      {"CurrentPlayMode", g.play_mode},
      {"CurrentCrossfadeMode", g.crossfade ? "1" : "0"},
      {"NumberOfTracks", std::to_string(track_count(g))},
      {"CurrentTrack", std::to_string(on_queue ? g.track : (item ? 1 : 0))},
      {"CurrentSection", "0"},
      {"CurrentTrackURI", item ? item->uri : ""},
      {"CurrentTrackDuration", item && !item->duration.empty() ? item->duration : ""},
      {"CurrentTrackMetaData", metadata},
      {"r:NextTrackURI", ""},
      {"r:NextTrackMetaData", ""},
      {"r:EnqueuedTransportURI", ""},
      {"r:EnqueuedTransportURIMetaData", ""},
      {"PlaybackStorageMedium", "NETWORK"},
      {"AVTransportURI", uri},
      {"AVTransportURIMetaData", uri_metadata},
      {"NextAVTransportURI", ""},
      {"NextAVTransportURIMetaData", ""},
      {"CurrentTransportActions",
       "Set, Stop, Pause, Play, X_DLNA_SeekTime, Next, Previous, "
       "X_DLNA_SeekTrackNr"},
      {"r:CurrentValidPlayModes", "SHUFFLE,REPEAT,REPEATONE,CROSSFADE"},
      {"r:DirectControlClientID", ""},
      {"r:DirectControlIsSuspended", "0"},
      {"r:DirectControlAccountID", ""},
      {"TransportStatus", "OK"},
      {"r:SleepTimerGeneration", std::to_string(g.sleep_generation)},
      {"r:AlarmRunning", "0"},
      {"r:SnoozeRunning", "0"},
      {"r:RestartPending", "0"},
      {"TransportPlaySpeed", "1"},
      {"CurrentMediaDuration", ""},
      {"RecordStorageMedium", "NOT_IMPLEMENTED"},
      {"PossiblePlaybackStorageMedia", "NONE, NETWORK"},
      {"PossibleRecordStorageMedia", "NOT_IMPLEMENTED"},
      {"RecordMediumWriteStatus", "NOT_IMPLEMENTED"},
      {"CurrentRecordQualityMode", "NOT_IMPLEMENTED"},
      {"PossibleRecordQualityModes", "NOT_IMPLEMENTED"},
  };
  return {{"LastChange", last_change("urn:schemas-upnp-org:metadata-1-0/AVT/", vars)}};
}

// Volume, mute and tone are read from this speaker alone, so grouped speakers can report different
// values.
Pairs rendering(const SpeakerState& s) {
  const std::string mute = s.mute ? "1" : "0";
  // Only the Master channel follows the state. Muting a speaker at volume 20 gives Mute@Master 1
  // while Volume@Master stays 20 and Mute@LF and Mute@RF stay 0.
  const Pairs vars = {
      {"Volume@Master", std::to_string(s.volume)},
      {"Volume@LF", "100"},
      {"Volume@RF", "100"},
      {"Mute@Master", mute},
      {"Mute@LF", "0"},
      {"Mute@RF", "0"},
      {"Bass", std::to_string(s.bass)},
      {"Treble", std::to_string(s.treble)},
      {"Loudness@Master", s.loudness ? "1" : "0"},
      {"OutputFixed", s.output_fixed ? "1" : "0"},
      {"HeadphoneConnected", "0"},
      {"SpeakerSize", "5"},
      {"SubGain", "0"},
      {"SubCrossover", "0"},
      {"SubPolarity", "0"},
      {"SubEnabled", "1"},
      {"SonarEnabled", "0"},
      {"SonarCalibrationAvailable", "0"},
      {"PresetNameList", "FactoryDefaults"},
  };
  return {{"LastChange", last_change("urn:schemas-upnp-org:metadata-1-0/RCS/", vars)}};
}

// Asks the same actions a control point would call, so the averaging or other rules for group
// values live in one place.
Pairs group_rendering(World& world, size_t speaker) {
  // The reads of the service know how to compute the group's values.
  const Pairs volume = run_action(world, speaker, Service::GroupRenderingControl, "GetGroupVolume",
                                  {{"InstanceID", "0"}});
  const Pairs mute = run_action(world, speaker, Service::GroupRenderingControl, "GetGroupMute",
                                {{"InstanceID", "0"}});
  // The replies are read by position: each of the two actions must put its value first.
  return {{"GroupMute", mute[0].second},
          {"GroupVolume", volume[0].second},
          {"GroupVolumeChangeable", "1"}};
}

Pairs topology(World& world, size_t speaker) {
  // The reply is used by position below: name, then ID, then the member uuids. Reordering the
  // outputs of this action would put values under the wrong names without any error.
  const Pairs attributes =
      run_action(world, speaker, Service::ZoneGroupTopology, "GetZoneGroupAttributes", {});
  // ZoneGroupState describes the whole household and is the same from any speaker, while the three
  // values taken from the reply are asked for this one.
  return {
      {"ZoneGroupState", world.household.zone_group_state()},
      {"ThirdPartyMediaServersX", ""},
      {"AvailableSoftwareUpdate",
       R"(<UpdateItem xmlns="urn:schemas-rinconnetworks-com:update-1-0" Type="Software" Version="" UpdateURL="" DownloadSize="0" ManifestURL=""/>)"},
      {"AlarmRunSequence", "RINCON_0:0:0"},
      {"ZoneGroupName", attributes[0].second},
      {"ZoneGroupID", attributes[1].second},
      {"ZonePlayerUUIDsInGroup", attributes[2].second},
      {"MuseHouseholdId", world.household.id}};
}

// Mixes two scopes: the system update ID and queue version are the speaker's own, while the
// versions of saved queues, shares, radio and favourites are shared by the household.
Pairs content(World& world, size_t speaker) {
  const Shared& shared = world.shared;
  const SpeakerState& s = world.speakers[speaker];
  // The first player stands as owner whichever speaker is asked, so all of them report identical
  // IDs for the shared lists. Without players the owner is empty.
  const std::string owner = world.household.players.empty() ? "" : world.household.players[0].uuid;
  // Joins owner and counter with a comma: version 3 in a generated household reads
  // RINCON_5CAAFD00000101400,3.
  const auto version = [&](uint32_t v) { return fmt::format("{},{}", owner, v); };
  // Both favourites IDs come from one counter and so move together; those built from version(1)
  // never change.
  return {{"SystemUpdateID", std::to_string(s.system_update_id)},
          {"ContainerUpdateIDs", fmt::format("Q:0,{}", s.queue_version)},
          {"ShareListRefreshState", "NOTRUN"},
          {"ShareIndexInProgress", "0"},
          {"ShareIndexLastError", ""},
          {"UserRadioUpdateID", version(1)},
          {"SavedQueuesUpdateID", version(shared.saved_queues_version)},
          {"ShareListUpdateID", version(shared.share_list_version)},
          {"RecentlyPlayedUpdateID", version(1)},
          {"RadioFavoritesUpdateID", version(shared.radio_version)},
          {"RadioLocationUpdateID", version(1)},
          {"FavoritesUpdateID", version(shared.favourites_version)},
          {"FavoritePresetsUpdateID", version(shared.favourites_version)}};
}

// The alarm version is joined to the owner with a colon, where the content IDs use a comma. It is
// the only counter in this set.
Pairs alarm_clock(World& world) {
  const std::string owner = world.household.players.empty() ? "" : world.household.players[0].uuid;
  return {{"TimeZone", "0100"},
          {"TimeServer", "0.sonostime.pool.ntp.org,1.sonostime.pool.ntp.org"},
          {"TimeGeneration", "1"},
          {"AlarmListVersion", fmt::format("{}:{}", owner, world.shared.alarm_version)},
          {"DailyIndexRefreshTime", "02:00:00"},
          {"TimeFormat", "INV"},
          {"DateFormat", "INV"}};
}

// Empty channel maps and an Invisible of 0 are sent as properties here, whereas the zone group
// document leaves those attributes out.
Pairs device_properties(const Player& p) {
  return {{"ZoneName", p.room},
          {"Icon", p.icon},
          {"Configuration", "1"},
          {"Invisible", p.invisible ? "1" : "0"},
          {"IsZoneBridge", "0"},
          {"ChannelMapSet", p.channel_map_set},
          {"HTSatChanMapSet", p.ht_sat_chan_map_set},
          {"SoftwareVersion", p.software_version}};
}

// The services below take subscriptions but play no part in the model beyond these values;
// their names and forms follow what speakers send.

Pairs queue(const SpeakerState& s) {
  // Not the LastChange of the other services: one QueueID element per queue.
  return {{"LastChange", fmt::format(R"(<Event xmlns="urn:schemas-sonos-com:metadata-1-0/Queue/">)"
                                     R"(<QueueID val="0"><UpdateID val="{}"/></QueueID></Event>)",
                                     s.queue_version)}};
}

// The version is fixed at 1, so this value depends only on which player comes first.
Pairs music_services(World& world) {
  const std::string owner = world.household.players.empty() ? "" : world.household.players[0].uuid;
  return {{"ServiceListVersion", fmt::format("{}:1", owner)}};
}

Pairs system_properties() {
  return {{"CustomerID", ""},
          {"UpdateID", "1"},
          {"UpdateIDX", "1"},
          {"VoiceUpdateID", "1"},
          {"ThirdPartyHash", "0x6cb95dcbd0fdc5b1"}};
}

// A player in no group is its own coordinator according to coordinator_of, so it reports 1 with an
// empty LocalGroupUUID. A satellite gets its main player's group and therefore reports 0.
Pairs group_management(World& world, size_t speaker) {
  const Player& p = world.household.players[speaker];
  const Group* group = world.household.group_of(p.uuid);
  return {{"GroupCoordinatorIsLocal", world.household.coordinator_of(p.uuid) == p.uuid ? "1" : "0"},
          {"LocalGroupUUID", group != nullptr ? group->id : ""},
          {"ResetVolumeAfter", "0"},
          {"VirtualLineInGroupID", ""},
          {"VolumeAVTransportURI", ""}};
}

// The media server and the media renderer have the same variables but opposite roles: the server
// fills the source list, the renderer the sink list, and the other one stays empty.
Pairs connection_manager(bool renderer) {
  return {{"SourceProtocolInfo", renderer ? "" : "http-get:*:audio/mpeg:*,x-file-cifs:*:*:*"},
          {"SinkProtocolInfo",
           renderer ? "http-get:*:audio/mpeg:*,http-get:*:audio/flac:*,x-file-cifs:*:*:*,"
                      "x-rincon:*:*:*,x-rincon-queue:*:*:*,x-rincon-stream:*:*:*"
                    : ""},
          {"CurrentConnectionIDs", ""}};
}

// The namespace is that of the transport service, so the document has the same shape as a
// transport event, with a fixed stopped state.
Pairs virtual_line_in() {
  return {{"LastChange",
           last_change("urn:schemas-upnp-org:metadata-1-0/AVT/", {{"TransportState", "STOPPED"},
                                                                  {"CurrentTrackMetaData", ""},
                                                                  {"AVTransportURI", ""},
                                                                  {"TransportStatus", "OK"}})}};
}

// The input takes the room's name. Whether the player has a line-in is not looked at here;
// lists_service answers that.
Pairs audio_in(const Player& p) {
  return {{"AudioInputName", p.room},
          {"Icon", "AudioComponent"},
          {"LineInConnected", "1"},
          {"LeftLineInLevel", "1"},
          {"RightLineInLevel", "1"}};
}

Pairs ht_control() {
  return {{"IRRepeaterState", "On"},
          {"LEDFeedbackState", "On"},
          {"RemoteConfigured", "1"},
          {"TOSLinkConnected", "0"}};
}

}  // namespace

// Maps a service to its current property set. The speaker number indexes both the players and the
// speaker states without a range check, so it must be valid and the two lists must keep the same
// order.
Pairs event_variables(World& world, size_t speaker, Service service) {
  // There is no default case, which lets compilers warn when an enumerator is added without a set
  // of its own.
  switch (service) {
    case Service::AVTransport:
      return avtransport(world, speaker);
    case Service::RenderingControl:
      return rendering(world.speakers[speaker]);
    case Service::GroupRenderingControl:
      return group_rendering(world, speaker);
    case Service::ZoneGroupTopology:
      return topology(world, speaker);
    case Service::ContentDirectory:
      return content(world, speaker);
    case Service::AlarmClock:
      return alarm_clock(world);
    case Service::DeviceProperties:
      return device_properties(world.household.players[speaker]);
    case Service::Queue:
      return queue(world.speakers[speaker]);
    case Service::MusicServices:
      return music_services(world);
    case Service::SystemProperties:
      return system_properties();
    case Service::GroupManagement:
      return group_management(world, speaker);
    case Service::ServerConnectionManager:
      return connection_manager(false);
    case Service::RendererConnectionManager:
      return connection_manager(true);
    case Service::VirtualLineIn:
      return virtual_line_in();
    case Service::AudioIn:
      return audio_in(world.household.players[speaker]);
    case Service::HTControl:
      return ht_control();
  }
  // A value outside the cases above yields an empty set.
  return {};
}

}  // namespace wexo_sim
