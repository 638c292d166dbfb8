// The simulator answers as real speakers do (checked with the core's own readers) and its scripts
// do what they promise.

#include "sim/sim.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <set>
#include <sstream>

#include "upnp/alarms.h"
#include "upnp/content.h"
#include "upnp/device.h"
#include "upnp/events.h"
#include "upnp/xml.h"
#include "upnp/zgt.h"

namespace {

using namespace std::chrono_literals;
using sim::Service;

// Clients talk from 127.0.0.1; speakers never use it unless asked, so a peer address tells
// client and speaker apart.
constexpr const char* kClient = "127.0.0.1";

// Sends one SOAP request over the network from kClient to the speaker's own address. When no
// answer comes, the response is not ok() and its status is 0.
sim::HttpResponse call(sim::Speaker& speaker, Service service, std::string_view action,
                       const sim::Pairs& args) {
  return sim::inject(kClient, speaker.ip(), speaker.port(),
                     sim::soap_request(service, action, args));
}

using Outputs = std::map<std::string, std::string, std::less<>>;

// The output arguments by name. A fault, a reply to another action or a body that is not XML gives
// an empty map, so a test that then uses at() fails with an exception instead of comparing with an
// empty text.
Outputs outputs(const sim::HttpResponse& response, std::string_view action) {
  const auto document = wexo_upnp::xml::parse(response.body);
  if (!document) {
    return {};
  }
  const auto element = document->root().find(std::string(action) + "Response");
  return element ? element->child_texts() : Outputs{};
}

// (errorCode, errorDescription) of a fault reply; none for anything else.
std::optional<std::pair<std::string, std::string>> fault_of(const sim::HttpResponse& response) {
  const auto document = wexo_upnp::xml::parse(response.body);
  // A body that does not parse and a reply without a UPnPError element both end up as nullopt, so
  // a success and an unreadable body look the same here; callers check the status as well.
  const auto error = document ? document->root().find("UPnPError") : std::nullopt;
  if (!error) {
    return std::nullopt;
  }
  return std::pair{std::string(error->child_text("errorCode")),
                   std::string(error->child_text("errorDescription"))};
}

// A first subscription: it carries CALLBACK, in angle brackets, and NT, but no SID. Renewals and
// cancellations name a SID instead and go through gena().
sim::HttpResponse subscribe(sim::Speaker& speaker, Service service, const std::string& callback,
                            const std::string& timeout = "Second-1800") {
  sim::HttpRequest request;
  request.method = "SUBSCRIBE";
  request.target = std::string(sim::event_path(service));
  request.headers = {
      {"TIMEOUT", timeout}, {"CALLBACK", "<" + callback + ">"}, {"NT", "upnp:event"}};
  return sim::inject(kClient, speaker.ip(), speaker.port(), request);
}

// Sends a GENA request with exactly the given headers, so a test can renew, cancel or name a SID
// the speaker does not know.
sim::HttpResponse gena(sim::Speaker& speaker, Service service, const std::string& method,
                       const sim::Pairs& headers) {
  sim::HttpRequest request;
  request.method = method;
  request.target = std::string(sim::event_path(service));
  request.headers = headers;
  return sim::inject(kClient, speaker.ip(), speaker.port(), request);
}

// The LastChange variables of a NOTIFY body, read as the core reads them.
wexo_upnp::events::VariableMap last_change(const std::string& body) {
  // Two layers are unpacked: the property set, then the XML document that the LastChange property
  // carries as text. The checks are EXPECTs because ASSERT macros cannot be used in a function
  // that returns a value.
  const auto properties = wexo_upnp::events::parse_property_set(body);
  EXPECT_TRUE(properties.ok());
  for (const auto& [name, value] : properties.value()) {
    if (name == "LastChange") {
      const auto variables = wexo_upnp::events::parse_last_change(value);
      EXPECT_TRUE(variables.ok());
      return variables.ok() ? variables.value() : wexo_upnp::events::VariableMap{};
    }
  }
  // Reached when the property set has other variables only. The empty map makes a following at()
  // throw, so the test cannot pass by accident.
  ADD_FAILURE() << "no LastChange in " << body;
  return {};
}

// A fresh simulator for each test. Living Room coordinates a group with Kitchen as its member,
// while Bedroom is a group of its own; in the log Living Room is speaker 0 and Kitchen speaker 1.
// The simulator has to be declared first, since members are initialised in declaration order and
// the references point into it.
class SimTest : public ::testing::Test {
 protected:
  sim::Sim s{sim::Household::three_rooms()};
  sim::Speaker& living = s.speaker("Living Room");
  sim::Speaker& kitchen = s.speaker("Kitchen");
  sim::Speaker& bedroom = s.speaker("Bedroom");
};

TEST_F(SimTest, SoapReadIsAnsweredInTheRealEnvelopeAndLogged) {
  const sim::HttpResponse response = call(living, Service::RenderingControl, "GetVolume",
                                          {{"InstanceID", "0"}, {"Channel", "Master"}});
  ASSERT_TRUE(response.ok()) << response.error;
  EXPECT_EQ(response.status, 200u);
  EXPECT_EQ(response.header("CONTENT-TYPE"), "text/xml; charset=\"utf-8\"");
  // Compared as a whole text, not parsed, so the attribute order, the prefixes and the missing XML
  // declaration are checked too. 20 is the volume a speaker starts with.
  EXPECT_EQ(response.body,
            "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
            "<u:GetVolumeResponse xmlns:u=\"urn:schemas-upnp-org:service:RenderingControl:1\">"
            "<CurrentVolume>20</CurrentVolume></u:GetVolumeResponse></s:Body></s:Envelope>");

  // The log is a second view of the same exchange: it must show the request as the speaker
  // received it, with the arguments in the order they were sent.
  const auto logged = s.log().wait_for({.speaker = 0, .action = "GetVolume"});
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->service, "RenderingControl");
  EXPECT_EQ(logged->path, "/MediaRenderer/RenderingControl/Control");
  EXPECT_EQ(logged->args, (sim::Pairs{{"InstanceID", "0"}, {"Channel", "Master"}}));
  EXPECT_EQ(logged->header("soapaction"),
            "\"urn:schemas-upnp-org:service:RenderingControl:1#GetVolume\"");
  // The peer is the client's address, not the speaker's, which is what lets later tests tell the
  // two directions apart.
  EXPECT_EQ(logged->peer, kClient);
  EXPECT_EQ(logged->uuid, living.uuid());
}

TEST_F(SimTest, TopologyHouseholdAndDescriptionsReadWithTheCoreParsers) {
  // Kitchen is asked although it is a mere member: its answer covers the whole household, not just
  // its own group.
  const auto zgs = outputs(call(kitchen, Service::ZoneGroupTopology, "GetZoneGroupState", {}),
                           "GetZoneGroupState");
  const auto groups = wexo_upnp::zgt::parse_zone_group_state(zgs.at("ZoneGroupState"));
  ASSERT_TRUE(groups.ok());
  // The sizes are ASSERTs because the lines after them index into the vectors.
  ASSERT_EQ(groups.value().size(), 2u);
  EXPECT_EQ(groups.value()[0].coordinator, living.uuid());
  // The coordinator is a member of its own group and comes first, so Kitchen is at index 1.
  ASSERT_EQ(groups.value()[0].members.size(), 2u);
  EXPECT_EQ(groups.value()[0].members[1].zone_name, "Kitchen");
  EXPECT_EQ(groups.value()[0].members[1].location, kitchen.location());
  EXPECT_EQ(groups.value()[1].members[0].generation, wexo_model::SonosGen::S2);

  const auto household =
      outputs(call(bedroom, Service::DeviceProperties, "GetHouseholdID", {}), "GetHouseholdID");
  EXPECT_EQ(household.at("CurrentHouseholdID"), s.household().id);

  const sim::HttpResponse description =
      sim::inject(kClient, bedroom.ip(), bedroom.port(), {.target = "/xml/device_description.xml"});
  const auto parsed = wexo_upnp::device::parse_device_description(description.body);
  ASSERT_TRUE(parsed.ok());
  EXPECT_TRUE(parsed.value().is_sonos());
  EXPECT_EQ(parsed.value().udn, bedroom.uuid());
  EXPECT_EQ(parsed.value().room_name, "Bedroom");
  // The capabilities come from the description: Bedroom is the player with a line-in and Living
  // Room, fetched below, the one with a TV input.
  EXPECT_TRUE(parsed.value().capabilities().line_in);
  EXPECT_FALSE(parsed.value().capabilities().tv_input);
  const auto beam = wexo_upnp::device::parse_device_description(
      sim::inject(kClient, living.ip(), living.port(), {.target = "/xml/device_description.xml"})
          .body);
  ASSERT_TRUE(beam.ok());
  EXPECT_TRUE(beam.value().capabilities().tv_input);
}

