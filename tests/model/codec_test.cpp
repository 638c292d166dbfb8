/*
 * Checks the wire form of the model types from two sides. Sample values are compared with
 * hand-built bytes in both directions through expect_wire, and damaged bytes are read through
 * error_of for their exact failure texts. Then LayoutParser turns the layout strings of the
 * interface header into Layout trees, and walk consumes encoded values along them, so codec and
 * header cannot drift apart in shape unnoticed. The sample functions and their byte builders come
 * in pairs that must change together, and larger records are built from the smaller pairs.
 */
#include "model/codec.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wexo/wexo_interface.h"
#include "wire_bytes.h"

namespace wexo_model::buffer {
namespace {

using wexo_test::WireBytes;

// Writes `value`, compares with the hand-built bytes, and reads the bytes back to `value`.
template <class T>
void expect_wire(const T& value, const std::vector<uint8_t>& expected, const char* name) {
  SCOPED_TRACE(name);
  EXPECT_EQ(encode(value), expected);
  // Reads the hand-built bytes and not the output of encode, so the reader is checked even when
  // the writer is wrong.
  auto back = read_whole<T>(expected);
  // Leaves only this helper on failure, before value() is asked of a failed result. The calling
  // test goes on with its next value.
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_TRUE(back.value() == value);
}

// Gives "<ok>" when the read succeeds, so input that is wrongly accepted shows up as a plain text
// mismatch. The signature is the same for every T, which lets the tables below store it as a
// function pointer.
template <class T>
std::string error_of(const std::vector<uint8_t>& bytes) {
  auto r = read_whole<T>(bytes);
  return r.ok() ? "<ok>" : r.error();
}

// Enum values and the cases of variants are four-byte numbers that start at 1, followed by the
// fields of that case.
TEST(Codec, GoldenVectors) {
  expect_wire(PlayMode{true, RepeatMode::All}, WireBytes{0x01, 0, 0, 0, 0x02}, "PlayMode");
  expect_wire(WexoError::timeout(), WireBytes{0, 0, 0, 1}, "Timeout");
  // The fault code 701 is 0x02BD, written as four bytes between the case number 3 and the text.
  expect_wire(WexoError::upnp_fault(701, "x"),
              WireBytes{0, 0, 0, 3, 0, 0, 0x02, 0xBD, 0, 0, 0, 1, 0x78}, "UpnpFault");
  expect_wire(CoreStatus{CoreStatus::Kind::NetworkError, "m", true},
              WireBytes{0, 0, 0, 5, 0, 0, 0, 1, 0x6D, 0x01}, "NetworkError");
  expect_wire(StateDelta{AlarmsChanged{"H1"}}, WireBytes{0, 0, 0, 7, 0, 0, 0, 2, 0x48, 0x31},
              "AlarmsChanged");
  // Case 5, then a count of 2, then the days as enum numbers: Mon is 1 and Fri is 5.
  expect_wire(Recurrence{Recurrence::Kind::Custom, {Weekday::Mon, Weekday::Fri}},
              WireBytes{0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 5}, "Custom Mon Fri");
  expect_wire(Recurrence{Recurrence::Kind::Custom, {}}, WireBytes{0, 0, 0, 5, 0, 0, 0, 0},
              "Custom none");
  expect_wire(PlayAction::ReplaceQueue, WireBytes{0, 0, 0, 4}, "PlayAction");
  expect_wire(std::optional<std::string>(), WireBytes{0}, "absent text");
  expect_wire(std::optional<std::string>("ab"), WireBytes{1, 0, 0, 0, 2, 0x61, 0x62},
              "present text");
  expect_wire(std::vector<std::string>(), WireBytes{0, 0, 0, 0}, "empty list");
  // Eight bytes: the list count 1 and the zero count of its one text. The empty list above has
  // only the first four.
  expect_wire(std::vector<std::string>{""}, WireBytes{0, 0, 0, 1, 0, 0, 0, 0},
              "list of one empty text");
}

// Only encode is checked for these values, because Mon or "ignored" cannot be recovered from bytes
// that do not contain them.
TEST(Codec, FieldlessCasesCarryNoFields) {
  // Days of a non-custom recurrence and the texts of a status other than NetworkError are not
  // part of the value on the wire.
  EXPECT_EQ(encode(Recurrence{Recurrence::Kind::Daily, {Weekday::Mon}}),
            (std::vector<uint8_t>{0, 0, 0, 2}));
  EXPECT_EQ(encode(CoreStatus{CoreStatus::Kind::Ready, "ignored", true}),
            (std::vector<uint8_t>{0, 0, 0, 2}));
  EXPECT_EQ(encode(WexoError::not_coordinator()), (std::vector<uint8_t>{0, 0, 0, 4}));
}

// ---- Every record, field by field in wire order. ----

Player sample_player() {
  Player p;
  p.id = "RINCON_1";
  p.room_name = "Kitchen";
  p.model_name = "One";
  p.model_number = "S18";
  p.ip = "10.0.0.2:1401";
  p.software_version = "79.1";
  p.icon = "x-rincon-roomicon:kitchen";
  p.is_visible = false;
  // Neighbouring flags differ, so two of them swapped in the codec would change the bytes.
  p.capabilities = {true, false, true, false};
  p.volume = 42;
  p.muted = true;
  p.online = false;
  return p;
}

WireBytes player_bytes() {
  // A nested record has no header of its own: capabilities is just its four boolean bytes. The
  // icon is optional and therefore has a tag in front, while the other texts start directly with
  // their count.
  return WireBytes()
      .text("RINCON_1")
      .text("Kitchen")
      .text("One")
      .text("S18")
      .text("10.0.0.2:1401")
      .text("79.1")
      .some_text("x-rincon-roomicon:kitchen")
      .boolean(false)
      .raw({1, 0, 1, 0})
      .u8(42)
      .boolean(true)
      .boolean(false);
}

NowPlaying sample_now_playing() {
  // The values are given by position, so they depend on the order in which NowPlaying declares its
  // members. The third is absent and becomes a single zero byte.
  return {"Song", "Artist", std::nullopt, "Station", 215000, "art:1", "x-file:1", 3};
}

WireBytes now_playing_bytes() {
  return WireBytes()
      .text("Song")
      .some_text("Artist")
      .none()
      .some_text("Station")
      .some_u64(215000)
      .some_text("art:1")
      .text("x-file:1")
      .some_u32(3);
}

Group sample_group() {
  Group g;
  g.id = "RINCON_1:5";
  g.coordinator_id = "RINCON_1";
  g.member_ids = {"RINCON_1", "RINCON_2"};
  g.display_name = "Kitchen + Den";
  g.transport = TransportState::PausedPlayback;
  g.play_mode = {true, RepeatMode::One};
  g.crossfade = true;
  g.now_playing = sample_now_playing();
  g.position_ms = 1000;
  // Larger than 32 bits can hold (4294967295), so a timestamp cut to four bytes would be noticed.
  g.position_sampled_at_ms = 1700000000000;
  g.group_volume = 17;
  g.group_muted = false;
  g.sleep_timer_remaining_s = 600;
  g.sleep_timer_sampled_at_ms = 1700000000500;
  g.source = SourceKind::LineIn;
  return g;
}

WireBytes group_bytes() {
  // The first i32(2) is the number of members, the second the transport state PausedPlayback. The
  // play mode is a boolean and i32(3) for RepeatMode::One. The u8(1) is the option tag of
  // now_playing, whose fields follow directly, and the closing i32(3) is SourceKind::LineIn.
  return WireBytes()
      .text("RINCON_1:5")
      .text("RINCON_1")
      .i32(2)
      .text("RINCON_1")
      .text("RINCON_2")
      .text("Kitchen + Den")
      .i32(2)
      .boolean(true)
      .i32(3)
      .boolean(true)
      .u8(1)
      .append(now_playing_bytes())
      .u64(1000)
      .u64(1700000000000)
      .u8(17)
      .boolean(false)
      .some_u32(600)
      .u64(1700000000500)
      .i32(3);
}

BrowseItem sample_browse_item() {
  return {"FV:2/3",
          "FV:2",
          "Radio 1",
          "BBC",
          ItemKind::Radio,
          std::nullopt,
          true,
          false,
          "x-rincon-mp3radio:x",
          "<DIDL-Lite/>",
          false};
}

WireBytes browse_item_bytes() {
  // The i32(3) is ItemKind::Radio. The two texts near the end are optional and have a tag, unlike
  // the three at the start.
  return WireBytes()
      .text("FV:2/3")
      .text("FV:2")
      .text("Radio 1")
      .some_text("BBC")
      .i32(3)
      .none()
      .boolean(true)
      .boolean(false)
      .some_text("x-rincon-mp3radio:x")
      .some_text("<DIDL-Lite/>")
      .boolean(false);
}

Alarm sample_alarm() {
  Alarm a;
  a.id = "7";
  a.room_id = "RINCON_1";
  a.start_time = "07:00:00";
  a.duration = "01:00:00";
  a.recurrence = {Recurrence::Kind::Custom, {Weekday::Sat}};
  a.enabled = true;
  a.program_uri = "x-rincon-buzzer:0";
  // The title is absent but the metadata is present and empty. On the wire these are one zero byte
  // against a tag of 1 and four zero bytes.
  a.program_title = std::nullopt;
  a.program_metadata = "";
  a.play_mode = {false, RepeatMode::Off};
  a.volume = 25;
  a.include_linked_zones = true;
  return a;
}

WireBytes alarm_bytes() {
  // After the four texts come the recurrence case 5, one day, and 6 for Sat. AlarmDamage computes
  // an offset from the lengths of these texts and the number of days, so a change here has to be
  // carried over there.
  return WireBytes()
      .text("7")
      .text("RINCON_1")
      .text("07:00:00")
      .text("01:00:00")
      .i32(5)
      .i32(1)
      .i32(6)
      .boolean(true)
      .some_text("x-rincon-buzzer:0")
      .none()
      .some_text("")
      .boolean(false)
      .i32(1)
      .u8(25)
      .boolean(true);
}

TEST(Codec, RecordsInWireOrder) {
  expect_wire(PlayerCaps{false, true, false, true}, WireBytes{0, 1, 0, 1}, "PlayerCaps");
  expect_wire(sample_player(), player_bytes(), "Player");
  expect_wire(sample_now_playing(), now_playing_bytes(), "NowPlaying");
  expect_wire(sample_group(), group_bytes(), "Group");

  // Each list is a count and then its records back to back, with no length per record. A record
  // that reads one byte too many or too few therefore shifts everything behind it.
  Household h{"Sonos_H", SonosGen::S2, {sample_player()}, {sample_group()}, 1700000000999, true};
  expect_wire(h,
              WireBytes()
                  .text("Sonos_H")
                  .i32(2)
                  .i32(1)
                  .append(player_bytes())
                  .i32(1)
                  .append(group_bytes())
                  .u64(1700000000999)
                  .boolean(true),
              "Household");

  // The item mixes present and absent optionals. The three numbers after the list are all
  // different, so an exchange among them is seen.
  expect_wire(QueuePage{{QueueItem{4, "T", "A", std::nullopt, 1, std::nullopt}}, 3, 10, 77},
              WireBytes()
                  .i32(1)
                  .u32(4)
                  .text("T")
                  .some_text("A")
                  .none()
                  .some_u64(1)
                  .none()
                  .u32(3)
                  .u32(10)
                  .u32(77),
              "QueuePage");

  expect_wire(sample_browse_item(), browse_item_bytes(), "BrowseItem");
  expect_wire(BrowsePage{{sample_browse_item()}, 0, 1, 9},
              WireBytes().i32(1).append(browse_item_bytes()).u32(0).u32(1).u32(9), "BrowsePage");
  // Only the middle list is filled, which ties each of the three lists to its place.
  expect_wire(SearchResults{{}, {sample_browse_item()}, {}},
              WireBytes().i32(0).i32(1).append(browse_item_bytes()).i32(0), "SearchResults");
  // -60 in four bytes of two's complement is 0xFFFFFFC4.
  expect_wire(SpeakerClock{"2024-01-01 10:00:00", "2024-01-01 09:00:00", -60},
              WireBytes()
                  .text("2024-01-01 10:00:00")
                  .text("2024-01-01 09:00:00")
                  .raw({0xFF, 0xFF, 0xFF, 0xC4}),
              "SpeakerClock");
  expect_wire(sample_alarm(), alarm_bytes(), "Alarm");
  // The raw bytes are the three booleans ahead of the 32-bit 4000. The fourth boolean comes after
  // it.
  expect_wire(CoreConfig{"/tmp/c", {"10.0.0.2"}, std::nullopt, true, false, true, 4000, false},
              WireBytes()
                  .text("/tmp/c")
                  .i32(1)
                  .text("10.0.0.2")
                  .none()
                  .raw({1, 0, 1})
                  .u32(4000)
                  .boolean(false),
              "CoreConfig");
}

// Covers cases 1 to 6; case 7, AlarmsChanged, is among the golden vectors. The updates of a group
// or player carry the household id first and then the whole record, not only what changed.
TEST(Codec, StateDeltaCases) {
  // The smallest household: its generation Unknown is 3, and the two zero counts stand for no
  // players and no groups.
  const Household h{"H", SonosGen::Unknown, {}, {}, 0, false};
  expect_wire(StateDelta{HouseholdUpdated{h}},
              WireBytes().i32(1).text("H").i32(3).i32(0).i32(0).u64(0).boolean(false),
              "HouseholdUpdated");
  expect_wire(StateDelta{HouseholdRemoved{"H"}}, WireBytes().i32(2).text("H"), "Removed");
  expect_wire(StateDelta{GroupUpdated{"H", sample_group()}},
              WireBytes().i32(3).text("H").append(group_bytes()), "GroupUpdated");
  expect_wire(StateDelta{PlayerUpdated{"H", sample_player()}},
              WireBytes().i32(4).text("H").append(player_bytes()), "PlayerUpdated");
  expect_wire(StateDelta{QueueChanged{"H", "C"}}, WireBytes().i32(5).text("H").text("C"),
              "QueueChanged");
  expect_wire(StateDelta{ContentChanged{"H", "FV:2"}}, WireBytes().i32(6).text("H").text("FV:2"),
              "ContentChanged");
}

// The table follows the case numbers 1 to 9. Timeout and not_coordinator consist of the number
// alone, and the fault row adds a negative code with an empty text.
TEST(Codec, EveryWexoErrorVariant) {
  const std::pair<WexoError, WireBytes> cases[] = {
      {WexoError::timeout(), WireBytes().i32(1)},
      {WexoError::unreachable("http://10.0.0.2:1400"),
       WireBytes().i32(2).text("http://10.0.0.2:1400")},
      {WexoError::upnp_fault(-1, ""), WireBytes().i32(3).i32(-1).text("")},
      {WexoError::not_coordinator(), WireBytes().i32(4)},
      {WexoError::unsupported("f"), WireBytes().i32(5).text("f")},
      {WexoError::parse("c"), WireBytes().i32(6).text("c")},
      {WexoError::io("m"), WireBytes().i32(7).text("m")},
      {WexoError::not_found("id"), WireBytes().i32(8).text("id")},
      {WexoError::not_playable("n"), WireBytes().i32(9).text("n")},
  };
  for (const auto& [error, bytes] : cases) {
    // The text behind c_str() stays alive until the call returns, which is as long as the trace
    // needs it.
    expect_wire(error, bytes, error.display().c_str());
  }
}

TEST(Codec, ReaderFailureTexts) {
  struct Case {
    std::string (*read)(const std::vector<uint8_t>&);
    std::vector<uint8_t> bytes;
    std::string error;
  };
  // Since numbering starts at 1, both 0 and one past the last case are refused, and the number is
  // reported as signed: 0x80000000 reads as -2147483648. A failure inside a nested value names the
  // inner type, as with the Recurrence whose single day is 0. In the truncated fault the case
  // number is read, and then only 3 of the 4 bytes of the code are left.
  const Case cases[] = {
      {error_of<PlayAction>, {0, 0, 0, 0}, "Invalid PlayAction enum value: 0"},
      {error_of<PlayAction>, {0, 0, 0, 5}, "Invalid PlayAction enum value: 5"},
      {error_of<PlayAction>,
       {0, 0, 0, 4, 0xFF},
       "junk data left in buffer after lifting (count: 1)"},
      {error_of<PlayAction>, {0, 0, 0}, "not enough bytes remaining in buffer (3 < 4)"},
      {error_of<Weekday>, {0xFF, 0xFF, 0xFF, 0xFF}, "Invalid Weekday enum value: -1"},
      {error_of<Weekday>, {0, 0, 0, 8}, "Invalid Weekday enum value: 8"},
      {error_of<PlayMode>, {1, 0, 0, 0, 4}, "Invalid RepeatMode enum value: 4"},
      {error_of<PlayMode>, {2, 0, 0, 0, 1}, "unexpected byte for Boolean"},
      {error_of<Recurrence>, {0, 0, 0, 6}, "Invalid Recurrence enum value: 6"},
      {error_of<Recurrence>, {0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 0}, "Invalid Weekday enum value: 0"},
      {error_of<SonosGen>, {0, 0, 0, 4}, "Invalid SonosGen enum value: 4"},
      {error_of<TransportState>, {0x80, 0, 0, 0}, "Invalid TransportState enum value: -2147483648"},
      {error_of<SourceKind>, {0, 0, 0, 6}, "Invalid SourceKind enum value: 6"},
      {error_of<StateDelta>, {0, 0, 0, 8}, "Invalid StateDelta enum value: 8"},
      {error_of<CoreStatus>, {0, 0, 0, 0}, "Invalid CoreStatus enum value: 0"},
      {error_of<WexoError>, {0, 0, 0, 0}, "Invalid WexoError enum value: 0"},
      {error_of<WexoError>, {0, 0, 0, 10}, "Invalid WexoError enum value: 10"},
      {error_of<WexoError>, {0, 0, 0, 3, 0, 0, 2}, "not enough bytes remaining in buffer (3 < 4)"},
      {error_of<WexoError>, {0, 0, 0, 1, 0}, "junk data left in buffer after lifting (count: 1)"},
      {error_of<BrowseItem>, WireBytes().text("i").text("p").text("t").none().i32(11),
       "Invalid ItemKind enum value: 11"},
      {error_of<std::vector<std::string>>, WireBytes().i32(1).i32(-1),
       "number too small to fit in target type"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.read(c.bytes), c.error);
  }
}

// Damage to one byte of a sound Alarm: the reader stops at the first failure.
TEST(Codec, AlarmDamage) {
  const std::vector<uint8_t> good = alarm_bytes();
  // Four texts with their counts take 5 + 12 + 12 + 12 bytes, and the recurrence takes 12 for its
  // case, day count and one day. That puts the enabled flag at offset 53.
  const size_t enabled_at = 4 + 1 + 4 + 8 + 4 + 8 + 4 + 8 + 4 + 4 + 4;
  // Checks the computed offset first, so that the damage below hits the intended byte.
  ASSERT_EQ(good[enabled_at], 1);

  std::vector<uint8_t> bad_bool = good;
  bad_bool[enabled_at] = 2;
  EXPECT_EQ(error_of<Alarm>(bad_bool), "unexpected byte for Boolean");

  std::vector<uint8_t> bad_tag = good;
  bad_tag[enabled_at + 1] = 2;  // program_uri's option tag
  EXPECT_EQ(error_of<Alarm>(bad_tag), "unexpected tag byte for Option");

  // The last byte is the include_linked_zones flag, so its read finds nothing left.
  std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  EXPECT_EQ(error_of<Alarm>(cut), "not enough bytes remaining in buffer (0 < 1)");
}

// ---- The layout strings of the interface definition describe these bytes. ----

// A layout parsed into a tree (the strings are our own, so the parser trusts them).
struct Layout {
  std::string kind;  // a primitive kind, "opt", "list", "record" or "enum"
  std::vector<std::unique_ptr<Layout>> parts;               // opt/list: the item; record: fields
  // Position i holds the case with wire number i + 1. The tag numbers in the text are skipped, so
  // the cases have to be listed in order.
  std::vector<std::vector<std::unique_ptr<Layout>>> cases;  // enum: the fields of each case
};

// A recursive descent parser with a single cursor, m_pos, which every helper moves forward. For
// example, "record P{a:u8,b:opt<text>}" becomes a record with two parts, a u8 and an opt whose
// item is text. Names of records, fields and cases are skipped, because only the shape matters to
// walk.
class LayoutParser {
 public:
  explicit LayoutParser(std::string_view text) : m_text(text) {}

