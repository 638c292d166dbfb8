// Alarms, the sleep timer, the speakers' clock and the line-in and TV inputs through the core
// object against the speaker simulator: the arguments on the wire, the checks that come before
// any request, the deltas a write announces, the sleep-timer read after a change, the clock
// offsets, and the input refusals and the read a polling core waits for.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <thread>

#include "control_support.h"

namespace wexo_core::testing {
namespace {

using wexo_model::Alarm;
using wexo_model::AlarmsChanged;
using wexo_model::GroupUpdated;
using wexo_model::PlayMode;
using wexo_model::Recurrence;
using wexo_model::RepeatMode;
using wexo_model::SourceKind;
using wexo_model::Weekday;
using wexo_model::WexoError;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Compared with the path of alarm requests and of GetTimeNow, since the clock read goes through
// the same service as the alarms.
constexpr std::string_view kAlarmClock = "/AlarmClock/Control";

// Builds a valid alarm for the tests to alter one field at a time. It leaves id, duration and
// program_uri unset, so passing it to alarm_upsert as it stands creates an alarm and makes the
// core fill in the defaults.
Alarm alarm_for(const std::string& room_id) {
  Alarm a;
  a.room_id = room_id;
  a.start_time = "07:30:00";
  // Wednesday stands before Monday on purpose: the wire text is expected in day order, as ON_13,
  // and the list later reads back as Monday, Wednesday.
  a.recurrence = Recurrence{Recurrence::Kind::Custom, {Weekday::Wed, Weekday::Mon}};
  a.enabled = true;
  // Metadata without a program: the chime carries none.
  a.program_metadata = "<DIDL-Lite/>";
  // This pair goes out as the single word SHUFFLE and must read back from the speaker's list as
  // the same pair.
  a.play_mode = PlayMode{true, RepeatMode::All};
  a.volume = 30;
  a.include_linked_zones = true;
  return a;
}

// Empties the outgoing queue and keeps just the alarm deltas, throwing other kinds away. Each call
// therefore reports what was queued since the last drain, and a test that wants other deltas must
// not call this first.
std::vector<AlarmsChanged> alarm_deltas(Rig& rig) {
  std::vector<AlarmsChanged> out;
  for (const StateDelta& d : deltas_of(drain(rig.outgoing))) {
    if (const auto* a = std::get_if<AlarmsChanged>(&d)) {
      out.push_back(*a);
    }
  }
  return out;
}

// Reads the alarm-list version the engine holds for a household, or nothing when it holds none.
// The string is copied inside the callback, so the result does not refer to the table after the
// callback has ended.
std::optional<std::string> alarm_version(Rig& rig, const std::string& household) {
  return rig.engine->with_alarm_versions([&](auto& versions) -> std::optional<std::string> {
    const auto it = versions.find(household);
    return it == versions.end() ? std::nullopt : std::optional<std::string>(it->second);
  });
}

// ---- alarms

TEST(Alarms, CreateListUpdateAndDelete) {
  ControlRig rig;
  const std::string hh = household_id(rig);
  const std::string bedroom = rig.bedroom().uuid();

  // Create: no ID argument, the defaults filled in, the speaker's id back.
  size_t from = rig.sim().log().size();
  // The request goes to the living room although the alarm is for the bedroom: a speaker of the
  // household takes the write, and the target room travels only as RoomUUID.
  Result<std::string> created = rig.core->alarm_upsert(hh, alarm_for(bedroom));
  ASSERT_TRUE(created.ok()) << created.error().display();
  EXPECT_EQ(*created, "1");
  std::vector<sim::Request> sent = rig.since(from);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].speaker, rig.living().index());
  EXPECT_EQ(sent[0].path, kAlarmClock);
  EXPECT_EQ(sent[0].action, "CreateAlarm");
  // Pairs is an ordered list, so this checks the order of the arguments as well as their values.
  // The empty ProgramMetaData matters: the alarm did hold metadata, but without a program URI it
  // is dropped along with the switch to the chime.
  EXPECT_EQ(sent[0].args, (Pairs{{"StartLocalTime", "07:30:00"},
                                 {"Duration", "01:00:00"},
                                 {"Recurrence", "ON_13"},
                                 {"Enabled", "1"},
                                 {"RoomUUID", bedroom},
                                 {"ProgramURI", "x-rincon-buzzer:0"},
                                 {"ProgramMetaData", ""},
                                 {"PlayMode", "SHUFFLE"},
                                 {"Volume", "30"},
                                 {"IncludeLinkedZones", "1"}}));
  // One write gives exactly one delta, and it names the household, not the alarm that changed.
  EXPECT_EQ(alarm_deltas(rig), std::vector<AlarmsChanged>{AlarmsChanged{hh}});

