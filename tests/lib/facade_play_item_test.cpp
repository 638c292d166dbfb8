// Playing a content item through the core object against the speaker simulator: the exact
// requests of every plan with every action on a group that plays its queue or the radio, the
// refusals that send nothing, the faults that mean "not playable", the direct-then-queue
// fall-back and the follow-up while polling.

#include <gtest/gtest.h>

#include "content_support.h"

namespace wexo_core::testing {
namespace {

using wexo_model::BrowseItem;
using wexo_model::ItemKind;
using wexo_model::PlayAction;
using wexo_model::QueueChanged;
using wexo_model::StateDelta;
using wexo_model::WexoError;

// Builds an item's metadata from its UPnP class alone. The class is pasted in without XML
// escaping, so it must not contain characters such as & or <. The rest of the document is
// constant, which leaves the class as the one part of the metadata that can steer a plan.
std::string didl_of_class(const std::string& upnp_class) {
  return "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
         "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
         "xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\"><item id=\"X\" parentID=\"P\" "
         "restricted=\"true\"><dc:title>T</dc:title><upnp:class>" +
         upnp_class + "</upnp:class></item></DIDL-Lite>";
}

// Items start out playable, with a URI and metadata, so a refusal test has to break a field
// itself. The fixed title matters as well: the fall-back test expects title=Item in the log line.
BrowseItem item(ItemKind kind, std::string uri, std::string upnp_class) {
  BrowseItem i;
  i.id = "X";
  i.title = "Item";
  i.kind = kind;
  i.uri = std::move(uri);
  i.metadata = didl_of_class(upnp_class);
  i.playable = true;
  return i;
}

BrowseItem radio() {
  return item(ItemKind::Radio, "x-sonosapi-stream:s25111?sid=254&flags=8224&sn=0",
              "object.item.audioItem.audioBroadcast");
}
BrowseItem library_track() {
  return item(ItemKind::Track, "x-file-cifs://nas/music/song.flac",
              "object.item.audioItem.musicTrack");
}
BrowseItem album() {
  return item(ItemKind::Album, "x-rincon-playlist:RINCON_1#A:ALBUM/Blue",
              "object.container.album.musicAlbum");
}
// Takes both the URI and the class because the kind Favourite does not settle the plan. Depending
// on these two, the cases below expect direct play, the queue, or a direct try first.
BrowseItem favourite(std::string uri, std::string upnp_class) {
  return item(ItemKind::Favourite, std::move(uri), std::move(upnp_class));
}

// There is no default label, so a compiler that checks enum switches can point out an action added
// later. The "?" is reached only by a value that none of the cases names.
const char* action_name(PlayAction action) {
  switch (action) {
    case PlayAction::PlayNow:
      return "playNow";
    case PlayAction::PlayNext:
      return "playNext";
    case PlayAction::AddToEnd:
      return "addToEnd";
    case PlayAction::ReplaceQueue:
      return "replaceQueue";
  }
  return "?";
}

// The simulated living room plays track 5 of a queue of 6, or a radio station with that queue
// behind it; the store knows which.
enum class Source { Queue, Radio };

// Call this before noting a position in the request log. Requests caused by the refresh at its end
// would otherwise be counted as part of the play under test.
void prepare(Rig& rig, Source source) {
  std::vector<sim::Item> queue;
  for (int i = 1; i <= 6; ++i) {
    queue.push_back(sim::track("Track " + std::to_string(i)));
  }
  rig.living().set_queue(queue);
  // Track 5 of 6 keeps the two ways to enqueue apart: right after the current track is position 6,
  // the end of the queue is position 7. With track 6 playing, both would be 7 and a mix-up could
  // go unnoticed.
  rig.living().update([](sim::SpeakerState& s) {
    s.track = 5;
    s.transport_state = "PLAYING";
  });
  // The stream starts after the queue is filled, and the six entries stay behind it. That is why a
  // track appended in a radio case lands at position 7.
  if (source == Source::Radio) {
    rig.living().play_stream("x-rincon-mp3radio://radio.example/stream");
  }
  // This comes last so that the core knows the finished state. Whether it inserts after the
  // current track or appends, and whether it selects the queue first, depends on what the store
  // holds about the source.
  rig.refresh();
}

// The requests of the steps, for one item.
struct Wire {
  // The uuid of the speaker that leads the group, not of the room the caller named. It becomes
  // part of the queue's own URI in select_queue.
  std::string coordinator;
  // Must have a URI, since set_uri and add dereference it without a check. Missing metadata is
  // allowed and goes out as an empty string.
  BrowseItem item;

