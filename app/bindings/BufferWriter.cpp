/*
 * Appends numbers with the highest byte first, and puts a signed 32-bit count before texts and
 * byte runs.
 */
#include "bindings/BufferWriter.h"

#include <cstdint>
#include <limits>
#include <string>

#include "bindings/Fatal.h"

namespace ombrix {

void BufferWriter::writeU32(uint32_t value) {
  // Shifts of 24, 16, 8 and 0 write 258 as 00 00 01 02.
  for (int shift = 24; shift >= 0; shift -= 8) {
    m_bytes.push_back(static_cast<uint8_t>(value >> shift));
  }
}

void BufferWriter::writeU64(uint64_t value) {
  for (int shift = 56; shift >= 0; shift -= 8) {
    m_bytes.push_back(static_cast<uint8_t>(value >> shift));
  }
}

void BufferWriter::writeCount(size_t count) {
  // Checked before the cast, which would otherwise turn 2147483648 into a negative count that the
  // reader rejects.
  if (count > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    fatalError("a count of " + std::to_string(count) + " does not fit the interface's encoding");
  }
  writeI32(static_cast<int32_t>(count));
}

void BufferWriter::writeText(std::string_view text) {
  writeCount(text.size());
  m_bytes.insert(m_bytes.end(), text.begin(), text.end());
}

void BufferWriter::writeBytes(std::span<const uint8_t> bytes) {
  writeCount(bytes.size());
  m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
}

}  // namespace ombrix