  // List: the speaker's list comes back, its version is kept, nothing is announced.
  Result<std::vector<Alarm>> listed = rig.core->alarms(hh);
  ASSERT_TRUE(listed.ok()) << listed.error().display();
  ASSERT_EQ(listed->size(), 1u);
  Alarm expected = alarm_for(bedroom);
  expected.id = "1";
  expected.duration = "01:00:00";
  expected.program_uri = "x-rincon-buzzer:0";
  // The list gives the days in week order, so the expected value has to be reordered from what
  // alarm_for set.
  expected.recurrence.days = {Weekday::Mon, Weekday::Wed};
  EXPECT_EQ(listed->at(0).id, "1");
  EXPECT_EQ(listed->at(0).room_id, bedroom);
  EXPECT_EQ(listed->at(0).duration, "01:00:00");
  EXPECT_EQ(listed->at(0).recurrence, expected.recurrence);
  EXPECT_EQ(listed->at(0).play_mode, expected.play_mode);
  EXPECT_TRUE(alarm_deltas(rig).empty());
  const sim::Shared shared = rig.sim().shared();
  // The version is kept as text: the uuid of the speaker that answered, a colon and the
  // simulator's counter.
  EXPECT_EQ(alarm_version(rig, hh),
            rig.living().uuid() + ":" + std::to_string(shared.alarm_version));
  // The mark still points before the create, so the last request after it is the list call, which
  // takes no arguments.
  EXPECT_EQ(rig.since(from).back().args, Pairs{});

  // Update: ID first, the program's metadata sent, the same id back; the version is forgotten.
  Alarm changed = alarm_for(bedroom);
  // A set id is what turns the same alarm_upsert call from a create into an update.
  changed.id = "1";
  changed.start_time = "23:59:59";
  changed.duration = "00:30:00";
  changed.program_uri = "x-sonos-http:song.mp3";
  changed.program_metadata = "<DIDL-Lite>meta</DIDL-Lite>";
  from = rig.sim().log().size();
  Result<std::string> updated = rig.core->alarm_upsert(hh, changed);
  ASSERT_TRUE(updated.ok()) << updated.error().display();
  EXPECT_EQ(*updated, "1");
  sent = rig.since(from);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].action, "UpdateAlarm");
  // The ten arguments of a create plus the leading ID.
  ASSERT_EQ(sent[0].args.size(), 11u);
  EXPECT_EQ(sent[0].args[0], (std::pair<std::string, std::string>{"ID", "1"}));
  EXPECT_EQ(sent[0].arg("Duration"), "00:30:00");
  EXPECT_EQ(sent[0].arg("ProgramURI"), "x-sonos-http:song.mp3");
  EXPECT_EQ(sent[0].arg("ProgramMetaData"), "<DIDL-Lite>meta</DIDL-Lite>");
  EXPECT_EQ(rig.sim().shared().alarms.at(0).start_time, "23:59:59");
  EXPECT_EQ(alarm_deltas(rig), std::vector<AlarmsChanged>{AlarmsChanged{hh}});
  // The list call above had stored a version; a successful write erases the entry altogether
  // instead of leaving the old one in place.
  EXPECT_EQ(alarm_version(rig, hh), std::nullopt);

  // An update answers with its own id, whatever the reply holds.
  rig.living().script_once(
      "AlarmClock", "UpdateAlarm",
      sim::RawReply{
          200, sim::soap_reply(sim::Service::AlarmClock, "UpdateAlarm", {{"AssignedID", "99"}})});
  updated = rig.core->alarm_upsert(hh, changed);
  ASSERT_TRUE(updated.ok());
  // The scripted reply says 99, so a result of 1 can only come from the alarm that was passed in.
  EXPECT_EQ(*updated, "1");
  (void)drain(rig.outgoing);

  // Delete: the id as given.
  from = rig.sim().log().size();
  ASSERT_TRUE(rig.core->alarm_delete(hh, "1").ok());
  sent = rig.since(from);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].action, "DestroyAlarm");
  EXPECT_EQ(sent[0].args, (Pairs{{"ID", "1"}}));
  EXPECT_TRUE(rig.sim().shared().alarms.empty());
  EXPECT_EQ(alarm_deltas(rig), std::vector<AlarmsChanged>{AlarmsChanged{hh}});
}

