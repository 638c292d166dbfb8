/*
 * Converts between milliseconds and "H:MM:SS" texts. parse_hms splits at the colons, reads hours
 * and minutes as integers and seconds as a decimal, then adds the three parts with arithmetic that
 * stops at the largest uint64_t. The seconds have a reader of their own, which checks the form
 * before converting and settles by hand the numbers a double cannot hold.
 */
#include "upnp/hms.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "model/text.h"

namespace wexo_upnp {

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

uint64_t saturating_add(uint64_t a, uint64_t b) {
  // Comparing with the room left above a avoids computing a sum that has already wrapped.
  return b > kMax - a ? kMax : a + b;
}

uint64_t saturating_mul(uint64_t a, uint64_t b) {
  // The zero test guards the division, which in turn detects the overflow before multiplying.
  return a != 0 && b > kMax / a ? kMax : a * b;
}

// Only the first text is folded, so the second must be passed in lower case.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) {
    return false;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != lower[i]) {
      return false;
    }
  }
  return true;
}

// An empty text passes, which lets ".5" and "5." through; callers that need a digit check the
// length themselves.
bool all_digits(std::string_view text) {
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

// A decimal floating-point text: optional sign, digits with an optional fraction (at least one
// digit in all), optional exponent; or "inf", "infinity", "nan" in any case. Read without the
// process locale.
std::optional<double> parse_seconds(std::string_view text) {
  bool negative = false;
  // from_chars accepts no leading plus, so the sign is taken off here and applied to the result at
  // the end.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity")) {
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  if (equals_ignoring_case(text, "nan")) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  const size_t exponent_at = text.find_first_of("eE");
  const std::string_view mantissa = text.substr(0, exponent_at);
  const size_t dot = mantissa.find('.');
  const std::string_view whole = mantissa.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : mantissa.substr(dot + 1);
  // A second sign, as in "--5", is still in the whole part here and fails the digit test.
  if (whole.size() + fraction.size() == 0 || !all_digits(whole) || !all_digits(fraction)) {
    return std::nullopt;
  }
  if (exponent_at != std::string_view::npos) {
    std::string_view exponent = text.substr(exponent_at + 1);
    if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) {
      exponent.remove_prefix(1);
    }
    if (exponent.empty() || !all_digits(exponent)) {
      return std::nullopt;
    }
  }
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    // Too large or too small for a double: at least 1 means too large. The value is about
    // 10^(order - 1) where order counts from the first significant digit to the point.
    const size_t first = mantissa.find_first_of("123456789");
    // from_chars leaves the value unset when out of range and does not say in which direction, so
    // the order is worked out from the text. For "1e400" the point is at 1 and the first
    // significant digit at 0, giving 1 + 400 = 401, too large. For "0.001e-400" they are at 1 and
    // 4; the added 1 makes up for the point's own place, giving -2 - 400 = -402, too small.
    long long order = 0;
    if (first != std::string_view::npos) {
      const auto point =
          static_cast<long long>(dot == std::string_view::npos ? mantissa.size() : dot);
      const auto significant = static_cast<long long>(first);
      order = significant < point ? point - significant : point - significant + 1;
      if (exponent_at != std::string_view::npos) {
        std::string_view exponent = text.substr(exponent_at + 1);
        const bool exponent_negative = exponent.starts_with('-');
        if (exponent.starts_with('+') || exponent.starts_with('-')) {
          exponent.remove_prefix(1);
        }
        long long e = 0;  // capped: far beyond any double's range either way
        for (const char c : exponent) {
          e = std::min<long long>(e * 10 + (c - '0'), 1'000'000'000);
        }
        order += exponent_negative ? -e : e;
      }
    }
    // A mantissa of zeros alone has no significant digit and stays 0 whatever its exponent.
    value = first != std::string_view::npos && order > 0 ? HUGE_VAL : 0.0;
  } else if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// Rounds half away from zero and converts with saturation: negative gives 0, not-a-number 0.
uint64_t saturating_ms(double seconds) {
  const double ms = std::round(seconds * 1000.0);
  // Not-a-number and values outside the range must be caught before the cast, whose result would
  // be undefined for them.
  if (std::isnan(ms) || ms <= 0) {
    return 0;
  }
  // 2^64 is exactly representable; anything at or above it saturates.
  if (ms >= 18446744073709551616.0) {
    return kMax;
  }
  return static_cast<uint64_t>(ms);
}

}  // namespace

// 3,725,999 ms gives 1 hour, 62 % 60 = 2 minutes and 3725 % 60 = 5 seconds, so "1:02:05".
std::string format_hms(uint64_t ms) {
  return fmt::format("{}:{:02}:{:02}", ms / 3'600'000, (ms / 60'000) % 60, (ms / 1'000) % 60);
}

// Requires exactly two colons. "1:02:03.5" gives 3,600,000 + 120,000 + 3,500 = 3,723,500, and
// "0:90:00" is accepted as 5,400,000.
std::optional<uint64_t> parse_hms(std::string_view text) {
  text = wexo_model::trim_unicode(text);
  const size_t first = text.find(':');
  if (first == std::string_view::npos) {
    return std::nullopt;
  }
  const size_t second = text.find(':', first + 1);
  if (second == std::string_view::npos || text.find(':', second + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::optional<uint64_t> hours = wexo_model::parse_u64(text.substr(0, first));
  const std::optional<uint64_t> minutes =
      wexo_model::parse_u64(text.substr(first + 1, second - first - 1));
  const std::optional<double> seconds = parse_seconds(text.substr(second + 1));
  if (!hours || !minutes || !seconds) {
    return std::nullopt;
  }
  return saturating_add(
      saturating_add(saturating_mul(*hours, 3'600'000), saturating_mul(*minutes, 60'000)),
      saturating_ms(*seconds));
}

}  // namespace wexo_upnp