  Step set_uri() const {
    return {"SetAVTransportURI",
            {{"InstanceID", "0"},
             {"CurrentURI", *item.uri},
             {"CurrentURIMetaData", item.metadata.value_or("")}}};
  }
  // Points the transport back at the coordinator's own queue. Unlike set_uri it carries no item:
  // the URI is built from the uuid, and the metadata is empty.
  Step select_queue() const {
    return {"SetAVTransportURI",
            {{"InstanceID", "0"},
             {"CurrentURI", "x-rincon-queue:" + coordinator + "#0"},
             {"CurrentURIMetaData", ""}}};
  }
  // The two values are passed as the strings expected on the wire. "6" with "1" inserts at
  // position 6 as the next track; "0" with "0" names no position and appends.
  Step add(const char* desired, const char* next) const {
    return {"AddURIToQueue",
            {{"InstanceID", "0"},
             {"EnqueuedURI", *item.uri},
             {"EnqueuedURIMetaData", item.metadata.value_or("")},
             {"DesiredFirstTrackNumberEnqueued", desired},
             {"EnqueueAsNext", next}}};
  }
  // The target is a 1-based position in the queue, so "1" is the first track.
  static Step seek(const char* track) {
    return {"Seek", {{"InstanceID", "0"}, {"Unit", "TRACK_NR"}, {"Target", track}}};
  }
  static Step play() { return {"Play", {{"InstanceID", "0"}, {"Speed", "1"}}}; }
  static Step remove_all() { return {"RemoveAllTracksFromQueue", {{"InstanceID", "0"}}}; }
};

// Runs each row on a simulator of its own and compares the complete list of steps, so a missing,
// additional or reordered request fails the row just as a wrong argument does.
TEST(PlayItem, EveryPlanWithEveryActionAndSource) {
  using A = PlayAction;
  using S = Source;
  struct Case {
    const char* name;
    BrowseItem item;
    A action;
    S source;
    // A function rather than a finished list, because the steps contain the coordinator's uuid,
    // which is taken from the rig that is created for the row later on.
    std::function<std::vector<Step>(const Wire&)> expected;
    // Empty means the play must succeed. When set, the call must fail with exactly this error,
    // message included.
    std::optional<WexoError> error;
  };
  const auto radio_refused = WexoError::not_playable("Radio stations can't be added to the queue");
  // The two steps of direct play do not touch the queue, so they are the same whether the group
  // was on its queue or on the radio.
  const auto direct = [](const Wire& w) { return std::vector<Step>{w.set_uri(), Wire::play()}; };
  const auto nothing = [](const Wire&) { return std::vector<Step>{}; };
  // The class says music track, so the URI scheme alone has to mark this one as a stream. It plays
  // directly and is refused when it is to be added to the queue.
  const BrowseItem stream_favourite =
      favourite("x-sonosapi-hls:live%3a123?sid=37", "object.item.audioItem.musicTrack");
  // Shares its scheme with container_favourite below but has a broadcast class. The class wins,
  // and the item is played directly instead of being enqueued.
  const BrowseItem broadcast_container = favourite("x-rincon-cpcontainer:1006206cstation",
                                                   "object.item.audioItem.audioBroadcast.radio");
  const BrowseItem container_favourite =
      favourite("x-rincon-cpcontainer:1006206cplaylist", "object.container.playlistContainer");
  // Neither the scheme nor the class marks this as a stream or a container. PlayNow and
  // ReplaceQueue therefore try it directly, while the two adding actions enqueue it at once.
  const BrowseItem other_favourite =
      favourite("x-sonos-http:track%3a1.mp4?sid=204", "object.item.audioItem.musicTrack");
  const std::vector<Case> cases = {
      // Direct: streams and radio.
      {"radio", radio(), A::PlayNow, S::Queue, direct, {}},
      {"radio", radio(), A::ReplaceQueue, S::Queue, direct, {}},
      {"radio", radio(), A::PlayNext, S::Queue, nothing, radio_refused},
      {"radio", radio(), A::AddToEnd, S::Radio, nothing, radio_refused},
      {"stream favourite", stream_favourite, A::PlayNow, S::Radio, direct, {}},
      {"stream favourite", stream_favourite, A::AddToEnd, S::Queue, nothing, radio_refused},
      {"broadcast class beats the container scheme",
       broadcast_container,
       A::PlayNow,
       S::Queue,
       direct,
       {}},
      // Queue: tracks and containers.
      {"track",
       library_track(),
       A::PlayNow,
       S::Queue,
       [](const Wire& w) {
         // Track 5 is playing, so the new track goes in at 6 and the seek follows it there. The
         // queue is not selected again because the group is already playing from it.
         return std::vector<Step>{w.add("6", "1"), Wire::seek("6"), Wire::play()};
       },
       {}},
      {"track",
       library_track(),
       A::PlayNow,
       S::Radio,
       [](const Wire& w) {
         // On the radio there is no current queue track to insert after, so the track is appended
         // to the six entries and becomes number 7. The queue must be selected before the seek, as
         // the transport is still on the stream.
         return std::vector<Step>{w.add("0", "0"), w.select_queue(), Wire::seek("7"), Wire::play()};
       },
       {}},
      {"track",
       library_track(),
       A::PlayNext,
       S::Queue,
       [](const Wire& w) { return std::vector<Step>{w.add("6", "1")}; },
       {}},
      {"track",
       library_track(),
       A::PlayNext,
       S::Radio,
       [](const Wire& w) { return std::vector<Step>{w.add("0", "0")}; },
       {}},
      {"track",
       library_track(),
       A::AddToEnd,
       S::Queue,
       [](const Wire& w) { return std::vector<Step>{w.add("0", "0")}; },
       {}},
      {"album",
       album(),
       A::ReplaceQueue,
       S::Queue,
       [](const Wire& w) {
         // The queue is emptied first, so the album starts at position 1. The queue is selected
         // here even though the group was playing from it, in contrast to PlayNow on the queue.
         return std::vector<Step>{Wire::remove_all(), w.add("0", "0"), w.select_queue(),
                                  Wire::seek("1"), Wire::play()};
       },
       {}},
      {"container favourite",
       container_favourite,
       A::ReplaceQueue,
       S::Radio,
       [](const Wire& w) {
         return std::vector<Step>{Wire::remove_all(), w.add("0", "0"), w.select_queue(),
                                  Wire::seek("1"), Wire::play()};
       },
       {}},
      // DirectThenQueue: tried directly; adding goes straight to the queue.
      {"other favourite", other_favourite, A::PlayNow, S::Queue, direct, {}},
      {"other favourite", other_favourite, A::ReplaceQueue, S::Radio, direct, {}},
      {"other favourite",
       other_favourite,
       A::PlayNext,
       S::Queue,
       [](const Wire& w) { return std::vector<Step>{w.add("6", "1")}; },
       {}},
      {"other favourite",
       other_favourite,
       A::AddToEnd,
       S::Queue,
       [](const Wire& w) { return std::vector<Step>{w.add("0", "0")}; },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + action_name(c.action) + ", on the " +
                 (c.source == S::Queue ? "queue" : "radio"));
    // A new rig for each row, because a play changes the simulated group: after ReplaceQueue, for
    // instance, the six tracks are gone and the positions of later rows would be wrong.
    Rig rig;
    prepare(rig, c.source);
    const size_t from = rig.sim().log().size();
    // The call names the kitchen while the expected steps are built with the living room's uuid,
    // so the row also covers finding the coordinator from a group member.
    const Result<void> result = rig.core->play_item(rig.kitchen().uuid(), c.item, c.action);
    if (c.error) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), *c.error);
    } else {
      // The streamed error is evaluated only if the expectation fails, so error() is not called on
      // a successful result.
      EXPECT_TRUE(result.ok()) << result.error().display();
    }
    // Checked for refused rows as well, where the expected list is empty: the refusal must come
    // before the first request.
    EXPECT_EQ(steps_of(rig.since(from)), c.expected(Wire{rig.living().uuid(), c.item}));
  }
}

