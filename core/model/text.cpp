#include "model/text.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace wexo_model {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

namespace {

// Decodes one well-formed UTF-8 sequence at `pos`; returns its length, 0 when not well formed.
size_t decode_at(std::string_view s, size_t pos, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  size_t len = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (pos + len > s.size()) {
    return 0;
  }
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      return 0;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  out = cp;
  return len;
}

// Start of the UTF-8 sequence that ends just before `end`.
size_t sequence_start_before(std::string_view s, size_t end) {
  size_t start = end - 1;
  size_t steps = 0;
  while (start > 0 && steps < 3 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
    --start;
    ++steps;
  }
  return start;
}

template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  T value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const auto digit = static_cast<T>(c - '0');
    if (value > (std::numeric_limits<T>::max() - digit) / 10) {
      return std::nullopt;
    }
    value = static_cast<T>(value * 10 + digit);
  }
  return value;
}

}  // namespace

std::string_view trim_unicode(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp = 0;
    const size_t len = decode_at(text, begin, cp);
    if (len == 0 || !is_unicode_space(cp)) {
      break;
    }
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    const size_t start = sequence_start_before(text, end);
    char32_t cp = 0;
    const size_t len = decode_at(text, start, cp);
    if (len == 0 || start + len != end || !is_unicode_space(cp)) {
      break;
    }
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::optional<uint64_t> parse_u64(std::string_view text) {
  return parse_unsigned<uint64_t>(text);
}
std::optional<uint32_t> parse_u32(std::string_view text) {
  return parse_unsigned<uint32_t>(text);
}
std::optional<uint16_t> parse_u16(std::string_view text) {
  return parse_unsigned<uint16_t>(text);
}
std::optional<uint8_t> parse_u8(std::string_view text) {
  return parse_unsigned<uint8_t>(text);
}

std::optional<int32_t> parse_i32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() == '+') {
    return std::nullopt;
  }
  const auto magnitude = parse_unsigned<uint64_t>(text);
  if (!magnitude) {
    return std::nullopt;
  }
  if (negative) {
    if (*magnitude > 2147483648ULL) {
      return std::nullopt;
    }
    return static_cast<int32_t>(-static_cast<int64_t>(*magnitude));
  }
  if (*magnitude > 2147483647ULL) {
    return std::nullopt;
  }
  return static_cast<int32_t>(*magnitude);
}

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  // Valid bytes are copied a run at a time, when a replacement or the end is reached.
  std::size_t run = 0;
  std::size_t i = 0;
  const auto replace = [&](std::size_t from, std::size_t next) {
    out.append(bytes.substr(run, from - run));
    out += kReplacement;
    run = next;
  };
  while (i < bytes.size()) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    // The continuation count and the range of the second byte (which rules out overlong forms,
    // surrogates and code points past U+10FFFF).
    std::size_t need = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
    } else if (b0 == 0xE0) {
      need = 2;
      lo = 0xA0;
    } else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) {
      need = 2;
    } else if (b0 == 0xED) {
      need = 2;
      hi = 0x9F;
    } else if (b0 == 0xF0) {
      need = 3;
      lo = 0x90;
    } else if (b0 >= 0xF1 && b0 <= 0xF3) {
      need = 3;
    } else if (b0 == 0xF4) {
      need = 3;
      hi = 0x8F;
    } else {
      replace(i, i + 1);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    std::size_t have = 0;
    while (have < need && j < bytes.size()) {
      const auto b = static_cast<unsigned char>(bytes[j]);
      const bool fits = have == 0 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
      if (!fits) {
        break;
      }
      ++have;
      ++j;
    }
    if (have != need) {
      // One replacement for the maximal prefix of a valid sequence; the byte that broke it
      // starts afresh.
      replace(i, j);
    }
    i = j;
  }
  out.append(bytes.substr(run));
  return out;
}

std::string valid_utf8(std::string text) {
  // Plain ASCII, the common case, is valid as it stands.
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? std::move(text) : utf8_lossy(text);
}

std::string bounded_text(std::string_view text, std::size_t max) {
  if (text.size() <= max) {
    return std::string(text);
  }
  // Back to the lead byte of the sequence the cut would split; a run of more continuation bytes
  // than a sequence has is no character, and is cut where it stands.
  std::size_t cut = max;
  for (std::size_t back = 0; back < 3 && cut > 0; ++back) {
    if ((static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80) {
      break;
    }
    --cut;
  }
  if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
    cut = max;
  }
  return std::string(text.substr(0, cut));
}

}  // namespace wexo_model
