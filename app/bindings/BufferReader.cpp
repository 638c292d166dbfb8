/*
 * Decodes values by moving one offset forward over bytes it doesn't own. Reads reach the data
 * through take, which checks the length; reads that also judge the value remember their start and
 * go back to it before throwing.
 */
#include "bindings/BufferReader.h"

#include "bindings/BindingInternalError.h"

namespace ombrix {

// Comparing with what remains avoids adding count to the offset, a sum that could wrap around for
// a huge count.
const uint8_t* BufferReader::take(size_t count) {
  if (count > remaining()) {
    throw BindingInternalError::bufferOverflow();
  }
  const uint8_t* start = m_data.data() + m_offset;
  m_offset += count;
  return start;
}

template <class U>
U BufferReader::readBigEndian() {
  const uint8_t* bytes = take(sizeof(U));
  U value = 0;
  for (size_t i = 0; i < sizeof(U); ++i) {
    // The first byte ends up highest: 00 00 01 02 gives 1 * 256 + 2 = 258.
    value = static_cast<U>((value << 8) | bytes[i]);
  }
  return value;
}

bool BufferReader::readBool() {
  return *take(1) != 0;
}

uint8_t BufferReader::readU8() {
  return *take(1);
}

int32_t BufferReader::readI32() {
  return static_cast<int32_t>(readBigEndian<uint32_t>());
}

uint32_t BufferReader::readU32() {
  return readBigEndian<uint32_t>();
}

uint64_t BufferReader::readU64() {
  return readBigEndian<uint64_t>();
}

std::string BufferReader::readText() {
  const std::vector<uint8_t> bytes = readBytes();
  return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> BufferReader::readBytes() {
  const std::span<const uint8_t> bytes = viewBytes();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::span<const uint8_t> BufferReader::viewBytes() {
  const size_t start = m_offset;
  const int32_t count = readI32();
  // The sign is tested before the cast, which would turn -1 into a huge size.
  if (count < 0 || static_cast<size_t>(count) > remaining()) {
    // The count has already been consumed, so the offset goes back in front of it.
    m_offset = start;
    throw BindingInternalError::bufferOverflow();
  }
  return {take(static_cast<size_t>(count)), static_cast<size_t>(count)};
}

bool BufferReader::readOptionalTag() {
  const size_t start = m_offset;
  const uint8_t tag = readU8();
  if (tag > 1) {
    m_offset = start;
    throw BindingInternalError::unexpectedOptionalTag();
  }
  return tag == 1;
}

size_t BufferReader::readListCount() {
  const size_t start = m_offset;
  const int32_t count = readI32();
  if (count < 0 || static_cast<size_t>(count) > remaining()) {
    m_offset = start;
    throw BindingInternalError::bufferOverflow();
  }
  return static_cast<size_t>(count);
}

int32_t BufferReader::readEnumTag(int32_t caseCount) {
  const size_t start = m_offset;
  const int32_t tag = readI32();
  // Tags start at 1, so 0 is rejected too.
  if (tag < 1 || tag > caseCount) {
    m_offset = start;
    throw BindingInternalError::unexpectedEnumCase();
  }
  return tag;
}

}  // namespace ombrix