  // Parses one layout and leaves the cursor on the first character after it. The calls for nested
  // items rely on that to find their closing character.
  std::unique_ptr<Layout> kind() {
    auto layout = std::make_unique<Layout>();
    if (eat("opt<")) {
      layout->kind = "opt";
      layout->parts.push_back(kind());
      expect('>');
    } else if (eat("list<")) {
      layout->kind = "list";
      layout->parts.push_back(kind());
      expect('>');
    } else if (eat("record ")) {
      layout->kind = "record";
      until('{');
      layout->parts = fields('}');
    } else if (eat("enum ")) {
      layout->kind = "enum";
      until('[');
      // Each round takes one case. In "enum E[1 A;2 B(x:u8)]" the first round stops at the
      // semicolon and stores a case without fields, and the second stops at the parenthesis and
      // stores one u8.
      do {
        until(' ');  // the tag
        const size_t end = m_text.find_first_of("(;]", m_pos);
        m_pos = end;
        layout->cases.push_back(eat("(") ? fields(')') : decltype(layout->parts){});
      } while (eat(";"));
      expect(']');
    } else {
      // Anything without a known prefix is a primitive name, which runs up to the next separator
      // or closing character. That character is left for the caller to consume.
      const size_t end = m_text.find_first_of(",>)}];", m_pos);
      layout->kind = std::string(m_text.substr(m_pos, end - m_pos));
      m_pos = end;
    }
    return layout;
  }