TEST(PlayItem, RefusalsSendNothing) {
  struct Case {
    const char* name;
    BrowseItem item;
    WexoError expected;
  };
  BrowseItem not_playable = library_track();
  not_playable.playable = false;
  BrowseItem no_uri = library_track();
  no_uri.uri.reset();
  BrowseItem blank_uri = library_track();
  // Blank covers more than ASCII: besides the space and the tab there is a no-break space, which a
  // plain isspace-style trim could leave behind.
  blank_uri.uri = " \t\u00a0";
  // A blank URI on a favourite leads to a different message from the same URI on a track, so the
  // kind has to be taken into account before the general refusal.
  BrowseItem blank_favourite = favourite(" ", "object.item.audioItem.musicTrack");
  const WexoError cannot = WexoError::not_playable("This item can't be played");
  const std::vector<Case> cases = {
      {"not playable", not_playable, cannot},
      {"no URI", no_uri, cannot},
      {"blank URI", blank_uri, cannot},
      {"favourite without a URI", blank_favourite,
       WexoError::not_playable("Open this favourite in the Sonos app")},
  };
  Rig rig;
  // Polling is switched on so that a follow-up would show up as a queued delta. With it off, the
  // last check of this test would prove little.
  rig.engine->set_polling(true);
  const size_t from = rig.sim().log().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<void> result =
        rig.core->play_item(rig.living().uuid(), c.item, PlayAction::PlayNow);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.expected);
  }
  // The radio item is playable in itself, so this failure can only come from looking up the id.
  const Result<void> unknown =
      rig.core->play_item("RINCON_NOBODY01400:9", radio(), PlayAction::PlayNow);
  EXPECT_EQ(unknown.error(), WexoError::not_found("RINCON_NOBODY01400:9"));
  EXPECT_EQ(rig.since(from).size(), 0u);
  EXPECT_TRUE(queued_deltas(rig).empty()) << "a refusal is not followed up";
}

