// The app's reader and writer against hand-built wire bytes, and lift and lower through the real
// libwexo_model.so.

#include "bindings/BufferConverters.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bindings/CoreFunctions.h"
#include "model/wire_bytes.h"

namespace ombrix {
namespace {

using Bytes = std::vector<uint8_t>;
using Kind = BindingInternalError::Kind;
using wexo_test::WireBytes;

// T cannot be deduced from the bytes, so callers name it. The parameter type lets them pass a
// WireBytes directly, which converts to Bytes.
template <class T>
T decode(const Bytes& bytes) {
  return decodeValue<T>(bytes);
}

BrowseItem sampleItem() {
  return BrowseItem{.id = "FV:2/7",
                    .parentId = "FV:2",
                    .title = "Morning",
                    .subtitle = "Radio",
                    .kind = ItemKind::radio,
                    .artKey = std::nullopt,
                    .playable = true,
                    .browsable = false,
                    .uri = "x-sonosapi-stream:s1",
                    .metadata = std::nullopt,
                    .queueable = false};
}

// The bytes of sampleItem() spelled out by hand, in field order, so that a mistake shared by the
// app's reader and writer cannot hide. A present optional is a 1 byte followed by the value, an
// absent one a single 0 byte; the 3 is ItemKind::radio. Change this together with sampleItem().
WireBytes sampleItemBytes() {
  WireBytes w;
  w.text("FV:2/7").text("FV:2").text("Morning").some_text("Radio").i32(3).none();
  w.boolean(true).boolean(false).some_text("x-sonosapi-stream:s1").none().boolean(false);
  return w;
}

// Mixes present and absent optionals on purpose. The duration is present with value 0, which must
// stay distinct from an absent duration.
Group sampleGroup() {
  return Group{.id = "G1",
               .coordinatorId = "RINCON_A",
               .memberIds = {"RINCON_A", "RINCON_B"},
               .displayName = "Kitchen + 1",
               .transport = TransportState::pausedPlayback,
               .playMode = PlayMode{.shuffle = true, .repeat = RepeatMode::one},
               .crossfade = true,
               .nowPlaying = NowPlaying{.title = "T",
                                        .artist = "A",
                                        .album = std::nullopt,
                                        .station = std::nullopt,
                                        .durationMs = 0,
                                        .artKey = std::nullopt,
                                        .uri = "u",
                                        .queuePosition = 3},
               .positionMs = 61000,
               .positionSampledAtMs = 1700000000000,
               .groupVolume = 35,
               .groupMuted = false,
               .sleepTimerRemainingS = std::nullopt,
               .sleepTimerSampledAtMs = 7,
               .source = SourceKind::queue};
}

WireBytes sampleGroupBytes() {
  WireBytes w;
  // The 2 is the number of member ids that follow it.
  w.text("G1").text("RINCON_A").i32(2).text("RINCON_A").text("RINCON_B").text("Kitchen + 1");
  // Transport state 2, then the play mode as shuffle and repeat case 3, then crossfade.
  w.i32(2).boolean(true).i32(3).boolean(true);
  // The leading 1 marks nowPlaying as present; its eight fields follow without any length of their
  // own.
  w.u8(1).text("T").some_text("A").none().none().some_u64(0).none().text("u").some_u32(3);
  // The two 64-bit position fields, volume, mute, the absent sleep timer, its sample time and the
  // source case. MalformedBytesFailWithTheirCase counts bytes back from the end of this line, so a
  // change here shifts its cut.
  w.u64(61000).u64(1700000000000).u8(35).boolean(false).none().u64(7).i32(1);
  return w;
}

// Compares the writer's output with literal bytes. Numbers are big-endian: 701 is 0x02BD and
// appears as 0, 0, 2, 0xBD. Texts and lists start with a four-byte count, and enum cases are
// four-byte tags counted from 1.
TEST(BufferCodec, WritesTheWireLayout) {
  struct Case {
    const char* name;
    Bytes written;
    Bytes expected;
  };
  // A custom recurrence for Monday and Friday is tag 5, count 2, then days 1 and 5; with no days
  // the count 0 is still written. The empty page is 16 zero bytes: a list count and three 32-bit
  // numbers, four bytes each.
  const std::vector<Case> cases = {
      {"PlayMode shuffle all", encodeValue(PlayMode{.shuffle = true, .repeat = RepeatMode::all}),
       WireBytes{0x01, 0, 0, 0, 2}},
      {"Timeout", encodeValue(WexoError(WexoError::Timeout{})), WireBytes{0, 0, 0, 1}},
      {"UpnpFault 701", encodeValue(WexoError(WexoError::UpnpFault{701, "x"})),
       WireBytes{0, 0, 0, 3, 0, 0, 0x02, 0xBD, 0, 0, 0, 1, 0x78}},
      {"networkError", encodeValue(CoreStatus(CoreStatus::NetworkError{"m", true})),
       WireBytes{0, 0, 0, 5, 0, 0, 0, 1, 0x6D, 1}},
      {"alarmsChanged", encodeValue(StateDelta(StateDelta::AlarmsChanged{"H1"})),
       WireBytes{0, 0, 0, 7, 0, 0, 0, 2, 0x48, 0x31}},
      {"custom Mon Fri", encodeValue(Recurrence(Recurrence::Custom{{Weekday::mon, Weekday::fri}})),
       WireBytes{0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 5}},
      {"custom no days", encodeValue(Recurrence(Recurrence::Custom{})),
       WireBytes{0, 0, 0, 5, 0, 0, 0, 0}},
      {"absent text", encodeValue(std::optional<std::string>()), WireBytes{0}},
      {"present text", encodeValue(std::optional<std::string>("ab")),
       WireBytes{1, 0, 0, 0, 2, 0x61, 0x62}},
      {"empty page", encodeValue(BrowsePage{}), Bytes(16, 0)},
      {"BrowseItem", encodeValue(sampleItem()), sampleItemBytes()},
      {"Group", encodeValue(sampleGroup()), sampleGroupBytes()},
      {"QueueItem position 0",
       encodeValue(QueueItem{.position = 0,
                             .title = "",
                             .artist = std::nullopt,
                             .album = std::nullopt,
                             .durationMs = std::nullopt,
                             .artKey = "k"}),
       WireBytes().u32(0).text("").none().none().none().some_text("k")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.written, c.expected) << c.name;
  }
}

// The input is the hand-built bytes and not the writer's output, so the reader is tested on its
// own.
TEST(BufferCodec, ReadsWhatItWrites) {
  EXPECT_EQ(decode<Group>(sampleGroupBytes()), sampleGroup());
  EXPECT_EQ(decode<BrowseItem>(sampleItemBytes()), sampleItem());
  EXPECT_EQ(decode<Recurrence>(WireBytes{0, 0, 0, 5, 0, 0, 0, 0}),
            Recurrence(Recurrence::Custom{}));
  // An empty list and an empty text look the same on the wire, four zero bytes; the requested type
  // decides what comes back.
  EXPECT_EQ(decode<std::vector<std::string>>(WireBytes{0, 0, 0, 0}), std::vector<std::string>{});
  EXPECT_EQ(decode<std::string>(WireBytes{0, 0, 0, 0}), "");
  EXPECT_EQ(decode<PlayAction>(WireBytes{0, 0, 0, 4}), PlayAction::replaceQueue);
}

// The app takes any boolean byte other than 0 as true; its writer sends 0 or 1 only.
TEST(BufferCodec, AnyNonZeroBooleanByteIsTrue) {
  for (const uint8_t byte : {uint8_t{2}, uint8_t{255}}) {
    const PlayerCaps caps = decode<PlayerCaps>(WireBytes{0, byte, 0, 1});
    EXPECT_EQ(
        caps,
        (PlayerCaps{.lineIn = false, .tvInput = true, .fixedVolume = false, .isPortable = true}));
    // The original byte is not kept: 2 and 255 are both written back as 1.
    EXPECT_EQ(encodeValue(caps), (Bytes{0, 1, 0, 1}));
  }
}

TEST(BufferCodec, MalformedBytesFailWithTheirCase) {
  struct Case {
    const char* name;
    // Wrapped in a function so that the read happens inside the try block below and not while the
    // table is built.
    std::function<void()> read;
    Kind expected;
    const char* description;
  };
  Bytes pageWithExtra =
      encodeValue(BrowsePage{.items = {sampleItem()}, .start = 0, .total = 1, .updateId = 9});
  // A complete page followed by one stray byte: each field reads well, and the failure comes from
  // the check that nothing is left over.
  pageWithExtra.push_back(0);
  // Cut inside positionMs: without the fields after it (23 bytes) and half of it.
  const Bytes group = sampleGroupBytes();
  // The 23 bytes after positionMs are 8 for its sample time, 1 each for volume, mute and the
  // timer's tag, 8 for the timer's sample time and 4 for the source. Dropping 4 more leaves half
  // of the 8-byte position.
  const Bytes groupCutInPosition(group.begin(), group.end() - (23 + 4));
  // The byte 2 stands where the artist's presence tag belongs, so the text after it should never
  // be reached.
  Bytes nowPlayingTag2 = WireBytes().text("T").u8(2).text("A");

  const std::vector<Case> cases = {
      {"page with one byte more", [&] { decode<BrowsePage>(pageWithExtra); }, Kind::incompleteData,
       "The buffer still has data after lifting its containing value"},
      {"group cut in positionMs", [&] { decode<Group>(groupCutInPosition); }, Kind::bufferOverflow,
       "Reading the requested value would read past the end of the buffer"},
      {"empty group", [] { decode<Group>(Bytes{}); }, Kind::bufferOverflow,
       "Reading the requested value would read past the end of the buffer"},
      {"artist tag 2", [&] { decode<NowPlaying>(nowPlayingTag2); }, Kind::unexpectedOptionalTag,
       "Unexpected optional tag; should be 0 or 1"},
      {"WexoError tag 10",
       [] {
         decode<WexoError>(WireBytes{0, 0, 0, 10});
       },
       Kind::unexpectedEnumCase, "Raw enum value doesn't match any cases"},
      {"ItemKind tag 0",
       [] {
         // Tags count from 1, which makes 0 as invalid as a tag past the last case.
         decode<ItemKind>(WireBytes{0, 0, 0, 0});
       },
       Kind::unexpectedEnumCase, "Raw enum value doesn't match any cases"},
      {"Weekday tag 8 in a custom recurrence",
       [] {
         // The outer tag 5 and the count 1 are valid; the failure comes from the nested day.
         decode<Recurrence>(WireBytes{0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 8});
       },
       Kind::unexpectedEnumCase, "Raw enum value doesn't match any cases"},
      {"negative text count",
       [] {
         // As a signed 32-bit count this is -1. It has to be reported as a read past the end.
         decode<std::string>(WireBytes{0xFF, 0xFF, 0xFF, 0xFF});
       },
       Kind::bufferOverflow, "Reading the requested value would read past the end of the buffer"},
      {"list count beyond the bytes",
       [] {
         // Announces 2147483647 households with one byte behind the count. The read must fail with
         // the codec's own error; an allocation failure from reserving that much would not be
         // caught below.
         decode<std::vector<Household>>(WireBytes{0x7F, 0xFF, 0xFF, 0xFF, 0});
       },
       Kind::bufferOverflow, "Reading the requested value would read past the end of the buffer"},
      {"three bytes of a tag",
       [] {
         decode<PlayAction>(WireBytes{0, 0, 0});
       },
       Kind::bufferOverflow, "Reading the requested value would read past the end of the buffer"},
  };
  for (const Case& c : cases) {
    try {
      c.read();
      // Reached only when the read returns normally. It records the failure and lets the remaining
      // cases run.
      ADD_FAILURE() << c.name << ": read succeeded";
    } catch (const BindingInternalError& e) {
      EXPECT_EQ(e.kind(), c.expected) << c.name;
      EXPECT_STREQ(e.what(), c.description) << c.name;
    }
  }
}

TEST(BufferCodec, FailedReadLeavesTheOffset) {
  // A boolean, then a text that claims 9 bytes but has one.
  const Bytes bytes = WireBytes().u8(1).raw({0, 0, 0, 9, 'a'});
  BufferReader r(bytes);
  EXPECT_TRUE(r.readBool());
  EXPECT_THROW(r.readText(), BindingInternalError);
  // The count had to be read before the text could fail, so the reader must step back over it: the
  // offset stays at 1, just past the boolean, and the next read yields the count 9 again.
  EXPECT_EQ(r.offset(), 1U);
  EXPECT_EQ(r.readU32(), 9U);
}

// Lift and lower through libwexo_model.so's buffer exports; a buffer is released also when the
// lift fails (LeakSanitizer watches the failing case).
TEST(BufferCodec, LiftAndLowerThroughTheModelLibrary) {
  const Group group = sampleGroup();
  const WexoCoreBuffer buffer = lowerToBuffer(group);
  EXPECT_EQ(buffer.len, sampleGroupBytes().bytes().size());
  // Lifting also releases the buffer, so its length is checked beforehand and it must not be used
  // afterwards.
  EXPECT_EQ(liftFromBuffer<Group>(buffer), group);

  Bytes withExtra = encodeValue(group);
  withExtra.push_back(1);
  // Built from raw bytes, because lowering a value would not produce the surplus byte this case
  // needs.
  const WexoCoreBuffer extra = detail::makeBuffer(withExtra, BufferLibrary::model);
  EXPECT_THROW(liftFromBuffer<Group>(extra), BindingInternalError);

  // The umlaut takes two bytes in UTF-8, so a length counted in characters would cut the text
  // short.
  EXPECT_EQ(liftText(lowerText("Küche", BufferLibrary::model), BufferLibrary::model), "Küche");
  // A zero-initialised buffer has no bytes at all, not even a count, and must lift to an empty
  // text.
  EXPECT_EQ(liftText(WexoCoreBuffer{}, BufferLibrary::model), "");
}

}  // namespace
}  // namespace ombrix
