/*
 * Writes and reads the big-endian byte format of the C interface. Reader moves a position through
 * borrowed bytes: need checks the length, take advances, and the first failure sticks, so every
 * later read fails too and a caller may chain reads. Writer appends to one heap block that extend
 * grows, until release hands the block over. Text and byte arrays carry a signed 32-bit count in
 * front, and text is checked as UTF-8 on reading only.
 */
#include "model/buffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

namespace wexo_model::buffer {

namespace {

constexpr size_t kMaxCount = static_cast<size_t>(std::numeric_limits<int32_t>::max());

// Width of the character a lead byte starts: 2 for C2..DF, 3 for E0..EF, 4 for F0..F4, and 0 for
// bytes that never start a character (continuation bytes, C0, C1, F5..FF).
int utf8_width(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) {
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    return 4;
  }
  // ASCII ends up here as well, but utf8_error steps over it before asking for a width.
  return 0;
}

bool is_continuation(uint8_t b) {
  return (b & 0xC0) == 0x80;
}

// Allowed range of the second byte, which rules out overlong forms, surrogates and code points
// above U+10FFFF.
bool second_byte_ok(uint8_t lead, uint8_t second) {
  // For example, ED A0 80 would decode to the surrogate U+D800, and is refused at A0 because ED
  // allows only 80..9F.
  switch (lead) {
    case 0xE0:
      return second >= 0xA0 && second <= 0xBF;
    case 0xED:
      return second >= 0x80 && second <= 0x9F;
    case 0xF0:
      return second >= 0x90 && second <= 0xBF;
    case 0xF4:
      return second >= 0x80 && second <= 0x8F;
    default:
      return is_continuation(second);
  }
}

}  // namespace

// Returns the text of the first defect, or nothing for valid input, which includes empty input.
std::optional<std::string> utf8_error(std::span<const uint8_t> bytes) {
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    const size_t start = i;
    const int width = utf8_width(lead);
    // The reported length is the maximal subpart: the lead byte and the continuation bytes that
    // were still acceptable before the offending byte.
    auto invalid = [start](size_t len) {
      return fmt::format("invalid utf-8 sequence of {} bytes from index {}", len, start);
    };
    auto incomplete = [start] {
      return fmt::format("incomplete utf-8 byte sequence from index {}", start);
    };
    if (width == 0) {
      return invalid(1);
    }
    // E2 82 41 passes 82 at k = 1 and fails on 41 at k = 2, giving "invalid utf-8 sequence of 2
    // bytes". E2 82 at the end of the input runs out at k = 2 and is incomplete instead.
    for (int k = 1; k < width; ++k) {
      if (start + static_cast<size_t>(k) >= n) {
        return incomplete();
      }
      const uint8_t b = bytes[start + static_cast<size_t>(k)];
      const bool ok = k == 1 ? second_byte_ok(lead, b) : is_continuation(b);
      if (!ok) {
        return invalid(static_cast<size_t>(k));
      }
    }
    i = start + static_cast<size_t>(width);
  }
  return std::nullopt;
}

std::string junk_message(size_t count) {
  return fmt::format("junk data left in buffer after lifting (count: {})", count);
}

// ---- Reader ----

bool Reader::fail(std::string message) {
  // Later failures are mostly consequences of the first, so only the first message is kept. The
  // result is false so that readers can return it directly.
  if (!m_failed) {
    m_failed = true;
    m_error = std::move(message);
  }
  return false;
}

bool Reader::need(size_t n) {
  if (m_failed) {
    return false;
  }
  if (remaining() < n) {
    return fail(fmt::format("not enough bytes remaining in buffer ({} < {})", remaining(), n));
  }
  return true;
}

// Does no check of its own: need(n) must have succeeded first.
const uint8_t* Reader::take(size_t n) {
  const uint8_t* p = m_bytes.data() + m_pos;
  m_pos += n;
  return p;
}

// Gathers the bytes in an unsigned type and converts to the signed one last, so shifting never
// touches a sign bit: 00 00 01 02 gives 258, FF FF FF FF as int32_t gives -1. On failure out is
// left alone.
template <class U>
bool Reader::read_be(U& out) {
  if (!need(sizeof(U))) {
    return false;
  }
  const uint8_t* p = take(sizeof(U));
  std::make_unsigned_t<U> v = 0;
  for (size_t i = 0; i < sizeof(U); ++i) {
    v = static_cast<std::make_unsigned_t<U>>((v << 8) | p[i]);
  }
  out = static_cast<U>(v);
  return true;
}

bool Reader::read_u8(uint8_t& out) {
  return read_be(out);
}
bool Reader::read_i8(int8_t& out) {
  return read_be(out);
}
bool Reader::read_u32(uint32_t& out) {
  return read_be(out);
}
bool Reader::read_i32(int32_t& out) {
  return read_be(out);
}
bool Reader::read_u64(uint64_t& out) {
  return read_be(out);
}

bool Reader::read_bool(bool& out) {
  uint8_t b = 0;
  if (!read_u8(b)) {
    return false;
  }
  // Without the strict policy, any nonzero byte counts as true.
  if (m_bools == BoolPolicy::Strict && b > 1) {
    return fail("unexpected byte for Boolean");
  }
  out = b != 0;
  return true;
}

bool Reader::read_count(size_t& out) {
  int32_t count = 0;
  if (!read_i32(count)) {
    return false;
  }
  // Refused before the cast, which would turn -1 into an enormous size_t.
  if (count < 0) {
    return fail("number too small to fit in target type");
  }
  out = static_cast<size_t>(count);
  return true;
}