// Breaks a valid alarm in one way per case and expects the exact error with no traffic. The order
// of the checks is part of what is tested: start time, duration, volume, an empty room, then
// whether the room belongs to the household.
TEST(Alarms, ChecksComeBeforeAnyRequest) {
  ControlRig rig;
  // A second household in the same core gives a room id that exists but belongs elsewhere, and a
  // second log in which a stray request would show.
  sim::Sim garage(garage_household());
  add_household(rig, garage);
  const size_t garage_from = garage.log().size();
  const std::string hh = household_id(rig);
  const std::string bedroom = rig.bedroom().uuid();
  // Here change spoils the alarm that alarm_for built, and household is the argument passed beside
  // it, so a case can be wrong in either.
  struct Case {
    const char* name;
    std::function<void(Alarm&)> change;
    std::string household;
    WexoError expected;
  };
  const auto parse = [](const char* reason) {
    return WexoError::parse(std::string("alarm ") + reason);
  };
  // Two cases fix the order of the checks by being wrong in several ways. The one with four faults
  // must report the start time, and the loud one, with volume 101 and no room, must report the
  // volume.
  const std::vector<Case> cases = {
      {"one hour digit", [](Alarm& a) { a.start_time = "7:00:00"; }, hh,
       parse("start time must be HH:MM:SS")},
      {"hour 24", [](Alarm& a) { a.start_time = "24:00:00"; }, hh,
       parse("start time must be HH:MM:SS")},
      {"minute 60", [](Alarm& a) { a.start_time = "07:60:00"; }, hh,
       parse("start time must be HH:MM:SS")},
      {"the first fault wins",
       [](Alarm& a) {
         a.start_time = "7:00";
         a.duration = "x";
         a.volume = 200;
         a.room_id.clear();
       },
       hh, parse("start time must be HH:MM:SS")},
      {"short duration", [](Alarm& a) { a.duration = "1:00:00"; }, hh,
       parse("duration must be HH:MM:SS")},
      {"loud",
       [](Alarm& a) {
         a.volume = 101;
         a.room_id.clear();
       },
       hh, parse("volume must be 0\u2013100")},
      {"no room", [](Alarm& a) { a.room_id.clear(); }, hh, parse("needs a room")},
      {"a room of another household", [&garage](Alarm& a) { a.room_id = garage.speaker(0).uuid(); },
       hh, WexoError::not_found(garage.speaker(0).uuid())},
      {"an unknown household names the room", [](Alarm&) {}, "Sonos_nobody",
       WexoError::not_found(bedroom)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Alarm a = alarm_for(bedroom);
    c.change(a);
    const size_t from = rig.sim().log().size();
    const Result<std::string> result = rig.core->alarm_upsert(c.household, a);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.expected);
    EXPECT_EQ(rig.since(from).size(), 0u);
    // The mark was taken once before the loop, so this also covers the earlier cases.
    EXPECT_EQ(garage.log().size(), garage_from);
    EXPECT_TRUE(alarm_deltas(rig).empty());
  }
  // The edges of the day pass.
  for (const char* start : {"00:00:00", "23:59:59"}) {
    Alarm a = alarm_for(bedroom);
    a.start_time = start;
    EXPECT_TRUE(rig.core->alarm_upsert(hh, a).ok()) << start;
  }
}

