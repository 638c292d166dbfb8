// The store's view of AVTransport: transport, play mode and what a group plays, rebuilt from the
// variables merged across events.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "state/builder.h"
#include "state/store.h"
#include "store_support.h"
#include "upnp/events.h"

namespace wexo_state {
namespace {

using namespace wexo_model;
using testing::household_ab;
using testing::kT0;
using testing::updated_group;

// Origin expected in front of A's relative art paths: a path starting with /getaa is stored as
// this prefix followed by the path.
constexpr std::string_view kBaseA = "http://192.168.1.20:1400";

// An empty field means that the element is absent from the document. Several tests fill this
// struct by position, so the order of the fields matters to them.
struct Didl {
  std::string title;
  std::string creator;
  std::string album;
  std::string art;
  std::string stream_content;
};

// Builds a one-item metadata document as a speaker would send it. Even a Didl with nothing set
// gives a well-formed item that carries only its class, which is how the radio test gets a track
// that nothing names.
std::string didl(const Didl& d) {
  std::string text =
      "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
      "xmlns:r=\"urn:schemas-rinconnetworks-com:metadata-1-0/\" "
      "xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\">"
      "<item id=\"-1\" parentID=\"-1\" restricted=\"true\">";
  const auto child = [&](std::string_view name, const std::string& value) {
    if (value.empty()) {
      return;
    }
    std::string escaped;
    for (const char c : value) {
      // Art addresses contain ampersands, which would make the XML malformed if they were copied
      // as they are. Values are only ever used as element text, so quotes need no escaping.
      escaped += c == '&' ? "&amp;" : c == '<' ? "&lt;" : std::string(1, c);
    }
    text += fmt::format("<{0}>{1}</{0}>", name, escaped);
  };
  child("dc:title", d.title);
  child("dc:creator", d.creator);
  child("upnp:album", d.album);
  child("upnp:albumArtURI", d.art);
  child("r:streamContent", d.stream_content);
  text += "<upnp:class>object.item</upnp:class></item></DIDL-Lite>";
  return text;
}

// A complete event for a playing queue track, on which later tests overlay single variables. The
// transport's own metadata is sent empty, so the track metadata is the only thing that can name
// what plays.
const VariableMap kQueueTrack = {
    {"TransportState", "PLAYING"},
    {"CurrentPlayMode", "REPEAT_ALL"},
    {"CurrentCrossfadeMode", "1"},
    {"AVTransportURI", "x-rincon-queue:RINCON_A#0"},
    {"CurrentTrack", "3"},
    {"CurrentTrackDuration", "0:03:30"},
    {"CurrentTrackURI", "x-file-cifs://nas/music/song.flac"},
    {"CurrentTrackMetaData",
     didl({"Song", "Artist", "Album", "/getaa?s=1&u=x-file-cifs%3a%2f%2fnas", ""})},
    {"AVTransportURIMetaData", ""},
};

class AvTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_store.apply_household(household_ab())); }
  // Looks the group up afresh on each call. Tests that compare with an earlier state copy the
  // result before they apply the next event.
  const Group& group() const { return *m_store.group("A").value().group; }

  // The store reads its clock through this member, so a test moves time by writing to it. Starting
  // five seconds after kT0 makes a stamp taken by the store differ from kT0.
  uint64_t m_now = kT0 + 5'000;
  Store m_store{[this] { return m_now; }};
};

TEST_F(AvTest, QueueTrack) {
  Group expected = group();
  expected.transport = TransportState::Playing;
  expected.play_mode = {false, RepeatMode::All};
  expected.crossfade = true;
  expected.source = SourceKind::Queue;
  // Filled by position: title, artist, album, station, duration, art, uri, queue position. The
  // length 0:03:30 is 3 * 60 + 30 = 210 seconds, hence 210'000 ms, and the relative art path gains
  // the speaker's origin.
  expected.now_playing = NowPlaying{"Song",
                                    "Artist",
                                    "Album",
                                    std::nullopt,
                                    210'000,
                                    "http://192.168.1.20:1400/getaa?s=1&u=x-file-cifs%3a%2f%2fnas",
                                    "x-file-cifs://nas/music/song.flac",
                                    3};
  expected.position_ms = 0;
  expected.position_sampled_at_ms = m_now;
  EXPECT_EQ(m_store.apply_av("A", kQueueTrack), StateDelta(GroupUpdated{"HH1", expected}));
  EXPECT_EQ(group(), expected);

  // The same event again is no news, later too.
  m_now += 10'000;
  EXPECT_EQ(m_store.apply_av("A", kQueueTrack), std::nullopt);

  // No track number and no length: the same track, so the position runs on.
  const auto delta =
      m_store.apply_av("A", {{"CurrentTrack", "0"}, {"CurrentTrackDuration", "0:00:00"}});
  ASSERT_TRUE(delta);
  // Zero stands for "unknown" in both variables, so the fields become empty instead of 0. The
  // expected stamp is deliberately left at its old value: ten seconds have passed, yet an update
  // of the same track must not touch the position or its stamp.
  expected.now_playing->queue_position = std::nullopt;
  expected.now_playing->duration_ms = std::nullopt;
  EXPECT_EQ(updated_group(delta), expected);
}

