// The live loop against the speaker simulator, on compressed ticks: the watchdog's switch to
// polling when the speakers stay silent, what polling reads and how often, the way back to event
// mode, forced polling, and the command confirmations in either mode.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "core_support.h"

namespace wexo_core::testing {
namespace {

using wexo_model::QueueChanged;
using K = CoreStatus::Kind;

constexpr auto kTick = 50ms;

engine::EngineTiming compressed_timing() {
  engine::EngineTiming t = fast_timing();
  t.tick = kTick;
  t.watchdog = 10 * kTick;
  return t;
}

// The requests in [from, to) of the log that match.
size_t count_between(const std::vector<sim::Request>& all, size_t from, size_t to,
                     const sim::Match& match) {
  size_t n = 0;
  for (size_t i = from; i < to && i < all.size(); ++i) {
    n += match(all[i]) ? 1 : 0;
  }
  return n;
}

sim::Match action(std::string name) {
  return sim::Match{.action = std::move(name)};
}

TEST(LiveLoop, SilentSpeakersFallBackToPollingAndTheFirstEventEndsIt) {
  // One room: its group is the focus, and a household refresh is one group read and one volume
  // read of it. So every GetVolume belongs to a household refresh and every other GetTransportInfo
  // to the focus's read of a tick.
  sim::Sim s(sim::Household::rooms(1));
  silence(s);
  Output output;
  Running run(config_for(s), compressed_timing());
  const auto fallback = run.listener->wait_status(K::PollingFallback, 30s);
  ASSERT_TRUE(fallback);
  const std::optional<Clock::time_point> subscribed = run.engine().subscribed_at();
  ASSERT_TRUE(subscribed);
  EXPECT_GE(run.listener->all()[*fallback].at - *subscribed, 10 * kTick);
  EXPECT_TRUE(run.engine().polling());

  // Two alarm-list checks are thirty ticks apart; what lies between shows the whole schedule.
  ASSERT_TRUE(s.log().wait_count(action("ListAlarms"), 2, 60s));
  const std::vector<sim::Request> all = s.log().all();
  std::vector<size_t> alarm_checks;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].action == "ListAlarms") {
      alarm_checks.push_back(i);
    }
  }
  const size_t from = alarm_checks[0];
  const size_t to = alarm_checks[1];
  const sim::Match queue_checks{.action = "Browse", .where = [](const sim::Request& r) {
                                  return r.arg("ObjectID") == "Q:0" &&
                                         r.arg("RequestedCount") == "1";
                                }};
  EXPECT_EQ(count_between(all, from, to, queue_checks), 6u);
  EXPECT_EQ(count_between(all, from, to, action("GetZoneGroupState")), 2u);
  // The focused group's timer is read right after each alarm check.
  EXPECT_EQ(count_between(all, from, to, action("GetRemainingSleepTimerDuration")), 1u);
  // Six household refreshes of their own, and one in each of the two topology polls.
  const size_t household_reads = count_between(all, from, to, action("GetVolume"));
  EXPECT_EQ(household_reads, 8u);
  for (const char* read :
       {"GetTransportInfo", "GetPositionInfo", "GetMediaInfo", "GetTransportSettings",
        "GetCrossfadeMode", "GetGroupVolume", "GetGroupMute"}) {
    EXPECT_EQ(count_between(all, from, to, action(read)) - household_reads, 30u) << read;
  }
  const std::string& text = output.text();
  EXPECT_EQ(count_of(text,
                     " WARN no GENA events within 10 s of subscribing; switching to "
                     "polling\n"),
            1u);

  // The first notification brings event mode back.
  silence(s, false);
  const size_t before = run.listener->size();
  s.speaker(0).notify("RenderingControl");
  ASSERT_TRUE(run.listener->wait_status(K::Ready, 10s, before));
  EXPECT_FALSE(run.engine().polling());

  // A tick that was under way may still finish its reads; from then on only the focus's position
  // is read, every fifth tick. Confirmations and queue notices are the events' business now.
  std::this_thread::sleep_for(10 * kTick);
  const size_t mark = s.log().size();
  const Clock::time_point marked = Clock::now();
  const size_t callbacks = run.listener->size();
  const std::string coordinator = s.speaker(0).uuid();
  run.engine().confirm_group(coordinator);
  run.engine().confirm_player(coordinator);
  const wexo_model::Result<engine::GroupTarget> target = run.engine().resolve_group(coordinator);
  ASSERT_TRUE(target);
  run.engine().after_queue_change(*target);
  std::this_thread::sleep_for(40 * kTick);
  ASSERT_TRUE(wait_until([&] { return count_since(s, mark, action("GetPositionInfo")) >= 3; }));
  const Clock::duration window = Clock::now() - marked;
  const std::vector<sim::Request> later = s.log().all();
  size_t positions = 0;
  for (size_t i = mark; i < later.size(); ++i) {
    EXPECT_EQ(later[i].action, "GetPositionInfo");
    ++positions;
  }
  // No more than one read per five ticks of the window (and one at either end): a late tick
  // shortens the gap to the next read, so the gaps themselves tell nothing on a loaded machine.
  EXPECT_LE(positions, static_cast<size_t>(window / (5 * kTick)) + 2);
  const std::vector<Callback> heard = run.listener->all();
  for (size_t i = callbacks; i < heard.size(); ++i) {
    EXPECT_FALSE(heard[i].delta_as<QueueChanged>()) << i;
  }
}