// Follows the kept version through odd list replies and then refused writes. The steps build on
// each other: each compares with the version the previous one left, so their order matters.
TEST(Alarms, FailuresAndListsAnnounceNothing) {
  ControlRig rig;
  const std::string hh = household_id(rig);
  sim::Alarm existing;
  existing.room_uuid = rig.kitchen().uuid();
  rig.sim().set_alarms({existing});

  // A list without its version leaves the table alone; one without its list is empty.
  ASSERT_TRUE(rig.core->alarms(hh).ok());
  const std::optional<std::string> version = alarm_version(rig, hh);
  ASSERT_TRUE(version);
  // Replacing the list also moves the simulator's version on. The inequality check after the next
  // list call depends on that.
  rig.sim().set_alarms({existing, existing});
  rig.living().script_once("AlarmClock", "ListAlarms", sim::Omit{{"CurrentAlarmListVersion"}});
  Result<std::vector<Alarm>> listed = rig.core->alarms(hh);
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed->size(), 2u);
  // The two alarms came through, yet the old version stays, because a reply without one neither
  // overwrites nor erases the entry.
  EXPECT_EQ(alarm_version(rig, hh), version);
  rig.living().script_once("AlarmClock", "ListAlarms", sim::Omit{{"CurrentAlarmList"}});
  listed = rig.core->alarms(hh);
  ASSERT_TRUE(listed.ok());
  EXPECT_TRUE(listed->empty());
  // The reply lacked its list but still carried the newer version, and that is stored.
  EXPECT_NE(alarm_version(rig, hh), version);

  // An unreadable list fails, with its version already kept.
  rig.living().script_once(
      "AlarmClock", "ListAlarms",
      sim::RawReply{200, sim::soap_reply(sim::Service::AlarmClock, "ListAlarms",
                                         {{"CurrentAlarmList", "<Alarms><Alarm"},
                                          {"CurrentAlarmListVersion", "RINCON_X:77"}})});
  listed = rig.core->alarms(hh);
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().kind(), WexoError::Kind::Parse);
  // The version is stored before the list is parsed, so it stays even though the call as a whole
  // fails.
  EXPECT_EQ(alarm_version(rig, hh), "RINCON_X:77");

  // Refused writes change nothing.
  rig.living().script("AlarmClock", "*", sim::Fault{402, "Invalid Args"});
  // The wildcard script is not a one-shot, so the delete below meets the same fault as this
  // create.
  const Result<std::string> created = rig.core->alarm_upsert(hh, alarm_for(rig.kitchen().uuid()));
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error(), WexoError::upnp_fault(402, "Invalid Args"));
  const Result<void> deleted = rig.core->alarm_delete(hh, "");
  ASSERT_FALSE(deleted.ok());
  // An empty id is not checked locally: it reaches the wire unchanged and the speaker does the
  // refusing.
  EXPECT_EQ(rig.sim().log().matching({.action = "DestroyAlarm"}).at(0).args, (Pairs{{"ID", ""}}));
  // Only a successful write forgets the version; compare the update in the first alarm test, which
  // leaves none.
  EXPECT_EQ(alarm_version(rig, hh), "RINCON_X:77");
  // This is the first drain in the test, so it covers the list calls as well as the refused
  // writes.
  EXPECT_TRUE(alarm_deltas(rig).empty());

  // An unknown household is named.
  const Result<void> nobody_delete = rig.core->alarm_delete("Sonos_nobody", "1");
  ASSERT_FALSE(nobody_delete.ok());
  // The standing script would have given fault 402, so this error shows that the household lookup
  // fails before a speaker is asked. Unlike alarm_upsert, which names the room, these calls name
  // the household.
  EXPECT_EQ(nobody_delete.error(), WexoError::not_found("Sonos_nobody"));
  const Result<std::vector<Alarm>> nobody_list = rig.core->alarms("Sonos_nobody");
  ASSERT_FALSE(nobody_list.ok());
  EXPECT_EQ(nobody_list.error(), WexoError::not_found("Sonos_nobody"));
}

// ---- sleep timer

TEST(SleepTimer, MinutesOnTheWireThenTheRead) {
  struct Case {
    std::optional<uint32_t> minutes;
    std::string text;
    std::optional<uint32_t> remaining_s;  // what the speaker then runs
  };
  // Minutes become HH:MM:SS on the wire and seconds in the speaker: 90 gives 01:30:00 and 5400.
  // 1439 is the largest value allowed. Zero and no value both send an empty text, which cancels
  // the timer.
  const std::vector<Case> cases = {
      {90, "01:30:00", 5400},           {5, "00:05:00", 300},
      {1439, "23:59:00", 86340},        {0, "", std::nullopt},
      {std::nullopt, "", std::nullopt},
  };
  // One rig serves all cases, so the zero case starts with the 1439-minute timer still running and
  // really has something to cancel.
  ControlRig rig;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const size_t from = rig.sim().log().size();
    // A member's id: the coordinator runs the timer.
    ASSERT_TRUE(rig.core->set_sleep_timer(rig.kitchen().uuid(), c.minutes).ok());
    const std::vector<sim::Request> sent = rig.since(from);
    // Every change is followed by one read, and both go to the coordinator even though the
    // kitchen's id was given.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].speaker, rig.living().index());
    EXPECT_EQ(sent[0].action, "ConfigureSleepTimer");
    EXPECT_EQ(sent[0].args, (Pairs{{"InstanceID", "0"}, {"NewSleepTimerDuration", c.text}}));
    EXPECT_EQ(sent[1].speaker, rig.living().index());
    EXPECT_EQ(sent[1].action, "GetRemainingSleepTimerDuration");
    EXPECT_EQ(sent[1].args, (Pairs{{"InstanceID", "0"}}));
    EXPECT_EQ(rig.living().state().sleep_remaining_s, c.remaining_s);
    // The read stored what the speaker runs, before the call returned.
    EXPECT_EQ(rig.living_group().sleep_timer_remaining_s, c.remaining_s);
  }
}