TEST_F(SimTest, SatellitesAndInvisibleMembersAppearAsRealSpeakersReportThem) {
  sim::Household hh = sim::Household::rooms(1);
  // A copy, because the add_satellite calls change the household that hh.players belongs to.
  const std::string main = hh.players[0].uuid;
  hh.add_satellite(main, "SW");
  hh.add_satellite(main, "LR");
  // Set before the simulator is built from hh; the parser must turn this "1" into the S1
  // generation checked below.
  hh.players[0].sw_gen = "1";
  sim::Sim theatre(hh);
  const auto groups =
      wexo_upnp::zgt::parse_zone_group_state(theatre.household().zone_group_state());
  ASSERT_TRUE(groups.ok());
  ASSERT_EQ(groups.value().size(), 1u);
  // The household has three speakers but one member: satellites are listed inside the member they
  // belong to, not beside it.
  ASSERT_EQ(groups.value()[0].members.size(), 1u);
  const auto& member = groups.value()[0].members[0];
  EXPECT_EQ(member.generation, wexo_model::SonosGen::S1);
  ASSERT_EQ(member.satellites.size(), 2u);
  EXPECT_TRUE(member.satellites[0].invisible);
  // The main speaker has index 0 and the satellites follow in the order they were added, so the
  // second satellite is speaker 2.
  EXPECT_EQ(member.satellites[1].location, theatre.speaker(2).location());
  // A satellite is a speaker of its own: it answers at its address.
  EXPECT_EQ(outputs(call(theatre.speaker(1), Service::DeviceProperties, "GetHouseholdID", {}),
                    "GetHouseholdID")
                .at("CurrentHouseholdID"),
            hh.id);
}