TEST(LiveLoop, OneHangingSubscribeDoesNotHideTheEventsOfTheOthers) {
  // The speaker never answers its AlarmClock SUBSCRIBE, and the pass waits for that request while
  // every other subscription works: their events arrive meanwhile, and the watchdog counts from
  // the first subscription that worked.
  sim::Sim s(sim::Household::rooms(1));
  s.speaker(0).script("AlarmClock", "SUBSCRIBE", sim::Hang{});
  engine::EngineTiming timing = compressed_timing();
  timing.subscribe_limit = 120s;  // the pass is still waiting when the test ends
  // Room for a notification's way on a loaded machine; the test does not wait it out.
  timing.watchdog = 5s;
  Running run(config_for(s), timing);
  ASSERT_TRUE(s.log().wait_count(subscribes(0), 6));
  ASSERT_TRUE(wait_until([&] {
    const std::optional<Clock::time_point> subscribed = run.engine().subscribed_at();
    const std::optional<Clock::time_point> event = run.engine().last_event_at();
    return subscribed && event && *event >= *subscribed;
  }));
  // With an event in, the watchdog leaves event mode alone.
  const Clock::time_point subscribed = *run.engine().subscribed_at();
  ASSERT_TRUE(wait_until([&] { return Clock::now() > subscribed + timing.watchdog + 4 * kTick; }));
  EXPECT_FALSE(run.engine().polling());
  EXPECT_FALSE(run.listener->wait_status(K::PollingFallback, 0s));
}

TEST(LiveLoop, AnS1HouseholdIsNeverReadThroughTheFocus) {
  // S1 support off: the household is shown, and every command refuses it, so neither the
  // focus's position reads (event mode) nor its group reads (polling) may reach it; whether the
  // focus names its group or falls back to it.
  struct Case {
    bool force_polling;
    bool focus;
  };
  for (const Case c : {Case{false, true}, Case{true, true}, Case{true, false}}) {
    SCOPED_TRACE(fmt::format("{} polling, focus {}", c.force_polling ? "forced" : "no",
                             c.focus ? "set" : "unset"));
    sim::Household household = sim::Household::rooms(1);
    household.players[0].sw_gen = "1";
    sim::Sim s(household);
    wexo_model::CoreConfig config = config_for(s);
    config.force_polling = c.force_polling;
    Running run(config, compressed_timing());
    ASSERT_TRUE(wait_until([&] { return !run.core->snapshot().empty(); }));
    if (c.focus) {
      run.engine().set_focus(run.core->snapshot().at(0).groups.at(0).id);
    }
    // Eleven ticks: two position reads' worth in event mode, eleven group reads while polling.
    std::this_thread::sleep_for(11 * kTick);
    for (const char* read : {"GetPositionInfo", "GetTransportInfo"}) {
      EXPECT_EQ(s.log().count(action(read)), 0u) << read;
    }
  }
}

TEST(LiveLoop, ForcedPollingNeverListensAndConfirmsEveryCommand) {
  sim::Sim s(sim::Household::three_rooms());
  wexo_model::CoreConfig config = config_for(s);
  config.force_polling = true;
  engine::EngineTiming timing = fast_timing();
  timing.tick = std::chrono::hours(1);  // only the first tick comes
  Running run(config, timing);
  const auto fallback = run.listener->wait_status(K::PollingFallback);
  ASSERT_TRUE(fallback);
  const auto household = run.listener->wait_for(
      [](const Callback& c) { return c.delta_as<wexo_model::HouseholdUpdated>() != nullptr; });
  ASSERT_TRUE(household);
  EXPECT_LT(*fallback, *household);
  // The start's household refresh reads each player's mute last.
  ASSERT_TRUE(s.log().wait_count(action("GetMute"), s.size()));
  ASSERT_TRUE(wait_quiet(s, *run.listener));
  std::vector<K> statuses;
  for (const Callback& c : run.listener->all()) {
    if (c.status()) {
      statuses.push_back(c.status()->kind);
    }
  }
  EXPECT_EQ(statuses, (std::vector<K>{K::Discovering, K::PollingFallback}));
  EXPECT_TRUE(run.engine().polling());
  EXPECT_EQ(run.engine().gena_port(), 0);
  EXPECT_EQ(run.engine().subscriptions(), nullptr);
  EXPECT_EQ(s.log().count({.method = "SUBSCRIBE"}), 0u);

  // A command's confirmation: exactly one read of the group, of every kind.
  sim::Speaker& bedroom = s.speaker("Bedroom");
  const size_t mark = s.log().size();
  const size_t callbacks = run.listener->size();
  run.engine().confirm_group(bedroom.uuid());
  ASSERT_TRUE(wait_until([&] { return count_since(s, mark, {.speaker = bedroom.index()}) >= 7; }));
  ASSERT_TRUE(wait_quiet(s, *run.listener));
  std::map<std::string, int> reads;
  const std::vector<sim::Request> all = s.log().all();
  for (size_t i = mark; i < all.size(); ++i) {
    reads[all[i].uuid + " " + all[i].action] += 1;
  }
  std::map<std::string, int> expected;
  for (const char* read :
       {"GetTransportInfo", "GetPositionInfo", "GetMediaInfo", "GetTransportSettings",
        "GetCrossfadeMode", "GetGroupVolume", "GetGroupMute"}) {
    expected[bedroom.uuid() + " " + read] = 1;
  }
  EXPECT_EQ(reads, expected);

  const wexo_model::Result<engine::GroupTarget> target = run.engine().resolve_group(bedroom.uuid());
  ASSERT_TRUE(target);
  run.engine().after_queue_change(*target);
  const auto queue = run.listener->wait_for(
      [](const Callback& c) { return c.delta_as<QueueChanged>() != nullptr; }, 30s, callbacks);
  ASSERT_TRUE(queue);
  EXPECT_EQ(*run.listener->all()[*queue].delta_as<QueueChanged>(),
            (QueueChanged{s.household().id, bedroom.uuid()}));
}

}  // namespace
}  // namespace wexo_core::testing