TEST(PlayItem, AUriIsClassifiedTrimmedButSentAsStored) {
  Rig rig;
  prepare(rig, Source::Queue);
  BrowseItem padded = library_track();
  // The kind and the class both say track, which would mean the queue. Only the trimmed URI shows
  // the stream scheme, so direct play proves that the leading spaces were ignored.
  padded.uri = "  x-sonosapi-stream:s1?sid=254 ";
  const size_t from = rig.sim().log().size();
  ASSERT_TRUE(rig.core->play_item(rig.living().uuid(), padded, PlayAction::PlayNow).ok());
  // Built from the padded item, so the expected CurrentURI still has its spaces.
  const std::vector<Step> expected = {Wire{rig.living().uuid(), padded}.set_uri(), Wire::play()};
  EXPECT_EQ(steps_of(rig.since(from)), expected);
}

TEST(PlayItem, AReplyWithoutTheFirstTrackSeeksToTrackOne) {
  Rig rig;
  prepare(rig, Source::Queue);
  // The reply lacks the position at which the track was inserted. The request still asks for 6,
  // but the seek does not reuse that number and goes to 1.
  rig.living().script("AVTransport", "AddURIToQueue", sim::Omit{{"FirstTrackNumberEnqueued"}});
  const size_t from = rig.sim().log().size();
  ASSERT_TRUE(rig.core->play_item(rig.living().uuid(), library_track(), PlayAction::PlayNow).ok());
  const std::vector<Step> steps = steps_of(rig.since(from));
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[1], Wire::seek("1"));
}

TEST(PlayItem, FaultsThatMeanNotPlayable) {
  struct Case {
    BrowseItem item;
    int code;
    WexoError expected;
  };
  const BrowseItem container_favourite =
      favourite("x-rincon-cpcontainer:1006206cplaylist", "object.container.playlistContainer");
  // Codes 714, 800 and 804 turn into a "not playable" error whose text depends on whether the item
  // is a favourite. Code 701 is passed on with the speaker's own description.
  const std::vector<Case> cases = {
      {library_track(), 714, WexoError::not_playable("This item can't be played")},
      {library_track(), 800, WexoError::not_playable("This item can't be played")},
      {container_favourite, 804,
       WexoError::not_playable("This favourite can't be played from Ombrix")},
      {container_favourite, 701, WexoError::upnp_fault(701, "Transition not available")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Rig rig;
    prepare(rig, Source::Queue);
    rig.living().script("AVTransport", "AddURIToQueue",
                        sim::Fault{c.code, "Transition not available"});
    const Result<void> result =
        rig.core->play_item(rig.living().uuid(), c.item, PlayAction::PlayNow);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.expected);
  }
}

