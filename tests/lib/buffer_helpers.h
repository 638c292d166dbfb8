#pragma once

// Buffers handed to and taken from the exported shells in tests: made by the core's own
// allocator, and freed once read.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "model/ffi_guard.h"
#include "model/wire_bytes.h"
#include "wexo/wexo_core.h"

namespace wexo_core::testing {

inline WexoCoreBuffer buf(const std::vector<uint8_t>& bytes) {
  return wexo_model::ffi::copy_to_buffer(bytes);
}

inline WexoCoreBuffer text_buf(std::string_view text) {
  return wexo_model::ffi::text_result(text);
}

inline std::vector<uint8_t> take_bytes(WexoCoreBuffer b) {
  std::vector<uint8_t> bytes(b.data, b.data + b.len);
  std::free(b.data);
  return bytes;
}

inline std::string take_text(WexoCoreBuffer b) {
  const std::vector<uint8_t> bytes = take_bytes(b);
  return {bytes.begin(), bytes.end()};
}

// The wire bytes of a BrowseItem that reads.
inline wexo_test::WireBytes browse_item_bytes() {
  return wexo_test::WireBytes()
      .text("A:ALBUM/x")
      .text("A:ALBUM")
      .text("x")
      .none()
      .i32(5)
      .none()
      .boolean(true)
      .boolean(true)
      .some_text("x-rincon-playlist:1")
      .none()
      .boolean(true);
}

}  // namespace wexo_core::testing
