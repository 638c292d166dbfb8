#pragma once

// The byte encoding of values on the flat interface: big-endian fixed-width integers, strict
// booleans, texts and lists with a signed 32-bit count, optionals with a tag byte, enums as a
// signed 32-bit index counted from 1. A value has no header, padding or alignment.
//
// Readers treat the bytes as hostile: every read checks the bytes it needs first, counts are
// checked against what remains before anything is allocated, and a failure is a value holding
// the text the peer is told. A Reader keeps its first failure; later reads do nothing.
//
// New types plug in by specialising Codec<T> (records and enums with fields) or EnumTraits<E>
// (enums without fields).

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "wexo/wexo_types.h"

namespace wexo_model::buffer {

struct ReadError {
  std::string message;
  bool operator==(const ReadError&) const = default;
};

template <class T>
class [[nodiscard]] ReadResult {
 public:
  ReadResult(T value) : m_v(std::in_place_index<0>, std::move(value)) {}
  ReadResult(ReadError error) : m_v(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return m_v.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(m_v); }
  const T& value() const& { return std::get<0>(m_v); }
  T&& value() && { return std::get<0>(std::move(m_v)); }
  const std::string& error() const { return std::get<1>(m_v).message; }

 private:
  std::variant<T, ReadError> m_v;
};

// How a reader takes a boolean byte. The interface's own rule is Strict; AnyNonZero is for
// readers that must accept what older writers sent.
enum class BoolPolicy { Strict, AnyNonZero };

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes, BoolPolicy bools = BoolPolicy::Strict)
      : m_bytes(bytes), m_bools(bools) {}

  size_t remaining() const { return m_bytes.size() - m_pos; }
  bool failed() const { return m_failed; }
  const std::string& error() const { return m_error; }

  // Records a failure unless one is recorded already. Always false, so `return r.fail(...)`.
  bool fail(std::string message);

  bool read_u8(uint8_t& out);
  bool read_i8(int8_t& out);
  bool read_u32(uint32_t& out);
  bool read_i32(int32_t& out);
  bool read_u64(uint64_t& out);
  bool read_bool(bool& out);
  // Signed 32-bit count of a text, list or byte array; a negative count fails.
  bool read_count(size_t& out);
  // Counted UTF-8 text inside a value.
  bool read_text(std::string& out);
  // Counted bytes.
  bool read_byte_array(std::vector<uint8_t>& out);
  // Tag byte of an optional: 0 absent, 1 present.
  bool read_option_tag(bool& present);
  // Enum index in 1..case_count; anything else fails naming the enum.
  bool read_enum_index(std::string_view enum_name, int32_t case_count, int32_t& index);

 private:
  // Checks that n bytes remain; fails with the not-enough-bytes text otherwise.
  bool need(size_t n);
  const uint8_t* take(size_t n);
  template <class U>
  bool read_be(U& out);

  std::span<const uint8_t> m_bytes;
  size_t m_pos = 0;
  BoolPolicy m_bools;
  bool m_failed = false;
  std::string m_error;
};

// Appends encoded values to storage from malloc, so the storage can be handed over as a
// WexoCoreBuffer and released by any of the interface's libraries. Running out of memory ends the
// process; a count beyond the signed 32-bit range throws std::length_error (an internal failure).
class Writer {
 public:
  Writer() = default;
  ~Writer();
  Writer(Writer&& other) noexcept;
  Writer& operator=(Writer&& other) noexcept;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Room for `n` bytes in all, taken at once: a large value is then written without the storage
  // doubling past it.
  void reserve(size_t n);
  void write_u8(uint8_t v);
  void write_i8(int8_t v);
  void write_u32(uint32_t v);
  void write_i32(int32_t v);
  void write_u64(uint64_t v);
  void write_bool(bool v);
  void write_count(size_t count);
  void write_text(std::string_view text);
  void write_byte_array(std::span<const uint8_t> bytes);
  void write_option_tag(bool present);
  void write_enum_index(int32_t index);
  // Bytes as they are, no count (a text that is a whole result).
  void write_raw(std::span<const uint8_t> bytes);

  std::span<const uint8_t> bytes() const { return {m_data, m_len}; }
  std::vector<uint8_t> to_vector() const { return {m_data, m_data + m_len}; }
  // Hands the storage over: capacity is the allocated size, len the bytes written. The writer is
  // empty afterwards. Nothing written and nothing allocated gives the empty buffer.
  WexoCoreBuffer release();

 private:
  uint8_t* extend(size_t n);

  uint8_t* m_data = nullptr;
  size_t m_len = 0;
  size_t m_cap = 0;
};

// The error text of the first invalid UTF-8 sequence in `bytes`, offsets relative to its start,
// or none when the bytes are valid UTF-8.
std::optional<std::string> utf8_error(std::span<const uint8_t> bytes);

// ---- Codecs ----

template <class T>
struct Codec;

// Enums without fields: specialise with `static constexpr std::string_view name` (as the failure
// text names the enum) and `static constexpr int32_t case_count`. The enumerators' values must be
// their wire index (1, 2, ...).
template <class E>
struct EnumTraits;

