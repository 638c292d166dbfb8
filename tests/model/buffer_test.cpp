/*
 * Pins down the byte format that Writer produces and Reader accepts: big-endian integers, one-byte
 * booleans and option tags, and a four-byte count ahead of texts and lists. The writing tests
 * compare with literal bytes, so an error made the same way in both directions still shows. Most
 * reading tests go through read_whole, which also rejects leftover bytes, and compare exact
 * failure texts. Storage that release() gives away belongs to the caller.
 */
#include "model/buffer.h"

#include <cstdlib>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "wire_bytes.h"

namespace wexo_model::buffer {
namespace {

using wexo_test::WireBytes;

// The bytes of each wide integer differ from one another, so a swapped order cannot pass. Negative
// numbers are written in two's complement: -2 becomes 0xFE.
TEST(BufferWriter, BigEndianPrimitives) {
  Writer w;
  w.write_u8(0xAB);
  w.write_i8(-2);
  w.write_u32(0x01020304);
  w.write_i32(-1);
  w.write_u64(0x0102030405060708ULL);
  w.write_bool(true);
  w.write_bool(false);
  const std::vector<uint8_t> expected = {0xAB, 0xFE, 1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF,
                                         1,    2,    3, 4, 5, 6, 7,    8,    1,    0};
  EXPECT_EQ(w.to_vector(), expected);

  Reader r(w.bytes());
  uint8_t u8 = 0;
  int8_t i8 = 0;
  uint32_t u32 = 0;
  int32_t i32 = 0;
  uint64_t u64 = 0;
  // Both start at the opposite of the expected value, so a read that succeeds without storing
  // anything is noticed.
  bool t = false;
  bool f = true;
  // The reads must follow the order of the writes, since nothing on the wire tells one type from
  // another.
  ASSERT_TRUE(r.read_u8(u8) && r.read_i8(i8) && r.read_u32(u32) && r.read_i32(i32) &&
              r.read_u64(u64) && r.read_bool(t) && r.read_bool(f));
  EXPECT_EQ(u8, 0xAB);
  EXPECT_EQ(i8, -2);
  EXPECT_EQ(u32, 0x01020304U);
  EXPECT_EQ(i32, -1);
  EXPECT_EQ(u64, 0x0102030405060708ULL);
  EXPECT_TRUE(t);
  EXPECT_FALSE(f);
  EXPECT_EQ(r.remaining(), 0U);
}

// An optional is a tag byte, 0 or 1, with the value following only after 1. An empty text and an
// empty list have the same four zero bytes, so the reader has to know the type it expects.
TEST(BufferWriter, ContainerGoldenBytes) {
  EXPECT_EQ(encode(std::optional<std::string>{}), (std::vector<uint8_t>{0x00}));
  EXPECT_EQ(encode(std::optional<std::string>{"ab"}),
            (std::vector<uint8_t>{0x01, 0, 0, 0, 2, 0x61, 0x62}));
  EXPECT_EQ(encode(std::vector<std::string>{}), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(encode(std::string{}), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(encode(std::vector<std::string>{"a", ""}),
            (std::vector<uint8_t>{0, 0, 0, 2, 0, 0, 0, 1, 0x61, 0, 0, 0, 0}));
  EXPECT_EQ(encode(std::optional<uint32_t>{30}), (std::vector<uint8_t>{1, 0, 0, 0, 30}));
  // A byte array is a count and the bytes, like a list of u8.
  EXPECT_EQ(encode(std::vector<uint8_t>{9, 8}), (std::vector<uint8_t>{0, 0, 0, 2, 9, 8}));
}

// Counts travel as signed 32-bit numbers, so 2147483647 (0x7FFFFFFF) is the largest that can be
// written.
TEST(BufferWriter, CountBeyondSigned32IsAnInternalFailure) {
  Writer w;
  w.write_count(2147483647);
  EXPECT_EQ(w.to_vector(), (std::vector<uint8_t>{0x7F, 0xFF, 0xFF, 0xFF}));
  EXPECT_THROW(w.write_count(2147483648ULL), std::length_error);
  // The refused count left no partial bytes behind: only the four of the first count are there.
  EXPECT_EQ(w.bytes().size(), 4U);
}

// 1000 values of four bytes make 4000. After release() the writer is empty and the caller has to
// free the storage with std::free.
TEST(BufferWriter, ReleaseHandsOverGrownStorage) {
  Writer w;
  for (int i = 0; i < 1000; ++i) {
    w.write_u32(static_cast<uint32_t>(i));
  }
  WexoCoreBuffer buf = w.release();
  ASSERT_NE(buf.data, nullptr);
  EXPECT_EQ(buf.len, 4000U);
  EXPECT_GE(buf.capacity, buf.len);
  // The last value, 999, is 0x000003E7 at offsets 3996 to 3999: its first byte is 0 and its last
  // 0xE7, which is 231.
  EXPECT_EQ(buf.data[3996], 0);
  EXPECT_EQ(buf.data[3999], 999 % 256);
  EXPECT_TRUE(w.bytes().empty());
  std::free(buf.data);

  // A writer that never wrote anything releases a null pointer with zero sizes.
  Writer nothing;
  const WexoCoreBuffer empty = nothing.release();
  EXPECT_EQ(empty.data, nullptr);
  EXPECT_EQ(empty.capacity, 0U);
  EXPECT_EQ(empty.len, 0U);
}

// The failure text of reading one whole T, or "<ok>".
template <class T>
std::string error_of(const std::vector<uint8_t>& bytes) {
  auto r = read_whole<T>(bytes);
  return r.ok() ? "<ok>" : r.error();
}

TEST(BufferReader, FailureTexts) {
  using Texts = std::vector<std::string>;
  // error_of<T> has the same signature for every T, so one table can hold rows that read different
  // types.
  struct Case {
    std::string (*read)(const std::vector<uint8_t>&);
    std::vector<uint8_t> bytes;
    std::string error;
  };
  // The shortage text gives the bytes left and the bytes needed at the step that failed. For the
  // text with count 10, the count itself is already consumed, which leaves 2 of 10. In the list of
  // five, the first text is read whole and the second finds 0 of the 4 bytes of its count.
  const Case cases[] = {
      {error_of<uint32_t>, {}, "not enough bytes remaining in buffer (0 < 4)"},
      {error_of<uint64_t>, {0, 0, 0, 0, 0}, "not enough bytes remaining in buffer (5 < 8)"},
      {error_of<std::string>, {0, 0, 0}, "not enough bytes remaining in buffer (3 < 4)"},
      {error_of<std::string>, {0xFF, 0xFF, 0xFF, 0xFF}, "number too small to fit in target type"},
      {error_of<std::string>, WireBytes{0, 0, 0, 10, 'a', 'b'},
       "not enough bytes remaining in buffer (2 < 10)"},
      {error_of<std::optional<std::string>>, {2}, "unexpected tag byte for Option"},
      {error_of<std::optional<std::string>>, {}, "not enough bytes remaining in buffer (0 < 1)"},
      {error_of<Texts>, WireBytes().i32(5).text("a"),
       "not enough bytes remaining in buffer (0 < 4)"},
      {error_of<Texts>, {0x80, 0, 0, 0}, "number too small to fit in target type"},
      {error_of<std::vector<uint8_t>>,
       {0xFF, 0xFF, 0xFF, 0xFE},
       "number too small to fit in target type"},
      {error_of<std::vector<uint8_t>>,
       {0x7F, 0xFF, 0xFF, 0xFF, 1},
       "not enough bytes remaining in buffer (1 < 2147483647)"},
      {error_of<bool>, {2}, "unexpected byte for Boolean"},
      {error_of<bool>, {0xFF}, "unexpected byte for Boolean"},
      {error_of<std::string>, WireBytes().text("ok").raw({1, 2, 3}),
       "junk data left in buffer after lifting (count: 3)"},
      // A value cut short inside an optional.
      {error_of<std::optional<uint32_t>>,
       {1, 0, 0},
       "not enough bytes remaining in buffer (2 < 4)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.read(c.bytes), c.error);
  }
}

TEST(BufferReader, FirstFailureWins) {
  const std::vector<uint8_t> bytes = {2, 0xFF};
  Reader r(bytes);
  bool b = false;
  EXPECT_FALSE(r.read_bool(b));
  uint32_t n = 0;
  // At most two bytes are left, so this read would fail by itself with a shortage text. The reader
  // must keep the earlier one.
  EXPECT_FALSE(r.read_u32(n));
  EXPECT_EQ(r.error(), "unexpected byte for Boolean");
}

// By default only 0 and 1 are booleans. AnyNonZero takes 2 as true, while 0 stays false.
TEST(BufferReader, BoolPolicy) {
  const std::vector<uint8_t> two = {2};
  EXPECT_EQ(read_whole<bool>(two).error(), "unexpected byte for Boolean");
  auto lenient = read_whole<bool>(two, BoolPolicy::AnyNonZero);
  ASSERT_TRUE(lenient.ok());
  EXPECT_TRUE(lenient.value());
  EXPECT_FALSE(read_whole<bool>(std::vector<uint8_t>{0}, BoolPolicy::AnyNonZero).value());
}

// An absent text and an empty one must come back as different values.
TEST(BufferReader, ReadsWhatTheWriterWrote) {
  const std::vector<std::optional<std::string>> texts = {"a", std::nullopt, "",
                                                         "\xC3\xA9\xE2\x82\xAC"};
  auto r = read_whole<std::vector<std::optional<std::string>>>(encode(texts));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), texts);

  // 255 can never occur in UTF-8, so this also shows that byte arrays are not checked as text.
  const std::vector<uint8_t> art = {0, 255, 7};
  auto b = read_whole<std::vector<uint8_t>>(encode(art));
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b.value(), art);
}

// The text's bytes (after its count) and the UTF-8 failure: the length of the maximal invalid
// subpart and its offset within the text.
TEST(BufferReader, Utf8Validation) {
  // A sequence is incomplete when the text ends while it could still become valid, and invalid
  // when a byte rules that out. In x E2 82 41 the two bytes E2 82 are a good start that 41 breaks,
  // hence 2 bytes from index 1. After E0 the byte 80 is already out of range, so only E0 is
  // counted.
  const std::pair<std::vector<uint8_t>, std::string> cases[] = {
      {{0xC3, 0x28}, "invalid utf-8 sequence of 1 bytes from index 0"},
      {{0xC3}, "incomplete utf-8 byte sequence from index 0"},
      {{'a', 'b', 0xC3}, "incomplete utf-8 byte sequence from index 2"},
      {{0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},
      {{0xC0, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},  // overlong
      {{0xE0, 0x80, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},
      {{0xED, 0xA0, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
      {{0xF4, 0x90, 0x80, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},
      {{0xF5, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},
      {{'x', 0xE2, 0x82, 0x41}, "invalid utf-8 sequence of 2 bytes from index 1"},
      {{'x', 0xF0, 0x9F, 0x98, 0x41}, "invalid utf-8 sequence of 3 bytes from index 1"},
      {{0xF0, 0x9F, 0x98}, "incomplete utf-8 byte sequence from index 0"},
      {{0xE2, 0x82}, "incomplete utf-8 byte sequence from index 0"},
      {{0xC3, 0xA9, 0xFF}, "invalid utf-8 sequence of 1 bytes from index 2"},
  };
  for (const auto& [text, error] : cases) {
    WireBytes bytes;
    bytes.i32(static_cast<int32_t>(text.size()));
    for (const uint8_t b : text) {
      bytes.u8(b);
    }
    // Behind another text, so the offset is seen to be relative to the text's own start.
    WireBytes pair;
    pair.text("before").append(bytes);
    // The bad text begins at byte 18 of the buffer: 4 for the list count, 10 for "before" with its
    // count, and 4 for its own count. The first row must still report index 0.
    auto r = read_whole<std::vector<std::string>>(WireBytes().i32(2).append(pair).bytes());
    ASSERT_FALSE(r.ok()) << error;
    EXPECT_EQ(r.error(), error);
  }

  // Holds characters of one to four bytes and ends with U+10FFFF and U+D7FF, the last code points
  // before the ranges that the F4 90 and ED A0 rows reject.
  const std::string valid = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\xED\x9F\xBF";
  auto ok = read_whole<std::string>(WireBytes().text(valid).bytes());
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok.value(), valid);
}

}  // namespace
}  // namespace wexo_model::buffer