TEST_F(SimTest, CommandsChangeTheModelAndRefuseAsRealSpeakersDo) {
  // With an empty queue Play would be refused with 701, so the queue is what lets the first case
  // succeed.
  living.set_queue({sim::track("One"), sim::track("Two"), sim::track("Three")});
  struct Case {
    sim::Speaker* speaker;
    Service service;
    std::string action;
    sim::Pairs args;
    std::string fault;  // expected errorCode; empty: success
  };
  // The cases run in order on one simulator and build on each other. Play starts the group, the
  // Seek to track 3 succeeds and the Seek to 4, past the end of the three-track queue, must leave
  // the position alone. The refusals cover a Play sent to a group member (800), an unknown action
  // (401), a missing Speed (402), a wrong InstanceID (718), a bad seek target (711) and a Pause
  // with nothing playing (701).
  const std::vector<Case> cases = {
      {&living, Service::AVTransport, "Play", {{"InstanceID", "0"}, {"Speed", "1"}}, ""},
      {&kitchen, Service::AVTransport, "Play", {{"InstanceID", "0"}, {"Speed", "1"}}, "800"},
      {&living, Service::AVTransport, "Frobnicate", {{"InstanceID", "0"}}, "401"},
      {&living, Service::AVTransport, "Play", {{"InstanceID", "0"}}, "402"},
      {&living, Service::AVTransport, "Play", {{"InstanceID", "1"}, {"Speed", "1"}}, "718"},
      {&living,
       Service::AVTransport,
       "Seek",
       {{"InstanceID", "0"}, {"Unit", "TRACK_NR"}, {"Target", "3"}},
       ""},
      {&living,
       Service::AVTransport,
       "Seek",
       {{"InstanceID", "0"}, {"Unit", "TRACK_NR"}, {"Target", "4"}},
       "711"},
      {&living,
       Service::AVTransport,
       "SetPlayMode",
       {{"InstanceID", "0"}, {"NewPlayMode", "SHUFFLE"}},
       ""},
      {&living,
       Service::AVTransport,
       "ConfigureSleepTimer",
       {{"InstanceID", "0"}, {"NewSleepTimerDuration", "00:30:00"}},
       ""},
      {&bedroom, Service::AVTransport, "Pause", {{"InstanceID", "0"}}, "701"},
      {&bedroom,
       Service::RenderingControl,
       "SetVolume",
       {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredVolume", "35"}},
       ""},
  };
  for (const Case& c : cases) {
    const sim::HttpResponse response = call(*c.speaker, c.service, c.action, c.args);
    const auto fault = fault_of(response);
    // A success must be a 200 without a fault in its body; a refusal must be a 500 that carries
    // the expected code. The status and the body are checked separately, so they cannot disagree
    // unnoticed.
    if (c.fault.empty()) {
      EXPECT_EQ(response.status, 200u) << c.action << ": " << response.body;
      EXPECT_FALSE(fault) << c.action;
    } else {
      EXPECT_EQ(response.status, 500u) << c.action;
      ASSERT_TRUE(fault) << c.action;
      EXPECT_EQ(fault->first, c.fault) << c.action;
    }
  }
  // The loop compares codes only, so one description is checked here.
  EXPECT_EQ(
      fault_of(call(living, Service::AVTransport, "Frobnicate", {{"InstanceID", "0"}}))->second,
      "Invalid Action");

  const sim::Pairs instance = {{"InstanceID", "0"}};
  EXPECT_EQ(
      outputs(call(kitchen, Service::AVTransport, "GetTransportInfo", instance), "GetTransportInfo")
          .at("CurrentTransportState"),
      "PLAYING");  // a member reports its group's transport
  const auto position =
      outputs(call(living, Service::AVTransport, "GetPositionInfo", instance), "GetPositionInfo");
  // Still 3 after the refused Seek to 4, which shows that a fault changes nothing.
  EXPECT_EQ(position.at("Track"), "3");
  // track() makes the same URI for the same title, so a new item can stand for the queued one.
  EXPECT_EQ(position.at("TrackURI"), sim::track("Three").uri);
  EXPECT_EQ(outputs(call(living, Service::AVTransport, "GetTransportSettings", instance),
                    "GetTransportSettings")
                .at("PlayMode"),
            "SHUFFLE");
  const auto sleep =
      outputs(call(living, Service::AVTransport, "GetRemainingSleepTimerDuration", instance),
              "GetRemainingSleepTimerDuration");
  // 00:30:00 is 1800 seconds. The exact match relies on the timer not running with the wall clock;
  // it moves when a test calls advance_clock.
  EXPECT_EQ(wexo_upnp::alarms::parse_remaining(sleep.at("RemainingSleepTimerDuration")), 1800u);
  // A speaker starts at generation 0, and one ConfigureSleepTimer makes it 1.
  EXPECT_EQ(sleep.at("CurrentSleepTimerGeneration"), "1");
  // Read from the model itself, not through a request, to show that SetVolume changed the stored
  // state.
  EXPECT_EQ(bedroom.state().volume, 35u);
}

TEST_F(SimTest, TheClockMovesAPlayingGroupOnAndCountsItsSleepTimerDown) {
  // Two tracks of 180 seconds each, so that the second clock step below runs over the end of the
  // first.
  living.set_queue(
      {sim::track("One", "A", "B", "0:03:00"), sim::track("Two", "A", "B", "0:03:00")});
  // The track, its position and the transport state are set in a single update, as one change.
  living.update([](sim::SpeakerState& st) {
    st.track = 1;
    st.position_ms = 42000;
    st.transport_state = "PLAYING";
  });
  // Bedroom is stopped at this point: its timer has to count down whether or not the group plays.
  bedroom.set_sleep_timer(std::chrono::seconds(20 * 60));
  const sim::Pairs instance = {{"InstanceID", "0"}};
  const auto position = [&](sim::Speaker& speaker) {
    return outputs(call(speaker, Service::AVTransport, "GetPositionInfo", instance),
                   "GetPositionInfo");
  };
  const auto sleepLeft = [&] {
    return wexo_upnp::alarms::parse_remaining(
        outputs(call(bedroom, Service::AVTransport, "GetRemainingSleepTimerDuration", instance),
                "GetRemainingSleepTimerDuration")
            .at("RemainingSleepTimerDuration"));
  };

  s.advance_clock(std::chrono::seconds(3));
  // 42 seconds plus 3 gives 0:00:45.
  EXPECT_EQ(position(living).at("RelTime"), "0:00:45");
  EXPECT_EQ(position(kitchen).at("RelTime"), "0:00:45") << "a member reports its group's";
  EXPECT_EQ(sleepLeft(), 20u * 60 - 3);
  // Past the end of the first track: the second one, from its start.
  s.advance_clock(std::chrono::seconds(140));
  // 45 + 140 = 185 seconds, which is 5 past the end of the first track. The surplus is not carried
  // over: the second track starts at 0:00:00.
  EXPECT_EQ(position(living).at("Track"), "2");
  EXPECT_EQ(position(living).at("RelTime"), "0:00:00");
  // A paused group stands still; a timer that runs out pauses its group and is gone.
  living.set_transport_state("PAUSED_PLAYBACK");
  // Bedroom has to play now, or the expiring timer would have nothing to pause.
  bedroom.update([](sim::SpeakerState& st) { st.transport_state = "PLAYING"; });
  // Of the 1200 seconds, 3 + 140 have passed and 1057 remain, so this step runs past the end of
  // the timer.
  s.advance_clock(std::chrono::seconds(20 * 60));
  EXPECT_EQ(position(living).at("RelTime"), "0:00:00");
  // The expired timer is gone rather than standing at zero: the optional is empty again.
  EXPECT_FALSE(bedroom.state().sleep_remaining_s.has_value());
  EXPECT_EQ(bedroom.state().transport_state, "PAUSED_PLAYBACK");
}

TEST_F(SimTest, GroupingCommandsRegroupTheHousehold) {
  // Joining a group is done by setting the transport URI to "x-rincon:" followed by the
  // coordinator's UUID.
  const sim::Pairs join = {
      {"InstanceID", "0"}, {"CurrentURI", "x-rincon:" + living.uuid()}, {"CurrentURIMetaData", ""}};
  EXPECT_EQ(call(bedroom, Service::AVTransport, "SetAVTransportURI", join).status, 200u);
  // Bedroom was a group of its own; when its last member moves away, that group must vanish rather
  // than stay behind empty.
  ASSERT_EQ(s.household().groups.size(), 1u);
  EXPECT_EQ(s.household().groups[0].members.size(), 3u);

  // Here the coordinator itself leaves. Kitchen, the next member, takes the group over, and the
  // reply names it so that the caller knows where the group went.
  const auto left = outputs(call(living, Service::AVTransport, "BecomeCoordinatorOfStandaloneGroup",
                                 {{"InstanceID", "0"}}),
                            "BecomeCoordinatorOfStandaloneGroup");
  EXPECT_EQ(left.at("DelegatedGroupCoordinatorID"), kitchen.uuid());
  // One copy for the checks that follow, so that they look at the same state.
  const sim::Household hh = s.household();
  ASSERT_EQ(hh.groups.size(), 2u);
  EXPECT_EQ(hh.group_of(bedroom.uuid())->coordinator, kitchen.uuid());
  // The leaver ends up alone in a new group, while Bedroom, checked above, stays with Kitchen.
  EXPECT_EQ(hh.group_of(living.uuid())->members, std::vector<std::string>{living.uuid()});
}

TEST_F(SimTest, ContentDirectoryPagesQueueAndContainers) {
  // 150 tracks are more than one page of 100 holds, which is what the paging checks need.
  std::vector<sim::Item> tracks;
  for (int i = 1; i <= 150; ++i) {
    tracks.push_back(sim::track("T" + std::to_string(i)));
  }
  living.set_queue(tracks);
  // Fetches one page and reads it with the core's parser. The start index counts from 0, unlike
  // the numbers in the item ids.
  const auto page = [&](const std::string& id, uint32_t start, uint32_t count) {
    const auto reply = outputs(call(living, Service::ContentDirectory, "Browse",
                                    wexo_upnp::content::browse_args(id, start, count, false)),
                               "Browse");
    return wexo_upnp::content::parse_browse(reply);
  };
  const auto first = page("Q:0", 0, 1);
  ASSERT_TRUE(first.ok());
  // One object was asked for and one comes back, but the total still tells the length of the whole
  // queue.
  ASSERT_EQ(first.value().objects.size(), 1u);
  // Index 0 has the id "Q:0/1": ids count from 1.
  EXPECT_EQ(first.value().objects[0].id, "Q:0/1");
  EXPECT_EQ(first.value().total, 150u);
  // The queue's own version is reported as the UpdateID, by which a reader can tell that the pages
  // it fetched belong to the same queue.
  EXPECT_EQ(first.value().update_id, living.state().queue_version);
  // From index 100 there are 50 tracks left, so a request for 100 gets a short page and not an
  // error.
  EXPECT_EQ(page("Q:0", 100, 100).value().objects.size(), 50u);

  // No id is set here. The id "FV:2/1" checked below is therefore given by the simulator, from the
  // container and the position.
  sim::Item radio;
  radio.title = "Jazz";
  radio.uri = "x-sonosapi-stream:s1?sid=254";
  radio.upnp_class = "object.itemobject.item.sonos-favorite";
  radio.description = "Station";
  s.set_container("FV:2", {radio});
  const auto favourites = page("FV:2", 0, 100);
  ASSERT_TRUE(favourites.ok());
  ASSERT_EQ(favourites.value().objects.size(), 1u);
  EXPECT_EQ(favourites.value().objects[0].id, "FV:2/1");
  EXPECT_EQ(favourites.value().objects[0].description, "Station");

  const auto unknown = call(living, Service::ContentDirectory, "Browse",
                            wexo_upnp::content::browse_args("A:NOPE", 0, 10, false));
  // Error codes belong to their service: for ContentDirectory 701 means that there is no such
  // object, while AVTransport uses the same number for a transition that is not available.
  EXPECT_EQ(fault_of(unknown)->first, "701");

  // A wished position of 0 puts the track at the end. The queue holds 150 tracks, so the new one
  // is number 151 and the queue is 151 long.
  const auto added = outputs(call(living, Service::AVTransport, "AddURIToQueue",
                                  {{"InstanceID", "0"},
                                   {"EnqueuedURI", radio.uri},
                                   {"EnqueuedURIMetaData", ""},
                                   {"DesiredFirstTrackNumberEnqueued", "0"},
                                   {"EnqueueAsNext", "0"}}),
                             "AddURIToQueue");
  EXPECT_EQ(added.at("FirstTrackNumberEnqueued"), "151");
  EXPECT_EQ(added.at("NewQueueLength"), "151");
}

// The household wexo-sim plays for people: every group has a queue with album art its speakers
// serve, and plays; one group plays from the start. Test households start empty.
TEST(SimDemo, EveryGroupHasAQueueWithArtAndOnePlays) {
  // Both kinds of household go through the same steps, so the plain run shows that the content
  // comes from demo_content and nothing else.
  for (const bool demo : {false, true}) {
    SCOPED_TRACE(demo ? "demo" : "plain");
    sim::Household household = sim::Household::three_rooms();
    household.demo_content = demo;
    household.add("Study");
    sim::Sim s(household);
    std::set<std::string> titles;
    size_t playing = 0;
    for (const sim::Group& group : s.household().groups) {
      // The coordinator is asked because the queue and the transport of a group are its own.
      sim::Speaker& coordinator = s.speaker(group.coordinator);
      SCOPED_TRACE(coordinator.room());
      const auto queue = wexo_upnp::content::parse_browse(
          outputs(call(coordinator, Service::ContentDirectory, "Browse",
                       wexo_upnp::content::browse_args("Q:0", 0, 100, false)),
                  "Browse"));
      ASSERT_TRUE(queue.ok());
      const auto state = outputs(
          call(coordinator, Service::AVTransport, "GetTransportInfo", {{"InstanceID", "0"}}),
          "GetTransportInfo");
      // Counted before the Play below is sent; afterwards the number would include groups that
      // this test started itself.
      playing += state.at("CurrentTransportState") == "PLAYING" ? 1 : 0;
      const auto play =
          call(coordinator, Service::AVTransport, "Play", {{"InstanceID", "0"}, {"Speed", "1"}});
      // Without demo content the queue is empty, so Play has nothing to start and is refused.
      if (!demo) {
        EXPECT_TRUE(queue.value().objects.empty());
        EXPECT_EQ(fault_of(play),
                  (std::pair<std::string, std::string>{"701", "Transition not available"}));
        continue;
      }
      EXPECT_EQ(play.status, 200u) << play.body;
      // An ASSERT, so that the loop below has tracks to check and cannot pass over an empty queue.
      ASSERT_GE(queue.value().objects.size(), 3u);
      std::set<std::string> artists;
      for (const wexo_upnp::didl::DidlObject& track : queue.value().objects) {
        EXPECT_FALSE(track.title.empty());
        EXPECT_TRUE(track.album.has_value() && !track.album->empty());
        ASSERT_TRUE(track.creator);
        artists.insert(*track.creator);
        titles.insert(track.title);
        ASSERT_TRUE(track.album_art_uri);
        // The art URI is used as the request target at the coordinator, so it has to be a path
        // there, and the speaker must serve the image itself.
        const sim::HttpResponse art = sim::inject(kClient, coordinator.ip(), coordinator.port(),
                                                  {.target = *track.album_art_uri});
        EXPECT_EQ(art.status, 200u) << *track.album_art_uri;
        EXPECT_EQ(art.header("Content-Type"), "image/png");
        // The signature, then the header chunk of a 64 x 64 RGB image.
        EXPECT_EQ(art.body.substr(0, 16), std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
        // The explicit length of 10 keeps the zero bytes: built from the bare literal, the string
        // would end at its first character.
        EXPECT_EQ(art.body.substr(16, 10), std::string("\0\0\0\x40\0\0\0\x40\x08\x02", 10));
      }
      EXPECT_GE(artists.size(), 2u);
    }
    // Across the demo household one group plays from the start; in the plain one none does.
    EXPECT_EQ(playing, demo ? 1u : 0u);
    if (demo) {
      // The titles are gathered over the groups as a set, so groups that shared one short queue
      // would not reach 10.
      EXPECT_GE(titles.size(), 10u);  // the groups do not all play the same tracks
    }
  }
}

TEST_F(SimTest, AlarmsAndClockReadWithTheCoreParsers) {
  // Only the room is set. The other values are the record's defaults, and the buzzer URI among
  // them is what the parser turns into the title checked below.
  sim::Alarm alarm;
  alarm.room_uuid = bedroom.uuid();
  s.set_alarms({alarm});
  const auto listed = outputs(call(kitchen, Service::AlarmClock, "ListAlarms", {}), "ListAlarms");
  const auto alarms = wexo_upnp::alarms::parse_alarm_list(listed.at("CurrentAlarmList"));
  ASSERT_TRUE(alarms.ok());
  ASSERT_EQ(alarms.value().size(), 1u);
  EXPECT_EQ(alarms.value()[0].room_id, bedroom.uuid());
  EXPECT_EQ(alarms.value()[0].program_title, "Sonos Chime");

  // The listed alarm serves as a template. Its id is cleared because the speaker assigns one to a
  // new alarm and returns it as AssignedID.
  wexo_model::Alarm created = alarms.value()[0];
  created.id.clear();
  created.start_time = "06:30:00";
  const auto assigned = outputs(call(kitchen, Service::AlarmClock, "CreateAlarm",
                                     wexo_upnp::alarms::alarm_args(created, false)),
                                "CreateAlarm");
  EXPECT_FALSE(assigned.at("AssignedID").empty());
  const auto again = outputs(call(kitchen, Service::AlarmClock, "ListAlarms", {}), "ListAlarms");
  // A created alarm must change the list version, since that is how a reader notices that its copy
  // of the list is out of date.
  EXPECT_NE(again.at("CurrentAlarmListVersion"), listed.at("CurrentAlarmListVersion"));
  EXPECT_EQ(wexo_upnp::alarms::parse_alarm_list(again.at("CurrentAlarmList")).value().size(), 2u);

  const auto now = outputs(call(kitchen, Service::AlarmClock, "GetTimeNow", {}), "GetTimeNow");
  const auto clock =
      wexo_upnp::alarms::parse_speaker_clock(now.at("CurrentLocalTime"), now.at("CurrentUTCTime"));
  ASSERT_TRUE(clock.ok());
  // The simulated clock stands at 08:00 local time and 07:00 UTC, 60 minutes apart; the parser
  // works the offset out from the two texts.
  EXPECT_EQ(clock.value().utc_offset_minutes, 60);
}

TEST_F(SimTest, ScriptsReplaceTheHonestAnswer) {
  const sim::Pairs args = {{"InstanceID", "0"}, {"Channel", "Master"}};
  // One scripted behaviour for GetVolume and what must be seen of it in the reply.
  struct Case {
    sim::Behaviour behaviour;
    unsigned status;
    std::string body_has;  // the body contains this
  };
  // A fault and an HTTP status replace the answer, RawReply sends a body that is not XML with a
  // 200, and Omit lets the honest answer through without the named output. The fault with an empty
  // description must have no errorDescription element.
  const std::vector<Case> cases = {
      {sim::Fault{714, "Illegal MIME-type"}, 500,
       "<errorCode>714</errorCode><errorDescription>Illegal MIME-type</errorDescription>"},
      {sim::Fault{701, ""}, 500, "<errorCode>701</errorCode></UPnPError>"},
      {sim::HttpStatus{404, "<html>gone</html>"}, 404, "<html>gone</html>"},
      {sim::RawReply{200, "this is not xml"}, 200, "this is not xml"},
      {sim::Omit{{"CurrentVolume"}}, 200, "<u:GetVolumeResponse xmlns:u="},
  };
  for (const Case& c : cases) {
    // Cleared first, so that a script left over from the case before cannot answer in place of
    // this one.
    living.clear_scripts().script_once("RenderingControl", "GetVolume", c.behaviour);
    const sim::HttpResponse scripted = call(living, Service::RenderingControl, "GetVolume", args);
    EXPECT_EQ(scripted.status, c.status) << scripted.body;
    EXPECT_NE(scripted.body.find(c.body_has), std::string::npos) << scripted.body;
    // Holds for the whole list: the replaced answers do not contain the volume, and Omit has taken
    // it out of the honest one.
    EXPECT_EQ(scripted.body.find("CurrentVolume"), std::string::npos) << scripted.body;
    // One-shot: the next request gets the honest answer.
    const sim::HttpResponse honest = call(living, Service::RenderingControl, "GetVolume", args);
    // The 20 also shows that the script was used up by the single request before.
    EXPECT_EQ(outputs(honest, "GetVolume").at("CurrentVolume"), "20");
  }

  // A persistent fault stays and changes nothing; a wildcard reaches every action.
  living.clear_scripts().script("AVTransport", "*", sim::Fault{701, "Transition not available"});
  // Gives Play something to start, so the 701 below can come from the script alone and not from an
  // empty queue.
  living.set_queue({sim::track("One")});
  // Twice, because a script set with script() stays, whereas one set with script_once() would be
  // gone after the first request.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(
        fault_of(call(living, Service::AVTransport, "Play", {{"InstanceID", "0"}, {"Speed", "1"}}))
            ->first,
        "701");
  }
  // The scripted fault stands in place of the action, so the transport has not moved.
  EXPECT_EQ(living.state().transport_state, "STOPPED");
  // The wildcard covers the actions of AVTransport; another service still answers honestly.
  EXPECT_EQ(call(living, Service::RenderingControl, "GetVolume", args).status, 200u);

  // Close: the connection ends without an answer.
  living.clear_scripts().script_once("RenderingControl", "GetMute", sim::Close{});
  const sim::HttpResponse closed = call(living, Service::RenderingControl, "GetMute", args);
  EXPECT_FALSE(closed.ok());
  // Status 0 marks a connection that ended before a status line came, as distinct from an HTTP
  // error.
  EXPECT_EQ(closed.status, 0u);

  // Delay: the honest answer, not before the pause is over.
  living.script_once("RenderingControl", "GetMute", sim::Delay{150ms});
  // Taken before the request is sent, so the time measured covers the whole delay. There is a
  // lower bound only, since a busy machine may take longer.
  const auto start = std::chrono::steady_clock::now();
  const sim::HttpResponse delayed = call(living, Service::RenderingControl, "GetMute", args);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
  EXPECT_EQ(outputs(delayed, "GetMute").at("CurrentMute"), "0");
}