template <class T>
concept FieldlessEnum = std::is_enum_v<T> && requires {
  { EnumTraits<T>::name } -> std::convertible_to<std::string_view>;
  { EnumTraits<T>::case_count } -> std::convertible_to<int32_t>;
};

template <class T>
void write(Writer& w, const T& value) {
  Codec<T>::write(w, value);
}

template <class T>
bool read(Reader& r, T& out) {
  return Codec<T>::read(r, out);
}

template <class... T>
void write_fields(Writer& w, const T&... fields) {
  (write(w, fields), ...);
}

// Reads the fields in order and stops at the first failure.
template <class... T>
bool read_fields(Reader& r, T&... fields) {
  return (read(r, fields) && ...);
}

// A value to read into. Types without a default constructor give Codec<T>::blank().
template <class T>
T blank_value() {
  if constexpr (std::is_default_constructible_v<T>) {
    return T{};
  } else {
    return Codec<T>::blank();
  }
}

template <>
struct Codec<uint8_t> {
  static void write(Writer& w, uint8_t v) { w.write_u8(v); }
  static bool read(Reader& r, uint8_t& out) { return r.read_u8(out); }
};
template <>
struct Codec<int8_t> {
  static void write(Writer& w, int8_t v) { w.write_i8(v); }
  static bool read(Reader& r, int8_t& out) { return r.read_i8(out); }
};
template <>
struct Codec<uint32_t> {
  static void write(Writer& w, uint32_t v) { w.write_u32(v); }
  static bool read(Reader& r, uint32_t& out) { return r.read_u32(out); }
};
template <>
struct Codec<int32_t> {
  static void write(Writer& w, int32_t v) { w.write_i32(v); }
  static bool read(Reader& r, int32_t& out) { return r.read_i32(out); }
};
template <>
struct Codec<uint64_t> {
  static void write(Writer& w, uint64_t v) { w.write_u64(v); }
  static bool read(Reader& r, uint64_t& out) { return r.read_u64(out); }
};
template <>
struct Codec<bool> {
  static void write(Writer& w, bool v) { w.write_bool(v); }
  static bool read(Reader& r, bool& out) { return r.read_bool(out); }
};
template <>
struct Codec<std::string> {
  static void write(Writer& w, const std::string& v) { w.write_text(v); }
  static bool read(Reader& r, std::string& out) { return r.read_text(out); }
};
// A byte array; the same bytes as a list of u8, read in one step.
template <>
struct Codec<std::vector<uint8_t>> {
  static void write(Writer& w, const std::vector<uint8_t>& v) { w.write_byte_array(v); }
  static bool read(Reader& r, std::vector<uint8_t>& out) { return r.read_byte_array(out); }
};

template <class T>
struct Codec<std::optional<T>> {
  static void write(Writer& w, const std::optional<T>& v) {
    w.write_option_tag(v.has_value());
    if (v) {
      buffer::write(w, *v);
    }
  }
  static bool read(Reader& r, std::optional<T>& out) {
    bool present = false;
    if (!r.read_option_tag(present)) {
      return false;
    }
    if (!present) {
      out.reset();
      return true;
    }
    T value = blank_value<T>();
    if (!buffer::read(r, value)) {
      return false;
    }
    out = std::move(value);
    return true;
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static void write(Writer& w, const std::vector<T>& v) {
    w.write_count(v.size());
    for (const T& item : v) {
      buffer::write(w, item);
    }
  }
  // Items are read one by one and nothing is reserved from the count: a count larger than the
  // items present fails on the first missing item without a large allocation.
  static bool read(Reader& r, std::vector<T>& out) {
    size_t count = 0;
    if (!r.read_count(count)) {
      return false;
    }
    std::vector<T> items;
    for (size_t i = 0; i < count; ++i) {
      T item = blank_value<T>();
      if (!buffer::read(r, item)) {
        return false;
      }
      items.push_back(std::move(item));
    }
    out = std::move(items);
    return true;
  }
};

template <FieldlessEnum E>
struct Codec<E> {
  static void write(Writer& w, E v) { w.write_enum_index(static_cast<int32_t>(v)); }
  static bool read(Reader& r, E& out) {
    int32_t index = 0;
    if (!r.read_enum_index(EnumTraits<E>::name, EnumTraits<E>::case_count, index)) {
      return false;
    }
    out = static_cast<E>(index);
    return true;
  }
};

// ---- Whole values ----

std::string junk_message(size_t count);

// Reads one T that must fill `bytes` exactly. A failure inside the value is reported before any
// bytes left over.
template <class T>
ReadResult<T> read_whole(std::span<const uint8_t> bytes, BoolPolicy bools = BoolPolicy::Strict) {
  Reader r(bytes, bools);
  T value = blank_value<T>();
  if (!read(r, value)) {
    return ReadError{r.error()};
  }
  if (r.remaining() != 0) {
    return ReadError{junk_message(r.remaining())};
  }
  return value;
}

template <class T>
Writer write_whole(const T& value) {
  Writer w;
  write(w, value);
  return w;
}

template <class T>
std::vector<uint8_t> encode(const T& value) {
  return write_whole(value).to_vector();
}

}  // namespace wexo_model::buffer
