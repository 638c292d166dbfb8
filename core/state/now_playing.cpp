// The rebuild of a group's playing state from its coordinator's AVTransport variables.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/text.h"
#include "state/variables.h"
#include "upnp/content.h"
#include "upnp/didl.h"
#include "upnp/hms.h"

namespace wexo_state {

using wexo_model::Group;
using wexo_model::NowPlaying;
using wexo_model::PlayMode;
using wexo_model::RepeatMode;
using wexo_model::SourceKind;
using wexo_model::TransportState;
using wexo_upnp::didl::DidlObject;

namespace {

// A coordinator that follows another group reports this transport URI; what it plays is the
// other group's business.
constexpr std::string_view kFollowerScheme = "x-rincon:";
constexpr std::string_view kStreamSeparator = " - ";

// Null means the variable has not been reported, which rebuild_group tells apart from an empty
// value. The pointer leads into `raw`.
const std::string* variable(const AvRaw& raw, std::string_view name) {
  const auto it = raw.find(name);
  return it == raw.end() ? nullptr : &it->second;
}

// For callers to whom absent and empty mean the same. The view borrows from `raw`.
std::string_view variable_or_empty(const AvRaw& raw, std::string_view name) {
  const std::string* value = variable(raw, name);
  return value == nullptr ? std::string_view() : std::string_view(*value);
}

TransportState transport_from_text(std::string_view text) {
  if (text == "PLAYING") {
    return TransportState::Playing;
  }
  if (text == "PAUSED_PLAYBACK") {
    return TransportState::PausedPlayback;
  }
  if (text == "TRANSITIONING") {
    return TransportState::Transitioning;
  }
  // "STOPPED" and any text not listed above both end here.
  return TransportState::Stopped;
}

PlayMode play_mode_from_text(std::string_view text) {
  if (text == "REPEAT_ALL") {
    return {false, RepeatMode::All};
  }
  if (text == "REPEAT_ONE") {
    return {false, RepeatMode::One};
  }
  // Plain "SHUFFLE" also repeats the whole list; shuffling without repeat has a name of its own.
  if (text == "SHUFFLE") {
    return {true, RepeatMode::All};
  }
  if (text == "SHUFFLE_NOREPEAT") {
    return {true, RepeatMode::Off};
  }
  if (text == "SHUFFLE_REPEAT_ONE") {
    return {true, RepeatMode::One};
  }
  return {false, RepeatMode::Off};
}

// The first object of a metadata text; metadata that does not parse counts as none.
std::optional<DidlObject> first_object(std::string_view metadata) {
  auto objects = wexo_upnp::didl::parse_didl(metadata);
  if (!objects || objects->empty()) {
    return std::nullopt;
  }
  return std::move(objects->front());
}

bool is_name(const std::string& text) {
  return !text.empty() && !wexo_upnp::content::looks_like_url(text);
}

// The two URIs are views into the AvRaw that rebuild_group reads, so a Reading must not outlive
// it. `track` comes from the current track's metadata and `station` from the metadata of the
// transport URI; each is empty when that text gave no object.
struct Reading {
  std::string_view transport_uri;
  std::string_view track_uri;
  std::optional<DidlObject> track;
  std::optional<DidlObject> station;
  std::optional<uint64_t> duration_ms;
  std::optional<uint32_t> track_number;
};

// The track's metadata wins if it has a title, then the transport's. With neither titled the
// result is none, and rebuild_group then clears what the group was playing.
std::optional<NowPlaying> queue_or_other(const Reading& r, SourceKind source,
                                         std::string_view base_url) {
  if (r.track && !r.track->title.empty()) {
    NowPlaying now_playing;
    now_playing.title = r.track->title;
    now_playing.artist = r.track->creator;
    now_playing.album = r.track->album;
    now_playing.art_key = wexo_upnp::content::art_url(r.track->album_art_uri, base_url);
    now_playing.uri = std::string(r.track_uri);
    now_playing.duration_ms = r.duration_ms;
    // The track number is a place in the queue, so it is kept only when the queue is the source.
    if (source == SourceKind::Queue) {
      now_playing.queue_position = r.track_number;
    }
    return now_playing;
  }
  if (r.station && !r.station->title.empty()) {
    NowPlaying now_playing;
    now_playing.title = r.station->title;
    now_playing.uri = std::string(r.transport_uri);
    now_playing.duration_ms = r.duration_ms;
    return now_playing;
  }
  return std::nullopt;
}

// Unlike queue_or_other this gives a record even when nothing has a usable name; the title is then
// empty. The station is settled first because the title may fall back on it.
NowPlaying radio(const Reading& r, std::string_view base_url) {
  NowPlaying now_playing;
  // Stations often put their stream URL where a name belongs; such a text names nothing.
  if (r.station && is_name(r.station->title)) {
    now_playing.station = r.station->title;
  } else if (r.track && is_name(r.track->title)) {
    now_playing.station = r.track->title;
  }
  // The conditional yields a temporary in both cases, and binding it to a const reference keeps it
  // alive until the function returns.
  const std::optional<std::string>& stream =
      r.track ? r.track->stream_content : std::optional<std::string>();
  if (stream && is_name(*stream)) {
    // The first separator splits the text, so "A - B - Live" gives artist "A" and title "B -
    // Live".
    const size_t separator = stream->find(kStreamSeparator);
    if (separator == std::string::npos) {
      now_playing.title = *stream;
    } else {
      const std::string_view text = *stream;
      now_playing.artist = std::string(wexo_model::trim_unicode(text.substr(0, separator)));
      now_playing.title =
          std::string(wexo_model::trim_unicode(text.substr(separator + kStreamSeparator.size())));
    }
  } else {
    now_playing.title = now_playing.station.value_or("");
  }
  // The track's own LAN art is best; else the speaker's art for the station; else internet art.
  if (r.track) {
    now_playing.art_key = wexo_upnp::content::lan_art(r.track->album_art_uri, base_url);
  }
  // Reached without art when there is no track or lan_art gave nothing for it. An empty transport
  // URI has no art to ask the speaker for.
  if (!now_playing.art_key && !r.transport_uri.empty()) {
    now_playing.art_key = wexo_upnp::content::getaa_url(base_url, r.transport_uri);
  }
  if (!now_playing.art_key && r.track) {
    now_playing.art_key = wexo_upnp::content::art_url(r.track->album_art_uri, base_url);
  }
  now_playing.uri = std::string(r.transport_uri);
  return now_playing;
}

NowPlaying input(const Reading& r, std::string fallback_title) {
  NowPlaying now_playing;
  now_playing.title = std::move(fallback_title);
  now_playing.uri = std::string(r.transport_uri);
  return now_playing;
}

// Identity is the URI and the title alone: art or a duration that arrives later for the same track
// must not send the position back to zero.
bool track_changed(const std::optional<NowPlaying>& before,
                   const std::optional<NowPlaying>& after) {
  if (before.has_value() != after.has_value()) {
    return true;
  }
  // Both sides are present or both absent by now, so testing `before` covers `after` too.
  return before && (before->uri != after->uri || before->title != after->title);
}

}  // namespace

// `raw` is everything the coordinator has reported so far, not just the latest event. Transport,
// play mode and crossfade keep their value when their variable is absent, while source and
// now_playing are derived anew on each call that gets past the follower check.
void rebuild_group(Group& group, const AvRaw& raw, std::string_view base_url, uint64_t now) {
  if (const std::string* text = variable(raw, "TransportState")) {
    const TransportState transport = transport_from_text(*text);
    if (transport != group.transport) {
      // Leaving Playing freezes the position reached so far. This must come before the sample time
      // and the transport change, since position_at has to see the group as it was while playing.
      if (group.transport == TransportState::Playing) {
        group.position_ms = group.position_at(now);
      }
      // Stamped on every transition, so that a resumed group counts on from now and the time spent
      // paused is not added to its position.
      group.position_sampled_at_ms = now;
      group.transport = transport;
    }
  }
  if (const std::string* text = variable(raw, "CurrentPlayMode")) {
    group.play_mode = play_mode_from_text(*text);
  }
  if (const std::string* text = variable(raw, "CurrentCrossfadeMode")) {
    group.crossfade = read_flag(*text);
  }

  Reading r;
  r.transport_uri = variable_or_empty(raw, "AVTransportURI");
  // A follower keeps its previous source, now_playing and track position, while the transport,
  // play mode and crossfade read above still apply.
  if (r.transport_uri.starts_with(kFollowerScheme)) {
    return;
  }
  const SourceKind source = wexo_model::source_kind_from_uri(r.transport_uri);
  group.source = source;
  r.track = first_object(variable_or_empty(raw, "CurrentTrackMetaData"));
  r.station = first_object(variable_or_empty(raw, "AVTransportURIMetaData"));
  const std::optional<uint64_t> duration =
      wexo_upnp::parse_hms(variable_or_empty(raw, "CurrentTrackDuration"));
  // A zero duration counts as unknown, and so does a text that does not parse.
  if (duration && *duration > 0) {
    r.duration_ms = duration;
  }
  const std::optional<uint32_t> track_number =
      wexo_model::parse_u32(variable_or_empty(raw, "CurrentTrack"));
  if (track_number && *track_number > 0) {
    r.track_number = track_number;
  }
  const std::string_view current_track_uri = variable_or_empty(raw, "CurrentTrackURI");
  // Without a track URI of its own the track is identified by what the transport was given.
  r.track_uri = current_track_uri.empty() ? r.transport_uri : current_track_uri;

  std::optional<NowPlaying> now_playing;
  switch (source) {
    case SourceKind::Queue:
    case SourceKind::Other:
      now_playing = queue_or_other(r, source, base_url);
      break;
    case SourceKind::Radio:
      now_playing = radio(r, base_url);
      break;
    case SourceKind::LineIn:
      now_playing = input(r, r.station && !r.station->title.empty() ? r.station->title : "Line-In");
      break;
    case SourceKind::Tv:
      now_playing = input(r, "TV");
      break;
  }

  // Compared before the move below replaces the old record. A new track starts at zero, overriding
  // any position frozen by the transport change above.
  if (track_changed(group.now_playing, now_playing)) {
    group.position_ms = 0;
    group.position_sampled_at_ms = now;
  }
  group.now_playing = std::move(now_playing);
}

}  // namespace wexo_state
