/*
 * Turns log events into single text lines on standard output, filtered by a list of target
 * prefixes and levels. Setup parses the environment value into a filter, wraps it in a sink and
 * publishes that once through an atomic pointer, followed by the filter's highest level. An event
 * then loads the sink, is checked against the filter, is formatted and escaped without any lock,
 * and is written under the sink's mutex. Until a sink is installed, events are dropped.
 */
#include "runtime/log.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace wexo_runtime::log {

namespace {

constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kReset = "\x1b[0m";

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::trace:
      return "\x1b[35m";
    case Level::debug:
      return "\x1b[34m";
    case Level::info:
      return "\x1b[32m";
    case Level::warn:
      return "\x1b[33m";
    case Level::error:
      return "\x1b[31m";
  }
  return {};
}

std::string_view trim_ascii(std::string_view s) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && is_space(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && is_space(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

// Ignores ASCII case by lowering the input only, so the names in the table must stay in lower
// case. The size comparison comes first because std::equal reads as many characters of the name as
// the text has.
std::optional<LevelFilter> parse_level(std::string_view text) {
  static constexpr std::pair<std::string_view, LevelFilter> kNames[] = {
      {"trace", LevelFilter::trace}, {"debug", LevelFilter::debug}, {"info", LevelFilter::info},
      {"warn", LevelFilter::warn},   {"error", LevelFilter::error}, {"off", LevelFilter::off},
  };
  for (const auto& [name, level] : kNames) {
    if (text.size() == name.size() &&
        std::equal(text.begin(), text.end(), name.begin(), [](char a, char b) {
          return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
        })) {
      return level;
    }
  }
  return std::nullopt;
}

// Characters that would belong to span or field syntax, which this filter does not have.
bool valid_target(std::string_view target) {
  return !target.empty() && target.find_first_of(" \t[]{}\"=") == std::string_view::npos;
}

// Decodes one well-formed UTF-8 sequence at the front of `s`: {code point, length}; length 0
// when the front byte does not start one.
std::pair<char32_t, size_t> decode_utf8(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) {
    return {c, 1};
  }
  // {length, payload bits of the lead byte, smallest code point of that length}
  struct Form {
    size_t len;
    unsigned char mask;
    char32_t min;
  };
  Form form{};
  // Lead bytes 0x80 to 0xc1 fall through to the failure: they are continuation bytes, or could
  // only start an overlong two-byte form.
  if (c >= 0xc2 && c <= 0xdf) {
    form = {2, 0x1f, 0x80};
  } else if (c >= 0xe0 && c <= 0xef) {
    form = {3, 0x0f, 0x800};
  } else if (c >= 0xf0 && c <= 0xf4) {
    form = {4, 0x07, 0x10000};
  } else {
    return {0, 0};
  }
  const size_t len = form.len;
  char32_t cp = c & form.mask;
  if (s.size() < len) {
    return {0, 0};
  }
  for (size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xc0) != 0x80) {
      return {0, 0};
    }
    cp = (cp << 6) | (b(i) & 0x3f);
  }
  // The lead byte alone does not exclude everything: e0 80 80 decodes to 0, below the three-byte
  // minimum of 0x800, and is refused as overlong. Surrogates and values past 0x10ffff are refused
  // here too.
  if (cp < form.min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
    return {0, 0};
  }
  return {cp, len};
}

bool valid_utf8(std::string_view s) {
  while (!s.empty()) {
    const auto [cp, len] = decode_utf8(s);
    if (len == 0) {
      return false;
    }
    s.remove_prefix(len);
  }
  return true;
}

