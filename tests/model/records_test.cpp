/*
 * Pins the values that the records derive from raw data: a group's display name, the source kind
 * behind a URI, the system generation, the recurrence notation in both directions, and the
 * position and sleep timer between two samples. The extrapolating methods take the current time as
 * an argument, so their tests use fixed numbers. Only the final test reads the real clock.
 */
#include "model/records.h"

#include <gtest/gtest.h>

#include "model/text.h"

namespace wexo_model {
namespace {

TEST(GroupDisplayName, JoinsOrCounts) {
  EXPECT_EQ(group_display_name({}), "");
  EXPECT_EQ(group_display_name({"A"}), "A");
  EXPECT_EQ(group_display_name({"A", "B"}), "A + B");
  EXPECT_EQ(group_display_name({"A", "B", "C", "D"}), "A + 3");
  // Names at the metadata bound make a name that keeps to it as well.
  const std::string longest(kMaxMetadataTextBytes, 'n');
  // The limit applies to the finished name, not just to each room: the second list would join to
  // four bytes more than the bound, and cutting it there leaves the first name alone.
  for (const std::vector<std::string>& rooms :
       {std::vector<std::string>{longest + "x"}, {longest, "B"}, {longest, "B", "C"}}) {
    EXPECT_EQ(group_display_name(rooms), longest);
  }
}

TEST(SourceKind, FromUri) {
  // The scheme before the first colon decides, and its case matters: "X-RINCON-QUEUE:1" is Other.
  // A URI with no scheme, such as "" or ":abc", counts as the queue.
  const std::pair<const char*, SourceKind> cases[] = {
      {"", SourceKind::Queue},
      {"x-rincon-queue:RINCON_1#0", SourceKind::Queue},
      {"x-rincon-queue", SourceKind::Queue},
      {":abc", SourceKind::Queue},
      {"x-rincon:RINCON_1", SourceKind::Other},
      {"X-RINCON-QUEUE:1", SourceKind::Other},
      {"aac:abc", SourceKind::Radio},
      {"hls-radio:abc", SourceKind::Radio},
      {"x-sonosapi-stream:s1", SourceKind::Radio},
      {"x-sonosapi-radio:s1", SourceKind::Radio},
      {"x-sonosapi-hls:s1", SourceKind::Radio},
      {"x-rincon-mp3radio:x", SourceKind::Radio},
      {"x-sonos-htastream:RINCON_1:spdif", SourceKind::Tv},
      {"x-rincon-stream:RINCON_1", SourceKind::LineIn},
      {"http://host/a.mp3", SourceKind::Other},
  };
  for (const auto& [uri, kind] : cases) {
    EXPECT_EQ(source_kind_from_uri(uri), kind) << uri;
  }
}

TEST(SonosGen, FromSwGen) {
  // Surrounding spaces are ignored, but what remains must be exactly "1" or "2"; "2.0" and "12"
  // are not read by their first digit.
  EXPECT_EQ(sonos_gen_from_sw_gen(" 2 "), SonosGen::S2);
  EXPECT_EQ(sonos_gen_from_sw_gen("1"), SonosGen::S1);
  EXPECT_EQ(sonos_gen_from_sw_gen("2.0"), SonosGen::Unknown);
  EXPECT_EQ(sonos_gen_from_sw_gen("12"), SonosGen::Unknown);
  EXPECT_EQ(sonos_gen_from_sw_gen(""), SonosGen::Unknown);
  EXPECT_EQ(sonos_gen_from_sw_gen(std::nullopt), SonosGen::Unknown);
}

using K = Recurrence::Kind;
using W = Weekday;

TEST(Recurrence, FromSonos) {
  // After "ON_" each digit is a day, from 0 for Sunday to 6 for Saturday. Other characters and
  // repeats are skipped, so "ON_1a1" is Monday alone, and "ON_789" has no day left and becomes
  // Once. The list runs from Monday to Sunday, which puts 0 last.
  const std::pair<const char*, Recurrence> cases[] = {
      {"DAILY", {K::Daily, {}}},
      {"WEEKDAYS", {K::Weekdays, {}}},
      {"WEEKENDS", {K::Weekends, {}}},
      {"daily", {K::Once, {}}},
      {"ONCE", {K::Once, {}}},
      {"ON", {K::Once, {}}},
      {"ON_", {K::Once, {}}},
      {"ON_789", {K::Once, {}}},
      {"ON_60", {K::Custom, {W::Sat, W::Sun}}},
      {"ON_1a1", {K::Custom, {W::Mon}}},
      {"ON_12345", {K::Custom, {W::Mon, W::Tue, W::Wed, W::Thu, W::Fri}}},
      {"ON_0123456", {K::Custom, {W::Mon, W::Tue, W::Wed, W::Thu, W::Fri, W::Sat, W::Sun}}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(Recurrence::from_sonos(text), expected) << text;
  }
}

TEST(Recurrence, AsSonos) {
  // The set of days counts, not their order or repeats. Sets with a name of their own are written
  // as that name, the others as ascending digits, so Monday and Sunday give "ON_01".
  const std::pair<Recurrence, const char*> cases[] = {
      {{K::Once, {}}, "ONCE"},
      {{K::Custom, {}}, "ONCE"},
      {{K::Custom, {W::Sun, W::Sat}}, "WEEKENDS"},
      {{K::Custom, {W::Mon, W::Mon}}, "ON_1"},
      {{K::Custom, {W::Mon, W::Sun}}, "ON_01"},
      {{K::Custom, {W::Mon, W::Tue, W::Wed, W::Thu, W::Fri}}, "WEEKDAYS"},
      {{K::Custom, {W::Sun, W::Mon, W::Tue, W::Wed, W::Thu, W::Fri, W::Sat}}, "DAILY"},
  };
  for (const auto& [rec, text] : cases) {
    EXPECT_EQ(rec.as_sonos(), text);
  }
  for (const char* text : {"DAILY", "WEEKDAYS", "WEEKENDS", "ONCE"}) {
    EXPECT_EQ(Recurrence::from_sonos(text).as_sonos(), text);
  }
  EXPECT_EQ(Recurrence::from_sonos("ON_53").as_sonos(), "ON_35");
}

TEST(Group, PositionExtrapolation) {
  Group g;
  g.position_ms = 10'000;
  g.position_sampled_at_ms = 1'000'000;
  g.transport = TransportState::PausedPlayback;
  EXPECT_EQ(g.position_at(1'005'000), 10'000u);
  g.transport = TransportState::Playing;
  // 5,000 ms have passed since the sample at 10,000 ms, giving 15,000.
  EXPECT_EQ(g.position_at(1'005'000), 15'000u);
  // A clock set back before the sample must count as no time passed; an unsigned subtraction would
  // otherwise wrap to a huge value.
  EXPECT_EQ(g.position_at(999'000), 10'000u) << "never negative";
  g.now_playing = NowPlaying{};
  g.now_playing->duration_ms = 12'000;
  EXPECT_EQ(g.position_at(1'005'000), 12'000u) << "capped at the duration";
}

TEST(Group, SleepTimerExtrapolation) {
  Group g;
  EXPECT_EQ(g.sleep_timer_remaining_at(5), std::nullopt);
  g.sleep_timer_remaining_s = 10;
  g.sleep_timer_sampled_at_ms = 1'000'000;
  // Only whole seconds count: 3,999 ms is 3 s, and 10 - 3 leaves 7. Once more time has passed than
  // was left, the result stays at 0.
  EXPECT_EQ(g.sleep_timer_remaining_at(1'003'999), 7u);
  EXPECT_EQ(g.sleep_timer_remaining_at(1'020'000), 0u);
}

TEST(NowMs, IsWallClock) {
  const uint64_t t = now_ms();
  // A clock that counts from system start would stay far below this bound.
  EXPECT_GT(t, 1'600'000'000'000u);
}

}  // namespace
}  // namespace wexo_model
