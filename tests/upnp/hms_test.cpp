/*
 * Pins down the conversion between milliseconds and "H:MM:SS" texts with tables of inputs and
 * expected results. Formatting drops fractions of a second and lets hours grow past 24. Parsing is
 * looser: it takes fractions, exponents and oversized minutes, saturates at the largest uint64_t,
 * and gives nullopt for malformed text. The last test joins both directions, which agree only to
 * the whole second.
 */
#include "upnp/hms.h"

#include <gtest/gtest.h>

#include <limits>

namespace wexo_upnp {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// 90,061,999 ms is 25 hours, 1 minute and 1 second with 999 ms left over, which are cut off, not
// rounded up.
TEST(FormatHms, Texts) {
  const std::pair<uint64_t, std::string_view> cases[] = {
      {0, "0:00:00"},         {999, "0:00:00"},         {3'599'999, "0:59:59"},
      {3'600'000, "1:00:00"}, {90'061'999, "25:01:01"}, {kMax, "5124095576030:25:51"},
  };
  for (const auto& [ms, text] : cases) {
    EXPECT_EQ(format_hms(ms), text) << ms;
  }
}

TEST(ParseHms, Texts) {
  // "1:75:00" is 3,600 + 4,500 = 8,100 seconds. Hours of 18446744073709551615 still fit the
  // integer and saturate, while one more is refused. Blanks are trimmed around the text but not
  // within it.
  const std::pair<std::string_view, std::optional<uint64_t>> cases[] = {
      {"0:03:25", 205'000},
      {" 1:02:03 ", 3'723'000},
      {"\u00a01:02:03\u3000", 3'723'000},
      {"0:00:01.5", 1'500},
      {"0:00:00.9996", 1'000},
      {"0:00:00.0005", 1},  // half away from zero
      {"0:00:00.0004", 0},
      {"1:75:00", 8'100'000},
      {"0:0:99", 99'000},
      {"+1:02:03", 3'723'000},
      {"0:00:+3", 3'000},
      {"0:00:3.", 3'000},
      {"0:00:.5", 500},
      {"0:00:1e1", 10'000},
      {"0:00:1E-3", 1},
      {"0:00:-5", 0},  // a negative product gives 0
      {"1:00:-5", 3'600'000},
      {"0:00:NaN", 0},
      {"0:00:inf", kMax},
      {"0:00:-Infinity", 0},
      {"0:00:1e400", kMax},
      {"0:00:1e-400", 0},
      {"0:00:0.000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000001e5",
       0},
      {"0:00:18446744073709551616", kMax},
      // Hours and minutes that would wrap saturate instead.
      {"18446744073709551615:00:00", kMax},
      {"5124095576030:25:51.615", kMax},
      {"5124095576030:25:51.616", kMax},
      {"0:307445734561825860:00", kMax},
      {"NOT_IMPLEMENTED", std::nullopt},
      {"", std::nullopt},
      {"3:25", std::nullopt},
      {"1:2:3:4", std::nullopt},
      {"1:02:03:", std::nullopt},
      {"-1:02:03", std::nullopt},
      {"1:-2:03", std::nullopt},
      {"1: 2:03", std::nullopt},
      {"1::03", std::nullopt},
      {"1:02:", std::nullopt},
      {"18446744073709551616:00:00", std::nullopt},
      {"0:00:1,5", std::nullopt},
      {"0:00:.", std::nullopt},
      {"0:00:e5", std::nullopt},
      {"0:00:1e", std::nullopt},
      {"0:00:0x10", std::nullopt},
      {"0:00:nan(1)", std::nullopt},
      {"0:00: 1", std::nullopt},
  };
  for (const auto& [text, ms] : cases) {
    EXPECT_EQ(parse_hms(text), ms) << text;
  }
}

TEST(ParseHms, ReadsBackWhatFormatWrote) {
  for (const uint64_t ms :
       {0ull, 999ull, 1'000ull, 205'123ull, 3'599'999ull, 90'061'999ull, 1'000'000'000'000ull}) {
    // The integer division drops what formatting loses: 205,123 comes back as 205,000.
    EXPECT_EQ(parse_hms(format_hms(ms)), ms / 1000 * 1000) << ms;
  }
}

}  // namespace
}  // namespace wexo_upnp
