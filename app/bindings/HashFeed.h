#pragma once

// Feeds the parts of a value into one 64-bit FNV-1a state, in declaration order: a boolean as 0
// or 1, a number as its value, a text as its length and bytes, an optional as 0 or 1 and then the
// value, a list as its length and then its elements, an enum as its 0-based case position and then
// the case's fields.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ombrix {

class HashFeed {
 public:
  void addNumber(uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8) {
      addByte(static_cast<uint8_t>(value >> shift));
    }
  }
  void addText(std::string_view text) {
    addNumber(text.size());
    for (const char c : text) {
      addByte(static_cast<uint8_t>(c));
    }
  }
  std::size_t result() const { return static_cast<std::size_t>(m_state); }

 private:
  void addByte(uint8_t byte) {
    m_state ^= byte;
    m_state *= 0x00000100000001b3ULL;
  }

  uint64_t m_state = 0xcbf29ce484222325ULL;
};

// Overloads for the parts every value is made of; records add their own (Records.cpp).
inline void feed(HashFeed& h, bool value) {
  h.addNumber(value ? 1 : 0);
}
template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) void feed(HashFeed& h, T value) {
  h.addNumber(static_cast<uint64_t>(value));
}
template <class E>
requires std::is_enum_v<E>
void feed(HashFeed& h, E value) {
  // Enumerators hold their wire tag; the hash takes the 0-based position.
  h.addNumber(static_cast<uint64_t>(static_cast<int64_t>(value) - 1));
}
inline void feed(HashFeed& h, const std::string& value) {
  h.addText(value);
}
template <class T>
void feed(HashFeed& h, const std::optional<T>& value) {
  h.addNumber(value ? 1 : 0);
  if (value) {
    feed(h, *value);
  }
}
template <class T>
void feed(HashFeed& h, const std::vector<T>& value) {
  h.addNumber(value.size());
  for (const T& item : value) {
    feed(h, item);
  }
}

template <class... T>
void feedAll(HashFeed& h, const T&... parts) {
  (feed(h, parts), ...);
}

}  // namespace ombrix
