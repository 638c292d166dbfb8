/*
 * Checks the text helpers on their edge cases: trimming white space, cutting a text to a byte
 * limit, and parsing numbers strictly. The first two must cope with bytes that are not valid UTF-8
 * and leave them as they are. The parsers return an empty optional for anything they do not accept
 * in full.
 */
#include "model/text.h"

#include <gtest/gtest.h>

namespace wexo_model {
namespace {

TEST(TrimUnicode, StripsUnicodeWhiteSpaceOnly) {
  // No-break space, ideographic space and paragraph separator are stripped like plain blanks. In
  // the FF row the spaces lie inside the invalid bytes, so nothing is removed.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"  a b \t\n", "a b"},
      {"\u00a0\u3000x\u2029", "x"},
      {"\u200bx", "\u200bx"},  // zero-width space is not White_Space
      {"\xff x \xff", "\xff x \xff"},
      {"\u2003", ""},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(trim_unicode(in), out);
  }
}

TEST(BoundedText, CutsAtTheStartOfACharacter) {
  // Bound of 6 bytes; "é" is 2 bytes, "€" 3, "😀" 4.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"abcdef", "abcdef"},
      {"abcdefg", "abcdef"},
      {"abcde\u00e9", "abcde"},           // "é" would end one byte past the bound
      {"abcd\u00e9x", "abcd\u00e9"},      // "é" ends at the bound
      {"abcd\u20acx", "abcd"},            // "€" starts two bytes before the bound
      {"abc\U0001F600x", "abc"},          // "😀" starts three bytes before the bound
      {"ab\U0001F600x", "ab\U0001F600"},  // "😀" ends at the bound
      {"a\x80\x80\x80\x80\x80\x80\x80", "a\x80\x80\x80\x80\x80"},  // no character to keep whole
  };
  // The cut moves back to the start of a character that would cross the limit: in "abcd€x" the
  // sign would end at byte 7, so 4 bytes remain. In the row of stray continuation bytes there is
  // no start to go back to, and the cut stays at 6.
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(bounded_text(in, 6), out) << in;
  }
  const std::string megabyte(1 << 20, 'a');
  EXPECT_EQ(bounded_text(megabyte), std::string(kMaxMetadataTextBytes, 'a'));
}

TEST(StrictNumbers, Table) {
  struct Case {
    std::string_view text;
    std::optional<uint64_t> u64;
    std::optional<uint32_t> u32;
    std::optional<uint8_t> u8;
  };
  // A value too large for a type is refused, not wrapped or clamped: 256 fails only for u8. One
  // leading plus and leading zeros are allowed, but spaces are not.
  const Case cases[] = {
      {"0", 0, 0, 0},
      {"+7", 7, 7, 7},
      {"255", 255, 255, 255},
      {"256", 256, 256, std::nullopt},
      {"4294967295", 4294967295u, 4294967295u, std::nullopt},
      {"4294967296", 4294967296u, std::nullopt, std::nullopt},
      {"18446744073709551615", 18446744073709551615u, std::nullopt, std::nullopt},
      {"18446744073709551616", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt, std::nullopt},
      {"++1", std::nullopt, std::nullopt, std::nullopt},
      {"-1", std::nullopt, std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt, std::nullopt},
      {"007", 7, 7, 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_u64(c.text), c.u64) << c.text;
    EXPECT_EQ(parse_u32(c.text), c.u32) << c.text;
    EXPECT_EQ(parse_u8(c.text), c.u8) << c.text;
  }
  // Both ends of the range must parse, and one step beyond either must fail.
  EXPECT_EQ(parse_i32("-2147483648"), INT32_MIN);
  EXPECT_EQ(parse_i32("2147483647"), INT32_MAX);
  EXPECT_EQ(parse_i32("2147483648"), std::nullopt);
  EXPECT_EQ(parse_i32("-2147483649"), std::nullopt);
  EXPECT_EQ(parse_i32("+-1"), std::nullopt);
  EXPECT_EQ(parse_i32("-"), std::nullopt);
}

}  // namespace
}  // namespace wexo_model