TEST(SleepTimer, ADayOrMoreIsRefused) {
  ControlRig rig;
  const size_t from = rig.sim().log().size();
  // 1440 minutes is exactly 24 hours, the first value refused. The largest 32-bit value would wrap
  // if it were turned into seconds before the check, and could then look like a short timer.
  for (const uint32_t minutes : {1440u, 5000u, std::numeric_limits<uint32_t>::max()}) {
    SCOPED_TRACE(minutes);
    const Result<void> result = rig.core->set_sleep_timer(rig.living().uuid(), minutes);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), WexoError::parse("sleep timer must be under 24 hours"));
  }
  EXPECT_EQ(rig.since(from).size(), 0u);
}

TEST(SleepTimer, TheReadReachesTheListener) {
  ControlRig rig;
  // The reply differs from the 45 minutes asked for, so the test can tell a value taken from the
  // read from one copied out of the request.
  rig.living().script_once(
      "AVTransport", "GetRemainingSleepTimerDuration",
      sim::RawReply{200,
                    sim::soap_reply(sim::Service::AVTransport, "GetRemainingSleepTimerDuration",
                                    {{"RemainingSleepTimerDuration", "0:42:10"},
                                     {"CurrentSleepTimerGeneration", "7"}})});
  ASSERT_TRUE(rig.core->set_sleep_timer(rig.living().uuid(), 45).ok());
  std::vector<StateDelta> deltas = deltas_of(drain(rig.outgoing));
  // The change and its read together announce one delta: the new value is published once, when the
  // read has been stored.
  ASSERT_EQ(deltas.size(), 1u);
  const auto& group = std::get<GroupUpdated>(deltas[0]).group;
  EXPECT_EQ(group.coordinator_id, rig.living().uuid());
  // 0:42:10 is 42 times 60 plus 10, or 2530 seconds; an hour of one digit is accepted here.
  EXPECT_EQ(group.sleep_timer_remaining_s, 2530u);
  // The timer's generation is kept as text under the coordinator's uuid.
  EXPECT_EQ(rig.engine->with_sleep_generations([&](auto& g) { return g.at(rig.living().uuid()); }),
            "7");

  // Cancelled: the group comes without its timer.
  ASSERT_TRUE(rig.core->set_sleep_timer(rig.living().uuid(), std::nullopt).ok());
  // The scripted reply was used up by the first call, so this delta reflects what the simulator
  // itself reports after the cancel.
  deltas = deltas_of(drain(rig.outgoing));
  ASSERT_EQ(deltas.size(), 1u);
  EXPECT_EQ(std::get<GroupUpdated>(deltas[0]).group.sleep_timer_remaining_s, std::nullopt);
}

TEST(SleepTimer, FailuresOfTheReadAndOfTheChange) {
  ControlRig rig;
  ASSERT_TRUE(rig.core->set_sleep_timer(rig.living().uuid(), 30).ok());
  (void)drain(rig.outgoing);
  const std::optional<uint32_t> stored = rig.living_group().sleep_timer_remaining_s;
  ASSERT_EQ(stored, 1800u);

  // A failed read after a successful change: success, and the store keeps what it had.
  rig.living().script_once("AVTransport", "GetRemainingSleepTimerDuration",
                           sim::Fault{501, "Action failed"});
  EXPECT_TRUE(rig.core->set_sleep_timer(rig.living().uuid(), 10).ok());
  // The speaker now runs 600 seconds while the store still says 1800: the result tells whether the
  // change was accepted, not whether the store is current.
  EXPECT_EQ(rig.living().state().sleep_remaining_s, 600u);
  EXPECT_EQ(rig.living_group().sleep_timer_remaining_s, stored);
  EXPECT_TRUE(deltas_of(drain(rig.outgoing)).empty());

  // A refused change: its fault, and no read.
  rig.living().script_once("AVTransport", "ConfigureSleepTimer", sim::Fault{402, "Invalid Args"});
  const size_t from = rig.sim().log().size();
  const Result<void> result = rig.core->set_sleep_timer(rig.living().uuid(), 10);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), WexoError::upnp_fault(402, "Invalid Args"));
  // The single request is the refused change; a following read would make it two.
  EXPECT_EQ(rig.since(from).size(), 1u);
}