TEST_F(SimTest, HangingRequestEndsWhenTheSpeakerStopsAndThePortRefuses) {
  living.script("AVTransport", "GetTransportInfo", sim::Hang{});
  // The call blocks for as long as the speaker holds the request, so it runs on a thread of its
  // own.
  auto pending = std::async(std::launch::async, [&] {
    return call(living, Service::AVTransport, "GetTransportInfo", {{"InstanceID", "0"}});
  });
  // A request is logged when it arrives, not when it is answered. Waiting for the entry makes sure
  // that the speaker holds the request before the test looks at the future and stops the speaker.
  ASSERT_TRUE(s.log().wait_for({.speaker = 0, .action = "GetTransportInfo"}));
  EXPECT_EQ(pending.wait_for(50ms), std::future_status::timeout);  // still hanging

  living.stop();
  // Stopping ends the held connection, so the blocked call returns soon, and with an error instead
  // of a reply.
  ASSERT_EQ(pending.wait_for(sim::kWait), std::future_status::ready);
  EXPECT_FALSE(pending.get().ok());
  // A stopped speaker no longer listens, so a new connection is refused at once rather than left
  // to time out.
  const sim::HttpResponse refused =
      call(living, Service::AVTransport, "GetTransportInfo", {{"InstanceID", "0"}});
  EXPECT_NE(refused.error.find("refused"), std::string::npos) << refused.error;

  // The script is removed before the start, or the next request would hang again. The speaker
  // comes back at its old address and port.
  living.clear_scripts().start();
  EXPECT_EQ(call(living, Service::AVTransport, "GetTransportInfo", {{"InstanceID", "0"}}).status,
            200u);
}