  // False when text remains after the outermost layout.
  bool done() const { return m_pos == m_text.size(); }

 private:
  // Called with the cursor behind the opening character, and consumes the closing one. It expects
  // at least one field, since the first colon is looked for before anything else.
  std::vector<std::unique_ptr<Layout>> fields(char close) {
    std::vector<std::unique_ptr<Layout>> out;
    do {
      until(':');
      out.push_back(kind());
    } while (eat(","));
    expect(close);
    return out;
  }
  // Moves the cursor only on a match, so kind() can try its prefixes one after another.
  bool eat(std::string_view s) {
    if (m_text.substr(m_pos).starts_with(s)) {
      m_pos += s.size();
      return true;
    }
    return false;
  }
  // Moves just past the next c, which has to lie ahead of the cursor.
  void until(char c) { m_pos = m_text.find(c, m_pos) + 1; }
  // A mismatch is recorded as a test failure, but parsing continues behind the character.
  void expect(char c) {
    EXPECT_EQ(m_text[m_pos], c) << m_text.substr(m_pos);
    ++m_pos;
  }

  // Only a view: the layout text has to outlive the parser.
  std::string_view m_text;
  size_t m_pos = 0;
};

// Walks one value of `layout` through the reader; false when the bytes do not fit it.
bool walk(const Layout& layout, Reader& r) {
  const std::string& k = layout.kind;
  if (k == "bool") {
    bool v = false;
    return r.read_bool(v);
  }
  // Signed and unsigned numbers of one width share a read, because the value is thrown away and
  // only its size counts.
  if (k == "u8" || k == "i8") {
    uint8_t v = 0;
    return r.read_u8(v);
  }
  if (k == "u32" || k == "i32") {
    uint32_t v = 0;
    return r.read_u32(v);
  }
  if (k == "u64") {
    uint64_t v = 0;
    return r.read_u64(v);
  }
  if (k == "text") {
    std::string v;
    return r.read_text(v);
  }
  if (k == "opt") {
    bool present = false;
    // The item is walked only after a tag that says present. An absent value ends with its tag.
    return r.read_option_tag(present) && (!present || walk(*layout.parts[0], r));
  }
  // The same item layout is applied to every element, and the first one that does not fit ends the
  // walk.
  if (k == "list") {
    size_t count = 0;
    if (!r.read_count(count)) {
      return false;
    }
    for (size_t i = 0; i < count; ++i) {
      if (!walk(*layout.parts[0], r)) {
        return false;
      }
    }
    return true;
  }
  const auto walk_all = [&r](const std::vector<std::unique_ptr<Layout>>& fields) {
    for (const auto& f : fields) {
      if (!walk(*f, r)) {
        return false;
      }
    }
    return true;
  };
  if (k == "record") {
    return walk_all(layout.parts);
  }
  if (k == "enum") {
    int32_t index = 0;
    // The number of cases is the highest index accepted, so a layout with too few cases rejects
    // the codec's last ones. The case is looked up only after the index was read successfully,
    // which keeps index - 1 inside the list.
    return r.read_enum_index("layout", static_cast<int32_t>(layout.cases.size()), index) &&
           walk_all(layout.cases[static_cast<size_t>(index - 1)]);
  }
  // A kind missing from the branches above fails the test instead of passing unread.
  ADD_FAILURE() << "unknown kind " << k;
  return false;
}

template <class T>
void expect_layout(std::string_view layout_text, const T& value) {
  SCOPED_TRACE(layout_text.substr(0, 40));
  LayoutParser parser(layout_text);
  const auto layout = parser.kind();
  EXPECT_TRUE(parser.done());
  const std::vector<uint8_t> bytes = encode(value);
  // Both checks below are needed: a layout with a field too many usually runs out of bytes, while
  // one with a field too few fits but leaves some over. Values are not compared here, which is the
  // part of expect_wire.
  Reader r(bytes);
  EXPECT_TRUE(walk(*layout, r)) << r.error();
  EXPECT_EQ(r.remaining(), 0U);
}

TEST(Codec, InterfaceLayoutsDescribeTheWire) {
  Household h{"H", SonosGen::S1, {sample_player()}, {sample_group(), Group{}}, 1, false};
  expect_layout(WEXO_LAYOUT_HOUSEHOLD, h);
  // Each optional of the item is the opposite of the one in RecordsInWireOrder: those present
  // there are absent here and the other way round.
  expect_layout(WEXO_LAYOUT_QUEUE_PAGE,
                QueuePage{{QueueItem{1, "T", std::nullopt, "B", std::nullopt, "k"}}, 0, 1, 2});
  expect_layout(WEXO_LAYOUT_BROWSE_PAGE, BrowsePage{{sample_browse_item()}, 0, 1, 2});
  expect_layout(WEXO_LAYOUT_SEARCH_RESULTS,
                SearchResults{{sample_browse_item()}, {}, {sample_browse_item()}});
  expect_layout(WEXO_LAYOUT_SPEAKER_CLOCK, SpeakerClock{"a", "b", 60});
  expect_layout(WEXO_LAYOUT_ALARM, sample_alarm());
  // The interface name is present here and absent in RecordsInWireOrder. Of the five numbers after
  // it, the fourth is the 32-bit field and the others are booleans.
  expect_layout(WEXO_LAYOUT_CORE_CONFIG, CoreConfig{"c", {"i", "j"}, "eth0", 1, 0, 1, 0, 1});
  expect_layout(WEXO_LAYOUT_PLAY_ACTION, PlayAction::PlayNext);
  // One status with fields and one without, as a walk only visits the case that its value selects.
  expect_layout(WEXO_LAYOUT_CORE_STATUS, CoreStatus{CoreStatus::Kind::NetworkError, "m", true});
  expect_layout(WEXO_LAYOUT_CORE_STATUS, CoreStatus{CoreStatus::Kind::NoSpeakers, {}, false});
  // One value for each of the seven cases. A new case needs an entry here, or its fields in the
  // layout string stay unchecked.
  const StateDelta deltas[] = {HouseholdUpdated{h},
                               HouseholdRemoved{"H"},
                               GroupUpdated{"H", sample_group()},
                               PlayerUpdated{"H", sample_player()},
                               QueueChanged{"H", "C"},
                               ContentChanged{"H", "A:"},
                               AlarmsChanged{"H"}};
  for (const auto& d : deltas) {
    expect_layout(WEXO_LAYOUT_STATE_DELTA, d);
  }
  for (const auto& e :
       {WexoError::timeout(), WexoError::unreachable("u"), WexoError::upnp_fault(1, "d"),
        WexoError::not_coordinator(), WexoError::unsupported("f"), WexoError::parse("p"),
        WexoError::io("i"), WexoError::not_found("n"), WexoError::not_playable("x")}) {
    expect_layout(WEXO_LAYOUT_WEXO_ERROR, e);
  }
  // The last case of each enum is the highest index its reader accepts.
  expect_layout(WEXO_LAYOUT_ITEM_KIND, ItemKind::Other);
  expect_layout(WEXO_LAYOUT_SOURCE_KIND, SourceKind::Other);
  expect_layout(WEXO_LAYOUT_TRANSPORT_STATE, TransportState::Transitioning);
  expect_layout(WEXO_LAYOUT_SONOS_GEN, SonosGen::Unknown);
  expect_layout(WEXO_LAYOUT_WEEKDAY, Weekday::Sun);
  expect_layout(WEXO_LAYOUT_REPEAT_MODE, RepeatMode::One);
}

}  // namespace
}  // namespace wexo_model::buffer
