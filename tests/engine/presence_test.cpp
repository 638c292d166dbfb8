// Presence against the speaker simulator, on compressed ticks: hosts a topology names that do not
// answer are asked less and less often and at a bounded rate, one that backs off is asked again at
// once on a sign of life, the topology holder is asked whether it still knows its subscription
// rather than for the whole topology, a speaker busy sending its notifications is not taken for
// gone, and a speaker that forgot its subscriptions gets every one of them back.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "core_support.h"
#include "events/subscriptions.h"
#include "upnp/zgt.h"

namespace wexo_core::testing {
namespace {

using wexo_model::PlayerUpdated;
using K = CoreStatus::Kind;

// Ready, every subscription made, and the household read that follows them over (it reads each
// player's mute last).
void settle(sim::Sim& s, Running& run) {
  ASSERT_TRUE(run.listener->wait_status(K::Ready));
  ASSERT_TRUE(wait_until([&] { return s.log().count(subscribes()) == 4 * s.size() + 2; }));
  ASSERT_TRUE(wait_until([&] { return s.log().count({.action = "GetMute"}) >= s.size(); }));
}

// Waits until no notification has gone out for `quiet`: those that the subscriptions set off
// have all arrived. False when that does not happen within 30 s.
bool notifications_done(sim::Sim& s, std::chrono::milliseconds quiet = 300ms) {
  size_t sent = s.notifications().size();
  auto since = Clock::now();
  return wait_until([&] {
    if (const size_t now = s.notifications().size(); now != sent) {
      sent = now;
      since = Clock::now();
    }
    return Clock::now() - since >= quiet;
  });
}

bool online_in_store(Running& run, const std::string& id) {
  return run.engine().read_store([&id](const wexo_state::Store& store) {
    const wexo_model::Player* player = store.player(id);
    return player != nullptr && player->online;
  });
}

// A topology naming, beside the household's own players, one player at each of the other
// simulator's hosts (which are no speakers of this household), each in its `boot`th boot.
std::pair<std::string, std::vector<std::string>> with_strangers(sim::Sim& s, sim::Sim& far,
                                                                int boot = 3) {
  std::string members;
  std::vector<std::string> ids;
  for (size_t i = 0; i < far.size(); ++i) {
    ids.push_back(fmt::format("RINCON_FA{:010}01400", i));
    members += fmt::format(
        "<ZoneGroup Coordinator=\"{0}\" ID=\"{0}:1\"><ZoneGroupMember UUID=\"{0}\" "
        "Location=\"{1}\" ZoneName=\"Far {2}\" BootSeq=\"{3}\"/></ZoneGroup>",
        ids.back(), far.speaker(i).location(), i, boot);
  }
  std::string document = s.household().zone_group_state();
  document.insert(document.find("</ZoneGroups>"), members);
  return {std::move(document), std::move(ids)};
}

enum class Stranger { Closes, Answers404, AnsweredOnceThenCloses };

struct StrangerCase {
  const char* name;
  Stranger host;
  size_t count;
  // A former speaker's flat spell.
  Clock::duration flat = 200ms;
  // The holder's topology notifications say, ten times a second, that every one of them has
  // started again.
  bool restarting = false;
};

// A topology names `count` hosts beside the household's own players, which misbehave as the case
// says. Over 4 s each is asked no more than a few dozen times, and all of them together at the
// rate of reads of hosts that back off; once they answer, they are followed as usual.
void strangers_are_asked_less_and_less_often(const StrangerCase& c) {
  SCOPED_TRACE(c.name);
  sim::Sim s(sim::Household::three_rooms());
  sim::Sim far(sim::Household::rooms(c.count));
  const auto misbehave = [&far, &c] {
    for (size_t i = 0; i < far.size(); ++i) {
      if (c.host == Stranger::Answers404) {
        far.speaker(i).script("*", "*", sim::HttpStatus{404, "<html>Not Found</html>"});
      } else {
        far.speaker(i).script("*", "*", sim::Close{});
        far.speaker(i).silent(true);
      }
    }
  };
  if (c.host != Stranger::AnsweredOnceThenCloses) {
    misbehave();
  }
  engine::EngineTiming timing = fast_timing();
  timing.tick = 10ms;
  timing.presence_all = 30ms;
  timing.presence_retry = 10ms;
  timing.presence_retry_max = 500ms;
  timing.presence_retry_flat = c.flat;
  timing.presence_gone_spacing = 25ms;
  Running run(config_for(s), timing);
  settle(s, run);

  const auto [document, ids] = with_strangers(s, far);
  // Every topology read says so too.
  for (size_t i = 0; i < s.size(); ++i) {
    s.speaker(i).script(
        "ZoneGroupTopology", "GetZoneGroupState",
        sim::RawReply{.body = sim::soap_reply(sim::Service::ZoneGroupTopology, "GetZoneGroupState",
                                              {{"ZoneGroupState", document}})});
  }
  s.speaker(topology_holder(s))
      .notify_raw("ZoneGroupTopology", sim::property_set({{"ZoneGroupState", document}}));
  // Each host read twice: the first read has had its answer.
  ASSERT_TRUE(wait_until([&] {
    for (size_t i = 0; i < far.size(); ++i) {
      if (far.log().count({.speaker = i, .action = "GetVolume"}) < 2) {
        return false;
      }
    }
    return true;
  }));
  if (c.host == Stranger::AnsweredOnceThenCloses) {
    for (const std::string& id : ids) {
      ASSERT_TRUE(wait_until([&] { return online_in_store(run, id); })) << id;
    }
    misbehave();
    for (const std::string& id : ids) {
      ASSERT_TRUE(wait_until([&] { return !online_in_store(run, id); })) << id;
    }
    // Their subscriptions moved away (one UNSUBSCRIBE each, tried once): from here on they are
    // only read.
    const std::set<std::string> strangers(ids.begin(), ids.end());
    ASSERT_TRUE(wait_until([&] {
      const std::vector<wexo_events::TargetKey> held = run.engine().subscriptions()->keys();
      return std::none_of(held.begin(), held.end(), [&](const wexo_events::TargetKey& key) {
        return strangers.contains(key.first);
      });
    }));
  }
  // Read on every check, each host would be asked 400 times in these 4 s (twice a read);
  // backing off, or held to the rate of reads of such hosts, it is asked a few dozen times at
  // most, with what the topology itself started.
  const size_t from = far.log().size();
  const Clock::time_point begun = Clock::now();
  for (int boot = 4; Clock::now() - begun < 4s; ++boot) {
    if (c.restarting) {
      s.speaker(topology_holder(s))
          .notify_raw("ZoneGroupTopology",
                      sim::property_set({{"ZoneGroupState", with_strangers(s, far, boot).first}}));
    }
    std::this_thread::sleep_for(100ms);
  }
  const size_t to = far.log().size();
  const Clock::duration elapsed = Clock::now() - begun;
  // Each time a host is asked (a presence read, or a household refresh's reads of it) it gets
  // one GetVolume at most.
  size_t asked = 0;
  std::vector<size_t> per_host(far.size(), 0);
  std::vector<size_t> asked_of(far.size(), 0);
  const std::vector<sim::Request> all = far.log().all();
  for (size_t i = from; i < to; ++i) {
    const bool read = all[i].action == "GetVolume";
    asked += read ? 1 : 0;
    asked_of[all[i].speaker] += read ? 1 : 0;
    ++per_host[all[i].speaker];
  }
  const size_t share = static_cast<size_t>(elapsed / timing.presence_gone_spacing) / far.size();
  for (size_t i = 0; i < far.size(); ++i) {
    if (c.restarting) {
      // Said to have restarted each time, each is asked about its share of the rate (those not
      // asked yet first), beside the reads of their groups that each new topology starts.
      EXPECT_LE(asked_of[i], 2 * share + 8) << i;
    } else {
      EXPECT_LE(per_host[i], 50u) << i;
    }
  }
  // All of them together: one per spacing, and the few that may go out at once, at the start of
  // the window and just before it (on their way when it began).
  EXPECT_LE(asked, static_cast<size_t>(elapsed / timing.presence_gone_spacing) + 2 * 8 + 16);
  // Answering now, they are there again at their next read.
  for (size_t i = 0; i < far.size(); ++i) {
    far.speaker(i).clear_scripts();
    far.speaker(i).silent(false);
  }
  for (const std::string& id : ids) {
    EXPECT_TRUE(wait_until([&] { return online_in_store(run, id); })) << id;
  }
}

// Hosts that a topology names and that never answer as a speaker (closing every connection, or
// answering 404) are asked again after a wait that doubles up to the most, not on every check.
TEST(Presence, HostsThatNeverAnswerAreAskedLessAndLessOften) {
  for (const StrangerCase& c : {StrangerCase{"closing every connection", Stranger::Closes, 4},
                                StrangerCase{"answering 404", Stranger::Answers404, 4},
                                StrangerCase{"closing, and said to restart all the time",
                                             Stranger::Closes, 12, 200ms, true}}) {
    strangers_are_asked_less_and_less_often(c);
  }
}

// Hosts that answered as speakers once and now close every connection (fake members, or a
// speaker's old address now held by another device) are asked every check only for their flat
// spell, then after a wait that doubles up to the most; reads of them all together are held to a
// rate also while their waits are short.
TEST(Presence, HostsThatAnsweredOnceAndStayGoneAreAskedLessAndLessOften) {
  for (const StrangerCase& c :
       {StrangerCase{"past their flat spell", Stranger::AnsweredOnceThenCloses, 4},
        StrangerCase{"many, within their flat spell", Stranger::AnsweredOnceThenCloses, 12, 1h},
        StrangerCase{"said to restart all the time", Stranger::AnsweredOnceThenCloses, 12, 200ms,
                     true}}) {
    strangers_are_asked_less_and_less_often(c);
  }
}

// The holder's renewals of its topology subscription: one at each presence check.
sim::Match topology_renewals(size_t holder) {
  sim::Match m = renewals();
  m.speaker = holder;
  m.service = "ZoneGroupTopology";
  return m;
}

// The holder is asked whether it still knows its topology subscription (a renewal) instead of
// being read the whole topology on every check; a restart of the holder is still followed.
TEST(Presence, TheHolderIsAskedForItsSubscriptionNotForTheTopology) {
  sim::Sim s(sim::Household::three_rooms());
  engine::EngineTiming timing = fast_timing();
  timing.tick = 20ms;
  timing.presence_holder = 100ms;
  Running run(config_for(s), timing);
  settle(s, run);
  const size_t holder = topology_holder(s);
  const sim::Match holder_renewals = topology_renewals(holder);
  const sim::Match topology_reads{.action = "GetZoneGroupState"};
  const size_t from = s.log().size();
  ASSERT_TRUE(wait_until([&] { return count_since(s, from, holder_renewals) >= 5; }));
  EXPECT_EQ(count_since(s, from, topology_reads), 0u);

  s.speaker(holder).restart();
  EXPECT_TRUE(wait_until([&] { return s.speaker(holder).subscriptions().size() == 6; }));
  EXPECT_GE(count_since(s, from, topology_reads), 1u);
  s.speaker(holder).set_volume(41);
  EXPECT_TRUE(run.listener->wait_for([&](const Callback& c) {
    const auto* u = c.delta_as<PlayerUpdated>();
    return u != nullptr && u->player.id == s.speaker(holder).uuid() && u->player.volume == 41;
  }));
}

// Presence reads that go unanswered while the speaker's notifications keep arriving (one busy
// device serving many speakers): the speaker is alive, and its notifications are still taken. A
// silent speaker that does not answer is reported gone as before.
TEST(Presence, ASpeakerWhoseNotificationsArriveIsNotTakenForGone) {
  sim::Sim s(sim::Household::three_rooms());
  wexo_model::CoreConfig config = config_for(s);
  config.command_timeout_ms = 1000;
  engine::EngineTiming timing = fast_timing();
  timing.tick = 20ms;
  timing.presence_all = 200ms;
  timing.presence_retry = 50ms;
  Running run(config, timing);
  settle(s, run);
  const size_t holder = topology_holder(s);
  const size_t silent = holder == 2 ? 1 : 2;
  const size_t notified_from = s.notifications().size();
  const size_t callbacks_from = run.listener->size();
  for (size_t i = 0; i < s.size(); ++i) {
    s.speaker(i).script("RenderingControl", "GetVolume", sim::Hang{});
  }
  s.speaker(silent).silent(true);
  std::atomic<bool> busy{true};
  std::thread notifier([&] {
    for (uint32_t volume = 0; busy.load(); volume = (volume + 1) % 100) {
      for (size_t i = 0; i < s.size(); ++i) {
        if (i != silent) {
          s.speaker(i).set_volume(volume);
        }
      }
      std::this_thread::sleep_for(20ms);
    }
  });
  const std::string silent_id = s.speaker(silent).uuid();
  const auto gone = run.listener->wait_for(
      [&](const Callback& c) {
        const auto* u = c.delta_as<PlayerUpdated>();
        return u != nullptr && u->player.id == silent_id && !u->player.online;
      },
      30s, callbacks_from);
  // Two more rounds of reads of the others after the silent one was found gone.
  const size_t reads_from = s.log().size();
  const sim::Match others_read{.action = "GetVolume", .where = [silent](const sim::Request& r) {
                                 return r.speaker != silent;
                               }};
  const bool two_rounds =
      wait_until([&] { return count_since(s, reads_from, others_read) >= 2 * (s.size() - 1); });
  busy.store(false);
  notifier.join();
  ASSERT_TRUE(gone);
  EXPECT_TRUE(two_rounds);
  for (const Callback& c : run.listener->all()) {
    if (const auto* u = c.delta_as<PlayerUpdated>(); u != nullptr && u->player.id != silent_id) {
      EXPECT_TRUE(u->player.online) << u->player.room_name;
    }
  }
  size_t refused = 0;
  const std::vector<sim::Notification> notes = s.notifications().all();
  for (size_t i = notified_from; i < notes.size(); ++i) {
    refused += notes[i].speaker != silent && notes[i].status != 200 ? 1 : 0;
  }
  EXPECT_EQ(refused, 0u);
}

// A speaker that forgets our subscriptions gets every one of them back, content included: at once
// when it counts a new boot (the holder's topology event tells, or the holder itself refuses a
// renewal), within a few checks when the holder forgets them with the same boot sequence (as when
// the device serving the speakers restarted), and otherwise at its next renewal, whose refusal
// turns at once into a new SUBSCRIBE for that service.
TEST(Presence, ASpeakerThatForgetsItsSubscriptionsGetsThemAllBack) {
  enum class Who { Holder, Other, Everyone };
  struct Case {
    const char* name;
    Who who;
    bool restart;  // a new boot sequence; otherwise the same one
    // The renewal of a grant is due after 900 of these; the product's is a second.
    Clock::duration renewal_second;
  };
  const Case cases[] = {
      {"another room restarts", Who::Other, true, 1s},
      {"the holder restarts", Who::Holder, true, 1s},
      {"the holder forgets them", Who::Holder, false, 1s},
      {"every room forgets them", Who::Everyone, false, 1s},
      {"another room forgets them: its next renewal", Who::Other, false, 2ms},
  };
  const std::string services[] = {"AVTransport", "ContentDirectory", "GroupRenderingControl",
                                  "RenderingControl"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Sim s(sim::Household::three_rooms());
    engine::EngineTiming timing = fast_timing();
    timing.tick = 20ms;
    timing.presence_holder = 200ms;
    timing.renewal_second = c.renewal_second;
    Running run(config_for(s), timing);
    settle(s, run);
    const size_t holder = topology_holder(s);
    std::vector<size_t> who;
    for (size_t i = 0; i < s.size(); ++i) {
      if (c.who == Who::Everyone || (c.who == Who::Holder) == (i == holder)) {
        who.push_back(i);
      }
    }
    if (c.who == Who::Other) {
      who.resize(1);
    }
    const size_t from = s.log().size();
    const Clock::time_point begun = Clock::now();
    for (const size_t i : who) {
      if (c.restart) {
        s.speaker(i).restart();
      } else {
        s.speaker(i).forget_subscriptions();
      }
    }
    for (const size_t i : who) {
      const size_t held = i == holder ? 6 : 4;
      EXPECT_TRUE(wait_until([&] { return s.speaker(i).subscriptions().size() == held; }))
          << s.speaker(i).room();
      for (const std::string& service : services) {
        EXPECT_EQ(count_since(s, from,
                              sim::Match{.speaker = i,
                                         .method = "SUBSCRIBE",
                                         .service = service,
                                         .where =
                                             [](const sim::Request& r) {
                                               return r.header("CALLBACK").has_value();
                                             }}),
                  1u)
            << s.speaker(i).room() << " " << service;
      }
    }
    std::printf("[ timing   ] %s: subscribed again after %.0f ms\n", c.name,
                std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
    // What changes at them now is heard, content included.
    for (const size_t i : who) {
      const size_t notified_from = s.notifications().size();
      s.speaker(i).notify("ContentDirectory");
      EXPECT_TRUE(s.notifications().wait_for(
          [&](const sim::Notification& n) {
            return n.speaker == i && n.service == "ContentDirectory" && n.status == 200;
          },
          30s, notified_from))
          << s.speaker(i).room();
    }
  }
}

// A speaker that stops answering and is back before the next check, its subscriptions moved away
// meanwhile, gets them back at that check: the household refresh that found it gone and the one
// that found it back both ran between two checks, which saw it online each time.
TEST(Presence, ASpeakerGoneAndBackBetweenTwoChecksIsSubscribedAgain) {
  sim::Sim s(sim::Household::three_rooms());
  engine::EngineTiming timing = fast_timing();
  timing.tick = 20ms;
  timing.presence_holder = 1500ms;
  Running run(config_for(s), timing);
  settle(s, run);
  const size_t holder = topology_holder(s);
  const size_t other = (holder + 1) % s.size();
  const std::string id = s.speaker(other).uuid();
  // Each check asks the holder to renew its topology subscription: right after one, the steps
  // below have the time until the next to themselves.
  const sim::Match holder_renewals = topology_renewals(holder);
  const size_t checked_from = s.log().size();
  ASSERT_TRUE(wait_until([&] { return count_since(s, checked_from, holder_renewals) >= 1; }));

  // Gone: the household refresh a topology event sets off finds it so.
  s.speaker(other).stop();
  s.speaker(holder).notify("ZoneGroupTopology");
  ASSERT_TRUE(wait_until([&] { return !online_in_store(run, id); }));
  // Back with a new boot: the topology event moves its subscriptions away (it is still taken for
  // gone), and the refresh after it finds it there.
  const size_t back_from = s.log().size();
  s.speaker(other).restart();
  ASSERT_TRUE(wait_until([&] {
    return online_in_store(run, id) && count_since(s, back_from, unsubscribes(other)) >= 4;
  }));
  EXPECT_TRUE(wait_until([&] { return s.speaker(other).subscriptions().size() == 4; }));
  s.speaker(other).set_volume(43);
  EXPECT_TRUE(run.listener->wait_for([&](const Callback& c) {
    const auto* u = c.delta_as<PlayerUpdated>();
    return u != nullptr && u->player.id == id && u->player.volume == 43;
  }));
}

// A speaker that drops off the network and comes back without restarting (same address, same boot
// sequence: its Wi-Fi dropped, its plug moved on a switch) is found again at the next check after
// its return, however long it was away within its flat spell: a host that has answered as a
// speaker is asked again as usual then, never after a wait that grew with the absence. While it is
// away, a discovery pass that reads the household through another speaker neither reports it
// online nor subscribes to it.
TEST(Presence, ASpeakerBackAfterALongAbsenceIsFoundAtTheNextCheck) {
  for (const bool holder_away : {false, true}) {
    SCOPED_TRACE(holder_away ? "the topology holder" : "another room");
    sim::Sim s(sim::Household::three_rooms());
    wexo_model::CoreConfig config = config_for(s);
    // Discovery reaches the household through whichever speaker answers.
    config.manual_ips.clear();
    for (size_t i = 0; i < s.size(); ++i) {
      config.manual_ips.push_back(s.speaker(i).address());
    }
    engine::EngineTiming timing = fast_timing();
    timing.tick = 20ms;
    timing.presence_holder = 100ms;
    timing.presence_all = 20ms;
    timing.presence_retry = 20ms;
    // As far beyond the first wait as the product's 5 min are beyond its 1 s.
    timing.presence_retry_max = std::chrono::hours(1);
    timing.presence_retry_flat = std::chrono::hours(1);
    Running run(config, timing);
    settle(s, run);
    // A notification on its way when the speaker goes is a sign of life that would keep it.
    ASSERT_TRUE(notifications_done(s));
    const size_t holder = topology_holder(s);
    const size_t away = holder_away ? holder : (holder + 1) % s.size();
    const std::string away_id = s.speaker(away).uuid();
    const auto online_is = [&](bool online) {
      return [&away_id, online](const Callback& c) {
        if (const auto* u = c.delta_as<PlayerUpdated>()) {
          return u->player.id == away_id && u->player.online == online;
        }
        if (const auto* u = c.delta_as<wexo_model::HouseholdUpdated>()) {
          return std::any_of(
              u->household.players.begin(), u->household.players.end(),
              [&](const wexo_model::Player& p) { return p.id == away_id && p.online == online; });
        }
        return false;
      };
    };

    // Away: nothing sent to it is answered (no route to it: each request fails at once), and it
    // sends nothing.
    const size_t away_from = s.log().size();
    s.speaker(away).script("*", "*", sim::Close{});
    s.speaker(away).silent(true);
    const auto gone = run.listener->wait_for(online_is(false), 30s, run.listener->size());
    ASSERT_TRUE(gone);
    // A discovery pass while it is away rebuilds the household from a topology that still lists
    // it.
    const size_t topology_reads = s.log().count({.action = "GetZoneGroupState"});
    run.run(engine::Engine::discovery_pass(run.core->engine()));
    EXPECT_GT(s.log().count({.action = "GetZoneGroupState"}), topology_reads);
    // Away long enough for a wait doubled at each unanswered read to have grown to 10 s, and
    // still within its flat spell.
    EXPECT_TRUE(wait_until(
        [&] { return count_since(s, away_from, {.speaker = away, .action = "GetVolume"}) >= 10; }));
    EXPECT_FALSE(run.listener->wait_for(online_is(true), 0ms, *gone + 1));
    EXPECT_EQ(count_since(s, away_from, subscribes(away)), 0u);
    ASSERT_FALSE(online_in_store(run, away_id));

    // Back.
    const size_t back_from = s.log().size();
    const size_t callbacks_from = run.listener->size();
    s.speaker(away).clear_scripts();
    s.speaker(away).silent(false);
    EXPECT_TRUE(run.listener->wait_for(online_is(true), 30s, callbacks_from));
    // Found within a few checks: the others were read no more than a few times meanwhile.
    const size_t others_read =
        count_since(s, back_from, {.action = "GetVolume", .where = [away](const sim::Request& r) {
                                     return r.speaker != away;
                                   }});
    EXPECT_LE(others_read, 4 * (s.size() - 1));
    // Subscribed again, and what changes at it is heard.
    EXPECT_TRUE(wait_until([&] { return s.speaker(away).subscriptions().size() >= 4; }));
    s.speaker(away).set_volume(47);
    EXPECT_TRUE(run.listener->wait_for([&](const Callback& c) {
      const auto* u = c.delta_as<PlayerUpdated>();
      return u != nullptr && u->player.id == away_id && u->player.volume == 47;
    }));
  }
}

// A host that backs off, because it has never answered or because it answered as a speaker once
// and has been away past its flat spell, is asked again at once on a sign of life: an answer to a
// discovery pass (its description, as after an SSDP answer), or a new boot sequence in the
// holder's topology event (it restarted). Not after the wait it had grown to.
TEST(Presence, AHostThatBacksOffIsAskedAgainAtOnceOnASignOfLife) {
  enum class Sign { AnswersDiscovery, Restarts };
  struct Case {
    const char* name;
    bool answered_before;
    Sign sign;
  };
  const Case cases[] = {
      {"never answered; answers discovery", false, Sign::AnswersDiscovery},
      {"away past its flat spell; answers discovery", true, Sign::AnswersDiscovery},
      {"away past its flat spell; restarts", true, Sign::Restarts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Sim s(sim::Household::three_rooms());
    constexpr size_t late = 2;
    const auto away = [&s] {
      s.speaker(late).script("*", "*", sim::Close{});
      s.speaker(late).silent(true);
    };
    if (!c.answered_before) {
      away();
    }
    wexo_model::CoreConfig config = config_for(s);
    config.manual_ips = {s.speaker(0).address(), s.speaker(late).address()};
    engine::EngineTiming timing = fast_timing();
    timing.tick = 20ms;
    timing.presence_all = 20ms;
    // Waits of 250 ms, then (past a flat spell of 500 ms for one that answered) 500 ms, 1 s, 2 s.
    timing.presence_retry = 250ms;
    timing.presence_retry_flat = 500ms;
    timing.presence_retry_max = std::chrono::hours(1);
    Running run(config, timing);
    const std::string late_id = s.speaker(late).uuid();
    size_t away_from = 0;
    if (c.answered_before) {
      settle(s, run);
      ASSERT_NE(topology_holder(s), late);
      ASSERT_TRUE(notifications_done(s));
      away_from = s.log().size();
      away();
      ASSERT_TRUE(wait_until([&] { return !online_in_store(run, late_id); }));
    } else {
      ASSERT_TRUE(run.listener->wait_status(K::Ready));
    }
    // Left unanswered until its wait has grown past a second (reads a second apart or more, the
    // next 2 s after the last), whichever read had the turn: the presence read, its group's
    // refresh, ... (on a loaded machine the others often do).
    ASSERT_TRUE(wait_until([&] {
      const std::vector<sim::Request> all = s.log().all();
      std::optional<Clock::time_point> previous;
      for (size_t i = away_from; i < all.size(); ++i) {
        if (all[i].speaker != late || all[i].method != "POST") {
          continue;
        }
        if (previous && all[i].at - *previous >= 1s) {
          return true;
        }
        previous = all[i].at;
      }
      return false;
    }));
    ASSERT_FALSE(online_in_store(run, late_id));

    s.speaker(late).clear_scripts();
    s.speaker(late).silent(false);
    if (c.sign == Sign::AnswersDiscovery) {
      run.run(engine::Engine::discovery_pass(run.core->engine()));
    } else {
      s.speaker(late).restart();
    }
    const size_t from = s.log().size();
    EXPECT_TRUE(wait_until([&] { return online_in_store(run, late_id); }));
    const size_t others_read = count_since(
        s, from,
        {.action = "GetVolume", .where = [](const sim::Request& r) { return r.speaker != late; }});
    EXPECT_LE(others_read, 4 * (s.size() - 1));
  }
}

}  // namespace
}  // namespace wexo_core::testing