TEST_F(SimTest, KeptAliveConnectionIsReusedThenClosedWhenIdle) {
  // Unlike inject, this keeps its connection between requests, which makes the speaker's
  // keep-alive visible.
  sim::HttpConnection connection(kClient, kitchen.ip(), kitchen.port());
  const sim::HttpRequest read = sim::soap_request(Service::RenderingControl, "GetMute",
                                                  {{"InstanceID", "0"}, {"Channel", "Master"}});
  ASSERT_EQ(connection.send(read).status, 200u);
  ASSERT_EQ(connection.send(read).status, 200u);
  const auto requests = s.log().matching(sim::Match{.speaker = 1, .action = "GetMute"});
  ASSERT_EQ(requests.size(), 2u);
  // The log gives each connection a number. Equal numbers show that the second request did not
  // open a new one.
  EXPECT_EQ(requests[0].connection, requests[1].connection);

  // Without an idle limit the connection stays; with one, the speaker closes it. The limit also
  // holds for a fresh connection before its first request: it leaves the client ample time to
  // send one on a loaded machine.
  EXPECT_FALSE(connection.wait_closed(200ms));
  kitchen.set_idle_close(1s);
  // Sent within the limit on the connection that is still open; the idle time that ends it is
  // counted after this exchange.
  ASSERT_EQ(connection.send(read).status, 200u);
  EXPECT_TRUE(connection.wait_closed(sim::kWait));
  // The client opens a new connection by itself when the old one is closed, so the request still
  // succeeds.
  ASSERT_EQ(connection.send(read).status, 200u);  // a new connection
  const auto after = s.log().matching(sim::Match{.speaker = 1, .action = "GetMute"});
  // The last entry belongs to the request after the close, and its number must differ from the
  // first one's.
  EXPECT_NE(after.back().connection, requests[0].connection);
}

TEST_F(SimTest, DescriptionVariants) {
  // What a client gets for each variant: the HTTP status, whether the body can be read as a
  // description, and whether it is a Sonos one. The last field has a meaning only when the body
  // parses.
  struct Case {
    sim::Description description;
    unsigned status;
    bool parses;
    bool sonos;
  };
  // The malformed variant is sent with a 200, so a client cannot go by the status alone; the body
  // that comes with the 404 must not parse as a description either.
  for (const Case c : {Case{sim::Description::Sonos, 200, true, true},
                       Case{sim::Description::NonSonos, 200, true, false},
                       Case{sim::Description::NotFound, 404, false, false},
                       Case{sim::Description::Malformed, 200, false, false}}) {
    bedroom.set_description(c.description);
    const sim::HttpResponse response = sim::inject(kClient, bedroom.ip(), bedroom.port(),
                                                   {.target = "/xml/device_description.xml"});
    EXPECT_EQ(response.status, c.status);
    const auto parsed = wexo_upnp::device::parse_device_description(response.body);
    EXPECT_EQ(parsed.ok(), c.parses) << response.body;
    if (parsed.ok()) {
      EXPECT_EQ(parsed.value().is_sonos(), c.sonos);
    }
  }
}

// Adds an event receiver at the client's address. As a member of the derived class it is destroyed
// before the simulator in the base class.
class GenaTest : public SimTest {
 protected:
  sim::Receiver receiver{kClient};

  // Waits until n NOTIFYs have arrived since the start of the test, not n further ones, and
  // returns those logged so far, which can be more than n. A timeout is reported as a failure, but
  // the test goes on, so callers check the size themselves.
  std::vector<sim::Request> notifies(size_t n) {
    EXPECT_TRUE(receiver.log().wait_count(sim::Match{.method = "NOTIFY"}, n))
        << "waiting for " << n;
    return receiver.log().matching(sim::Match{.method = "NOTIFY"});
  }
};

