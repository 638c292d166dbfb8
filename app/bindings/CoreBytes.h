#pragma once

// Bytes a core call returned (album art, up to 32 MiB), read where they arrived rather than
// copied: in the call's result buffer, released when the last copy of this goes, or in a vector
// of their own (what a stand-in for the core returns). Copies share the bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "bindings/CoreCall.h"
#include "wexo/wexo_types.h"

namespace ombrix {

class CoreBytes {
 public:
  CoreBytes() = default;
  explicit CoreBytes(std::vector<uint8_t> bytes);

  // Takes over a result buffer made by `library` that holds one byte array (a signed 32-bit count,
  // then the bytes) and nothing else. The buffer is released whatever happens: at once when its
  // bytes do not read (thrown as liftFromBuffer throws), else with the last copy.
  static CoreBytes lift(WexoCoreBuffer buffer, BufferLibrary library);

  std::span<const uint8_t> bytes() const { return m_bytes; }
  const uint8_t* data() const { return m_bytes.data(); }
  std::size_t size() const { return m_bytes.size(); }
  bool empty() const { return m_bytes.empty(); }

  friend bool operator==(const CoreBytes& a, const CoreBytes& b);

 private:
  std::shared_ptr<const void> m_owner;
  std::span<const uint8_t> m_bytes;
};

}  // namespace ombrix