TEST(PlayItem, TheDirectTryFallsBackToTheQueueOnlyAfterAFault) {
  const BrowseItem other =
      favourite("x-sonos-http:track%3a1.mp4?sid=204", "object.item.audioItem.musicTrack");
  {
    SCOPED_TRACE("fault");
    Rig rig;
    prepare(rig, Source::Queue);
    // The fault applies once, to the direct try. The fall-back then inserts after track 5 and
    // seeks to 6, without selecting the queue, since the group was on it before the try.
    rig.living().script_once("AVTransport", "SetAVTransportURI", sim::Fault{714, "Illegal MIME"});
    // Created before the play so that the log line written during the fall-back is captured.
    Output out;
    const size_t from = rig.sim().log().size();
    const Result<void> result =
        rig.core->play_item(rig.living().uuid(), other, PlayAction::PlayNow);
    EXPECT_TRUE(result.ok()) << result.error().display();
    const Wire w{rig.living().uuid(), other};
    const std::vector<Step> expected = {w.set_uri(), w.add("6", "1"), Wire::seek("6"),
                                        Wire::play()};
    EXPECT_EQ(steps_of(rig.since(from)), expected);
    const std::string& text = out.text();
    EXPECT_EQ(count_of(text, " INFO direct play failed; using the queue code=714 title=Item\n"), 1u)
        << text;
  }
  {
    SCOPED_TRACE("timeout");
    Rig rig(2000);
    prepare(rig, Source::Queue);
    // The speaker does not answer at all. Unlike a fault, which is a clear refusal, a timeout
    // leaves open whether the speaker acted on the request, and the play ends here with the
    // timeout error.
    rig.living().script("AVTransport", "SetAVTransportURI", sim::Hang{});
    const size_t from = rig.sim().log().size();
    const Result<void> result =
        rig.core->play_item(rig.living().uuid(), other, PlayAction::PlayNow);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), WexoError::timeout());
    const std::vector<Step> steps = steps_of(rig.since(from));
    ASSERT_EQ(steps.size(), 1u) << "the queue is not tried after a timeout";
    EXPECT_EQ(steps[0].action, "SetAVTransportURI");
  }
}

// While polling, every attempt that sent requests announces the queue once and refreshes the
// group, a failed one included.
TEST(PlayItem, TheFollowUpWhilePolling) {
  struct Case {
    const char* name;
    BrowseItem item;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"a stream played directly", radio(), false},
      {"a track through the queue", library_track(), false},
      {"a failed enqueue", library_track(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    prepare(rig, Source::Queue);
    rig.engine->set_polling(true);
    if (c.fails) {
      rig.living().script("AVTransport", "AddURIToQueue", sim::Fault{402, "Invalid Args"});
    }
    // GetGroupMute stands for one refresh of the group. Its count is taken before the play so that
    // earlier reads do not matter.
    const size_t reads = rig.sim().log().count({.action = "GetGroupMute"});
    const Result<void> result =
        rig.core->play_item(rig.living().uuid(), c.item, PlayAction::PlayNow);
    EXPECT_EQ(result.ok(), !c.fails);
    // Waits because the refresh need not be finished when play_item returns. Reading the deltas
    // after it means those of the refresh can be among them.
    ASSERT_TRUE(
        eventually([&] { return rig.sim().log().count({.action = "GetGroupMute"}) == reads + 1; }));
    std::vector<StateDelta> deltas = queued_deltas(rig);
    ASSERT_FALSE(deltas.empty());
    // The announcement must be the first delta, ahead of whatever the refresh reports. The count
    // after it rules out a second announcement further back.
    EXPECT_EQ(deltas[0], StateDelta(QueueChanged{household_id(rig), rig.living().uuid()}));
    EXPECT_EQ(
        std::count_if(deltas.begin(), deltas.end(),
                      [](const StateDelta& d) { return std::holds_alternative<QueueChanged>(d); }),
        1);
  }
}

}  // namespace
}  // namespace wexo_core::testing
