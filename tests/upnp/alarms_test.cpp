/*
 * Checks the alarm code from both ends: alarm list XML read into Alarm values, validation, the
 * ordered arguments written back for a create or an update, and the time texts of the sleep timer
 * and the speaker's clock. Many tests walk a table of inputs and expected results and print the
 * input on failure, so a broken row is easy to find. Small helpers wrap attributes into a
 * one-alarm document or supply an alarm that validates, so a case states just what it varies. The
 * tables also pin edge behaviour such as numbers out of range, stray whitespace, empty against
 * absent attributes, and overflow.
 */
#include "upnp/alarms.h"

#include <gtest/gtest.h>

#include <limits>

#include "upnp/xml.h"

namespace wexo_upnp::alarms {
namespace {

using wexo_model::Alarm;
using wexo_model::PlayMode;
using wexo_model::Recurrence;
using wexo_model::RepeatMode;
using wexo_model::WexoError;

std::string alarm_list(std::string_view alarms) {
  return "<Alarms>" + std::string(alarms) + "</Alarms>";
}

// One alarm element with the given extra attributes (already written as name="value" pairs).
std::string alarm_element(std::string_view attributes) {
  return "<Alarm ID=\"1\" RoomUUID=\"RINCON_1\" " + std::string(attributes) + "/>";
}

// Parses a list holding one element with these attributes. A parse error or a different count is
// recorded as a test failure and yields a default Alarm, so the caller's checks go on instead of
// reading from an empty result.
Alarm only_alarm(std::string_view attributes) {
  const auto alarms = parse_alarm_list(alarm_list(alarm_element(attributes)));
  if (!alarms || alarms->size() != 1) {
    ADD_FAILURE() << attributes;
    return {};
  }
  return alarms->front();
}

// Reduces alarms to their ids in list order, so that an order check is one comparison.
std::vector<std::string> ids_of(const std::vector<Alarm>& alarms) {
  std::vector<std::string> ids;
  for (const Alarm& alarm : alarms) {
    ids.push_back(alarm.id);
  }
  return ids;
}

TEST(AlarmList, ReadsEveryField) {
  // The metadata is XML inside an attribute, so it goes in escaped. The reader has to undo that
  // once to get program_metadata, then parse the result again to find the title.
  const std::string metadata =
      "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><item id=\"R:0/0/0\">"
      "<dc:title>Morning Radio</dc:title></item></DIDL-Lite>";
  const auto alarms = parse_alarm_list(
      "<?xml version=\"1.0\"?><Alarms>"
      "<Alarm ID=\"7\" StartTime=\"07:30:00\" Duration=\"02:00:00\" Recurrence=\"ON_12345\" "
      "Enabled=\"1\" RoomUUID=\"RINCON_000E58A0B2C601400\" "
      "ProgramURI=\"x-rincon-mp3radio://example.org/live\" ProgramMetaData=\"" +
      xml::escape(metadata) +
      "\" PlayMode=\"SHUFFLE_REPEAT_ONE\" Volume=\"25\" IncludeLinkedZones=\"1\"/></Alarms>");
  ASSERT_TRUE(alarms) << alarms.error().display();
  ASSERT_EQ(alarms->size(), 1u);
  Alarm expected;
  expected.id = "7";
  expected.room_id = "RINCON_000E58A0B2C601400";
  expected.start_time = "07:30:00";
  expected.duration = "02:00:00";
  expected.recurrence = Recurrence::from_sonos("ON_12345");
  expected.enabled = true;
  expected.program_uri = "x-rincon-mp3radio://example.org/live";
  expected.program_title = "Morning Radio";
  expected.program_metadata = metadata;
  expected.play_mode = {true, RepeatMode::One};
  expected.volume = 25;
  expected.include_linked_zones = true;
  EXPECT_EQ(alarms->front(), expected);
}

TEST(AlarmList, EmptyAndUnreadable) {
  // Blank text is an empty list and not an error, and a no-break space counts as blank too.
  for (const std::string_view text : {"", " \n\t", "\u00a0"}) {
    const auto alarms = parse_alarm_list(text);
    ASSERT_TRUE(alarms) << text;
    EXPECT_TRUE(alarms->empty());
  }
  EXPECT_EQ(parse_alarm_list("<Alarms/>")->size(), 0u);
  // The tree's own message, without the "xml: " the other readers show.
  EXPECT_EQ(parse_alarm_list("not a list").error(),
            WexoError::parse("alarm list: no root element"));
  // Offsets count from 0: <Alarms> takes 8 bytes and <Alarm> 7, so the wrong end tag starts at
  // byte 15.
  EXPECT_EQ(parse_alarm_list("<Alarms><Alarm></Alarms>").error().text(),
            "alarm list: mismatched end tag </Alarms> at byte 15, expected </Alarm>");
}

TEST(AlarmList, SortedByStartTimeThenIdAsText) {
  // Alarm 1 has no start time (00:00:00), alarm 2 an empty one, which stays empty; the two
  // alarms 5 share start and id and keep their document order.
  const auto alarms =
      parse_alarm_list(alarm_list("<Alarm ID=\"3\" RoomUUID=\"r\" StartTime=\"07:00:00\"/>"
                                  "<Alarm ID=\"12\" RoomUUID=\"r\" StartTime=\"07:00:00\"/>"
                                  "<Alarm ID=\"5\" RoomUUID=\"b\" StartTime=\"08:00:00\"/>"
                                  "<Alarm ID=\"9\" RoomUUID=\"r\" StartTime=\"06:59:59\"/>"
                                  "<Alarm ID=\"10\" RoomUUID=\"r\" StartTime=\"06:59:59\"/>"
                                  "<Alarm ID=\"5\" RoomUUID=\"a\" StartTime=\"08:00:00\"/>"
                                  "<Alarm ID=\"1\" RoomUUID=\"r\"/>"
                                  "<Alarm ID=\"2\" RoomUUID=\"r\" StartTime=\"\"/>"));
  ASSERT_TRUE(alarms) << alarms.error().display();
  // Ids compare as text, so "10" comes before "9" at 06:59:59 and "12" before "3" at 07:00:00. The
  // empty start time sorts ahead of 00:00:00.
  EXPECT_EQ(ids_of(*alarms), (std::vector<std::string>{"2", "1", "10", "9", "12", "3", "5", "5"}));
  EXPECT_EQ((*alarms)[0].start_time, "");
  EXPECT_EQ((*alarms)[1].start_time, "00:00:00");
  // Index 6 is the first of the two alarms 5. Room b stood before room a in the document, so the
  // sort has to be stable to leave it there.
  EXPECT_EQ((*alarms)[6].room_id, "b");
}

TEST(AlarmList, SkipsAlarmsWithoutIdOrRoomWherever) {
  // Alarms are found at any depth and under any root name. One that lacks the ID or the RoomUUID
  // attribute is dropped, but an empty RoomUUID counts as present. Prefixes are ignored when
  // attributes are matched, and of a:ID and b:ID the first wins, giving "2".
  const auto alarms = parse_alarm_list(
      "<Root><Alarm ID=\"1\"/><Alarm RoomUUID=\"r\"/>"
      "<Deep><Deeper><Alarm a:ID=\"2\" RoomUUID=\"\" b:ID=\"x\"/></Deeper></Deep></Root>");
  ASSERT_TRUE(alarms) << alarms.error().display();
  ASSERT_EQ(alarms->size(), 1u);
  EXPECT_EQ(alarms->front().id, "2");
  EXPECT_EQ(alarms->front().room_id, "");
  EXPECT_EQ(alarms->front().recurrence, Recurrence{});
  // An absent duration reads as empty, unlike an absent start time, which reads as 00:00:00.
  EXPECT_EQ(alarms->front().duration, "");
  EXPECT_FALSE(alarms->front().enabled);

  // The root itself may be the alarm.
  EXPECT_EQ(parse_alarm_list("<Alarm ID=\" 5 \" RoomUUID=\"r\"/>")->front().id, " 5 ");
}

TEST(AlarmList, ProgramTitle) {
  // Two items with titles, to show that the first title is the one taken.
  const std::string titled_raw =
      "<DIDL-Lite><item><dc:title>Jazz FM</dc:title></item><item><dc:title>Second</dc:title>"
      "</item></DIDL-Lite>";
  const std::string titled = xml::escape(titled_raw);
  const std::string untitled =
      xml::escape("<DIDL-Lite><item><dc:title> </dc:title></item></DIDL-Lite>");
  using Opt = std::optional<std::string>;
  // The URI is looked at before the metadata: without a URI, or with the buzzer URI, the title is
  // Sonos Chime even if the metadata names another. For other URIs the title comes from the
  // metadata, and a blank title, unreadable XML or no metadata leaves it unset. The metadata text
  // itself is kept as it came, even when no title can be read from it.
  const std::tuple<std::string, Opt, Opt, Opt> cases[] = {
      // attributes, program_uri, program_title, program_metadata (none: not checked)
      {"ProgramURI=\"x-rincon-buzzer:0\" ProgramMetaData=\"" + titled + "\"", "x-rincon-buzzer:0",
       "Sonos Chime", titled_raw},
      {"", std::nullopt, "Sonos Chime", std::nullopt},
      {"ProgramURI=\"\" ProgramMetaData=\"\"", std::nullopt, "Sonos Chime", std::nullopt},
      {"ProgramURI=\"x-sonosapi-stream:s1\" ProgramMetaData=\"" + titled + "\"",
       "x-sonosapi-stream:s1", "Jazz FM", titled_raw},
      {"ProgramURI=\"x-sonosapi-stream:s1\" ProgramMetaData=\"NOT_IMPLEMENTED\"",
       "x-sonosapi-stream:s1", std::nullopt, "NOT_IMPLEMENTED"},
      {"ProgramURI=\"x-sonosapi-stream:s1\" ProgramMetaData=\"" + untitled + "\"",
       "x-sonosapi-stream:s1", std::nullopt, std::nullopt},
      {"ProgramURI=\"x-sonosapi-stream:s1\" ProgramMetaData=\"&lt;DIDL-Lite&gt;\"",
       "x-sonosapi-stream:s1", std::nullopt, "<DIDL-Lite>"},
      {"ProgramURI=\"x-sonosapi-stream:s1\"", "x-sonosapi-stream:s1", std::nullopt, std::nullopt},
  };
  for (const auto& [attributes, uri, title, metadata] : cases) {
    const Alarm alarm = only_alarm(attributes);
    EXPECT_EQ(alarm.program_uri, uri) << attributes;
    EXPECT_EQ(alarm.program_title, title) << attributes;
    if (metadata) {
      EXPECT_EQ(alarm.program_metadata, metadata) << attributes;
    }
  }
}

TEST(AlarmList, PlayModeVolumeAndFlags) {
  // Each mode is shuffle first, then repeat. SHUFFLE on its own also repeats all; shuffling
  // without repeat has its own word, SHUFFLE_NOREPEAT. Case matters, so "shuffle" is an unknown
  // word and reads as neither.
  const std::pair<std::string_view, PlayMode> modes[] = {
      {"NORMAL", {false, RepeatMode::Off}},     {"REPEAT_ALL", {false, RepeatMode::All}},
      {"REPEAT_ONE", {false, RepeatMode::One}}, {"SHUFFLE_NOREPEAT", {true, RepeatMode::Off}},
      {"SHUFFLE", {true, RepeatMode::All}},     {"SHUFFLE_REPEAT_ONE", {true, RepeatMode::One}},
      {"shuffle", {false, RepeatMode::Off}},    {"", {false, RepeatMode::Off}},
  };
  for (const auto& [word, mode] : modes) {
    Alarm alarm = only_alarm("PlayMode=\"" + std::string(word) + "\"");
    EXPECT_EQ(alarm.play_mode, mode) << word;
    // Written back as the same word (unknown words as NORMAL).
    alarm.start_time = "07:00:00";
    // Without a leading ID, PlayMode is the eighth pair, hence index 7.
    EXPECT_EQ(alarm_args(alarm, false)[7].second,
              word.empty() || word == "shuffle" ? "NORMAL" : word);
  }
  EXPECT_EQ(only_alarm("").play_mode, PlayMode{});

  // The rows behave like a read into eight bits followed by a cap at 100: 150 and 255 fit and
  // become 100, while 256 does not fit and reads as 0. Text that is not a plain whole number is 0
  // as well. A leading plus is accepted, a leading space is not.
  const std::pair<std::string_view, uint8_t> volumes[] = {
      {"30", 30}, {"+7", 7}, {"100", 100}, {"150", 100}, {"255", 100},
      {"256", 0}, {"-1", 0}, {" 5", 0},    {"", 0},      {"5.0", 0},
  };
  for (const auto& [text, volume] : volumes) {
    EXPECT_EQ(only_alarm("Volume=\"" + std::string(text) + "\"").volume, volume) << text;
  }
  EXPECT_EQ(only_alarm("").volume, 0);

  // A flag is on for the exact text "1" and off for anything else here, "true" included.
  const std::pair<std::string_view, bool> flags[] = {
      {"1", true}, {"0", false}, {"true", false}, {" 1", false}, {"", false}};
  for (const auto& [text, on] : flags) {
    const Alarm alarm = only_alarm("Enabled=\"" + std::string(text) + "\" IncludeLinkedZones=\"" +
                                   std::string(text) + "\"");
    EXPECT_EQ(alarm.enabled, on) << text;
    EXPECT_EQ(alarm.include_linked_zones, on) << text;
  }
}

// An alarm that passes validate, used as the base that other cases break or extend. Duration,
// recurrence and program keep the defaults of the struct.
Alarm good_alarm() {
  Alarm alarm;
  alarm.id = "4";
  alarm.room_id = "RINCON_1";
  alarm.start_time = "07:30:00";
  alarm.volume = 20;
  return alarm;
}

TEST(ValidateAlarm, FirstFaultInOrder) {
  // Applies one change to a fresh valid alarm and validates it, so a fault can come from the
  // change alone.
  const auto with = [](auto change) {
    Alarm alarm = good_alarm();
    change(alarm);
    return validate(alarm);
  };
  EXPECT_TRUE(validate(good_alarm()));
  // Four faults at once must report the start time, as the checks run in the order start,
  // duration, volume, room and stop at the first fault. The cases after this drop the leading
  // fault in turn, so the next one comes to light.
  const auto all_wrong = with([](Alarm& a) {
    a.start_time = "25:00:00";
    a.duration = "x";
    a.volume = 120;
    a.room_id.clear();
  });
  EXPECT_EQ(all_wrong.error(), WexoError::parse("alarm start time must be HH:MM:SS"));
  EXPECT_EQ(with([](Alarm& a) {
              a.duration = "1:00:00";
              a.volume = 120;
            }).error(),
            WexoError::parse("alarm duration must be HH:MM:SS"));
  EXPECT_EQ(with([](Alarm& a) {
              a.volume = 101;
              a.room_id.clear();
            }).error(),
            WexoError::parse("alarm volume must be 0\u2013100"));
  EXPECT_EQ(with([](Alarm& a) { a.room_id.clear(); }).error(),
            WexoError::parse("alarm needs a room"));
  // 100 is the top of the range and still belongs to it.
  EXPECT_TRUE(with([](Alarm& a) { a.volume = 100; }));
}

TEST(ValidateAlarm, ClockTexts) {
  // A clock text is exactly two ASCII digits for each of hour, minute and second, within 23:59:59.
  // The last row ends in an Arabic-Indic digit, which must not pass for an ASCII one.
  const std::pair<std::string_view, bool> cases[] = {
      {"07:30:00", true},  {"00:00:00", true},       {"23:59:59", true},  {"7:30:00", false},
      {"24:00:00", false}, {"07:60:00", false},      {"07:00:60", false}, {"07:30", false},
      {"", false},         {"07:30:00:00", false},   {"0a:00:00", false}, {" 07:30:00", false},
      {"+7:30:00", false}, {"07:30:0\u0661", false},
  };
  for (const auto& [text, ok] : cases) {
    Alarm alarm = good_alarm();
    alarm.start_time = text;
    EXPECT_EQ(validate(alarm).ok(), ok) << "start " << text;
    alarm = good_alarm();
    alarm.duration = text;
    // An empty duration means the speaker's default and passes.
    EXPECT_EQ(validate(alarm).ok(), ok || text.empty()) << "duration " << text;
  }
}

TEST(AlarmArgs, NewAlarmWithoutProgram) {
  Alarm alarm = good_alarm();
  // Validation would refuse 150, but alarm_args does not rely on it having run and caps the volume
  // at 100 itself.
  alarm.volume = 150;
  alarm.program_title = "never sent";
  // Comparing the whole list pins the order of the arguments as well as their values; the title
  // has no argument of its own.
  const ArgList expected = {
      {"StartLocalTime", "07:30:00"},
      {"Duration", "01:00:00"},
      {"Recurrence", "ONCE"},
      {"Enabled", "0"},
      {"RoomUUID", "RINCON_1"},
      {"ProgramURI", "x-rincon-buzzer:0"},
      {"ProgramMetaData", ""},
      {"PlayMode", "NORMAL"},
      {"Volume", "100"},
      {"IncludeLinkedZones", "0"},
  };
  EXPECT_EQ(alarm_args(alarm, false), expected);

  // An empty URI is no program either, and the chime never carries metadata.
  for (const std::optional<std::string>& uri :
       {std::optional<std::string>(""), std::optional<std::string>("x-rincon-buzzer:0")}) {
    alarm.program_uri = uri;
    alarm.program_metadata = "<DIDL-Lite/>";
    const ArgList args = alarm_args(alarm, false);
    EXPECT_EQ(args[5].second, "x-rincon-buzzer:0");
    EXPECT_EQ(args[6].second, "");
  }
}

TEST(AlarmArgs, UpdateStartsWithTheId) {
  Alarm alarm = good_alarm();
  alarm.duration = "00:30:00";
  alarm.recurrence = Recurrence::from_sonos("WEEKDAYS");
  alarm.enabled = true;
  alarm.program_uri = "x-sonosapi-stream:s1";
  alarm.program_metadata = "<DIDL-Lite>&</DIDL-Lite>";
  alarm.play_mode = {true, RepeatMode::Off};
  alarm.include_linked_zones = true;
  // The ID goes in front and moves the others up by one, so the metadata sits at index 7 here and
  // at index 6 for a new alarm.
  const ArgList expected = {
      {"ID", "4"},
      {"StartLocalTime", "07:30:00"},
      {"Duration", "00:30:00"},
      {"Recurrence", "WEEKDAYS"},
      {"Enabled", "1"},
      {"RoomUUID", "RINCON_1"},
      {"ProgramURI", "x-sonosapi-stream:s1"},
      {"ProgramMetaData", "<DIDL-Lite>&</DIDL-Lite>"},  // the SOAP client escapes
      {"PlayMode", "SHUFFLE_NOREPEAT"},
      {"Volume", "20"},
      {"IncludeLinkedZones", "1"},
  };
  EXPECT_EQ(alarm_args(alarm, true), expected);
  // Absent metadata keeps its place in the list and is sent as empty text.
  alarm.program_metadata.reset();
  EXPECT_EQ(alarm_args(alarm, true)[7].second, "");
}

TEST(SleepTimer, DurationAndRemaining) {
  // No value and zero both give empty text. Hours are never folded into days, so 1500 minutes are
  // 25:00:00, and the largest input is 71582788 full hours (4294967280 minutes) with 15 minutes
  // left over.
  const std::pair<std::optional<uint32_t>, std::string_view> durations[] = {
      {std::nullopt, ""},  {0, ""},
      {1, "00:01:00"},     {5, "00:05:00"},
      {90, "01:30:00"},    {1500, "25:00:00"},
      {6000, "100:00:00"}, {4294967295u, "71582788:15:00"},
  };
  for (const auto& [minutes, text] : durations) {
    EXPECT_EQ(sleep_duration(minutes), text) << minutes.value_or(0);
  }

  // Hours may have a single digit, but all three parts are required. A fraction of a second is cut
  // off, not rounded, so 1.9 gives 1. In the last row 99999999 hours are 359999996400 seconds, far
  // past the 32-bit limit.
  const std::pair<std::string_view, std::optional<uint32_t>> remaining[] = {
      {"0:05:00", 300},
      {"01:30:00", 5400},
      {"0:00:01.9", 1},
      {"", std::nullopt},
      {"garbage", std::nullopt},
      {"0:05", std::nullopt},
      // More seconds than 32 bits hold saturate rather than wrap.
      {"99999999:00:00", std::numeric_limits<uint32_t>::max()},
  };
  for (const auto& [text, seconds] : remaining) {
    EXPECT_EQ(parse_remaining(text), seconds) << text;
  }
}

constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();

TEST(SpeakerClock, OffsetToTheQuarterHour) {
  // The offset is local minus UTC in minutes, rounded to the nearest 15: 97 is 7 away from 90 and
  // 8 away from 105, so it goes down, and 98 goes up. The parts are signed numbers without range
  // checks, so an hour of +08 with a minute of -30 means 07:30, which is 30 minutes past 07:00.
  const std::tuple<std::string_view, std::string_view, int32_t> cases[] = {
      {"2024-03-10 08:00:00", "2024-03-10 07:00:00", 60},
      {"2024-03-10 00:29:00", "2024-03-09 23:00:00", 90},   // 89 minutes
      {"2024-03-10 00:37:00", "2024-03-09 23:00:00", 90},   // 97 minutes
      {"2024-03-10 00:38:00", "2024-03-09 23:00:00", 105},  // 98 minutes
      {"2024-01-01 10:00:00", "2023-12-31 23:00:00", 660},  // across the year
      {"2024-03-10 01:00:00", "2024-03-10 06:00:00", -300},
      {"2024-03-09 23:00:00", "2024-03-10 00:29:00", -90},
      {"2024-03-10 07:07:59", "2024-03-10 07:00:00", 0},   // seconds play no part
      {"2024-03-01 00:00:00", "2024-02-29 23:00:00", 60},  // leap day
      {"2023-03-01 00:00:00", "2023-02-28 23:00:00", 60},
      {"2000-03-01 00:00:00", "2000-02-29 23:00:00", 60},
      {"2100-03-01 00:00:00", "2100-02-28 23:00:00", 60},
      // January and February of year 0 count in the year before it: -1 divides down, not to 0.
      {"0000-03-01 00:30:00", "0000-02-29 23:30:00", 60},
      {"0000-01-01 00:00:00", "0000-03-01 00:00:00", -60 * 1440},
      {"+2024-+03-+10 +08:-30:99", "2024-03-10 07:00:00", 30},
      {"2024-13-40 99:99:99", "2024-13-40 99:99:99", 0},  // no ranges apply
      // Far-apart clocks saturate instead of wrapping.
      {"1000000000000-01-01 00:00:00", "2024-01-01 00:00:00", kMax32},
      {"2024-01-01 00:00:00", "1000000000000-01-01 00:00:00", kMin32},
      {"0-3-0 0:9223372036854775807:0", "0-3-0 0:-9223372036854775808:0", kMax32},
      {"0-3-0 0:-9223372036854775808:0", "0-3-0 0:0:0", kMin32},
  };
  for (const auto& [local, utc, offset] : cases) {
    const auto clock = parse_speaker_clock(local, utc);
    ASSERT_TRUE(clock) << local << " / " << utc << ": " << clock.error().display();
    EXPECT_EQ(clock->utc_offset_minutes, offset) << local << " / " << utc;
  }

  // Blanks around both texts are trimmed, and the clock keeps the trimmed texts.
  const auto clock = parse_speaker_clock(" 2024-03-10 08:00:00\n", "\t2024-03-10 07:00:00");
  ASSERT_TRUE(clock);
  EXPECT_EQ(*clock, (wexo_model::SpeakerClock{"2024-03-10 08:00:00", "2024-03-10 07:00:00", 60}));
}

TEST(SpeakerClock, TextsThatDoNotRead) {
  const std::string_view good = "2024-03-10 07:00:00";
  // Two kinds of number are refused here. 9223372036854775808 is one more than 64 bits hold and
  // cannot be read at all; the last rows hold values that can be read but overflow once turned
  // into days or minutes. That is an error, whereas two readable counts that lie too far apart
  // saturate, as the test above shows.
  const std::string_view bad[] = {
      "2024-03-10T08:00:00",
      "",
      "2024-03 08:00:00",
      "2024-03-10-1 08:00:00",
      "2024-03-10 08:00",
      "2024-03-10 08:00:00:00",
      "2024-03-10  08:00:00",  // the time part starts with a space
      "2024-03-10 08:00:00 CET",
      "-2024-03-10 08:00:00",  // a minus splits the date into four parts
      "2024-03-10 08:00:x",
      "2024-03-10 +-8:00:00",
      "2024-03-10 08::00",
      "2024-03-10 9223372036854775808:00:00",
      // Each of these overflows 64 bits somewhere in the day or minute count.
      "9223372036854775807-01-01 00:00:00",
      "2024-9223372036854775807-01 00:00:00",
      "2024-01-01 9223372036854775807:00:00",
      "+9223372036854775807-03-01 00:00:00",
      "2024-03-10 00:9223372036854775807:00",
  };
  // Each text is tried in both places, with a good one beside it, so neither argument can escape
  // the check.
  for (const std::string_view text : bad) {
    const auto as_local = parse_speaker_clock(text, good);
    ASSERT_FALSE(as_local) << text;
    EXPECT_EQ(as_local.error(), WexoError::parse("GetTimeNow times " + std::string(text) + " / " +
                                                 std::string(good)));
    EXPECT_FALSE(parse_speaker_clock(good, text)) << text;
  }
  // The message quotes both texts as they came, untrimmed: of the two spaces before x, one belongs
  // to the message and one to the text.
  EXPECT_EQ(parse_speaker_clock(" x ", "\ty").error().text(), "GetTimeNow times  x  / \ty");
}

}  // namespace
}  // namespace wexo_upnp::alarms
