// Lifting the flat arguments of the exported functions and lowering their results, with bodies
// that stand in for the core's operations. Every argument buffer here comes from malloc and must
// be released by the call whatever happens: the leak checker of the sanitizer build watches.

#include "lib/ffi_call.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "buffer_helpers.h"
#include "lib/operations.h"
#include "model/wire_bytes.h"

namespace wexo_core::ffi {
namespace {

using wexo_model::Alarm;
using wexo_model::BrowseItem;
using wexo_model::CoreConfig;
using wexo_model::PlayAction;
using wexo_model::PlayMode;
using wexo_model::RepeatMode;
using wexo_model::Result;
using wexo_model::WexoError;
using wexo_model::ffi::copy_to_buffer;
using wexo_test::WireBytes;

using wexo_core::testing::browse_item_bytes;
using wexo_core::testing::buf;
using wexo_core::testing::take_bytes;
using wexo_core::testing::take_text;
using wexo_core::testing::text_buf;

// Hands hand-built wire buffers and plain numbers to call<Op> and checks what comes out: the
// values the body receives, the flat result, and the status code with its error buffer. Refused
// arguments come from a table whose rows go through run_refused, which supplies a body that
// records whether it ran. The remaining tests give each operation its own lambda, which either
// captures what arrives or returns, fails or throws in a chosen way. Three outcomes are told apart
// by the status: success, a WexoError returned by the body, and an internal error for refused
// arguments and escaping exceptions.
bool is_empty(const WexoCoreBuffer& b) {
  return b.capacity == 0 && b.len == 0 && b.data == nullptr;
}

// ---- Arguments that do not convert ----

struct Refusal {
  // Names the row in the failure output through SCOPED_TRACE.
  const char* what;
  // Runs one call with a body that must not run; returns true when the body ran.
  bool (*run)(WexoCoreCallStatus* status);
  // The whole text expected in the error buffer, compared for equality, so the argument name and
  // the line break in it count too.
  std::string message;
};

// Flats is deduced from the arguments, so the rows write int8_t{2} or uint64_t{1}: a bare 2 would
// arrive as an int. The return value says whether the body ran, while the check for a zero result
// happens in here, where the result type of Op is known.
template <class Op, class... Flats>
bool run_refused(WexoCoreCallStatus* status, Flats... flat) {
  bool ran = false;
  // One generic lambda serves operations of any arity. Its return type has to be spelled out
  // because the branches below return different things, depending on the operation.
  auto body = [&](auto&&...) -> BodyReturn<Op> {
    ran = true;
    if constexpr (std::is_void_v<typename Op::Result::Value>) {
      // For an operation without a value, one that can fail still returns a Result<void>, and the
      // empty braces make that a success. One that cannot fail returns plain void.
      if constexpr (Op::can_fail) {
        return {};
      } else {
        return;
      }
    } else {
      // A default value is enough: if the body ran by mistake the call would have something to
      // lower, and the test would report the run through the flag.
      return typename Op::Result::Value{};
    }
  };
  // A void result cannot be stored in a variable, so the zero check exists just for operations
  // that return something.
  if constexpr (std::is_void_v<typename Op::Result::Flat>) {
    call<Op>(status, body, flat...);
  } else {
    const auto result = call<Op>(status, body, flat...);
    // A refused call must still return a value across the C boundary. For a buffer that is all
    // three fields at zero, for a number it is 0.
    if constexpr (std::is_same_v<typename Op::Result::Flat, WexoCoreBuffer>) {
      EXPECT_TRUE(is_empty(result));
    } else {
      EXPECT_EQ(result, typename Op::Result::Flat{});
    }
  }
  return ran;
}

TEST(FfiCall, ArgumentsThatDoNotConvert) {
  // The lambdas capture nothing, so they convert to the plain function pointer in Refusal. They
  // build their buffers inside, so a buffer is allocated when its row runs and goes straight to
  // the call.
  const Refusal cases[] = {
      {"bool 2",
       [](WexoCoreCallStatus* s) {
         // A boolean crosses as an int8_t and just 0 and 1 convert. Here the text before it is
         // already lifted when the 2 is refused.
         return run_refused<op::SetCrossfade>(s, text_buf("RINCON_1"), int8_t{2});
       },
       "Failed to convert arg 'on':\nunexpected byte for Boolean"},
      {"bool -1, no other argument",
       [](WexoCoreCallStatus* s) { return run_refused<op::SetInternetArt>(s, int8_t{-1}); },
       "Failed to convert arg 'enabled':\nunexpected byte for Boolean"},
      {"group mute 7",
       [](WexoCoreCallStatus* s) {
         return run_refused<op::SetGroupMute>(s, text_buf("G"), int8_t{7});
       },
       "Failed to convert arg 'muted':\nunexpected byte for Boolean"},
      {"player mute 2",
       [](WexoCoreCallStatus* s) {
         return run_refused<op::SetPlayerMute>(s, text_buf("P"), int8_t{2});
       },
       "Failed to convert arg 'muted':\nunexpected byte for Boolean"},
      {"PlayAction 5 after a valid item",
       [](WexoCoreCallStatus* s) {
         // An enum is four bytes, most significant first, so these read as 5. The value 4 converts
         // in the next test, which makes 5 the nearest refused value above it, and the row after
         // this one takes 0.
         return run_refused<op::PlayItem>(s, text_buf("G"), buf(browse_item_bytes()),
                                          buf({0, 0, 0, 5}));
       },
       "Failed to convert arg 'action':\nInvalid PlayAction enum value: 5"},
      {"PlayAction 0",
       [](WexoCoreCallStatus* s) {
         return run_refused<op::PlayItem>(s, text_buf("G"), buf(browse_item_bytes()),
                                          buf({0, 0, 0, 0}));
       },
       "Failed to convert arg 'action':\nInvalid PlayAction enum value: 0"},
      {"a bad item stops before the action, which is released unread",
       [](WexoCoreCallStatus* s) {
         // The item holds a single text, its count and seven bytes. The next field needs a
         // four-byte count and finds 0 bytes left. The action would be refused as well, but the
         // message names the item because arguments are lifted from left to right.
         return run_refused<op::PlayItem>(s, text_buf("G"), buf(WireBytes().text("only id")),
                                          buf({0, 0, 0, 9}));
       },
       "Failed to convert arg 'item':\nnot enough bytes remaining in buffer (0 < 4)"},
      {"ItemKind 11 inside the item",
       [](WexoCoreCallStatus* s) {
         // Three texts and an absent option come first, so the reader has to get through them
         // correctly before it meets the kind 11.
         return run_refused<op::PlayItem>(
             s, text_buf("G"), buf(WireBytes().text("i").text("p").text("t").none().i32(11)),
             buf({0, 0, 0, 1}));
       },
       "Failed to convert arg 'item':\nInvalid ItemKind enum value: 11"},
      {"minutes with one extra byte",
       [](WexoCoreCallStatus* s) {
         // Tag 1 says a value is present, the next four bytes are 30, and the sixth byte is left
         // over. A buffer must be used up exactly, so a complete value followed by one byte is
         // still refused.
         return run_refused<op::SetSleepTimer>(s, text_buf("G"), buf({1, 0, 0, 0, 30, 0}));
       },
       "Failed to convert arg 'minutes':\njunk data left in buffer after lifting (count: 1)"},
      {"empty config",
       [](WexoCoreCallStatus* s) {
         // An empty buffer is a valid empty text but not a valid record: the first field of the
         // config already needs four bytes.
         return run_refused<op::CoreStart>(s, WexoCoreBuffer{}, uint64_t{1});
       },
       "Failed to convert arg 'config':\nnot enough bytes remaining in buffer (0 < 4)"},
      {"focus tag 2", [](WexoCoreCallStatus* s) { return run_refused<op::SetFocus>(s, buf({2})); },
       "Failed to convert arg 'group_id':\nunexpected tag byte for Option"},
      {"member list with a negative count",
       [](WexoCoreCallStatus* s) {
         // The count is a signed 32-bit number, so four 0xFF bytes mean -1, which is refused
         // before an item is read.
         return run_refused<op::SetGroupMembers>(s, text_buf("C"), buf({0xFF, 0xFF, 0xFF, 0xFF}));
       },
       "Failed to convert arg 'member_ids':\nnumber too small to fit in target type"},
      {"member list longer than its items",
       [](WexoCoreCallStatus* s) {
         // The count claims a million items but one follows. Reading stops at the second item,
         // where 0 of the 4 bytes of its count are left.
         return run_refused<op::SetGroupMembers>(s, text_buf("C"),
                                                 buf(WireBytes().i32(1000000).text("RINCON_1")));
       },
       "Failed to convert arg 'member_ids':\nnot enough bytes remaining in buffer (0 < 4)"},
      {"member id that is not UTF-8",
       [](WexoCoreCallStatus* s) {
         // One item of two bytes: 0xC3 opens a two-byte sequence and 0x28 cannot continue it,
         // hence the error at index 0. Text inside an encoded value is checked this way, while a
         // text passed as an argument of its own is not.
         return run_refused<op::SetGroupMembers>(s, text_buf("C"),
                                                 buf(WireBytes().i32(1).i32(2).raw({0xC3, 0x28})));
       },
       "Failed to convert arg 'member_ids':\ninvalid utf-8 sequence of 1 bytes from index 0"},
      {"play mode with RepeatMode 4",
       [](WexoCoreCallStatus* s) {
         // The first byte is the boolean of the mode and the next four are the RepeatMode, so this
         // gets past a valid false before it fails on 4.
         return run_refused<op::SetPlayMode>(s, text_buf("G"), buf({0, 0, 0, 0, 4}));
       },
       "Failed to convert arg 'mode':\nInvalid RepeatMode enum value: 4"},
      {"alarm with Weekday -1",
       [](WexoCoreCallStatus* s) {
         // After the four texts comes the value 5, which here carries a list: a count of 1 and
         // then the weekday -1. The alarm ends there because the refusal must come before any
         // later field is read.
         return run_refused<op::AlarmUpsert>(s, text_buf("H"),
                                             buf(WireBytes()
                                                     .text("")
                                                     .text("RINCON_1")
                                                     .text("07:00:00")
                                                     .text("")
                                                     .i32(5)
                                                     .i32(1)
                                                     .i32(-1)));
       },
       "Failed to convert arg 'alarm':\nInvalid Weekday enum value: -1"},
      // A buffer that breaks the buffer invariants is refused with its defect, not read and not
      // released (its storage cannot be released safely; this one has none). The arguments after
      // it are released unread.
      {"defective text buffer",
       [](WexoCoreCallStatus* s) {
         // The fields are capacity, length and data, so this claims 3 bytes at a null pointer. The
         // message has no "Failed to convert arg" prefix, because the buffer is refused before its
         // content is looked at.
         return run_refused<op::QueueSave>(s, WexoCoreBuffer{0, 3, nullptr}, text_buf("title"));
       },
       "null buffer with non-zero length 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WexoCoreCallStatus status{};
    EXPECT_FALSE(c.run(&status)) << "the operation ran";
    // A refusal is an internal error even for operations that can fail. The other error code
    // promises an encoded WexoError in the buffer, and here the buffer holds plain text.
    EXPECT_EQ(status.code, WEXO_CALL_INTERNAL_ERROR);
    EXPECT_EQ(take_text(status.error_buf), c.message);
  }
}

// ---- Arguments that convert ----

TEST(FfiCall, ArgumentsReachTheOperationUnchanged) {
  WexoCoreCallStatus status{};
  // Starts empty, so the comparison with 30 below also proves that the body ran.
  std::optional<uint32_t> minutes_seen;
  call<op::SetSleepTimer>(
      &status,
      [&](std::string group_id, std::optional<uint32_t> minutes) -> Result<void> {
        EXPECT_EQ(group_id, "RINCON_1");
        minutes_seen = minutes;
        return {};
      },
      text_buf("RINCON_1"), buf({1, 0, 0, 0, 30}));
  EXPECT_EQ(status.code, WEXO_CALL_SUCCESS);
  EXPECT_EQ(minutes_seen, 30U);

  // Texts: the bytes as they are, no UTF-8 check; an empty buffer is the empty text.
  std::vector<std::string> texts;
  call<op::QueueSave>(
      &status,
      [&](std::string group_id, std::string title) -> Result<void> {
        texts = {group_id, title};
        return {};
      },
      WexoCoreBuffer{}, buf({0xC3, 0x28, 0x00, 0xFF}));
  EXPECT_EQ(status.code, WEXO_CALL_SUCCESS);
  // The length 4 is given explicitly because the third byte is zero: built from the literal alone,
  // the expected string would end after two bytes.
  EXPECT_EQ(texts, (std::vector<std::string>{"", std::string("\xC3\x28\x00\xFF", 4)}));

  // Numbers as they come; booleans 0 and 1.
  call<op::AdjustGroupVolume>(
      &status,
      [](std::string, int8_t delta) -> Result<void> {
        EXPECT_EQ(delta, -5);
        return {};
      },
      text_buf("G"), int8_t{-5});
  // The largest 64-bit value shows that the position is neither narrowed nor passed through a
  // signed type on its way.
  call<op::Seek>(
      &status,
      [](std::string, uint64_t position_ms) -> Result<void> {
        EXPECT_EQ(position_ms, std::numeric_limits<uint64_t>::max());
        return {};
      },
      text_buf("G"), std::numeric_limits<uint64_t>::max());
  std::vector<bool> flags;
  // Both valid bytes go through the same operation, and the order of the flags shows which byte
  // became which value.
  for (const int8_t on : {int8_t{0}, int8_t{1}}) {
    call<op::SetInternetArt>(
        &status, [&](bool enabled) { flags.push_back(enabled); }, on);
  }
  EXPECT_EQ(flags, (std::vector<bool>{false, true}));

  // Encoded values.
  std::optional<std::string> focus = "unset";
  // The focus starts as "unset" so that an absent id is visible as a change. The single byte 0 is
  // the whole encoding of an absent option.
  call<op::SetFocus>(
      &status, [&](std::optional<std::string> id) { focus = id; }, buf({0}));
  EXPECT_EQ(focus, std::nullopt);
  // Tag 1, then the text as it is encoded inside a value: the count 1 in four bytes and the letter
  // itself.
  call<op::SetFocus>(
      &status, [&](std::optional<std::string> id) { focus = id; }, buf({1, 0, 0, 0, 1, 'a'}));
  EXPECT_EQ(focus, "a");

  std::vector<std::string> members;
  call<op::SetGroupMembers>(
      &status,
      [&](std::string, std::vector<std::string> ids) -> Result<void> {
        members = ids;
        return {};
      },
      text_buf("C"), buf(WireBytes().i32(2).text("RINCON_1").text("RINCON_2")));
  EXPECT_EQ(members, (std::vector<std::string>{"RINCON_1", "RINCON_2"}));

  std::optional<std::pair<BrowseItem, PlayAction>> played;
  // Three arguments with two encoded ones in a row: each has its own buffer, and the 4 in the last
  // one is ReplaceQueue.
  call<op::PlayItem>(
      &status,
      [&](std::string, BrowseItem item, PlayAction action) -> Result<void> {
        played.emplace(item, action);
        return {};
      },
      text_buf("G"), buf(browse_item_bytes()), buf({0, 0, 0, 4}));
  ASSERT_TRUE(played.has_value());
  EXPECT_EQ(played->first.uri, "x-rincon-playlist:1");
  EXPECT_EQ(played->second, PlayAction::ReplaceQueue);

  PlayMode mode;
  call<op::SetPlayMode>(
      &status,
      [&](std::string, PlayMode m) -> Result<void> {
        mode = m;
        return {};
      },
      text_buf("G"), buf({1, 0, 0, 0, 2}));
  EXPECT_EQ(mode, (PlayMode{true, RepeatMode::All}));

  uint64_t listener = 0;
  CoreConfig config;
  // This operation cannot fail, so its body returns the handle itself rather than a Result. The
  // number is arbitrary and must come back unchanged. The timeout of 1500 follows a text, a list,
  // an option and three booleans, so it reads correctly only if each of those took its exact
  // number of bytes.
  const uint64_t handle = call<op::CoreStart>(
      &status,
      [&](CoreConfig c, uint64_t l) -> uint64_t {
        config = c;
        listener = l;
        return 0x1000;
      },
      buf(WireBytes()
              .text("/tmp/cache")
              .i32(1)
              .text("10.0.0.5")
              .none()
              .boolean(true)
              .boolean(false)
              .boolean(false)
              .u32(1500)
              .boolean(true)),
      uint64_t{3});
  EXPECT_EQ(handle, 0x1000U);
  EXPECT_EQ(listener, 3U);
  EXPECT_EQ(config.manual_ips, (std::vector<std::string>{"10.0.0.5"}));
  EXPECT_EQ(config.command_timeout_ms, 1500U);
  EXPECT_TRUE(config.internet_art);

  EXPECT_EQ(status.code, WEXO_CALL_SUCCESS);
}

// ---- Results ----

TEST(FfiCall, ResultsInFlatForm) {
  WexoCoreCallStatus status{};
  // A text result is its bytes, no count.
  EXPECT_EQ(
      take_text(call<op::AlarmUpsert>(
          &status, [](std::string, Alarm) -> Result<std::string> { return std::string("17"); },
          text_buf("H"),
          buf(WireBytes()
                  .text("")
                  .text("RINCON_1")
                  .text("07:00:00")
                  .text("")
                  .i32(2)
                  .boolean(true)
                  .none()
                  .none()
                  .none()
                  .boolean(false)
                  .i32(1)
                  .u8(20)
                  .boolean(false)))),
      "17");
  // A byte array: signed 32-bit count, then the bytes; an empty image is four zero bytes.
  // The bytes come shared; none is an empty image too.
  auto art = [](std::shared_ptr<const std::string> image) {
    // The body holds its own reference to the image, so the bytes stay alive after the temporary
    // pointer passed to art is gone.
    return [image](std::string, uint32_t) -> Result<std::shared_ptr<const std::string>> {
      return image;
    };
  };
  WexoCoreCallStatus art_status{};
  EXPECT_EQ(take_bytes(call<op::FetchArt>(&art_status,
                                          art(std::make_shared<const std::string>("\xFF\xD8")),
                                          text_buf("k"), uint32_t{300})),
            (std::vector<uint8_t>{0, 0, 0, 2, 0xFF, 0xD8}));
  // The first pointer leads to an empty string and the second is null. Both must give the same
  // four bytes, so a caller cannot tell them apart.
  for (const auto& empty :
       {std::make_shared<const std::string>(), std::shared_ptr<const std::string>()}) {
    EXPECT_EQ(take_bytes(call<op::FetchArt>(&art_status, art(empty), text_buf("k"), uint32_t{300})),
              (std::vector<uint8_t>{0, 0, 0, 0}));
  }
  // Records and lists: one encoded value.
  EXPECT_EQ(take_bytes(call<op::SpeakerClock>(
                &status,
                [](std::string) -> Result<wexo_model::SpeakerClock> {
                  // The negative number checks the sign: -60 must appear as a signed 32-bit value
                  // after the two counted texts.
                  return wexo_model::SpeakerClock{"a", "b", -60};
                },
                text_buf("H"))),
            WireBytes().text("a").text("b").i32(-60).bytes());
  // An empty list is its count of zero, not an empty buffer.
  EXPECT_EQ(
      take_bytes(call<op::Snapshot>(&status, [] { return std::vector<wexo_model::Household>{}; })),
      (std::vector<uint8_t>{0, 0, 0, 0}));
  // Numbers by value.
  EXPECT_EQ(call<op::ArtCacheBytes>(&status, [] { return uint64_t{1} << 40; }), uint64_t{1} << 40);
  EXPECT_EQ(
      call<op::BrowseLetterIndex>(
          &status, [](std::string, std::string, std::string) -> Result<uint32_t> { return 7U; },
          text_buf("H"), text_buf("A:ARTIST"), text_buf("M")),
      7U);
  EXPECT_EQ(status.code, WEXO_CALL_SUCCESS);
  EXPECT_EQ(art_status.code, WEXO_CALL_SUCCESS);
}

TEST(FfiCall, WexoErrorIsStatusOneWithAZeroResult) {
  WexoCoreCallStatus status{};
  // The body runs and returns an error, so the status announces an encoded WexoError.
  // NotCoordinator has no fields and is just its number, 4, in four bytes.
  const WexoCoreBuffer page = call<op::Queue>(
      &status,
      [](std::string, uint32_t, uint32_t) -> Result<wexo_model::QueuePage> {
        return WexoError::not_coordinator();
      },
      text_buf("G"), uint32_t{0}, uint32_t{100});
  EXPECT_TRUE(is_empty(page));
  EXPECT_EQ(status.code, WEXO_CALL_ERROR);
  EXPECT_EQ(take_bytes(status.error_buf), (std::vector<uint8_t>{0, 0, 0, 4}));

  WexoCoreCallStatus index_status{};
  // For a number the zero result looks like a valid answer, so a caller has to read the status
  // before it uses the index.
  EXPECT_EQ(call<op::BrowseLetterIndex>(
                &index_status,
                [](std::string, std::string, std::string) -> Result<uint32_t> {
                  return WexoError::upnp_fault(701, "x");
                },
                text_buf("H"), text_buf("A"), text_buf("M")),
            0U);
  EXPECT_EQ(index_status.code, WEXO_CALL_ERROR);
  // The fields follow the error number in order: 3 for the UPnP fault, the code 701, then the
  // description as a counted text.
  EXPECT_EQ(take_bytes(index_status.error_buf), WireBytes().i32(3).i32(701).text("x").bytes());

  WexoCoreCallStatus void_status{};
  // With no result to return, the status is the one sign of failure.
  call<op::Play>(
      &void_status, [](std::string) -> Result<void> { return WexoError::timeout(); },
      text_buf("G"));
  EXPECT_EQ(void_status.code, WEXO_CALL_ERROR);
  EXPECT_EQ(take_bytes(void_status.error_buf), (std::vector<uint8_t>{0, 0, 0, 1}));
}

TEST(FfiCall, FailuresEscapingTheBodyAreStatusTwo) {
  WexoCoreCallStatus status{};
  const WexoCoreBuffer page = call<op::Browse>(
      &status,
      [](std::string, std::string, uint32_t, uint32_t) -> Result<wexo_model::BrowsePage> {
        // The text of a standard exception is passed on word for word, as plain text and not as an
        // encoded WexoError.
        throw std::runtime_error("overflow when multiplying duration by scalar");
      },
      text_buf("H"), text_buf("0"), uint32_t{0}, uint32_t{10});
  EXPECT_TRUE(is_empty(page));
  EXPECT_EQ(status.code, WEXO_CALL_INTERNAL_ERROR);
  EXPECT_EQ(take_text(status.error_buf), "overflow when multiplying duration by scalar");

  WexoCoreCallStatus panic{};
  // An int is not a std::exception and has no text to offer, so a fixed message takes its place.
  // The operation cannot fail by its own signature, yet the status must still report the throw.
  EXPECT_EQ(call<op::ArtCacheBytes>(&panic, []() -> uint64_t { throw 42; }), 0U);
  EXPECT_EQ(panic.code, WEXO_CALL_INTERNAL_ERROR);
  const std::string text = take_text(panic.error_buf);
  EXPECT_EQ(text, "Unknown panic!");
  // The buffer length covers the 14 characters and no terminating zero.
  EXPECT_EQ(text.size(), 14U);
}

}  // namespace
}  // namespace wexo_core::ffi
