// The typed core object over a table of stub exports: which export each method reaches with which
// flat arguments, how results come back, and what each call status turns into.

#include "bindings/WexoCore.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StubCore.h"
#include "bindings/BufferConverters.h"
#include "bindings/ListenerBridge.h"
#include "model/wire_bytes.h"

namespace ombrix {
namespace {

using stub::Arg;
using stub::Bytes;
using stub::Reply;
using stub::StubCore;
using wexo_test::WireBytes;

// Completed with an operation's name, this gives the export name under which the stub stores
// replies and records calls.
constexpr const char* kMethodPrefix = "wexo_core_fn_method_wexocore_";

// A text argument is its plain bytes with no length in front, unlike a text inside an encoded
// value.
Arg text(const std::string& s) {
  return stub::textBytes(s);
}
Arg number(int64_t v) {
  return v;
}
// The expectation comes from the bindings' own encoder, so it shows that the right value was
// passed in the right place, not that the layout is right. Layouts are pinned by the rows with
// literal bytes.
template <class T>
Arg encoded(const T& value) {
  return encodeValue(value);
}

Alarm sampleAlarm() {
  return Alarm{.id = "",
               .roomId = "RINCON_A",
               .startTime = "07:30:00",
               .duration = "00:45:00",
               .recurrence = Recurrence::Weekdays{},
               .enabled = true,
               .programUri = std::nullopt,
               .programTitle = std::nullopt,
               .programMetadata = std::nullopt,
               .playMode = PlayMode{.shuffle = false, .repeat = RepeatMode::all},
               .volume = 20,
               .includeLinkedZones = false};
}

BrowseItem sampleItem() {
  return BrowseItem{.id = "A:ALBUM/x",
                    .parentId = "A:ALBUM",
                    .title = "x",
                    .subtitle = std::nullopt,
                    .kind = ItemKind::album,
                    .artKey = "/getaa?s=1&u=x",
                    .playable = true,
                    .browsable = true,
                    .uri = std::nullopt,
                    .metadata = std::nullopt,
                    .queueable = true};
}

// A core made in a test body is destroyed before this fixture's members, so its final free still
// reaches the stub. Each test gets a new fixture, and with it an empty record and no scripted
// replies.
class WexoCoreCalls : public ::testing::Test {
 protected:
  // An object owning the stub core's one reference.
  std::unique_ptr<WexoCore> makeCore() {
    // Wrapping a handle directly bypasses the start export, which would have set the count, so the
    // one reference is entered by hand. From here the count should be back at 1 after a call
    // returns.
    stub.setReferences(1);
    return std::make_unique<WexoCore>(WexoCore::UnsafeFromHandle{}, StubCore::kHandle);
  }
  void replyTo(const std::string& operation, Reply reply) {
    stub.reply(kMethodPrefix + operation, std::move(reply));
  }
  // Searches the releases of the whole test by address, not just those since the last call. The
  // pointer is compared and never read, so it may already be dangling.
  bool wasFreed(const uint8_t* data) const {
    const auto freed = stub.freed();
    return std::find(freed.begin(), freed.end(), data) != freed.end();
  }