// Code points that break a line or reorder what a terminal shows: C0 and C1 controls, DEL, the
// Unicode line and paragraph separators and the bidirectional embeddings, overrides and isolates.
bool needs_escape(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == 0x2028 || cp == 0x2029 ||
         (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

// Digits are produced lowest first and then copied out backwards: 7 with two digits gives "07".
// Eight places hold any 32-bit value, so min_digits must not exceed 8.
void append_hex(std::string& out, char32_t value, int min_digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char buf[8];
  int n = 0;
  do {
    buf[n++] = kDigits[value & 0xf];
    value >>= 4;
  } while (value != 0 || n < min_digits);
  while (n > 0) {
    out += buf[--n];
  }
}

void append_escaped(std::string& out, std::string_view text) {
  while (!text.empty()) {
    const auto [cp, len] = decode_utf8(text);
    // Only one byte is consumed after a failed decode, so decoding resumes at the very next byte
    // and valid text after a stray byte survives.
    if (len == 0) {
      out += "\\x";
      append_hex(out, static_cast<unsigned char>(text[0]), 2);
      text.remove_prefix(1);
      continue;
    }
    // Doubling the backslash keeps a literal \n in the text distinct from an escaped newline.
    if (cp == '\\') {
      out += "\\\\";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp < 0x80 && needs_escape(cp)) {
      out += "\\x";
      append_hex(out, cp, 2);
    } else if (needs_escape(cp)) {
      out += "\\u{";
      append_hex(out, cp, 1);
      out += '}';
    } else {
      out.append(text.substr(0, len));
    }
    text.remove_prefix(len);
  }
}

void append_time(std::string& out, std::chrono::system_clock::time_point time) {
  // Rounding down, not towards zero, keeps the microseconds non-negative before 1970: -0.25 s
  // becomes second -1 plus 750000 microseconds.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time - seconds);
  const std::time_t t = std::chrono::system_clock::to_time_t(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ",
                              tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                              tm.tm_sec, static_cast<long long>(micros.count()));
  if (n > 0) {
    // snprintf returns the length it wanted to write, which may exceed the buffer, hence the
    // clamp.
    out.append(buf, static_cast<size_t>(std::min<int>(n, sizeof buf - 1)));
  }
}

// The filter and colour are not changed after installation, so threads read them without locking;
// the mutex guards only the output.
struct Sink {
  Filter filter;
  bool colour;
  std::mutex write_mutex;
};

// Installed once and never freed: events may be written from threads that outlive main().
std::atomic<Sink*> g_sink{nullptr};

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;  // nowhere to report a failing log output
    }
    // A write may accept only part of the data; the loop goes on with the rest.
    data.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

namespace detail {

std::atomic<uint8_t> g_max_level{0};

// The acquire load pairs with the exchange in install(), so a thread that sees the pointer also
// sees the finished filter.
bool sink_enabled(Level level, std::string_view target) {
  const Sink* sink = g_sink.load(std::memory_order_acquire);
  return sink != nullptr && sink->filter.enabled(level, target);
}

}  // namespace detail

// Labels are padded to five characters so that messages line up.
std::string_view level_label(Level level) {
  switch (level) {
    case Level::trace:
      return "TRACE";
    case Level::debug:
      return "DEBUG";
    case Level::info:
      return " INFO";
    case Level::warn:
      return " WARN";
    case Level::error:
      return "ERROR";
  }
  return "?????";
}

// A bare level is stored with an empty target, which is a prefix of every target and sorts last,
// so it acts as the default. Returns false and leaves the filter unchanged when the target or
// level is not valid.
bool Filter::add(std::string_view piece) {
  std::string_view target;
  std::string_view level_text = piece;
  if (const size_t eq = piece.find('='); eq != std::string_view::npos) {
    target = trim_ascii(piece.substr(0, eq));
    level_text = trim_ascii(piece.substr(eq + 1));
    if (!valid_target(target)) {
      return false;
    }
  }
  const auto level = parse_level(level_text);
  if (!level) {
    return false;
  }
  const auto same = std::find_if(m_directives.begin(), m_directives.end(),
                                 [&](const Directive& d) { return d.target == target; });
  if (same != m_directives.end()) {
    // A repeated target keeps one entry and the last level wins: "net=info,net=debug" leaves net
    // at debug.
    same->level = *level;
  } else {
    m_directives.push_back({std::string(target), *level});
    // Longest target first lets enabled() stop at its first match. Different targets of equal
    // length cannot both be prefixes of one string, so their relative order does not matter.
    std::stable_sort(
        m_directives.begin(), m_directives.end(),
        [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  }
  return true;
}

// Strict: one bad piece rejects the whole text, as does text with no directive at all. Empty
// pieces, as in "info,,", are skipped.
std::optional<Filter> Filter::parse(std::string_view text) {
  Filter filter;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    const std::string_view piece = trim_ascii(text.substr(start, comma - start));
    if (!piece.empty() && !filter.add(piece)) {
      return std::nullopt;
    }
    start = comma + 1;
  }
  if (filter.m_directives.empty()) {
    return std::nullopt;
  }
  return filter;
}

// Bad pieces are skipped instead of failing the parse, and `unmatched` applies to targets that no
// directive covers.
Filter Filter::parse_lenient(std::string_view text, LevelFilter unmatched) {
  Filter filter;
  filter.m_unmatched = unmatched;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    const std::string_view piece = trim_ascii(text.substr(start, comma - start));
    if (!piece.empty()) {
      filter.add(piece);
    }
    start = comma + 1;
  }
  return filter;
}

// A missing, non-UTF-8 or rejected value falls back to info for every target; the valid part of a
// partly wrong value is not used.
Filter Filter::from_env_value(const char* value) {
  if (value != nullptr && valid_utf8(value)) {
    if (auto filter = parse(value)) {
      return std::move(*filter);
    }
  }
  return parse_lenient("info", LevelFilter::error);
}

// The longest matching prefix decides alone, even if a shorter one would allow more. Prefixes are
// plain text, so "net" also covers "network". A larger number means a more verbose level.
bool Filter::enabled(Level level, std::string_view target) const {
  for (const Directive& d : m_directives) {
    if (target.starts_with(d.target)) {
      return static_cast<uint8_t>(level) <= static_cast<uint8_t>(d.level);
    }
  }
  return static_cast<uint8_t>(level) <= static_cast<uint8_t>(m_unmatched);
}

// An upper bound over all targets: an event above it cannot pass enabled(), whatever its target.
LevelFilter Filter::max_level() const {
  LevelFilter max = m_unmatched;
  for (const Directive& d : m_directives) {
    max = std::max(max, d.level);
  }
  return max;
}

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

// Message, field names and values are escaped, so the only raw newline is the final one and the
// only raw colour codes are those added here. The target is not printed.
std::string format_line(const Event& event, std::chrono::system_clock::time_point time,
                        bool colour) {
  std::string line;
  line.reserve(64 + event.message.size());
  if (colour) {
    line += kDim;
    append_time(line, time);
    line += kReset;
    line += ' ';
    line += level_colour(event.level);
    line += level_label(event.level);
    line += kReset;
  } else {
    append_time(line, time);
    line += ' ';
    line += level_label(event.level);
  }
  line += ' ';
  append_escaped(line, event.message);
  for (const Field& field : event.fields) {
    line += ' ';
    append_escaped(line, field.name);
    line += '=';
    append_escaped(line, field.value);
  }
  line += '\n';
  return line;
}

bool colour_from_env() {
  const char* no_color = std::getenv("NO_COLOR");
  // An empty NO_COLOR counts as unset.
  return no_color == nullptr || no_color[0] == '\0';
}

// Only the first call takes effect; a later one frees its own sink and returns false.
bool install(Filter filter, bool colour) {
  auto* sink = new Sink{std::move(filter), colour, {}};
  Sink* expected = nullptr;
  if (!g_sink.compare_exchange_strong(expected, sink, std::memory_order_acq_rel)) {
    delete sink;
    return false;
  }
  // Stored after the sink is published. Relaxed order is enough because readers of the sink check
  // the pointer for null themselves.
  detail::g_max_level.store(static_cast<uint8_t>(sink->filter.max_level()),
                            std::memory_order_relaxed);
  return true;
}

bool install_from_env() {
  return install(Filter::from_env_value(std::getenv("WEXO_LOG")), colour_from_env());
}

void write_event(Level level, std::string_view target, std::string_view message,
                 std::span<const Field> fields) {
  Sink* sink = g_sink.load(std::memory_order_acquire);
  if (sink == nullptr || !sink->filter.enabled(level, target)) {
    return;
  }
  const std::string line = format_line(Event{level, target, message, fields},
                                       std::chrono::system_clock::now(), sink->colour);
  // Held across the whole line, so lines from different threads do not mix even when one needs
  // several writes.
  std::lock_guard lock(sink->write_mutex);
  write_all(STDOUT_FILENO, line);
}

}  // namespace wexo_runtime::log