TEST_F(GenaTest, NotifiesComeFromTheSpeakersOwnAddressInSequence) {
  // The callback path carries the speaker's UUID, so the test can see that NOTIFYs go to the very
  // URL it gave.
  const sim::HttpResponse reply =
      subscribe(bedroom, Service::RenderingControl, receiver.url("/" + bedroom.uuid() + "/rc"));
  ASSERT_EQ(reply.status, 200u) << reply.error;
  const std::string sid = reply.header("SID").value_or("");
  EXPECT_TRUE(sid.starts_with("uuid:" + bedroom.uuid() + "_sub")) << sid;
  EXPECT_EQ(reply.header("TIMEOUT"), "Second-1800");

  // The volume is changed once by a command and once in the model directly. Both must be evented,
  // which with the first NOTIFY makes three.
  call(bedroom, Service::RenderingControl, "SetVolume",
       {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredVolume", "33"}});
  bedroom.set_volume(40);
  const std::vector<sim::Request> got = notifies(3);
  ASSERT_EQ(got.size(), 3u);
  // 20 is the state at the time of the subscription; 33 and 40 are the two changes, in order.
  const char* volumes[] = {"20", "33", "40"};
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].peer, bedroom.ip());
    EXPECT_EQ(got[i].path, "/" + bedroom.uuid() + "/rc");
    EXPECT_EQ(got[i].header("NT"), "upnp:event");
    EXPECT_EQ(got[i].header("NTS"), "upnp:propchange");
    EXPECT_EQ(got[i].header("SID"), sid);
    // SEQ counts from 0, and the NOTIFYs must also arrive in that order, as got[i] is expected to
    // carry SEQ i.
    EXPECT_EQ(got[i].header("SEQ"), std::to_string(i));
    EXPECT_EQ(last_change(got[i].body).at("Volume"), volumes[i]);
  }
  EXPECT_TRUE(
      s.notifications().wait_count([](const sim::Notification& n) { return n.status == 200; }, 3));

  // Renewal keeps the SID; an unknown SID is refused; UNSUBSCRIBE ends it.
  const sim::HttpResponse renewal = gena(bedroom, Service::RenderingControl, "SUBSCRIBE",
                                         {{"SID", sid}, {"TIMEOUT", "Second-300"}});
  EXPECT_EQ(renewal.status, 200u);
  EXPECT_EQ(renewal.header("SID"), sid);
  EXPECT_EQ(renewal.header("TIMEOUT"), "Second-300");
  // 412 tells the client that the subscription is gone and that it has to subscribe anew.
  EXPECT_EQ(gena(bedroom, Service::RenderingControl, "SUBSCRIBE",
                 {{"SID", "uuid:nope"}, {"TIMEOUT", "Second-300"}})
                .status,
            412u);
  EXPECT_EQ(gena(bedroom, Service::RenderingControl, "UNSUBSCRIBE", {{"SID", sid}}).status, 200u);
  // The same request a second time: the first one removed the subscription, so its SID is now
  // unknown.
  EXPECT_EQ(gena(bedroom, Service::RenderingControl, "UNSUBSCRIBE", {{"SID", sid}}).status, 412u);
  EXPECT_TRUE(bedroom.subscriptions().empty());
}

TEST_F(GenaTest, CommandsEventTheirServicesAndTopologyReachesEverySpeaker) {
  // Done before the subscription, so that it is part of the first NOTIFY and does not use up a SEQ
  // of its own.
  living.set_queue({sim::track("One")});
  ASSERT_EQ(subscribe(living, Service::AVTransport, receiver.url("/living/avt")).status, 200u);
  ASSERT_EQ(subscribe(kitchen, Service::ZoneGroupTopology, receiver.url("/kitchen/zgt")).status,
            200u);
  // Both first NOTIFYs are awaited before anything changes, so SEQ 0 is the old state and SEQ 1
  // the result of the command below.
  notifies(2);
  call(living, Service::AVTransport, "Play", {{"InstanceID", "0"}, {"Speed", "1"}});
  // Matching on the path alone would find the first NOTIFY, so the filter asks for SEQ 1.
  const auto played =
      receiver.log().wait_for(sim::Match{.path = "/living/avt", .where = [](const sim::Request& r) {
                                           return r.header("SEQ") == "1";
                                         }});
  ASSERT_TRUE(played);
  const auto variables = last_change(played->body);
  EXPECT_EQ(variables.at("TransportState"), "PLAYING");
  // The event names what plays as well as the transport state.
  EXPECT_EQ(variables.at("CurrentTrackURI"), sim::track("One").uri);

  // Bedroom joins Living Room: Kitchen (not involved) reports the new topology.
  call(bedroom, Service::AVTransport, "SetAVTransportURI",
       {{"InstanceID", "0"},
        {"CurrentURI", "x-rincon:" + living.uuid()},
        {"CurrentURIMetaData", ""}});
  const auto topology = receiver.log().wait_for(
      sim::Match{.path = "/kitchen/zgt",
                 .where = [](const sim::Request& r) { return r.header("SEQ") == "1"; }});
  ASSERT_TRUE(topology);
  const auto properties = wexo_upnp::events::parse_property_set(topology->body);
  ASSERT_TRUE(properties.ok());
  // Looked up by name, as the topology service may event further variables in the same property
  // set.
  const auto zgs = std::find_if(properties.value().begin(), properties.value().end(),
                                [](const auto& p) { return p.first == "ZoneGroupState"; });
  ASSERT_NE(zgs, properties.value().end());
  const auto groups = wexo_upnp::zgt::parse_zone_group_state(zgs->second);
  ASSERT_TRUE(groups.ok());
  // Bedroom's former group is gone and the remaining one has three members.
  ASSERT_EQ(groups.value().size(), 1u);
  EXPECT_EQ(groups.value()[0].members.size(), 3u);
}

// A change of one group's state is evented by every speaker of that group (a member mirrors its
// coordinator's transport and shares the group's volume) and by no other.
TEST_F(GenaTest, AChangeOfOneGroupIsEventedByEachOfItsSpeakersAndNoOther) {
  living.set_queue({sim::track("One")});
  // One subscription and the number of NOTIFYs it must have caused by the end of the test.
  struct Watched {
    sim::Speaker& speaker;
    Service service;
    std::string path;
    uint32_t notifies;  // the first, with the state, and one per change of the service's state
  };
  // Kitchen's transport is evented at first and for Play, which makes 2; its group volume at
  // first, for SetGroupVolume and for its own volume change, which makes 3. Bedroom belongs to
  // another group and stays at its first NOTIFY.
  const Watched watched[] = {
      {kitchen, Service::AVTransport, "/kitchen/avt", 2},            // Play
      {kitchen, Service::GroupRenderingControl, "/kitchen/grc", 3},  // group volume, own volume
      {bedroom, Service::AVTransport, "/bedroom/avt", 1},
      {bedroom, Service::GroupRenderingControl, "/bedroom/grc", 1},
  };
  for (const Watched& w : watched) {
    ASSERT_EQ(subscribe(w.speaker, w.service, receiver.url(w.path)).status, 200u) << w.path;
  }
  // Waits for the four first NOTIFYs, so the changes below come after the initial state of each
  // subscription.
  notifies(std::size(watched));
  ASSERT_EQ(
      call(living, Service::AVTransport, "Play", {{"InstanceID", "0"}, {"Speed", "1"}}).status,
      200u);
  // Both speakers start at 20, so a group volume of 60 puts each of them at 60; the average of 70
  // at the end rests on this.
  ASSERT_EQ(call(living, Service::GroupRenderingControl, "SetGroupVolume",
                 {{"InstanceID", "0"}, {"DesiredVolume", "60"}})
                .status,
            200u);
  // A change of one member's own volume moves the average of its group, so it is evented as a
  // group volume too.
  kitchen.set_volume(80);

  // Counted as they are queued, under the lock the change was made under.
  for (const Watched& w : watched) {
    const std::vector<sim::SubscriptionInfo> subs = w.speaker.subscriptions();
    const auto sub = std::find_if(subs.begin(), subs.end(), [&w](const sim::SubscriptionInfo& i) {
      return i.service == sim::service_name(w.service);
    });
    ASSERT_NE(sub, subs.end()) << w.path;
    // The next SEQ equals the number of NOTIFYs queued so far, as the first one has SEQ 0. Reading
    // it proves that Bedroom got no further event without having to wait for one that must not
    // come.
    EXPECT_EQ(sub->next_seq, w.notifies) << w.path;
  }
  // Returns the body of the NOTIFY with the given SEQ, waiting for it if it has not been delivered
  // yet.
  const auto sent = [&](const std::string& path, const std::string& seq) {
    const auto got = receiver.log().wait_for(sim::Match{
        .path = path, .where = [&seq](const sim::Request& r) { return r.header("SEQ") == seq; }});
    EXPECT_TRUE(got) << path << " " << seq;
    return got ? got->body : std::string();
  };
  EXPECT_EQ(last_change(sent("/kitchen/avt", "1")).at("TransportState"), "PLAYING");
  // The group volume is a variable of its own in the property set, not part of a LastChange
  // document.
  const auto group_volume = [](const std::string& body) {
    const auto properties = wexo_upnp::events::parse_property_set(body);
    EXPECT_TRUE(properties.ok());
    for (const auto& [name, value] : properties.value()) {
      if (name == "GroupVolume") {
        return value;
      }
    }
    return std::string();
  };
  EXPECT_EQ(group_volume(sent("/kitchen/grc", "1")), "60");
  EXPECT_EQ(group_volume(sent("/kitchen/grc", "2")), "70");  // (60 + 80) / 2
}

