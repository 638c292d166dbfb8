// Speakers and topology holders that misbehave for as long as the core runs, against the speaker
// simulator on compressed ticks: a speaker whose replies never end costs what a speaker that does
// not answer costs, and a holder that sends its topology every second, naming members that refuse
// what is asked of them, costs what those members are due.

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core_support.h"

namespace wexo_core::testing {
namespace {

bool online_in_store(Running& run, const std::string& id) {
  return run.engine().read_store([&id](const wexo_state::Store& store) {
    const wexo_model::Player* player = store.player(id);
    return player != nullptr && player->online;
  });
}

// A speaker that answers every request with a body that never ends (as fast as it is read, or a
// trickle that lasts until the request's time limit) is read again only when its wait is over,
// as one that does not answer: not by the focused group's reads of every tick while polling, nor
// by any other read that runs on its own. The other rooms' commands go through meanwhile, and
// once it answers again it is found back.
TEST(Misbehaving, ASpeakerWhoseRepliesNeverEndIsBackedOff) {
  struct Case {
    const char* name;
    std::chrono::milliseconds pace;
  };
  for (const Case& c : {Case{"as fast as it is read", 0ms}, Case{"a trickle", 5ms}}) {
    SCOPED_TRACE(c.name);
    sim::Sim s(sim::Household::three_rooms());
    wexo_model::CoreConfig config = config_for(s);
    config.force_polling = true;
    config.command_timeout_ms = 1000;
    engine::EngineTiming timing = fast_timing();
    timing.tick = 10ms;
    timing.presence_all = 50ms;
    timing.presence_retry = 20ms;
    timing.presence_retry_flat = 100ms;
    timing.presence_retry_max = 1s;
    Running run(config, timing);
    ASSERT_TRUE(run.listener->wait_status(CoreStatus::Kind::PollingFallback));
    // The bedroom coordinates a group of its own; it is the one shown.
    const size_t endless = 2;
    const size_t other = 1;
    const std::string endless_id = s.speaker(endless).uuid();
    ASSERT_TRUE(wait_until([&] { return online_in_store(run, endless_id); }));
    run.core->set_focus(endless_id);
    ASSERT_TRUE(wait_until(
        [&] { return s.log().count({.speaker = endless, .action = "GetTransportInfo"}) >= 3; }));

    s.speaker(endless).script("*", "*", sim::Endless{.pace = c.pace});
    s.speaker(endless).silent(true);
    ASSERT_TRUE(wait_until([&] { return !online_in_store(run, endless_id); }));
    // Past its flat spell, its wait has grown towards the most.
    std::this_thread::sleep_for(1500ms);

    const size_t from = s.log().size();
    const Clock::time_point begun = Clock::now();
    size_t commands = 0;
    for (uint8_t volume = 10; Clock::now() - begun < 4s; volume = volume % 90 + 1) {
      const wexo_model::Result<void> done =
          run.core->set_player_volume(s.speaker(other).uuid(), volume);
      EXPECT_TRUE(done.ok()) << done.error().display();
      ++commands;
      std::this_thread::sleep_for(50ms);
    }
    const Clock::duration elapsed = Clock::now() - begun;
    const size_t asked = count_since(s, from, {.speaker = endless});
    // Read every tick, it would be sent seven requests each time a read of them ended: hundreds
    // in these 4 s. Backing off, it is asked about once a second (its wait is at the most, 1 s),
    // one request each time until it answers.
    EXPECT_LE(asked, 12u);
    EXPECT_EQ(count_since(s, from, {.speaker = other, .action = "SetVolume"}), commands);
    std::printf("[ counts   ] %s: %zu requests to it in %.1f s, %zu commands to another room\n",
                c.name, asked, std::chrono::duration<double>(elapsed).count(), commands);

    s.speaker(endless).clear_scripts();
    s.speaker(endless).silent(false);
    EXPECT_TRUE(wait_until([&] { return online_in_store(run, endless_id); }));
  }
}

// `n` rooms whose players' uuids start with `tag` (the simulator numbers every household's
// players alike; these are to be members beside another household's own).
sim::Household rooms_tagged(size_t n, std::string_view tag) {
  sim::Household household = sim::Household::rooms(n);
  for (size_t i = 0; i < n; ++i) {
    const std::string uuid = fmt::format("RINCON_{}{:08}01400", tag, i);
    household.groups[i] = sim::Group{uuid + ":1", uuid, {uuid}};
    household.players[i].uuid = uuid;
  }
  return household;
}

// The household's own topology with one group per member of `far`, each at its own host under
// its own uuid, in its `boot`th boot; members listed in `fresh` get boot + 1.
std::string with_members(sim::Sim& s, sim::Sim& far, int boot, const std::set<size_t>& fresh = {}) {
  std::string members;
  for (size_t i = 0; i < far.size(); ++i) {
    members += fmt::format(
        "<ZoneGroup Coordinator=\"{0}\" ID=\"{0}:1\"><ZoneGroupMember UUID=\"{0}\" "
        "Location=\"{1}\" ZoneName=\"Far {2}\" BootSeq=\"{3}\"/></ZoneGroup>",
        far.speaker(i).uuid(), far.speaker(i).location(), i, boot + (fresh.contains(i) ? 1 : 0));
  }
  std::string document = s.household().zone_group_state();
  document.insert(document.find("</ZoneGroups>"), members);
  return document;
}

// A topology holder sends its topology every "second", naming members at other hosts that
// answer every request with a UPnP fault (a description GET and a SUBSCRIBE included), and later
// close every connection. Each event is not a description probe, a SUBSCRIBE and a read of every
// member: a description and subscriptions that failed are asked for again when their wait is
// over, the holder's events are acted on once per spacing, and once the members stop answering
// everything they are sent keeps to the rate of hosts that back off, whether or not each event
// says they restarted. A member whose boot sequence changes and that answers, and a member new
// in the topology, are read, described and subscribed as ever.
TEST(Misbehaving, AHoldersTopologyEveryTickCostsWhatItsMembersAreDue) {
  for (const bool restarting : {false, true}) {
    SCOPED_TRACE(restarting ? "each event says every member restarted" : "the same boot");
    sim::Sim s(sim::Household::three_rooms());
    sim::Sim far(rooms_tagged(12, "FA01"));
    for (size_t i = 0; i < far.size(); ++i) {
      far.speaker(i).script("*", "*", sim::Fault{});
      far.speaker(i).silent(true);
    }
    engine::EngineTiming timing = fast_timing();
    timing.tick = 10ms;
    timing.presence_all = 50ms;
    timing.presence_retry = 10ms;
    timing.presence_retry_flat = 200ms;
    timing.presence_retry_max = 500ms;
    timing.presence_gone_spacing = 25ms;
    timing.topology_event_spacing = 100ms;
    Running run(config_for(s), timing);
    ASSERT_TRUE(run.listener->wait_status(CoreStatus::Kind::Ready));
    ASSERT_TRUE(wait_until([&] { return s.log().count(subscribes()) == 4 * s.size() + 2; }));
    const size_t holder = topology_holder(s);

    int boot = 3;
    // Every topology read says what the events say.
    const auto answer_topology = [&s](const std::string& document) {
      for (size_t i = 0; i < s.size(); ++i) {
        s.speaker(i).script("ZoneGroupTopology", "GetZoneGroupState",
                            sim::RawReply{.body = sim::soap_reply(sim::Service::ZoneGroupTopology,
                                                                  "GetZoneGroupState",
                                                                  {{"ZoneGroupState", document}})});
      }
    };
    answer_topology(with_members(s, far, boot));
    // The holder's topology, every 20 ms (a product second, compressed as the waits are).
    const auto flood = [&](Clock::duration span) {
      const Clock::time_point end = Clock::now() + span;
      while (Clock::now() < end) {
        boot += restarting ? 1 : 0;
        s.speaker(holder).notify_raw(
            "ZoneGroupTopology",
            sim::property_set({{"ZoneGroupState", with_members(s, far, boot)}}));
        std::this_thread::sleep_for(20ms);
      }
    };
    const std::vector<std::string> far_ids = [&] {
      std::vector<std::string> ids;
      for (size_t i = 0; i < far.size(); ++i) {
        ids.push_back(far.speaker(i).uuid());
      }
      return ids;
    }();

    // Answering with faults: described and subscribed at no more than their waits allow (a
    // hundred events would be a hundred description GETs and 400 SUBSCRIBEs each).
    size_t from = far.log().size();
    Clock::time_point begun = Clock::now();
    flood(2s);
    ASSERT_TRUE(wait_until([&] { return online_in_store(run, far_ids.front()); }));
    const Clock::duration answering = Clock::now() - begun;
    std::vector<size_t> described(far.size(), 0);
    std::vector<size_t> subscribed(far.size(), 0);
    std::vector<size_t> refreshed(far.size(), 0);
    const std::vector<sim::Request> answered = far.log().all();
    for (size_t i = from; i < answered.size(); ++i) {
      described[answered[i].speaker] += answered[i].path == "/xml/device_description.xml" ? 1 : 0;
      subscribed[answered[i].speaker] += answered[i].method == "SUBSCRIBE" ? 1 : 0;
      refreshed[answered[i].speaker] += answered[i].action == "GetTransportInfo" ? 1 : 0;
    }
    // A description that failed is asked again when its wait is over: the wait doubles from
    // the first (seven asks before it reaches its most), then once per longest wait, with room
    // for a loaded machine's late ticks.
    const size_t due = 7 + static_cast<size_t>(answering / timing.presence_retry_max) + 3;
    for (size_t i = 0; i < far.size(); ++i) {
      EXPECT_LE(described[i], due) << i;
      EXPECT_LE(subscribed[i], 4 * due) << i;
      // Its group is read after each event acted on, one per spacing at most.
      EXPECT_LE(refreshed[i], static_cast<size_t>(answering / timing.topology_event_spacing) + 4)
          << i;
    }
    std::printf(
        "[ counts   ] %s: at most %zu description GETs, %zu SUBSCRIBEs and %zu group "
        "reads to a member answering faults in %.1f s\n",
        restarting ? "restarting" : "same boot",
        *std::max_element(described.begin(), described.end()),
        *std::max_element(subscribed.begin(), subscribed.end()),
        *std::max_element(refreshed.begin(), refreshed.end()),
        std::chrono::duration<double>(answering).count());

    // Closing every connection: all of it within the rate of hosts that back off.
    for (size_t i = 0; i < far.size(); ++i) {
      // In one step: a request between the two would be answered as a speaker would, and the
      // member taken for back, with every wait cleared.
      far.speaker(i).replace_scripts("*", "*", sim::Close{});
    }
    flood(1s);
    from = far.log().size();
    begun = Clock::now();
    flood(4s);
    const std::vector<sim::Request> closing = far.log().all();
    const size_t asked = closing.size() - from;
    const Clock::duration elapsed = Clock::now() - begun;
    // What was asked in the window, by kind and in each tenth of it.
    const std::string breakdown = [&] {
      std::map<std::string, size_t> kinds;
      std::vector<size_t> tenths(10, 0);
      for (size_t i = from; i < closing.size(); ++i) {
        const sim::Request& r = closing[i];
        ++kinds[r.method + " " + (r.action.empty() ? r.path : r.service + "." + r.action)];
        const auto tenth =
            r.at < begun ? 0 : (r.at - begun) * 10 / std::max<Clock::duration>(elapsed, 1ms);
        ++tenths[std::min<size_t>(static_cast<size_t>(tenth), 9)];
      }
      return fmt::format("{} | per tenth: {}", fmt::join(kinds, ", "), fmt::join(tenths, " "));
    }();
    // One request per spacing, and the few at once of a quiet spell, at the start of the window
    // and just before it (on their way when it began). A loaded machine delays ticks and lets
    // the rate's slots bunch up, hence up to twice as many; every member at every event would be
    // over two thousand.
    const auto slots = static_cast<size_t>(elapsed / timing.presence_gone_spacing);
    EXPECT_LE(asked, 2 * slots + 2 * 8 + 16);
    std::printf("[ counts   ] %s: %zu requests to %zu closing members in %.1f s: %s\n",
                restarting ? "restarting" : "same boot", asked, far.size(),
                std::chrono::duration<double>(elapsed).count(), breakdown.c_str());

    // One member answers again and the holder says it restarted; a speaker joins the topology.
    sim::Sim joining(rooms_tagged(1, "FB01"));
    const size_t back = 5;
    far.speaker(back).clear_scripts();
    far.speaker(back).silent(false);
    std::string document = with_members(s, far, boot, {back});
    const std::string member = fmt::format(
        "<ZoneGroup Coordinator=\"{0}\" ID=\"{0}:1\"><ZoneGroupMember UUID=\"{0}\" "
        "Location=\"{1}\" ZoneName=\"Joined\" BootSeq=\"1\"/></ZoneGroup>",
        joining.speaker(0).uuid(), joining.speaker(0).location());
    document.insert(document.find("</ZoneGroups>"), member);
    for (size_t i = 0; i < s.size(); ++i) {
      s.speaker(i).clear_scripts();
    }
    answer_topology(document);
    s.speaker(holder).notify_raw("ZoneGroupTopology",
                                 sim::property_set({{"ZoneGroupState", document}}));
    for (sim::Speaker* speaker : {&far.speaker(back), &joining.speaker(0)}) {
      SCOPED_TRACE(speaker->room());
      EXPECT_TRUE(wait_until([&] { return online_in_store(run, speaker->uuid()); }));
      EXPECT_TRUE(wait_until([&] { return speaker->subscriptions().size() == 4; }));
      EXPECT_TRUE(wait_until(
          [&] { return run.engine().descriptions_snapshot().contains(speaker->uuid()); }));
    }
  }
}

}  // namespace
}  // namespace wexo_core::testing