  StubCore stub;
};

struct MethodCase {
  std::string operation;
  std::function<void(WexoCore&)> call;
  std::vector<Arg> args;  // after the handle
  Bytes result;           // a well-formed result for methods that return a buffer
};

// Every method reaches its own export with a fresh reference and its arguments lowered in order:
// texts as their bytes, booleans as 1 or 0, numbers as they are, everything else encoded.
TEST_F(WexoCoreCalls, EveryMethodReachesItsExport) {
  // Literal rows fix the encoding: numbers take four bytes, highest first, so addToEnd is 0, 0, 0,
  // 3. An optional starts with 1 or 0 for present or absent; focus "G" is 1, then length 1, then
  // the letter, and no focus is a single 0. A row without a result gets an empty buffer, which for
  // alarm_upsert reads as an empty text.
  const std::vector<MethodCase> cases = {
      {"adjust_group_volume",
       [](WexoCore& c) { c.adjustGroupVolume("G1", -5); },
       {text("G1"), number(-5)}},
      {"alarm_delete", [](WexoCore& c) { c.alarmDelete("H1", "7"); }, {text("H1"), text("7")}},
      {"alarm_upsert",
       [](WexoCore& c) { c.alarmUpsert("H1", sampleAlarm()); },
       {text("H1"), encoded(sampleAlarm())}},
      {"alarms",
       [](WexoCore& c) { c.alarms("H1"); },
       {text("H1")},
       encodeValue(std::vector<Alarm>{})},
      {"art_cache_bytes", [](WexoCore& c) { c.artCacheBytes(); }, {}},
      {"browse",
       [](WexoCore& c) { c.browse("H1", "A:ALBUM", 10, 20); },
       {text("H1"), text("A:ALBUM"), number(10), number(20)},
       encodeValue(BrowsePage{})},
      {"browse_letter_index",
       [](WexoCore& c) { c.browseLetterIndex("H1", "A:ARTIST", "M"); },
       {text("H1"), text("A:ARTIST"), text("M")}},
      {"clear_art_cache", [](WexoCore& c) { c.clearArtCache(); }, {}},
      {"delete_playlist",
       [](WexoCore& c) { c.deletePlaylist("H1", "SQ:3"); },
       {text("H1"), text("SQ:3")}},
      {"fetch_art",
       [](WexoCore& c) { c.fetchArt("/getaa?s=1", 256); },
       {text("/getaa?s=1"), number(256)},
       Bytes{0, 0, 0, 0}},
      {"join", [](WexoCore& c) { c.join("P1", "G2"); }, {text("P1"), text("G2")}},
      {"leave", [](WexoCore& c) { c.leave("P1"); }, {text("P1")}},
      {"network_changed", [](WexoCore& c) { c.networkChanged(); }, {}},
      {"next", [](WexoCore& c) { c.next("G1"); }, {text("G1")}},
      {"pause", [](WexoCore& c) { c.pause("G2"); }, {text("G2")}},
      {"play", [](WexoCore& c) { c.play("G3"); }, {text("G3")}},
      {"play_item",
       [](WexoCore& c) { c.playItem("G1", sampleItem(), PlayAction::addToEnd); },
       {text("G1"), encoded(sampleItem()), Bytes{0, 0, 0, 3}}},
      {"play_line_in", [](WexoCore& c) { c.playLineIn("G1", "P2"); }, {text("G1"), text("P2")}},
      {"play_tv", [](WexoCore& c) { c.playTv("G1", "P3"); }, {text("G1"), text("P3")}},
      {"previous", [](WexoCore& c) { c.previous("G4"); }, {text("G4")}},
      {"queue",
       [](WexoCore& c) { c.queue("G1", 0, 100); },
       {text("G1"), number(0), number(100)},
       encodeValue(QueuePage{})},
      {"queue_clear", [](WexoCore& c) { c.queueClear("G5"); }, {text("G5")}},
      {"queue_move",
       [](WexoCore& c) { c.queueMove("G1", 3, 1); },
       {text("G1"), number(3), number(1)}},
      {"queue_play_at", [](WexoCore& c) { c.queuePlayAt("G1", 4); }, {text("G1"), number(4)}},
      {"queue_remove", [](WexoCore& c) { c.queueRemove("G1", 5); }, {text("G1"), number(5)}},
      {"queue_save", [](WexoCore& c) { c.queueSave("G1", "Mix"); }, {text("G1"), text("Mix")}},
      {"rescan", [](WexoCore& c) { c.rescan(); }, {}},
      {"search_library",
       [](WexoCore& c) { c.searchLibrary("H1", "abba"); },
       {text("H1"), text("abba")},
       encodeValue(SearchResults{})},
      {"seek", [](WexoCore& c) { c.seek("G1", 90000); }, {text("G1"), number(90000)}},
      {"set_crossfade", [](WexoCore& c) { c.setCrossfade("G1", true); }, {text("G1"), number(1)}},
      {"set_focus", [](WexoCore& c) { c.setFocus(std::nullopt); }, {Bytes{0}}},
      {"set_focus", [](WexoCore& c) { c.setFocus("G"); }, {Bytes{1, 0, 0, 0, 1, 'G'}}},
      {"set_group_members",
       [](WexoCore& c) {
         // The list travels as one buffer, the count 2 followed by both texts in the given order,
         // not as one argument per player.
         c.setGroupMembers("P1", {"P1", "P2"});
       },
       {text("P1"), WireBytes().i32(2).text("P1").text("P2").bytes()}},
      {"set_group_mute", [](WexoCore& c) { c.setGroupMute("G1", false); }, {text("G1"), number(0)}},
      {"set_group_volume",
       [](WexoCore& c) { c.setGroupVolume("G1", 40); },
       {text("G1"), number(40)}},
      {"set_internet_art", [](WexoCore& c) { c.setInternetArt(true); }, {number(1)}},
      {"set_play_mode",
       [](WexoCore& c) {
         // Shuffle takes one byte, 1 for true, and the repeat mode follows as a four-byte number,
         // here 2.
         c.setPlayMode("G1", PlayMode{.shuffle = true, .repeat = RepeatMode::all});
       },
       {text("G1"), Bytes{1, 0, 0, 0, 2}}},
      {"set_player_mute",
       [](WexoCore& c) { c.setPlayerMute("P1", true); },
       {text("P1"), number(1)}},
      {"set_player_volume",
       [](WexoCore& c) { c.setPlayerVolume("P1", 100); },
       {text("P1"), number(100)}},
      {"set_sleep_timer",
       [](WexoCore& c) { c.setSleepTimer("G1", 30); },
       {text("G1"), Bytes{1, 0, 0, 0, 30}}},
      {"set_sleep_timer",
       [](WexoCore& c) { c.setSleepTimer("G1", std::nullopt); },
       {text("G1"), Bytes{0}}},
      {"shutdown", [](WexoCore& c) { c.shutdown(); }, {}},
      {"snapshot", [](WexoCore& c) { c.snapshot(); }, {}, encodeValue(std::vector<Household>{})},
      {"speaker_clock",
       [](WexoCore& c) { c.speakerClock("H1"); },
       {text("H1")},
       encodeValue(SpeakerClock{})},
      {"toggle_play_pause", [](WexoCore& c) { c.togglePlayPause("G6"); }, {text("G6")}},
  };
  // One object serves all rows, so a reference leaked or dropped in one row would show in the
  // count. The rows after shutdown also show that the object goes on forwarding calls.
  auto core = makeCore();
  std::set<std::string> covered;
  for (const MethodCase& c : cases) {
    SCOPED_TRACE(c.operation);
    replyTo(c.operation, Reply{.result = c.result});
    // The record keeps growing across rows, so this is the index of the first call the row makes.
    const size_t before = stub.calls().size();
    c.call(*core);
    const auto calls = stub.calls();
    // A method makes exactly two calls, a clone and then its operation. The assertion has to stop
    // the test, because both entries are read next.
    ASSERT_EQ(calls.size(), before + 2);
    EXPECT_EQ(calls[before].exportName, "wexo_core_fn_clone_wexocore");
    EXPECT_EQ(calls[before + 1].exportName, kMethodPrefix + c.operation);
    // The operation gets the handle that the clone returned, 42, ahead of the method's own
    // arguments.
    std::vector<Arg> expected = {number(StubCore::kHandle)};
    expected.insert(expected.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(calls[before + 1].args, expected);
    // The clone adds one and the operation takes one over, so the object's own reference is what
    // remains.
    EXPECT_EQ(stub.references(), 1);
    covered.insert(c.operation);
  }
  // Names are counted, not rows: set_focus and set_sleep_timer have two rows each, so 45 rows
  // cover 43 operations. A new operation needs a row here and a higher number.
  EXPECT_EQ(covered.size(), 43U);
}

TEST_F(WexoCoreCalls, ResultsComeBackTyped) {
  auto core = makeCore();
  const Alarm alarm = sampleAlarm();
  const BrowsePage page{.items = {sampleItem()}, .start = 20, .total = 21, .updateId = 4};
  const SpeakerClock clock{
      .localTime = "2024-05-01 08:00:00", .utcTime = "x", .utcOffsetMinutes = 120};
  Household household;
  household.id = "H1";
  household.generation = SonosGen::s2;

  // A text result is the buffer's whole content with no length in front, whereas the art reply
  // below starts with its length, 3.
  replyTo("alarm_upsert", Reply{.result = stub::textBytes("17")});
  replyTo("alarms", Reply{.result = encodeValue(std::vector<Alarm>{alarm, alarm})});
  replyTo("browse", Reply{.result = encodeValue(page)});
  replyTo("speaker_clock", Reply{.result = encodeValue(clock)});
  replyTo("fetch_art", Reply{.result = WireBytes().i32(3).raw({0xFF, 0xD8, 0xFF}).bytes()});
  replyTo("browse_letter_index", Reply{.number = 17});
  // The number does not fit in 32 bits, so a result narrowed on its way back would not match.
  replyTo("art_cache_bytes", Reply{.number = 123456789012ULL});
  replyTo("snapshot", Reply{.result = encodeValue(std::vector<Household>{household})});

  EXPECT_EQ(core->alarmUpsert("H1", alarm), "17");
  EXPECT_EQ(core->alarms("H1"), (std::vector<Alarm>{alarm, alarm}));
  // Replies depend on the export alone, so the arguments passed here do not shape the result. They
  // merely agree with the scripted page, which starts at 20 and holds one item.
  EXPECT_EQ(core->browse("H1", "A:ALBUM", 20, 1), page);
  EXPECT_EQ(core->speakerClock("H1"), clock);
  EXPECT_EQ(core->fetchArt("k", 96), CoreBytes(std::vector<uint8_t>{0xFF, 0xD8, 0xFF}));
  EXPECT_EQ(core->browseLetterIndex("H1", "A:ARTIST", "M"), 17U);
  EXPECT_EQ(core->artCacheBytes(), 123456789012ULL);
  EXPECT_EQ(core->snapshot(), std::vector<Household>{household});

  // A length of 0 with nothing after it is well formed and gives empty art, not an error. This
  // reply replaces the one scripted above.
  replyTo("fetch_art", Reply{.result = Bytes{0, 0, 0, 0}});
  EXPECT_TRUE(core->fetchArt("k", 96).empty());
}

TEST_F(WexoCoreCalls, StatusOneThrowsTheCoresError) {
  auto core = makeCore();
  const WexoError fault = WexoError::UpnpFault{701, "Transition not available"};
  replyTo("play", Reply{.code = 1, .errorBytes = encodeValue(fault)});
  try {
    core->play("G1");
    // Reached only if nothing was thrown. Without it, a call that returned normally would skip the
    // handler and its checks unnoticed.
    ADD_FAILURE() << "play returned";
  } catch (const WexoError& e) {
    // The error has been encoded for the stub and decoded by the bindings, so equality covers the
    // case, the code and the text.
    EXPECT_EQ(e, fault);
  }
  // The caller owns the error buffer once the status carries it, so the bindings must release it
  // through the table after reading.
  EXPECT_TRUE(wasFreed(stub.lastErrorBuffer()));

  // These four bytes are a complete error: a case number with no fields behind it.
  replyTo("next", Reply{.code = 1, .errorBytes = Bytes{0, 0, 0, 4}});
  EXPECT_THROW(core->next("G1"), WexoError);
  // A failed operation has still taken over its reference, so the bindings must not give it back a
  // second time.
  EXPECT_EQ(stub.references(), 1);
}

// An error buffer that does not read fails with the reader's case, and is released all the same.
TEST_F(WexoCoreCalls, UnreadableErrorThrowsTheReadersFailure) {
  auto core = makeCore();
  // No error case has the number 10, so the reader fails before there is a WexoError to throw, and
  // its own exception comes out instead.
  replyTo("pause", Reply{.code = 1, .errorBytes = Bytes{0, 0, 0, 10}});
  try {
    core->pause("G1");
    ADD_FAILURE() << "pause returned";
  } catch (const BindingInternalError& e) {
    EXPECT_EQ(e.kind(), BindingInternalError::Kind::unexpectedEnumCase);
  }
  EXPECT_TRUE(wasFreed(stub.lastErrorBuffer()));
}

TEST_F(WexoCoreCalls, StatusTwoThrowsInternalPanic) {
  auto core = makeCore();
  struct Case {
    std::optional<Bytes> errorBytes;
    std::string expected;
  };
  // A missing buffer and an empty one both give the fallback text. Otherwise the buffer's bytes
  // are the message as they stand, line break included and with no length in front.
  const std::vector<Case> cases = {
      {std::nullopt, detail::kPanicFallback},
      {Bytes{}, detail::kPanicFallback},
      {stub::textBytes("Failed to convert arg 'on':\nunexpected byte for Boolean"),
       "Failed to convert arg 'on':\nunexpected byte for Boolean"},
  };
  for (const Case& c : cases) {
    replyTo("set_crossfade", Reply{.code = 2, .errorBytes = c.errorBytes});
    try {
      core->setCrossfade("G1", true);
      ADD_FAILURE() << "setCrossfade returned";
    } catch (const BindingInternalError& e) {
      EXPECT_EQ(e.kind(), BindingInternalError::Kind::internalPanic);
      EXPECT_EQ(e.errorDescription(), c.expected);
    }
  }
  // The stub remembers just its latest error buffer, so this covers the last case, the one with a
  // text.
  EXPECT_TRUE(wasFreed(stub.lastErrorBuffer()));
}

// A code the interface does not define leaves its buffer alone: what it holds is unknown.
TEST_F(WexoCoreCalls, UndefinedStatusCodeLeavesTheBuffer) {
  auto core = makeCore();
  // Codes 0 to 3 have a meaning in the other tests. 4 is the first above them, and -1 shows that
  // the code is signed.
  for (const int8_t code : {int8_t{4}, int8_t{-1}}) {
    replyTo("seek", Reply{.code = code, .errorBytes = Bytes{1, 2, 3}});
    try {
      core->seek("G1", 5);
      ADD_FAILURE() << "seek returned";
    } catch (const BindingInternalError& e) {
      EXPECT_EQ(e.kind(), BindingInternalError::Kind::unexpectedCallStatusCode);
    }
    const uint8_t* untouched = stub.lastErrorBuffer();
    EXPECT_FALSE(wasFreed(untouched));
    // The bindings left the buffer alone, so the test has to release it. Both sizes are 3 to match
    // the scripted bytes. takeBytes bypasses the stubbed free entry, so the address stays out of
    // freed() and cannot upset the next round if it is reused.
    stub::takeBytes(WexoCoreBuffer{3, 3, const_cast<uint8_t*>(untouched)});
  }
}

// Album art is read where the core put it, never copied: its buffer stays until the last copy
// of the bytes goes, and goes at once when the bytes do not read.
TEST_F(WexoCoreCalls, ArtIsReadInTheCoresBufferUntilItGoes) {
  auto core = makeCore();
  replyTo("fetch_art", Reply{.result = WireBytes().i32(3).raw({0xFF, 0xD8, 0xFF}).bytes()});
  const size_t freedBefore = stub.freed().size();
  // The optional lets the first owner go at a chosen moment while a copy lives on.
  std::optional<CoreBytes> art = core->fetchArt("k", 96);
  // The call's own buffers (the art key's) are released by then; the result's is not.
  const size_t releasedByTheCall = stub.freed().size() - freedBefore;
  // The bytes start after the four-byte length, so stepping back 4 gives the buffer's own address,
  // the one a free export would receive. It has to be worked out while the art is still there.
  const uint8_t* buffer = art->data() - 4;
  EXPECT_FALSE(wasFreed(buffer));
  {
    const CoreBytes copy = *art;
    // The first owner goes but the copy still needs the buffer, so nothing may be released yet.
    art.reset();
    EXPECT_FALSE(wasFreed(buffer));
    EXPECT_EQ(copy, CoreBytes(std::vector<uint8_t>{0xFF, 0xD8, 0xFF}));
    // Equal contents could also come from a second allocation; the equal address shows that the
    // copy shares the core's buffer.
    EXPECT_EQ(copy.data(), buffer + 4);
  }
  // The copy ended with the block above, and as the last owner it took the buffer with it.
  EXPECT_TRUE(wasFreed(buffer));

  // Three ways to be unreadable: a length of 5 with one byte behind it, a length of 1 with two
  // bytes behind it, and too few bytes to hold a length at all.
  for (const Bytes& unreadable :
       {Bytes{0, 0, 0, 5, 1}, WireBytes().i32(1).raw({1, 2}).bytes(), Bytes{0xFF}}) {
    replyTo("fetch_art", Reply{.result = unreadable});
    const size_t before = stub.freed().size();
    EXPECT_THROW(core->fetchArt("k", 96), BindingInternalError);
    // The successful call above serves as the baseline. One release more than that is the result
    // buffer, which no art object is left to hold.
    EXPECT_EQ(stub.freed().size() - before, releasedByTheCall + 1);
  }
}

TEST_F(WexoCoreCalls, ResultWithBytesLeftOverIsIncomplete) {
  auto core = makeCore();
  Bytes page = encodeValue(QueuePage{});
  // The page itself reads completely, and the extra byte is found only afterwards. Ignoring it
  // would hide a mismatch between the two sides' layouts.
  page.push_back(0);
  replyTo("queue", Reply{.result = page});
  try {
    core->queue("G1", 0, 10);
    ADD_FAILURE() << "queue returned";
  } catch (const BindingInternalError& e) {
    EXPECT_EQ(e.kind(), BindingInternalError::Kind::incompleteData);
  }
}

TEST_F(WexoCoreCalls, EachCallHandsOverItsOwnReference) {
  auto core = makeCore();
  for (int i = 0; i < 3; ++i) {
    core->play("G1");
  }
  EXPECT_EQ(stub.callsTo("wexo_core_fn_clone_wexocore").size(), 3U);
  EXPECT_EQ(stub.callsTo("wexo_core_fn_method_wexocore_play").size(), 3U);
  EXPECT_EQ(stub.references(), 1);
  // Destruction passes the object's own reference to free without cloning first, which takes the
  // count from 1 to 0.
  core.reset();
  ASSERT_EQ(stub.callsTo("wexo_core_fn_free_wexocore").size(), 1U);
  EXPECT_EQ(stub.callsTo("wexo_core_fn_free_wexocore")[0].args, std::vector<Arg>{number(42)});
  EXPECT_EQ(stub.references(), 0);
}

TEST_F(WexoCoreCalls, ObjectWithoutCoreReleasesNothing) {
  { WexoCore none{WexoCore::NoHandle{}}; }
  EXPECT_TRUE(stub.calls().empty());
}

TEST_F(WexoCoreCalls, CoreStartHandsOverConfigAndListener) {
  class Listener : public CoreListener {
    void onSnapshot(std::vector<Household>) override {}
    void onDelta(StateDelta) override {}
    void onStatus(CoreStatus) override {}
  };
  // The test keeps its own pointer so that it can later compare the lifted listener with this very
  // object.
  const auto listener = std::make_shared<Listener>();
  const CoreConfig config{.cacheDir = "/tmp/c",
                          .manualIps = {"10.0.0.2"},
                          .preferredInterface = std::nullopt,
                          .disableSsdp = true,
                          .enableS1Experimental = false,
                          .forcePolling = true,
                          .commandTimeoutMs = 4000,
                          .internetArt = false};
  auto core = coreStart(config, listener);
  EXPECT_EQ(core->handle(), StubCore::kHandle);
  const auto starts = stub.callsTo("wexo_core_fn_func_core_start");
  ASSERT_EQ(starts.size(), 1U);
  // Start works on no object, so no core handle comes first: the arguments are the encoded config
  // and the listener's handle.
  ASSERT_EQ(starts[0].args.size(), 2U);
  EXPECT_EQ(starts[0].args[0], encoded(config));
  // The stub records numbers as signed, so the cast restores the handle's original value.
  const auto handle = static_cast<uint64_t>(std::get<int64_t>(starts[0].args[1]));
  // A listener handle has to be odd; the core's own handle here, 42, would fail this check.
  EXPECT_EQ(handle % 2, 1U);
  // Lifting gives back the same object, not a wrapper around it, and leaves the handle in place
  // until it is freed at the end.
  EXPECT_EQ(liftListener(handle), listener);
  // The successful start set the count to 1, and destroying the object returns that reference.
  core.reset();
  EXPECT_EQ(stub.references(), 0);
  // The core hands the listener back through the table when it lets go.
  coreListenerTable().free(handle);
}

using WexoCoreFatal = WexoCoreCalls;

// A death check runs its statement in a child process, so the calls and counts made there never
// reach this one, and the same core serves all five checks. The expected text is matched against
// what the child writes to its error output.
TEST_F(WexoCoreFatal, FailuresOnTheBindingsOwnPathStopTheProcess) {
  auto core = makeCore();
  replyTo("play", Reply{.code = 3});
  EXPECT_DEATH(core->play("G1"), "Fatal error: Cancellation not supported yet");

  // rescan has no error type to decode, so a status of 1 cannot become an exception, although play
  // would throw for it.
  replyTo("rescan", Reply{.code = 1, .errorBytes = Bytes{0, 0, 0, 1}});
  EXPECT_DEATH(core->rescan(), "Fatal error: CALL_ERROR but no errorClass specified");

  // The list announces one household and then ends. In snapshot a result that does not read is
  // fatal, whereas queue throws.
  replyTo("snapshot", Reply{.result = Bytes{0, 0, 0, 1}});
  EXPECT_DEATH(core->snapshot(),
               "Fatal error: Reading the requested value would read past the end of the buffer");

  // The same status makes setCrossfade throw; setFocus stops the process with the core's message
  // instead.
  replyTo("set_focus", Reply{.code = 2, .errorBytes = stub::textBytes("boom")});
  EXPECT_DEATH(core->setFocus("G1"), "Fatal error: boom");

  // play still has status 3 scripted from above, so seeing the panic text and not the cancellation
  // one shows that the failed clone stops the process before the operation is reached. The empty
  // buffer brings up the fallback text.
  stub.reply("wexo_core_fn_clone_wexocore", Reply{.code = 2, .errorBytes = Bytes{}});
  EXPECT_DEATH(core->play("G1"), "Fatal error: The core panicked without a message");
}

TEST_F(WexoCoreFatal, CoreStartNeverFails) {
  class Listener : public CoreListener {
    void onSnapshot(std::vector<Household>) override {}
    void onDelta(StateDelta) override {}
    void onStatus(CoreStatus) override {}
  };
  // coreStart has no error to pass on to its caller, so even a readable error from the core stops
  // the process.
  stub.reply("wexo_core_fn_func_core_start", Reply{.code = 1, .errorBytes = Bytes{0, 0, 0, 1}});
  EXPECT_DEATH(coreStart(CoreConfig{}, std::make_shared<Listener>()),
               "Fatal error: CALL_ERROR but no errorClass specified");
}

}  // namespace
}  // namespace ombrix