TEST_F(GenaTest, FirstNotifyBeforeTheReplyGrantedTimeoutSilenceAndRawBodies) {
  // The first NOTIFY can overtake the reply to SUBSCRIBE, so a client may hear of a SID it does
  // not know yet. The granted time is also shorter than the one asked for.
  bedroom.notify_before_reply(true).grant("Second-2");
  const sim::HttpResponse reply =
      subscribe(bedroom, Service::AlarmClock, receiver.url("/bedroom/alarm"));
  EXPECT_EQ(reply.header("TIMEOUT"), "Second-2");
  // The reply waited for the NOTIFY's answer, so the NOTIFY is already here.
  ASSERT_EQ(receiver.log().size(), 1u);
  // The early NOTIFY must carry the same SID that the reply hands out afterwards.
  EXPECT_EQ(receiver.log().all()[0].header("SID"), reply.header("SID"));
  // The speaker keeps the granted "Second-2" as a number of seconds and not the 1800 that were
  // requested.
  EXPECT_EQ(bedroom.subscriptions().at(0).granted_s, 2u);

  // Silent: nothing is sent and no SEQ is used up.
  kitchen.silent(true);
  ASSERT_EQ(subscribe(kitchen, Service::RenderingControl, receiver.url("/kitchen/rc")).status,
            200u);
  // Falls into the silent time, so this value reaches nobody; the next change is the first one
  // heard.
  kitchen.set_volume(50);
  kitchen.silent(false);
  kitchen.set_volume(60);
  const auto first = receiver.log().wait_for(sim::Match{.path = "/kitchen/rc"});
  ASSERT_TRUE(first);
  // The first NOTIFY that goes out has SEQ 0, though the subscription and one change came before
  // it, and it carries the current 60 rather than the missed 50.
  EXPECT_EQ(first->header("SEQ"), "0");
  EXPECT_EQ(last_change(first->body).at("Volume"), "60");

  // A captured body goes out as it is.
  const std::string captured =
      "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\"><e:property>"
      "<ContainerUpdateIDs>Q:0,52</ContainerUpdateIDs></e:property></e:propertyset>";
  ASSERT_EQ(subscribe(kitchen, Service::ContentDirectory, receiver.url("/kitchen/cd")).status,
            200u);
  ASSERT_TRUE(receiver.log().wait_for(sim::Match{.path = "/kitchen/cd"}));
  // Sent after the first NOTIFY has arrived, so the captured body is the one with SEQ 1.
  kitchen.notify_raw("ContentDirectory", captured);
  const auto raw =
      receiver.log().wait_for(sim::Match{.path = "/kitchen/cd", .where = [](const sim::Request& r) {
                                           return r.header("SEQ") == "1";
                                         }});
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->body, captured);
}

TEST_F(GenaTest, GenaRequestsTakeScriptsToo) {
  // For GENA the method takes the place of the action name in a script.
  living.script_once("RenderingControl", "SUBSCRIBE", sim::Omit{{"SID"}});
  const sim::HttpResponse no_sid =
      subscribe(living, Service::RenderingControl, receiver.url("/living/rc"));
  // The subscription is accepted, but the client never learns its SID, so it can neither renew nor
  // cancel it.
  EXPECT_EQ(no_sid.status, 200u);
  EXPECT_FALSE(no_sid.header("SID"));
  EXPECT_EQ(no_sid.header("TIMEOUT"), "Second-1800");

  // The service can be a wildcard too. The 503 replaces the honest answer, so no subscription is
  // made.
  living.script_once("*", "SUBSCRIBE", sim::HttpStatus{503, ""});
  EXPECT_EQ(subscribe(living, Service::AVTransport, receiver.url("/living/avt")).status, 503u);

  // Taken from the speaker because the reply left it out. The entry at index 0 is the
  // RenderingControl one, as the refused request added nothing.
  const std::string sid = living.subscriptions().at(0).sid;
  living.script("RenderingControl", "UNSUBSCRIBE", sim::Hang{});
  auto pending = std::async(std::launch::async, [&] {
    return gena(living, Service::RenderingControl, "UNSUBSCRIBE", {{"SID", sid}});
  });
  // Waits until the speaker holds the request, so the checks below cannot run before it has
  // arrived.
  ASSERT_TRUE(s.log().wait_for({.speaker = 0, .method = "UNSUBSCRIBE"}));
  EXPECT_EQ(pending.wait_for(50ms), std::future_status::timeout);
  EXPECT_EQ(living.subscriptions().size(), 1u);  // a hanging UNSUBSCRIBE ends nothing
  // Ends the held request as well, which lets the blocked call return with an error.
  living.stop();
  EXPECT_FALSE(pending.get().ok());
  EXPECT_TRUE(living.subscriptions().empty());  // a stopped speaker forgets its subscribers
}

// A speaker takes a subscription on every event URL its description lists and sends each one its
// state at once, in a property set; one it does not list is not there.
TEST_F(GenaTest, EveryListedEventUrlTakesASubscriptionAndSendsItsState) {
  size_t subscribed = 0;
  for (sim::Speaker* speaker : {&living, &kitchen, &bedroom}) {
    SCOPED_TRACE(speaker->room());
    const sim::HttpResponse description = sim::inject(kClient, speaker->ip(), speaker->port(),
                                                      {.target = "/xml/device_description.xml"});
    const auto document = wexo_upnp::xml::parse(description.body);
    ASSERT_TRUE(document);
    // The URLs are read from the description the speaker serves and not from the simulator's own
    // table, so a URL that is listed but not served would be found.
    std::vector<std::string> urls;
    for (const wexo_upnp::xml::Element& url : document->root().find_all("eventSubURL")) {
      urls.emplace_back(url.text());
    }
    // Fourteen on every player; the soundbar adds HTControl, the line-in player AudioIn.
    EXPECT_EQ(urls.size(), speaker == &kitchen ? 14u : 15u);
    for (const std::string& url : urls) {
      sim::HttpRequest request;
      request.method = "SUBSCRIBE";
      request.target = url;
      // The speaker's index goes in front of the URL, giving "/0/AlarmClock/Event" for speaker 0.
      // The speakers list mostly the same URLs, so without it their NOTIFYs could not be told
      // apart.
      const std::string path = fmt::format("/{}{}", speaker->index(), url);
      request.headers = {{"TIMEOUT", "Second-1800"},
                         {"CALLBACK", "<" + receiver.url(path) + ">"},
                         {"NT", "upnp:event"}};
      const sim::HttpResponse reply = sim::inject(kClient, speaker->ip(), speaker->port(), request);
      ASSERT_EQ(reply.status, 200u) << url;
      const std::string sid = reply.header("SID").value_or("");
      EXPECT_TRUE(sid.starts_with("uuid:" + speaker->uuid() + "_sub")) << url;
      ++subscribed;
      const auto first = receiver.log().wait_for(sim::Match{.method = "NOTIFY", .path = path});
      ASSERT_TRUE(first) << url;
      EXPECT_EQ(first->header("SID"), sid);
      EXPECT_EQ(first->header("SEQ"), "0");
      const auto properties = wexo_upnp::events::parse_property_set(first->body);
      ASSERT_TRUE(properties.ok()) << url;
      // Services with few variables must send something as well: an empty property set would say
      // nothing about their state.
      EXPECT_FALSE(properties.value().empty()) << url;
      for (const auto& [name, value] : properties.value()) {
        if (name == "LastChange") {
          // A LastChange value must be an XML document of its own once the outer escaping is
          // undone.
          EXPECT_TRUE(wexo_upnp::xml::parse(value)) << url << ": " << value;
        }
      }
    }
  }
  // 15 + 14 + 15 = 44: each accepted request has left one subscription behind, and none replaced
  // another.
  EXPECT_EQ(living.subscriptions().size() + kitchen.subscriptions().size() +
                bedroom.subscriptions().size(),
            subscribed);
  // Kitchen has neither a line-in nor a TV input, so these URLs do not exist there and a
  // subscription gets a 404.
  EXPECT_EQ(subscribe(kitchen, Service::AudioIn, receiver.url("/kitchen/in")).status, 404u);
  EXPECT_EQ(subscribe(kitchen, Service::HTControl, receiver.url("/kitchen/ht")).status, 404u);
}