// ---- the speakers' clock

TEST(SpeakerClock, OffsetsInQuarterHours) {
  struct Case {
    const char* name;
    std::string local;
    std::string utc;
    std::optional<int32_t> offset;  // none: the times do not read
  };
  // The two limits are expected for clocks millions of years apart, where the difference in
  // minutes is far beyond 32 bits and must be clamped, not wrapped. Neither limit is a multiple of
  // 15, so the clamped value is not rounded afterwards.
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  // The offset is local time minus UTC, rounded to the nearest quarter hour on both sides of zero:
  // 7 minutes gives 0, 8 gives 15, -8 gives -15. 05:00 against 10:30 gives -330. The date takes
  // part, so 00:30 against 23:30 of the day before is 60.
  const std::vector<Case> cases = {
      {"an hour ahead", "2024-03-10 14:30:00", "2024-03-10 13:30:00", 60},
      {"across midnight", "2024-03-11 00:30:00", "2024-03-10 23:30:00", 60},
      {"across a month and a leap day", "2024-03-01 00:30:00", "2024-02-29 23:30:00", 60},
      {"across a year", "2025-01-01 00:30:00", "2024-12-31 23:30:00", 60},
      {"behind", "2024-03-10 05:00:00", "2024-03-10 10:30:00", -330},
      {"seconds do not count", "2024-03-10 14:30:59", "2024-03-10 13:30:00", 60},
      {"7 minutes", "2024-03-10 13:37:00", "2024-03-10 13:30:00", 0},
      {"8 minutes", "2024-03-10 13:38:00", "2024-03-10 13:30:00", 15},
      {"-8 minutes", "2024-03-10 13:22:00", "2024-03-10 13:30:00", -15},
      {"-7 minutes", "2024-03-10 13:23:00", "2024-03-10 13:30:00", 0},
      {"millions of years ahead", "9999999-01-01 00:00:00", "1-01-01 00:00:00", kMax},
      {"millions of years behind", "1-01-01 00:00:00", "9999999-01-01 00:00:00", kMin},
      {"a year too large to count", "99999999999999999-01-01 00:00:00", "2024-03-10 13:30:00",
       std::nullopt},
      {"no time", "2024-03-10", "2024-03-10 13:30:00", std::nullopt},
      {"not a date", "today 13:30:00", "2024-03-10 13:30:00", std::nullopt},
      {"empty", "2024-03-10 13:30:00", "", std::nullopt},
  };
  ControlRig rig;
  const std::string hh = household_id(rig);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.sim().set_clock(c.local, c.utc);
    const size_t from = rig.sim().log().size();
    const Result<wexo_model::SpeakerClock> clock = rig.core->speaker_clock(hh);
    const std::vector<sim::Request> sent = rig.since(from);
    // Unreadable times do not cause a second request.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].speaker, rig.living().index());
    EXPECT_EQ(sent[0].path, kAlarmClock);
    EXPECT_EQ(sent[0].action, "GetTimeNow");
    EXPECT_EQ(sent[0].args, Pairs{});
    if (c.offset) {
      ASSERT_TRUE(clock.ok()) << clock.error().display();
      EXPECT_EQ(clock->utc_offset_minutes, *c.offset);
      EXPECT_EQ(clock->local_time, c.local);
      EXPECT_EQ(clock->utc_time, c.utc);
    } else {
      ASSERT_FALSE(clock.ok());
      // The error quotes both texts, so it shows which one could not be read.
      EXPECT_EQ(clock.error(), WexoError::parse("GetTimeNow times " + c.local + " / " + c.utc));
    }
  }
}

