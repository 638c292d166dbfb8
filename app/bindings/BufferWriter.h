#pragma once

// Appends values in the interface's byte encoding to a growable byte array (the mirror of
// BufferReader). A boolean is always written as 0 or 1.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace ombrix {

class BufferWriter {
 public:
  void writeBool(bool value) { m_bytes.push_back(value ? 1 : 0); }
  void writeU8(uint8_t value) { m_bytes.push_back(value); }
  void writeI32(int32_t value) { writeU32(static_cast<uint32_t>(value)); }
  void writeU32(uint32_t value);
  void writeU64(uint64_t value);
  void writeText(std::string_view text);
  void writeBytes(std::span<const uint8_t> bytes);
  void writeOptionalTag(bool present) { m_bytes.push_back(present ? 1 : 0); }
  void writeListCount(size_t count) { writeCount(count); }
  void writeEnumTag(int32_t tag) { writeI32(tag); }

  const std::vector<uint8_t>& bytes() const { return m_bytes; }

 private:
  // A count beyond the signed 32-bit range cannot be encoded; the app never builds such a value,
  // so it stops the process rather than send a wrong count.
  void writeCount(size_t count);

  std::vector<uint8_t> m_bytes;
};

}  // namespace ombrix