TEST_F(AvTest, EventsMergeAndTransportChangesKeepThePosition) {
  ASSERT_TRUE(m_store.apply_av("A", kQueueTrack));
  const NowPlaying playing = *group().now_playing;
  m_now += 3'000;
  // An event repeats only what changed: the track stays known.
  const auto delta = m_store.apply_av("A", {{"TransportState", "PAUSED_PLAYBACK"}});
  ASSERT_TRUE(delta);
  EXPECT_EQ(updated_group(delta)->now_playing, playing);
  EXPECT_EQ(updated_group(delta)->transport, TransportState::PausedPlayback);
  // The track started at 0 and played for three seconds of the fake clock. Pausing adds that time
  // to the stored position and stamps it anew; with the old stamp, the pause would lose the point
  // where playback stopped.
  EXPECT_EQ(updated_group(delta)->position_ms, 3'000u);
  EXPECT_EQ(updated_group(delta)->position_sampled_at_ms, m_now);
  EXPECT_TRUE(updated_group(delta)->crossfade);
}

TEST_F(AvTest, TransportStates) {
  // The cases share one store, so their order counts. Text that is not recognised, including the
  // lower-case spelling, maps to Stopped. PLAYING is repeated before "playing" to make that
  // fallback show as a change, while the final STOPPED finds the group already stopped and must
  // report nothing.
  const std::pair<std::string_view, TransportState> cases[] = {
      {"PLAYING", TransportState::Playing},
      {"TRANSITIONING", TransportState::Transitioning},
      {"PAUSED_PLAYBACK", TransportState::PausedPlayback},
      {"BUFFERING", TransportState::Stopped},
      {"PLAYING", TransportState::Playing},
      {"playing", TransportState::Stopped},
      {"STOPPED", TransportState::Stopped},
  };
  for (const auto& [text, state] : cases) {
    const bool changes = group().transport != state;
    const VariableMap event = {{"TransportState", std::string(text)}};
    EXPECT_EQ(m_store.apply_av("A", event).has_value(), changes) << text;
    EXPECT_EQ(group().transport, state) << text;
    EXPECT_EQ(m_store.apply_av("A", event), std::nullopt) << text;
  }
}

TEST_F(AvTest, PlayModes) {
  // SHUFFLE on its own also repeats everything; only SHUFFLE_NOREPEAT turns repeat off. The second
  // SHUFFLE comes right before the lower-case spelling so that the fall back to no shuffle and no
  // repeat is visible, since after NORMAL it would look like no change.
  const std::pair<std::string_view, PlayMode> cases[] = {
      {"REPEAT_ALL", {false, RepeatMode::All}},
      {"REPEAT_ONE", {false, RepeatMode::One}},
      {"SHUFFLE", {true, RepeatMode::All}},
      {"SHUFFLE_NOREPEAT", {true, RepeatMode::Off}},
      {"SHUFFLE_REPEAT_ONE", {true, RepeatMode::One}},
      {"NORMAL", {false, RepeatMode::Off}},
      {"SHUFFLE", {true, RepeatMode::All}},
      {"shuffle", {false, RepeatMode::Off}},
  };
  for (const auto& [text, mode] : cases) {
    m_store.apply_av("A", {{"CurrentPlayMode", std::string(text)}});
    EXPECT_EQ(group().play_mode, mode) << text;
  }
}

TEST_F(AvTest, FollowerKeepsSourceAndNowPlaying) {
  ASSERT_TRUE(m_store.apply_av("A", kQueueTrack));
  // Stopping first makes the later PLAYING a real transport change, so the follower event has
  // something to report.
  ASSERT_TRUE(m_store.apply_av("A", {{"TransportState", "STOPPED"}}));
  const Group before = group();
  const auto delta = m_store.apply_av(
      "A", {{"AVTransportURI", "x-rincon:RINCON_B"}, {"TransportState", "PLAYING"}});
  ASSERT_TRUE(delta);
  // An x-rincon address points at another player and says nothing about the content, so the source
  // and the track stay as they were. The clock stands still in this test, so position_ms keeps its
  // value too.
  Group expected = before;
  expected.transport = TransportState::Playing;
  expected.position_sampled_at_ms = m_now;
  EXPECT_EQ(updated_group(delta), expected);
}

TEST_F(AvTest, Radio) {
  const std::string station_uri = "x-sonosapi-stream:s1234?sid=254&flags=8224";
  // Art used when the track brings none: the speaker's own art path with the whole station address
  // percent-encoded as its parameter, so that its ? and & are not read as part of the outer query.
  const std::string speaker_art =
      "http://192.168.1.20:1400/getaa?s=1&u=x-sonosapi-stream%3As1234%3Fsid%3D254%26flags%3D8224";
  // The stream text is split at the first separator, so "Artist - Title - Live" gives the artist
  // "Artist" and the title "Title - Live". A URL is not accepted as a name: in the stream text it
  // yields to the station's name, and as the station title it yields to the track's title. The
  // uri, and the art where a case sets none, are filled in by the loop.
  const struct {
    std::string_view name;
    Didl track;
    std::string station_title;
    NowPlaying expected;
  } cases[] = {
      {"artist and title",
       {.stream_content = "Artist - Title - Live"},
       "Radio X",
       {.title = "Title - Live", .artist = "Artist", .station = "Radio X"}},
      {"padding around the separator",
       {.stream_content = "A  -  B"},
       "Radio X",
       {.title = "B", .artist = "A", .station = "Radio X"}},
      {"no separator",
       {.stream_content = "Morning Show"},
       "Radio X",
       {.title = "Morning Show", .station = "Radio X"}},
      {"stream text is a URL",
       {.stream_content = "http://stream.example/live.mp3"},
       "Radio X",
       {.title = "Radio X", .station = "Radio X"}},
      {"station title is a URL",
       {.title = "Radio Y"},
       station_uri,
       {.title = "Radio Y", .station = "Radio Y"}},
      {"nothing to name it", {}, "", {.title = ""}},
      {"LAN art of the track",
       {.art = "http://192.168.1.50/art.jpg"},
       "Radio X",
       {.title = "Radio X", .station = "Radio X", .art_key = "http://192.168.1.50/art.jpg"}},
      {"relative art of the track",
       {.art = "/getaa?s=1&u=x"},
       "Radio X",
       {.title = "Radio X",
        .station = "Radio X",
        .art_key = "http://192.168.1.20:1400/getaa?s=1&u=x"}},
  };
  for (const auto& c : cases) {
    // A fresh store for each case, because variables merge across events and one case's metadata
    // would leak into the next.
    Store store([] { return kT0; });
    ASSERT_TRUE(store.apply_household(household_ab()));
    // A track number and a length are sent on purpose: no expected value has a queue position or a
    // duration, so radio must drop both.
    VariableMap event = {{"AVTransportURI", station_uri},
                         {"CurrentTrackMetaData", didl(c.track)},
                         {"CurrentTrack", "1"},
                         {"CurrentTrackDuration", "0:03:00"}};
    // An empty station title leaves the variable out of the event altogether.
    if (!c.station_title.empty()) {
      event["AVTransportURIMetaData"] = didl({.title = c.station_title});
    }
    NowPlaying expected = c.expected;
    expected.uri = station_uri;
    if (!expected.art_key) {
      expected.art_key = speaker_art;
    }
    const auto delta = store.apply_av("A", event);
    ASSERT_TRUE(delta) << c.name;
    EXPECT_EQ(updated_group(delta)->source, SourceKind::Radio) << c.name;
    EXPECT_EQ(updated_group(delta)->now_playing, expected) << c.name;
  }
}

TEST_F(AvTest, InputsAndOtherSources) {
  const std::string station = didl({.title = "Turntable"});
  // Line-in takes its name from the transport's metadata and falls back to "Line-In", whereas the
  // TV input is called "TV" even when track metadata offers a title. Outside the queue, the uri is
  // the transport's, even if the event also has a track uri. With a queue and no readable metadata
  // there is no track at all, though the source is still known.
  const struct {
    VariableMap event;
    SourceKind source;
    std::optional<NowPlaying> expected;
  } cases[] = {
      {{{"AVTransportURI", "x-rincon-stream:RINCON_A"}},
       SourceKind::LineIn,
       NowPlaying{.title = "Line-In", .uri = "x-rincon-stream:RINCON_A"}},
      {{{"AVTransportURI", "x-rincon-stream:RINCON_A"}, {"AVTransportURIMetaData", station}},
       SourceKind::LineIn,
       NowPlaying{.title = "Turntable", .uri = "x-rincon-stream:RINCON_A"}},
      {{{"AVTransportURI", "x-sonos-htastream:RINCON_A:spdif"},
        {"CurrentTrackMetaData", didl({.title = "Film"})}},
       SourceKind::Tv,
       NowPlaying{.title = "TV", .uri = "x-sonos-htastream:RINCON_A:spdif"}},
      // Not the queue: no queue position even with a track number.
      {{{"AVTransportURI", "x-sonos-spotify:track"},
        {"CurrentTrack", "4"},
        {"CurrentTrackMetaData", didl({.title = "Song", .art = "https://cdn.example/a.jpg"})}},
       SourceKind::Other,
       NowPlaying{.title = "Song",
                  .art_key = "https://cdn.example/a.jpg",
                  .uri = "x-sonos-spotify:track"}},
      // Only the transport's metadata names it.
      {{{"AVTransportURI", "x-rincon-playlist:RINCON_A#A:ALBUM"},
        {"CurrentTrackURI", "x-file-cifs://nas/a.flac"},
        {"CurrentTrackDuration", "0:01:00"},
        {"AVTransportURIMetaData", station}},
       SourceKind::Other,
       NowPlaying{.title = "Turntable",
                  .duration_ms = 60'000,
                  .uri = "x-rincon-playlist:RINCON_A#A:ALBUM"}},
      {{{"AVTransportURI", "x-rincon-queue:RINCON_A#0"},
        {"CurrentTrackMetaData", "NOT_IMPLEMENTED"},
        {"AVTransportURIMetaData", "<DIDL-Lite><item>"}},
       SourceKind::Queue,
       std::nullopt},
  };
  for (const auto& c : cases) {
    Store store([] { return kT0; });
    ASSERT_TRUE(store.apply_household(household_ab()));
    store.apply_av("A", c.event);
    const Group& g = *store.group("A").value().group;
    EXPECT_EQ(g.source, c.source) << c.event.begin()->second;
    EXPECT_EQ(g.now_playing, c.expected) << c.event.begin()->second;
  }
}

TEST_F(AvTest, PositionRestartsOnlyWithANewTrack) {
  ASSERT_TRUE(m_store.apply_av("A", kQueueTrack));
  m_now += 20'000;
  ASSERT_TRUE(m_store.apply_position("A", 30'000));
  const uint64_t sampled = m_now;
  m_now += 1'000;

  // Same uri and title, other album art: the position runs on.
  VariableMap event = kQueueTrack;
  event["CurrentTrackMetaData"] =
      didl({"Song", "Artist", "Album", "http://192.168.1.50/b.jpg", ""});
  ASSERT_TRUE(m_store.apply_av("A", event));
  // The position is neither reset nor advanced to 31'000: the old pair of value and stamp still
  // describes the same playback.
  EXPECT_EQ(group().position_ms, 30'000u);
  EXPECT_EQ(group().position_sampled_at_ms, sampled);

  // Applied in sequence to one store, each building on the one before. The second keeps the title
  // and changes only the uri, which is enough to count as a new track; the last goes from nothing
  // playing to a named track.
  const std::pair<std::string, std::string> changes[] = {
      {"CurrentTrackMetaData", didl({"Next song", "Artist", "Album", "", ""})},
      {"CurrentTrackURI", "x-file-cifs://nas/music/next.flac"},
      {"CurrentTrackMetaData", ""},  // nothing playing any more
      {"CurrentTrackMetaData", didl({"Back", "", "", "", ""})},
  };
  for (const auto& [name, value] : changes) {
    // Moving to a non-zero position first makes the restart visible, and advancing the clock
    // afterwards tells the restart's stamp from the one this call sets.
    ASSERT_TRUE(m_store.apply_position("A", 50'000)) << value;
    m_now += 1'000;
    ASSERT_TRUE(m_store.apply_av("A", {{name, value}})) << value;
    EXPECT_EQ(group().position_ms, 0u) << value;
    EXPECT_EQ(group().position_sampled_at_ms, m_now) << value;
  }
}

TEST(AvHousehold, RebuiltGroupGetsItsCoordinatorsState) {
  uint64_t now = kT0;
  Store store([&] { return now; });
  // Events may come before the topology has the group.
  EXPECT_EQ(store.apply_av("A", kQueueTrack), std::nullopt);

  now = kT0 + 1'000;
  Household incoming = household_ab();
  incoming.groups.push_back(testing::make_group("B:1", "B", {"B"}));
  // B has had no events, and its track is one that only the incoming household knows; it must
  // survive the rebuild of the groups.
  incoming.groups[1].now_playing = NowPlaying{.title = "Known", .uri = "u"};
  const auto delta = store.apply_household(incoming);
  ASSERT_TRUE(delta);
  const Household& stored = std::get<HouseholdUpdated>(*delta).household;
  const Group& a = stored.groups[0];
  EXPECT_EQ(a.transport, TransportState::Playing);
  EXPECT_EQ(a.play_mode, (PlayMode{false, RepeatMode::All}));
  EXPECT_TRUE(a.crossfade);
  ASSERT_TRUE(a.now_playing);
  EXPECT_EQ(a.now_playing->title, "Song");
  EXPECT_EQ(a.now_playing->art_key, std::string(kBaseA) + "/getaa?s=1&u=x-file-cifs%3a%2f%2fnas");
  // The stamp is the moment the household was applied, one second after the event came in, because
  // only then did the group get its track.
  EXPECT_EQ(a.position_sampled_at_ms, now);
  // A group that knows what it plays is left alone.
  EXPECT_EQ(stored.groups[1], incoming.groups[1]);
  EXPECT_EQ(*store.household("HH1"), stored);

  // The next build from the same topology carries the group over: nothing new.
  now += 10'000;
  const wexo_upnp::zgt::ZoneGroup topology{
      "A:1",
      "A",
      {wexo_upnp::zgt::ZoneMember{.uuid = "A",
                                  .location = "http://192.168.1.20:1400/xml/device_description.xml",
                                  .zone_name = "A room",
                                  .software_version = "80.1-55010"}}};
  // The topology says nothing about playback, so the stored household is passed in as the previous
  // state for the group to inherit from.
  Household built = build_household("HH1", {topology}, {}, store.household("HH1"), now);
  const auto first = store.apply_household(built);
  ASSERT_TRUE(first);  // B left the household
  // Built one millisecond later from the same topology: a different build time alone must not
  // count as a change.
  built = build_household("HH1", {topology}, {}, store.household("HH1"), now + 1);
  EXPECT_EQ(store.apply_household(built), std::nullopt);
}

TEST(AvFixture, CapturedLastChange) {
  REQUIRE_FIXTURES();
  // Unlike the hand-written maps above, these variables come out of the event parser, so this test
  // covers parser and store together.
  const auto variables = wexo_upnp::events::parse_last_change(
      testing::fixture_property("avtransportlastchange.xml", "LastChange"));
  ASSERT_TRUE(variables) << variables.error().display();
  Store store([] { return kT0; });
  ASSERT_TRUE(store.apply_household(household_ab()));
  const auto delta = store.apply_av("A", *variables);
  ASSERT_TRUE(delta);

  // Starting from the untouched household means that a field not set below must not be altered by
  // the event.
  Group expected = household_ab().groups[0];
  expected.transport = TransportState::Playing;
  expected.play_mode = {true, RepeatMode::All};
  expected.crossfade = false;
  expected.source = SourceKind::Queue;
  const std::string track_uri =
      "x-sonos-spotify:spotify%3atrack%3a5qAFqkXoQd2RfjZ2j1ay0w?sid=9&flags=8224&sn=9";
  // The length of 318'000 ms is 5 minutes and 18 seconds. The track uri already contains %3a, and
  // encoding it again for the art path turns its percent sign into %25, which gives %253a.
  expected.now_playing = NowPlaying{
      "Intermezzo No. 3 in C-sharp minor, Op. 117 - Andante con moto",
      "Johannes Brahms",
      "Glenn Gould plays Brahms: 4 Ballades op. 10; 2 Rhapsodies op. 79; 10 Intermezzi",
      std::nullopt,
      318'000,
      std::string(kBaseA) +
          "/getaa?s=1&u=x-sonos-spotify%3aspotify%253atrack%253a5qAFqkXoQd2RfjZ2j1ay0w%3fsid%3d9%26"
          "flags%3d8224%26sn%3d9",
      track_uri,
      43};
  expected.position_ms = 0;
  expected.position_sampled_at_ms = kT0;
  EXPECT_EQ(std::get<GroupUpdated>(*delta), (GroupUpdated{"HH1", expected}));
  EXPECT_EQ(store.apply_av("A", *variables), std::nullopt);
}

}  // namespace
}  // namespace wexo_state