TEST(SpeakerClock, TextsAreTrimmedAndAMissingOneDoesNotRead) {
  ControlRig rig;
  const std::string hh = household_id(rig);
  // The padding is there to be removed from the result, but it returns in the error checked below.
  rig.sim().set_clock("  2024-03-10 14:30:00\n", "\t2024-03-10 13:30:00 ");
  Result<wexo_model::SpeakerClock> clock = rig.core->speaker_clock(hh);
  ASSERT_TRUE(clock.ok());
  EXPECT_EQ(clock->local_time, "2024-03-10 14:30:00");
  EXPECT_EQ(clock->utc_time, "2024-03-10 13:30:00");

  rig.living().script_once("AlarmClock", "GetTimeNow", sim::Omit{{"CurrentUTCTime"}});
  clock = rig.core->speaker_clock(hh);
  ASSERT_FALSE(clock.ok());
  // The error quotes the untrimmed local time, with its leading spaces and newline, and a missing
  // UTC time counts as empty, so nothing follows the slash.
  EXPECT_EQ(clock.error(), WexoError::parse("GetTimeNow times   2024-03-10 14:30:00\n / "));

  clock = rig.core->speaker_clock("Sonos_nobody");
  ASSERT_FALSE(clock.ok());
  EXPECT_EQ(clock.error(), WexoError::not_found("Sonos_nobody"));
}

// ---- line-in and TV

TEST(Inputs, TheStreamIsSetThenPlayedOnTheCoordinator) {
  // The members are functions of the rig because each case builds its own, and the uuids are not
  // at hand when the table is made.
  struct Case {
    const char* name;
    std::function<Result<void>(Rig&)> call;
    std::function<sim::Speaker&(Rig&)> coordinator;
    std::function<std::string(Rig&)> uri;
    SourceKind source;
  };
  // The first argument names the group by one of its members and the second the player whose input
  // is used. The kitchen belongs to the living room's group, so its cases must reach the living
  // room. The explicit reference return type keeps the lambdas from copying a speaker.
  const std::vector<Case> cases = {
      {"line-in of a room outside the group",
       [](Rig& r) { return r.core->play_line_in(r.kitchen().uuid(), r.bedroom().uuid()); },
       [](Rig& r) -> sim::Speaker& { return r.living(); },
       [](Rig& r) { return "x-rincon-stream:" + r.bedroom().uuid(); }, SourceKind::LineIn},
      {"line-in of the group's own coordinator",
       [](Rig& r) { return r.core->play_line_in(r.bedroom().uuid(), r.bedroom().uuid()); },
       [](Rig& r) -> sim::Speaker& { return r.bedroom(); },
       [](Rig& r) { return "x-rincon-stream:" + r.bedroom().uuid(); }, SourceKind::LineIn},
      {"TV", [](Rig& r) { return r.core->play_tv(r.kitchen().uuid(), r.living().uuid()); },
       [](Rig& r) -> sim::Speaker& { return r.living(); },
       [](Rig& r) { return "x-sonos-htastream:" + r.living().uuid() + ":spdif"; }, SourceKind::Tv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig per case keeps one case's stream and playing state from making the next one pass.
    ControlRig rig;
    sim::Speaker& coordinator = c.coordinator(rig);
    const size_t from = rig.sim().log().size();
    const Result<void> result = c.call(rig);
    ASSERT_TRUE(result.ok()) << result.error().display();
    // In event mode the call ends with Play: no reads.
    const std::vector<sim::Request> sent = rig.since(from);
    ASSERT_EQ(sent.size(), 2u);
    // The stream has to be set before Play, or the coordinator would start whatever it had loaded.
    EXPECT_EQ(sent[0].speaker, coordinator.index());
    EXPECT_EQ(sent[0].action, "SetAVTransportURI");
    EXPECT_EQ(sent[0].args,
              (Pairs{{"InstanceID", "0"}, {"CurrentURI", c.uri(rig)}, {"CurrentURIMetaData", ""}}));
    EXPECT_EQ(sent[1].speaker, coordinator.index());
    EXPECT_EQ(sent[1].action, "Play");
    EXPECT_EQ(sent[1].args, (Pairs{{"InstanceID", "0"}, {"Speed", "1"}}));
    // The speaker plays the input, and a read of it shows the input as the source.
    EXPECT_EQ(coordinator.state().transport_state, "PLAYING");
    // The call made no read of its own, so the store is refreshed by hand before the source is
    // checked.
    rig.core->runtime()->block_on(Engine::refresh_group(rig.engine, coordinator.uuid()));
    // The group is copied out inside the callback, so it can be used once store access has ended.
    const wexo_model::Group group = rig.engine->read_store(
        [&](const wexo_state::Store& s) { return *s.group(coordinator.uuid())->group; });
    EXPECT_EQ(group.source, c.source);
  }
}

// A player is looked up in the group's own household, so one from the garage is reported as not
// found, just like an invented id. A missing input is reported with the room's name, and an
// unknown group with the id given for it.
TEST(Inputs, RefusalsSendNothing) {
  ControlRig rig;
  sim::Sim garage(garage_household());
  add_household(rig, garage);
  const size_t garage_from = garage.log().size();
  const std::string garage_id = garage.speaker(0).uuid();
  struct Case {
    const char* name;
    std::function<Result<void>()> call;
    WexoError expected;
  };
  const std::vector<Case> cases = {
      {"no line input",
       [&] { return rig.core->play_line_in(rig.bedroom().uuid(), rig.living().uuid()); },
       WexoError::unsupported("line-in on Living Room")},
      {"no TV input", [&] { return rig.core->play_tv(rig.living().uuid(), rig.bedroom().uuid()); },
       WexoError::unsupported("TV input on Bedroom")},
      {"line-in of another household",
       [&] { return rig.core->play_line_in(rig.living().uuid(), garage_id); },
       WexoError::not_found(garage_id)},
      {"TV of another household", [&] { return rig.core->play_tv(rig.living().uuid(), garage_id); },
       WexoError::not_found(garage_id)},
      {"unknown player", [&] { return rig.core->play_tv(rig.living().uuid(), "RINCON_NOBODY"); },
       WexoError::not_found("RINCON_NOBODY")},
      {"unknown group",
       [&] { return rig.core->play_line_in("RINCON_NOGROUP", rig.bedroom().uuid()); },
       WexoError::not_found("RINCON_NOGROUP")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t from = rig.sim().log().size();
    const Result<void> result = c.call();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.expected);
    EXPECT_EQ(rig.since(from).size(), 0u);
    // A request sent to the other household by mistake would not show in the first simulator's
    // log, so both are checked.
    EXPECT_EQ(garage.log().size(), garage_from);
  }
}

TEST(Inputs, ARefusedStreamIsNotPlayed) {
  ControlRig rig;
  rig.living().script("AVTransport", "SetAVTransportURI", sim::Fault{714, "Illegal MIME-type"});
  const size_t from = rig.sim().log().size();
  const Result<void> result = rig.core->play_tv(rig.living().uuid(), rig.living().uuid());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), WexoError::upnp_fault(714, "Illegal MIME-type"));
  // Setting the stream was the one request sent, so Play was held back after the fault.
  EXPECT_EQ(rig.since(from).size(), 1u);
}