bool Reader::read_text(std::string& out) {
  size_t count = 0;
  // The count is compared with the bytes really present before anything is allocated, so a huge
  // count in a short buffer fails cheaply.
  if (!read_count(count) || !need(count)) {
    return false;
  }
  const std::span<const uint8_t> bytes(take(count), count);
  if (auto error = utf8_error(bytes)) {
    return fail(std::move(*error));
  }
  out.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return true;
}

bool Reader::read_byte_array(std::vector<uint8_t>& out) {
  size_t count = 0;
  if (!read_count(count) || !need(count)) {
    return false;
  }
  const uint8_t* p = take(count);
  out.assign(p, p + count);
  return true;
}

bool Reader::read_option_tag(bool& present) {
  uint8_t tag = 0;
  if (!read_u8(tag)) {
    return false;
  }
  // Strict whatever the Boolean policy is: a wrong tag would leave the position at the wrong place
  // for what follows.
  if (tag > 1) {
    return fail("unexpected tag byte for Option");
  }
  present = tag == 1;
  return true;
}

bool Reader::read_enum_index(std::string_view enum_name, int32_t case_count, int32_t& index) {
  int32_t v = 0;
  if (!read_i32(v)) {
    return false;
  }
  // Indexes start at 1: with three cases, 0 and 4 are both refused. The caller receives the index
  // still counted from 1.
  if (v < 1 || v > case_count) {
    return fail(fmt::format("Invalid {} enum value: {}", enum_name, v));
  }
  index = v;
  return true;
}

// ---- Writer ----

Writer::~Writer() {
  // After a move or release the pointer is null, which free ignores.
  std::free(m_data);
}

Writer::Writer(Writer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_len(std::exchange(other.m_len, 0)),
      m_cap(std::exchange(other.m_cap, 0)) {}

Writer& Writer::operator=(Writer&& other) noexcept {
  // Without this check, self-assignment would free the block and then keep pointing to it.
  if (this != &other) {
    std::free(m_data);
    m_data = std::exchange(other.m_data, nullptr);
    m_len = std::exchange(other.m_len, 0);
    m_cap = std::exchange(other.m_cap, 0);
  }
  return *this;
}

// Grows to exactly n and never shrinks; the bytes already written are kept.
void Writer::reserve(size_t n) {
  if (n <= m_cap) {
    return;
  }
  void* grown = std::realloc(m_data, n);
  if (grown == nullptr) {
    std::abort();
  }
  m_data = static_cast<uint8_t*>(grown);
  m_cap = n;
}

// Counts the n new bytes as written at once, so the caller must fill them all. The pointer holds
// only until the next growth.
uint8_t* Writer::extend(size_t n) {
  if (n > m_cap - m_len) {
    // Keeps the needed total within half of size_t, so the doubling below cannot overflow.
    if (n > std::numeric_limits<size_t>::max() / 2 - m_len) {
      std::abort();
    }
    size_t cap = m_cap == 0 ? 64 : m_cap;
    // With cap 64, m_len 60 and n 100, the free space goes from 4 to 68 to 196, and cap ends at
    // 256.
    while (cap - m_len < n) {
      cap *= 2;
    }
    void* grown = std::realloc(m_data, cap);
    if (grown == nullptr) {
      std::abort();
    }
    m_data = static_cast<uint8_t*>(grown);
    m_cap = cap;
  }
  uint8_t* p = m_data + m_len;
  m_len += n;
  return p;
}

namespace {

template <class U>
void put_be(uint8_t* p, U v) {
  auto u = static_cast<std::make_unsigned_t<U>>(v);
  // Fills from the last byte backwards, lowest bits first: 258 in four bytes becomes 00 00 01 02.
  for (size_t i = sizeof(U); i-- > 0;) {
    p[i] = static_cast<uint8_t>(u & 0xFF);
    u = static_cast<std::make_unsigned_t<U>>(u >> 8);
  }
}

}  // namespace

void Writer::write_u8(uint8_t v) {
  *extend(1) = v;
}
void Writer::write_i8(int8_t v) {
  *extend(1) = static_cast<uint8_t>(v);
}
void Writer::write_u32(uint32_t v) {
  put_be(extend(4), v);
}
void Writer::write_i32(int32_t v) {
  put_be(extend(4), v);
}
void Writer::write_u64(uint64_t v) {
  put_be(extend(8), v);
}
void Writer::write_bool(bool v) {
  write_u8(v ? 1 : 0);
}

void Writer::write_count(size_t count) {
  // Thrown before anything is appended, so an oversized text or array leaves the writer as it was.
  if (count > kMaxCount) {
    throw std::length_error(
        fmt::format("{} items do not fit the interface's signed 32-bit count", count));
  }
  write_i32(static_cast<int32_t>(count));
}

void Writer::write_text(std::string_view text) {
  write_count(text.size());
  write_raw({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

void Writer::write_byte_array(std::span<const uint8_t> bytes) {
  write_count(bytes.size());
  write_raw(bytes);
}

void Writer::write_option_tag(bool present) {
  write_u8(present ? 1 : 0);
}
void Writer::write_enum_index(int32_t index) {
  write_i32(index);
}

void Writer::write_raw(std::span<const uint8_t> bytes) {
  // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (bytes.empty()) {
    return;
  }
  std::memcpy(extend(bytes.size()), bytes.data(), bytes.size());
}

// Ownership of the block passes to the caller, and the writer is left empty and usable again. If
// nothing was written or reserved, the data pointer is null.
WexoCoreBuffer Writer::release() {
  WexoCoreBuffer out{m_cap, m_len, m_data};
  m_data = nullptr;
  m_len = 0;
  m_cap = 0;
  return out;
}

}  // namespace wexo_model::buffer
