// libwexo_model through its C exports only, as the application sees it.

#include "wexo/wexo_model.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wexo/wexo_interface.h"
#include "wire_bytes.h"

// These must be kept equal to the definitions in the C source by hand: with C linkage the
// parameter types are not part of the symbol, so the linker would not notice a mismatch.
extern "C" int wexo_c_error_message(const uint8_t* bytes, int32_t len, char* out, size_t out_size);
extern "C" uint32_t wexo_c_contract_version(void);
extern "C" const char* wexo_c_layout_of_error(void);

namespace {

using wexo_test::WireBytes;

// The caller owns the result and must either pass it to a call that consumes it or release it with
// take_text. An empty vector works too, since a length of 0 is accepted even with a null pointer.
WexoCoreBuffer make_buffer(const std::vector<uint8_t>& bytes) {
  WexoCoreCallStatus status{};
  const WexoForeignBytes foreign{static_cast<int32_t>(bytes.size()), bytes.data()};
  const WexoCoreBuffer buf = ffi_wexo_model_buffer_from_bytes(foreign, &status);
  EXPECT_EQ(status.code, WEXO_CALL_SUCCESS);
  return buf;
}

// The buffer's bytes as text; the buffer is released.
std::string take_text(WexoCoreBuffer buf) {
  // The bytes are copied before the buffer is freed. The caller's struct still holds the old
  // pointer afterwards, so a buffer may be taken only once.
  std::string text;
  if (buf.data != nullptr) {
    text.assign(reinterpret_cast<const char*>(buf.data), static_cast<size_t>(buf.len));
  }
  // A separate status keeps the outcome of the release apart from the status the buffer may have
  // come from.
  WexoCoreCallStatus status{};
  ffi_wexo_model_buffer_free(buf, &status);
  EXPECT_EQ(status.code, WEXO_CALL_SUCCESS);
  return text;
}

bool is_empty(const WexoCoreBuffer& buf) {
  return buf.capacity == 0 && buf.len == 0 && buf.data == nullptr;
}

TEST(ModelExports, ErrorMessage) {
  struct Case {
    std::vector<uint8_t> error;
    int8_t code;
    std::string text;  // the result, or the status message
  };
  // An encoded error is a big-endian kind from 1 to 9 followed by its fields. The first row is 00
  // 00 00 03, then 00 00 02 CA for 714, then the length 00 00 00 01 and 78 for "x". The later rows
  // break one rule each: a kind outside the range, a byte left over, too few bytes, or text that
  // is not UTF-8 (C3 needs a continuation byte and 28 is not one).
  const Case cases[] = {
      {WireBytes().i32(3).i32(714).text("x"), 0, "Illegal content"},
      {WireBytes().i32(3).i32(-1).text("x"), 0, "The speaker reported an error"},
      {WireBytes().i32(1), 0, "The speaker didn't respond in time"},
      {WireBytes().i32(4), 0, "This room is following another room"},
      {WireBytes().i32(5).text("grouping across households"), 0,
       "Not supported: grouping across households"},
      {WireBytes().i32(7).text("Zugriff verweigert \xE2\x80\x93 \xC3\xA4"), 0,
       "Zugriff verweigert \xE2\x80\x93 \xC3\xA4"},
      {WireBytes().i32(9).text(""), 0, ""},
      {WireBytes().i32(10), 2, "Failed to convert arg 'error':\nInvalid WexoError enum value: 10"},
      {WireBytes().i32(0), 2, "Failed to convert arg 'error':\nInvalid WexoError enum value: 0"},
      {WireBytes().i32(1).u8(0), 2,
       "Failed to convert arg 'error':\njunk data left in buffer after lifting (count: 1)"},
      {{}, 2, "Failed to convert arg 'error':\nnot enough bytes remaining in buffer (0 < 4)"},
      {WireBytes().i32(3).raw({0, 0}), 2,
       "Failed to convert arg 'error':\nnot enough bytes remaining in buffer (2 < 4)"},
      {WireBytes().i32(2).i32(2).raw({0xC3, 0x28}), 2,
       "Failed to convert arg 'error':\ninvalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WexoCoreCallStatus status{};
    // The argument buffer is consumed by the call in every case; the leak checker would report
    // one that is not.
    const WexoCoreBuffer result =
        wexo_model_fn_func_wexo_error_message(make_buffer(c.error), &status);
    EXPECT_EQ(status.code, c.code);
    // Just one of the two buffers holds storage: the result on success, the status message on
    // failure. The other must be empty, so a single take_text releases everything.
    if (c.code == WEXO_CALL_SUCCESS) {
      EXPECT_TRUE(is_empty(status.error_buf));
      EXPECT_LE(result.len, result.capacity);
      EXPECT_EQ(take_text(result), c.text);
    } else {
      EXPECT_TRUE(is_empty(result));
      EXPECT_EQ(take_text(status.error_buf), c.text);
    }
  }
}

TEST(ModelExports, DefectiveArgumentBufferIsRefusedAndKept) {
  // Both structs point at the same four bytes of storage. Only the copy gets the bad length, 4 + 1
  // = 5, so the original stays fit for release at the end.
  WexoCoreBuffer arg = make_buffer(WireBytes().i32(1));
  WexoCoreBuffer broken = arg;
  broken.len = arg.capacity + 1;
  WexoCoreCallStatus status{};
  EXPECT_TRUE(is_empty(wexo_model_fn_func_wexo_error_message(broken, &status)));
  EXPECT_EQ(status.code, WEXO_CALL_INTERNAL_ERROR);
  EXPECT_EQ(take_text(status.error_buf), "buffer length 5 exceeds its capacity 4");
  // Still ours: releasing it now must work (a double free would be caught).
  EXPECT_EQ(take_text(arg), std::string("\0\0\0\1", 4));
}

TEST(ModelExports, VersionAndChecksum) {
  EXPECT_EQ(ffi_wexo_model_contract_version(), 30U);
  EXPECT_EQ(ffi_wexo_model_contract_version(), 30U);
  // The library's exported checksum must equal the one the interface header gives, or a caller
  // built against that header would refuse the library.
  EXPECT_EQ(wexo_model_checksum_func_wexo_error_message(),
            wexo_interface::model::checksum_func_wexo_error_message);
}

TEST(ModelExports, BufferFromBytes) {
  const uint8_t bytes[] = {1, 2, 3};
  struct Case {
    WexoForeignBytes in;
    int8_t code;
    std::string error;
  };
  // Every row yields an empty buffer, whether accepted or refused. The last row has both a null
  // pointer and a negative length and reports the pointer, which fixes the order of the two
  // checks.
  const Case cases[] = {
      {{0, bytes}, 0, ""},
      {{0, nullptr}, 0, ""},
      {{-1, bytes}, 2, "bytes length negative or overflowed"},
      {{INT32_MIN, bytes}, 2, "bytes length negative or overflowed"},
      {{3, nullptr}, 2, "null data pointer with non-zero length 3"},
      {{-1, nullptr}, 2, "null data pointer with non-zero length -1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.len);
    WexoCoreCallStatus status{};
    const WexoCoreBuffer buf = ffi_wexo_model_buffer_from_bytes(c.in, &status);
    EXPECT_TRUE(is_empty(buf));
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(take_text(status.error_buf), c.error);
  }

  WexoCoreCallStatus status{};
  const WexoCoreBuffer copy = ffi_wexo_model_buffer_from_bytes({3, bytes}, &status);
  EXPECT_EQ(status.code, WEXO_CALL_SUCCESS);
  EXPECT_EQ(copy.capacity, 3U);
  EXPECT_EQ(copy.len, 3U);
  ASSERT_NE(copy.data, nullptr);
  // The buffer must have its own storage, because the caller's bytes may go away after the call
  // and the buffer is freed separately.
  EXPECT_NE(copy.data, bytes);
  EXPECT_EQ(std::memcmp(copy.data, bytes, 3), 0);
  EXPECT_EQ(take_text(copy), "\x01\x02\x03");
}

TEST(ModelExports, BufferFree) {
  uint8_t outside[4] = {};
  struct Case {
    WexoCoreBuffer buf;
    int8_t code;
    std::string error;
  };
  // Null pointers are reported ahead of a bad length: the last row has length 1 over capacity 0,
  // yet the message is about the null buffer. With a null pointer and both numbers non-zero, the
  // capacity is the one named.
  const Case cases[] = {
      {{0, 0, nullptr}, 0, ""},
      {{0, 0, outside}, 0, ""},  // capacity 0: no storage to release
      {{4, 5, outside}, 2, "buffer length 5 exceeds its capacity 4"},
      {{4, 0, nullptr}, 2, "null buffer with non-zero capacity 4"},
      {{4, 1, nullptr}, 2, "null buffer with non-zero capacity 4"},
      {{0, 1, nullptr}, 2, "null buffer with non-zero length 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    WexoCoreCallStatus status{};
    // `outside` is not heap memory: releasing it would be caught by the sanitizer.
    ffi_wexo_model_buffer_free(c.buf, &status);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(take_text(status.error_buf), c.error);
  }

  // A refused heap buffer stays allocated and can be released once it is sound again.
  WexoCoreBuffer real = make_buffer({1, 2, 3, 4});
  // The struct is passed by value, so the refused call cannot change this copy. Its pointer stays
  // valid, and setting len back to 4 is enough to make it releasable.
  real.len = 5;
  WexoCoreCallStatus status{};
  ffi_wexo_model_buffer_free(real, &status);
  EXPECT_EQ(status.code, WEXO_CALL_INTERNAL_ERROR);
  // The message has storage of its own, which must be released even though its text is not
  // compared here.
  take_text(status.error_buf);
  real.len = 4;
  EXPECT_EQ(take_text(real), "\x01\x02\x03\x04");
}

TEST(ModelExports, CallableFromC) {
  char out[128];
  const std::vector<uint8_t> fault = WireBytes().i32(3).i32(714).text("x");
  EXPECT_EQ(wexo_c_error_message(fault.data(), static_cast<int32_t>(fault.size()), out, sizeof out),
            0);
  EXPECT_STREQ(out, "Illegal content");

  const std::vector<uint8_t> bad = WireBytes().i32(10);
  // The length is 4 because the vector holds a single encoded integer.
  EXPECT_EQ(wexo_c_error_message(bad.data(), 4, out, sizeof out), 2);
  EXPECT_STREQ(out, "Failed to convert arg 'error':\nInvalid WexoError enum value: 10");

  // Here the helper stops at its first step: the negative length is refused while the buffer is
  // being made, so the message function is not called at all.
  EXPECT_EQ(wexo_c_error_message(bad.data(), -1, out, sizeof out), 2);
  EXPECT_STREQ(out, "bytes length negative or overflowed");

  // The helper returns 0 when the library and the header disagree on the version, so 30 shows that
  // both hold the same number.
  EXPECT_EQ(wexo_c_contract_version(), 30U);
  EXPECT_STREQ(wexo_c_layout_of_error(), WEXO_LAYOUT_WEXO_ERROR);
}

}  // namespace
