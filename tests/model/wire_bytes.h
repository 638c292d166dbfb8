/*
 * Integers go in with the highest byte first, a text as its length and then its bytes, and an
 * optional value behind a byte of 0 or 1. The appending methods return the builder itself, so
 * calls chain in the order the fields have on the wire.
 */
#pragma once

// Builds expected wire bytes by hand, independently of the codec under test.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace wexo_test {

class WireBytes {
 public:
  WireBytes() = default;
  WireBytes(std::initializer_list<uint8_t> raw) : m_bytes(raw) {}

  WireBytes& raw(std::initializer_list<uint8_t> raw) {
    m_bytes.insert(m_bytes.end(), raw);
    return *this;
  }
  WireBytes& u8(uint8_t v) {
    m_bytes.push_back(v);
    return *this;
  }
  WireBytes& boolean(bool v) { return u8(v ? 1 : 0); }
  WireBytes& u32(uint32_t v) {
    // For 714 the four shifts give 00 00 02 CA.
    for (int shift = 24; shift >= 0; shift -= 8) {
      m_bytes.push_back(static_cast<uint8_t>(v >> shift));
    }
    return *this;
  }
  WireBytes& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  WireBytes& u64(uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) {
      m_bytes.push_back(static_cast<uint8_t>(v >> shift));
    }
    return *this;
  }
  WireBytes& text(std::string_view s) {
    // The length counts bytes, not characters, and an empty text is four zero bytes.
    i32(static_cast<int32_t>(s.size()));
    m_bytes.insert(m_bytes.end(), s.begin(), s.end());
    return *this;
  }
  WireBytes& none() { return u8(0); }
  WireBytes& some_text(std::string_view s) { return u8(1).text(s); }
  WireBytes& some_u32(uint32_t v) { return u8(1).u32(v); }
  WireBytes& some_u64(uint64_t v) { return u8(1).u64(v); }
  WireBytes& append(const WireBytes& other) {
    m_bytes.insert(m_bytes.end(), other.m_bytes.begin(), other.m_bytes.end());
    return *this;
  }

  const std::vector<uint8_t>& bytes() const { return m_bytes; }
  // The reference points into the builder, so the bytes of a temporary chain must be copied within
  // the same statement.
  operator const std::vector<uint8_t>&() const { return m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
};

}  // namespace wexo_test