// Makes the group's read slow and uses the length of the call to tell whether it was awaited. The
// call must take at least the delay while polling, and less than it in event mode.
TEST(Inputs, WhilePollingTheCallWaitsForTheGroupsRead) {
  struct Case {
    const char* name;
    bool polling;
    bool reads_fail;
  };
  const std::vector<Case> cases = {
      {"polling", true, false},
      {"polling, the reads fail", true, true},
      {"event mode", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Awaited while polling; in event mode far longer than the call may take, however loaded the
    // machine (it is never asked for then).
    const std::chrono::milliseconds slow_read = c.polling ? 400ms : 5000ms;
    ControlRig rig;
    rig.engine->set_polling(c.polling);
    rig.living().script("GroupRenderingControl", "GetGroupMute", sim::Delay{slow_read});
    // The failing read must not fail the call: the input was already set and played, so the result
    // stays a success.
    if (c.reads_fail) {
      rig.living().script("AVTransport", "GetTransportInfo", sim::Fault{501, "Action failed"});
    }
    const size_t from = rig.sim().log().size();
    const auto started = Clock::now();
    const Result<void> result = rig.core->play_line_in(rig.living().uuid(), rig.bedroom().uuid());
    const auto took = Clock::now() - started;
    EXPECT_TRUE(result.ok()) << result.error().display();
    // Counted once, straight after the call returns, and used only in event mode; while polling,
    // more reads may still be on their way.
    size_t reads = 0;
    for (const sim::Request& r : rig.since(from)) {
      reads += r.action == "GetGroupMute" ? 1 : 0;
    }
    if (c.polling) {
      // Three group reads: the one awaited and the two confirmations of the actions.
      EXPECT_GE(took, slow_read);
      // The confirmations can arrive after the call has returned, so the log is waited on instead
      // of being counted at once.
      EXPECT_TRUE(rig.sim().log().wait_count({.action = "GetGroupMute"}, 3));
    } else {
      EXPECT_LT(took, slow_read);
      EXPECT_EQ(reads, 0u);
    }
  }
}

}  // namespace
}  // namespace wexo_core::testing
