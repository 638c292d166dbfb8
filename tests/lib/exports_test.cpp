// libwexo_core through its C exports only, as the application sees it.

#include "wexo/wexo_core.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "wexo/wexo_interface.h"
#include "wexo/wexo_model.h"

// These four are defined in exports_c.c and no header declares them for both sides. C linkage
// carries no parameter types, so a signature changed on one side only would still link.
extern "C" uint32_t wexo_c_core_contract_version(void);
extern "C" uint16_t wexo_c_core_start_checksum(void);
extern "C" int wexo_c_buffer_round_trip(const uint8_t* bytes, int32_t len);
extern "C" const char* wexo_c_core_start_signature(void);

namespace {

// Takes over the buffer: the bytes are copied out first, then it is released, so the caller must
// not use it again. A buffer without data gives an empty string and still goes through the
// release, which accepts an all-zero buffer.
std::string take_text(WexoCoreBuffer buf) {
  std::string text;
  if (buf.data != nullptr) {
    text.assign(reinterpret_cast<const char*>(buf.data), static_cast<size_t>(buf.len));
  }
  WexoCoreCallStatus status{};
  ffi_wexo_core_buffer_free(buf, &status);
  EXPECT_EQ(status.code, WEXO_CALL_SUCCESS);
  return text;
}

bool is_empty(const WexoCoreBuffer& buf) {
  return buf.capacity == 0 && buf.len == 0 && buf.data == nullptr;
}

TEST(CoreExports, ContractVersion) {
  EXPECT_EQ(ffi_wexo_core_contract_version(), 30U);
  EXPECT_EQ(wexo_c_core_contract_version(), 30U);
}

// Every checksum export returns the constant of its line of the interface definition, which the
// application compiles from the same header.
TEST(CoreExports, ChecksumExportsReturnTheDefinitionsConstants) {
  struct Export {
    std::string_view name;
    uint16_t (*fn)();
    uint16_t expected;
  };
// For the entry func_core_start this pairs the export wexo_core_checksum_func_core_start with the
// constant checksum_func_core_start. The trailing comma lets the list macro expand straight into
// the initializer below.
#define WEXO_TEST_EXPORT(suffix, signature) \
  Export{#suffix, &wexo_core_checksum_##suffix, wexo_interface::core::checksum_##suffix},
  const std::vector<Export> exports = {WEXO_CORE_INTERFACE_FUNCTIONS(WEXO_TEST_EXPORT)};
#undef WEXO_TEST_EXPORT
  // The loop walks whatever the list holds, so only this count notices an entry that was added or
  // dropped.
  ASSERT_EQ(exports.size(), 47U);
  for (const Export& e : exports) {
    EXPECT_EQ(e.fn(), e.expected) << e.name;
  }
  EXPECT_EQ(wexo_c_core_start_checksum(), wexo_interface::core::checksum_func_core_start);
  EXPECT_EQ(std::string_view(wexo_c_core_start_signature()),
            wexo_interface::core::signature_func_core_start);
}

TEST(CoreExports, BufferFromBytes) {
  const uint8_t bytes[] = {1, 2, 3, 0, 0xFF};
  EXPECT_EQ(wexo_c_buffer_round_trip(bytes, 5), 0);
  // With a length of 0 the buffer's data is null, so the C side skips its memcmp and compares the
  // lengths alone.
  EXPECT_EQ(wexo_c_buffer_round_trip(bytes, 0), 0);

  WexoCoreCallStatus status{};
  const WexoCoreBuffer copy = ffi_wexo_core_buffer_from_bytes({5, bytes}, &status);
  EXPECT_EQ(status.code, WEXO_CALL_SUCCESS);
  EXPECT_EQ(copy.capacity, 5U);
  EXPECT_EQ(copy.len, 5U);
  EXPECT_NE(copy.data, bytes);
  // The length is given because the fourth byte is 0: built from the literal alone, the string
  // would end after three characters.
  EXPECT_EQ(take_text(copy), std::string("\1\2\3\0\xFF", 5));

  // A count of 0 gives a buffer with nothing to release, whether or not there is a pointer.
  EXPECT_TRUE(is_empty(ffi_wexo_core_buffer_from_bytes({0, bytes}, &status)));
  EXPECT_TRUE(is_empty(ffi_wexo_core_buffer_from_bytes({0, nullptr}, &status)));
  EXPECT_EQ(status.code, WEXO_CALL_SUCCESS);

  // Each call that should fail gets its own status, as its error buffer has to be read and
  // released separately.
  WexoCoreCallStatus negative{};
  EXPECT_TRUE(is_empty(ffi_wexo_core_buffer_from_bytes({-1, bytes}, &negative)));
  EXPECT_EQ(negative.code, WEXO_CALL_INTERNAL_ERROR);
  EXPECT_EQ(take_text(negative.error_buf), "bytes length negative or overflowed");

  WexoCoreCallStatus null_data{};
  EXPECT_TRUE(is_empty(ffi_wexo_core_buffer_from_bytes({3, nullptr}, &null_data)));
  EXPECT_EQ(null_data.code, WEXO_CALL_INTERNAL_ERROR);
  EXPECT_EQ(take_text(null_data.error_buf), "null data pointer with non-zero length 3");
}

TEST(CoreExports, BufferFree) {
  WexoCoreCallStatus status{};
  ffi_wexo_core_buffer_free(WexoCoreBuffer{}, &status);
  EXPECT_EQ(status.code, WEXO_CALL_SUCCESS);

  // A length above the capacity is refused and nothing is released.
  const uint8_t bytes[] = {1, 2, 3, 4};
  WexoCoreBuffer buf = ffi_wexo_core_buffer_from_bytes({4, bytes}, &status);
  // Shares its memory with buf and differs in the length alone. Had the refused call released it,
  // the release of buf further down would be a second one.
  WexoCoreBuffer broken = buf;
  broken.len = 5;
  WexoCoreCallStatus refused{};
  ffi_wexo_core_buffer_free(broken, &refused);
  EXPECT_EQ(refused.code, WEXO_CALL_INTERNAL_ERROR);
  EXPECT_EQ(take_text(refused.error_buf), "buffer length 5 exceeds its capacity 4");
  ffi_wexo_core_buffer_free(buf, &status);  // still allocated: the leak checker would tell
  EXPECT_EQ(status.code, WEXO_CALL_SUCCESS);

  const struct {
    WexoCoreBuffer buf;
    const char* message;
  } null_cases[] = {
      {{4, 0, nullptr}, "null buffer with non-zero capacity 4"},
      {{0, 2, nullptr}, "null buffer with non-zero length 2"},
  };
  // Without data, a capacity or a length other than 0 is enough for a refusal. There is no memory
  // behind these buffers, so only the error text needs releasing.
  for (const auto& c : null_cases) {
    WexoCoreCallStatus s{};
    ffi_wexo_core_buffer_free(c.buf, &s);
    EXPECT_EQ(s.code, WEXO_CALL_INTERNAL_ERROR);
    EXPECT_EQ(take_text(s.error_buf), c.message);
  }
}

// Both libraries take buffers from one allocator: either may release the other's.
TEST(CoreExports, BuffersAreInterchangeableWithTheModelLibrary) {
  const uint8_t bytes[] = {9, 8, 7};
  WexoCoreCallStatus status{};
  // The inner call runs first, so here the core allocates and the model library releases; the next
  // line swaps the roles.
  ffi_wexo_model_buffer_free(ffi_wexo_core_buffer_from_bytes({3, bytes}, &status), &status);
  ffi_wexo_core_buffer_free(ffi_wexo_model_buffer_from_bytes({3, bytes}, &status), &status);
  EXPECT_EQ(status.code, WEXO_CALL_SUCCESS);
}

}  // namespace
