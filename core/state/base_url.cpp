/*
 * Builds a base URL from address text in two passes. A scan first refuses any code point that
 * would end or alter the host part; then brackets and colons decide whether the text already names
 * a port. Brackets are settled before colons are counted, so the count sees unbracketed text only.
 */
#include "state/base_url.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "model/text.h"

namespace wexo_state {

namespace {

constexpr std::string_view kDefaultPort = ":1400";

bool is_refused_in_host(char32_t c) {
  return c == '/' || c == '?' || c == '#' || c == '@' || c == '\\' || c < 0x20 || c == 0x7F ||
         wexo_model::is_unicode_space(c);
}

// Every code point is allowed in a host and the UTF-8 is well formed.
bool is_plain_text(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t at = 0;
  while (at < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    // U8_NEXT moves `at` past the sequence and gives a negative value for ill-formed UTF-8, so the
    // sign is tested before the cast to an unsigned type would hide it.
    if (c < 0 || is_refused_in_host(static_cast<char32_t>(c))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> base_url_for_ip(std::string_view ip) {
  if (ip.empty() || !is_plain_text(ip)) {
    return std::nullopt;
  }
  if (ip.front() == '[') {
    const size_t close = ip.find(']');
    // In "[]:1401" the closing bracket is at 1, which means an empty host.
    if (close == std::string_view::npos || close == 1) {
      return std::nullopt;
    }
    const std::string_view inside = ip.substr(1, close - 1);
    const std::string_view rest = ip.substr(close + 1);
    if (inside.find('[') != std::string_view::npos || rest.find_first_of("[]") != rest.npos) {
      return std::nullopt;
    }
    if (rest.empty()) {
      return "http://" + std::string(ip) + std::string(kDefaultPort);
    }
    if (rest.front() != ':') {
      return std::nullopt;
    }
    return "http://" + std::string(ip);
  }
  if (ip.find_first_of("[]") != std::string_view::npos) {
    return std::nullopt;
  }
  const auto colons = std::count(ip.begin(), ip.end(), ':');
  if (colons >= 2) {
    // A bare IPv6 literal: a URL can only carry it in brackets.
    return "http://[" + std::string(ip) + "]" + std::string(kDefaultPort);
  }
  if (colons == 1) {
    if (ip.front() == ':') {
      return std::nullopt;
    }
    return "http://" + std::string(ip);
  }
  return "http://" + std::string(ip) + std::string(kDefaultPort);
}

}  // namespace wexo_state