// A restart forgets every subscription and counts a new boot in the topology, which the other
// speakers' topology subscribers hear; subscriptions that lapse leave the boot count alone.
TEST_F(GenaTest, ARestartForgetsSubscriptionsAndCountsANewBoot) {
  // Finds the boot count that a topology reports for one speaker. An empty text means that the
  // speaker is not in it.
  const auto boot_seq = [](const std::string& zone_group_state, const std::string& uuid) {
    const auto groups = wexo_upnp::zgt::parse_zone_group_state(zone_group_state);
    EXPECT_TRUE(groups.ok());
    if (groups.ok()) {
      for (const wexo_upnp::zgt::ZoneGroup& group : groups.value()) {
        for (const wexo_upnp::zgt::ZoneMember& member : group.members) {
          if (member.uuid == uuid) {
            return member.boot_seq;
          }
        }
      }
    }
    return std::string();
  };
  // The boot count of Bedroom as told by a NOTIFY that another speaker sent.
  const auto reported = [&](const sim::Request& notify) {
    const auto properties = wexo_upnp::events::parse_property_set(notify.body);
    EXPECT_TRUE(properties.ok());
    for (const auto& [name, value] : properties.value()) {
      if (name == "ZoneGroupState") {
        return boot_seq(value, bedroom.uuid());
      }
    }
    return std::string();
  };
  ASSERT_EQ(subscribe(kitchen, Service::ZoneGroupTopology, receiver.url("/kitchen/zgt")).status,
            200u);
  // Taken from the first NOTIFY, before anything is lost, as the value to compare with.
  const std::string before = reported(notifies(1).at(0));
  ASSERT_FALSE(before.empty());

  // The lapse goes first because it must leave the count alone, so the value in before still holds
  // when the restart is checked.
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "restart" : "lapse");
    const sim::HttpResponse reply =
        subscribe(bedroom, Service::RenderingControl, receiver.url("/bedroom/rc"));
    const std::string sid = reply.header("SID").value_or("");
    ASSERT_EQ(bedroom.subscriptions().size(), 1u);
    // The first NOTIFY of this subscription has to be in the log before its length is taken, or it
    // would count as one sent after the subscription was forgotten.
    ASSERT_TRUE(receiver.log().wait_for(
        sim::Match{.where = [&sid](const sim::Request& r) { return r.header("SID") == sid; }}));
    const size_t heard = receiver.log().size();
    if (restart) {
      bedroom.restart();
    } else {
      bedroom.forget_subscriptions();
    }
    EXPECT_TRUE(bedroom.subscriptions().empty());
    // In both cases the old SID is unknown to the speaker, so a renewal cannot bring the
    // subscription back.
    EXPECT_EQ(gena(bedroom, Service::RenderingControl, "SUBSCRIBE",
                   {{"SID", sid}, {"TIMEOUT", "Second-1800"}})
                  .status,
              412u);
    EXPECT_TRUE(bedroom.running());
    // A different value in each round, so that it is a real change, which the old subscription
    // would hear of if it were still there.
    bedroom.set_volume(restart ? 31 : 30);
    // Looks only at entries logged from position heard on. After a restart it returns when the
    // NOTIFY comes; after a lapse it has to sit out the full 300 ms to show that none does.
    const auto topology = receiver.log().wait_for(sim::Match{.path = "/kitchen/zgt"}, 300ms, heard);
    if (restart) {
      ASSERT_TRUE(topology);
      // One restart adds exactly one to the count.
      EXPECT_EQ(reported(*topology), std::to_string(std::stoul(before) + 1));
    } else {
      EXPECT_FALSE(topology);
    }
    // Nothing reaches the subscription the speaker forgot.
    const auto all = receiver.log().all();
    EXPECT_EQ(std::count_if(all.begin() + static_cast<std::ptrdiff_t>(heard), all.end(),
                            [](const sim::Request& r) { return r.path == "/bedroom/rc"; }),
              0);
  }
}

TEST(SimSsdp, AnswersTheSearchFromEachSpeakersAddress) {
  sim::Sim s(sim::Household::three_rooms(), {.ssdp = true});
  // The speaker still answers from its own address but names another host in LOCATION, so the two
  // can be checked apart.
  s.speaker(1).ssdp_location_host("127.0.0.9");
  s.speaker(2).ssdp_silent(true);
  const std::string search = sim::m_search();
  ASSERT_EQ(search.size(), 126u);
  // Two answers are expected from three speakers, since the last one is silent.
  const auto answers =
      sim::udp_exchange(kClient, s.ssdp_address(), s.ssdp_port(), search, sim::kWait, 2);
  ASSERT_EQ(answers.size(), 2u);
  for (size_t i = 0; i < answers.size(); ++i) {
    const sim::Datagram& a = answers[i];
    // The answers can come in either order, so the sender's address tells which speaker is meant.
    // A sender that is not speaker 0 is taken for speaker 1, and the next check fails if it is
    // neither.
    const sim::Speaker& sp = s.speaker(a.from == s.speaker(0).ip() ? 0 : 1);
    EXPECT_EQ(a.from, sp.ip());
    EXPECT_TRUE(a.bytes.starts_with("HTTP/1.1 200 OK\r\n")) << a.bytes;
    EXPECT_NE(a.bytes.find("\r\nST: urn:schemas-upnp-org:device:ZonePlayer:1\r\n"),
              std::string::npos);
    EXPECT_NE(a.bytes.find("\r\nUSN: uuid:" + sp.uuid() +
                           "::urn:schemas-upnp-org:device:ZonePlayer:1\r\n"),
              std::string::npos);
    const std::string host = sp.index() == 1 ? "127.0.0.9" : sp.ip();
    EXPECT_NE(a.bytes.find("\r\nLOCATION: http://" + host + ":1400/xml/device_description.xml\r\n"),
              std::string::npos)
        << a.bytes;
  }
  const auto received = s.ssdp_log().all();
  // The search is one datagram, so it is logged once, however many speakers answer it.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].bytes, search);
  EXPECT_EQ(received[0].from, kClient);

  // Another search target gets no answer.
  std::string other = search;
  // The first "ZonePlayer" in the text is the one in the ST line; 10 is its length.
  other.replace(other.find("ZonePlayer"), 10, "MediaServer");
  EXPECT_TRUE(sim::udp_exchange(kClient, s.ssdp_address(), s.ssdp_port(), other, 200ms, 1).empty());
}

TEST(SimInjector, SendsFromTheChosenAddressAndReturnsTheStatus) {
  sim::Receiver receiver(kClient);
  // An unusual status, so that the 412 seen below must come from the receiver's answer.
  receiver.set_status(412);
  // A sender address different from kClient, so that the receiver's log can show which one was
  // used.
  const std::string from = sim::unique_base(1);
  sim::HttpRequest notify;
  notify.method = "NOTIFY";
  notify.target = "/RINCON_X/avt";
  notify.headers = {{"NT", "upnp:event"}, {"NTS", "upnp:propchange"}, {"SID", "uuid:x"}};
  notify.body = "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\"/>";
  const sim::HttpResponse response = sim::inject(from, kClient, receiver.port(), notify);
  EXPECT_EQ(response.status, 412u) << response.error;
  const auto got = receiver.log().all();
  ASSERT_EQ(got.size(), 1u);
  // The receiver sees the chosen address as its peer, which is how a test can send a NOTIFY as if
  // it were a particular speaker.
  EXPECT_EQ(got[0].peer, from);
  EXPECT_EQ(got[0].method, "NOTIFY");
  EXPECT_EQ(got[0].target, "/RINCON_X/avt");
  EXPECT_EQ(got[0].header("SID"), "uuid:x");
  // The body arrives unchanged.
  EXPECT_EQ(got[0].body, notify.body);
}

}  // namespace
