#pragma once

// Reads values in the interface's byte encoding from bytes viewed in place: big-endian numbers,
// texts and lists with a signed 32-bit count, optionals with a tag byte, enums as a signed 32-bit
// tag. The app's own policy: any boolean byte other than 0 reads as true.
//
// Every read checks the bytes it needs first; a failed read throws BindingInternalError and leaves
// the offset where it was. Counts are checked against the bytes that remain before anything is
// allocated.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ombrix {

class BufferReader {
 public:
  explicit BufferReader(std::span<const uint8_t> data) : m_data(data) {}

  size_t offset() const { return m_offset; }
  size_t remaining() const { return m_data.size() - m_offset; }

  bool readBool();
  uint8_t readU8();
  int32_t readI32();
  uint32_t readU32();
  uint64_t readU64();
  // A counted UTF-8 text; its bytes are copied as they are.
  std::string readText();
  // A counted run of bytes (the byte array of an art result).
  std::vector<uint8_t> readBytes();
  // The same viewed in place, valid as long as the bytes read are.
  std::span<const uint8_t> viewBytes();
  // The tag of an optional: false for 0, true for 1, unexpectedOptionalTag for any other byte.
  bool readOptionalTag();
  // The element count of a list. A negative count, or one that the remaining bytes cannot hold
  // (every element takes at least one byte), is bufferOverflow.
  size_t readListCount();
  // An enum tag in 1..caseCount; anything else is unexpectedEnumCase.
  int32_t readEnumTag(int32_t caseCount);

 private:
  const uint8_t* take(size_t count);
  template <class U>
  U readBigEndian();

  std::span<const uint8_t> m_data;
  size_t m_offset = 0;
};

}  // namespace ombrix
