#pragma once

// The core's log output: events with a level, a target (the module path, e.g. "wexo_upnp::soap"),
// a message and named fields, written one line each to standard output.
//
//   WEXO_WARN("wexo_core::engine", "topology fetch failed", {"url", url}, {"error", error});
//
// The macros check the level and target before any field is evaluated or formatted, so a
// disabled event costs one relaxed atomic load (and a prefix lookup when the level passes).
//
// Line: "2025-03-01T08:05:09.123456Z  INFO topology fetch failed url=http://... error=..." --
// UTC time with microseconds, the level right-aligned in five characters, the message, then
// " name=value" per field. The target selects, it is not printed. Message and field values are
// escaped so that one event stays one line whatever a peer sent (control characters become \n,
// \x1b, \u{85} ...; a backslash becomes \\; bytes that are not UTF-8 become \xNN).
//
// Filter (WEXO_LOG): comma-separated directives, each a level ("debug") or target=level
// ("wexo_core::live=debug"); levels trace, debug, info, warn, error, off (any letter case). A
// target matches by plain prefix ("wexo" covers every core target); the longest matching target
// decides and a bare level is the least specific; an event no directive matches is not written.
// One bad directive rejects the whole value; a value that is unset, not UTF-8, invalid or without
// any directive gives "info".
//
// The sink is process-wide: the first installation wins and later ones are discarded. Until one
// is installed nothing is written.

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/error.h"

namespace wexo_runtime::log {

// From least to most verbose; the numbers order the levels and are never stored.
enum class Level : uint8_t { error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

// The most verbose level a directive lets through, or off.
enum class LevelFilter : uint8_t { off = 0, error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

// "ERROR", " WARN", " INFO", "DEBUG", "TRACE".
std::string_view level_label(Level level);

// One named field. The value is rendered to text when the event is written, which the macros
// only do when the event passes the filter.
struct Field {
  std::string_view name;
  std::string value;

  Field(std::string_view n, std::string v) : name(n), value(std::move(v)) {}
  Field(std::string_view n, std::string_view v) : name(n), value(v) {}
  Field(std::string_view n, const char* v) : name(n), value(v ? v : "") {}
  Field(std::string_view n, bool v) : name(n), value(v ? "true" : "false") {}
  Field(std::string_view n, const wexo_model::WexoError& e) : name(n), value(e.display()) {}
  template <class T>
  requires std::is_arithmetic_v<T> Field(std::string_view n, T v)
      : name(n), value(fmt::to_string(v)) {}
};

struct Event {
  Level level;
  std::string_view target;
  std::string_view message;
  std::span<const Field> fields;
};

class Filter {
 public:
  // Strict: none when any directive is bad or there is no directive at all.
  static std::optional<Filter> parse(std::string_view text);
  // Skips the directives that do not parse; targets that no directive names get `unmatched`.
  static Filter parse_lenient(std::string_view text, LevelFilter unmatched);
  // The value of WEXO_LOG (nullptr when unset) as the core reads it: the strict parse of a valid
  // UTF-8 value, else "info" parsed leniently with error for unmatched targets.
  static Filter from_env_value(const char* value);

  bool enabled(Level level, std::string_view target) const;
  // The most verbose level any target can get through.
  LevelFilter max_level() const;

 private:
  struct Directive {
    std::string target;  // empty: a bare level
    LevelFilter level;
  };
  // Adds or replaces (a later directive for the same target wins); false if it does not parse.
  bool add(std::string_view piece);

  std::vector<Directive> m_directives;  // longest target first
  LevelFilter m_unmatched = LevelFilter::off;
};

// The escaped form of outside text for a log line (see the top of this file).
std::string escape(std::string_view text);

// One whole line of the event, line end included. Colour dims the time and colours the level
// (trace purple, debug blue, info green, warn yellow, error red); nothing else is styled.
std::string format_line(const Event& event, std::chrono::system_clock::time_point time,
                        bool colour);

// True unless NO_COLOR is set to a non-empty value.
bool colour_from_env();

// Installs the process-wide sink writing to standard output. False (and the arguments are
// discarded) when a sink was installed before.
bool install(Filter filter, bool colour);

// What the core does at start: the filter from WEXO_LOG, colour from NO_COLOR, install().
bool install_from_env();

namespace detail {
extern std::atomic<uint8_t> g_max_level;
bool sink_enabled(Level level, std::string_view target);
}  // namespace detail

// Whether an event would be written now.
inline bool enabled(Level level, std::string_view target) {
  if (static_cast<uint8_t>(level) > detail::g_max_level.load(std::memory_order_relaxed)) {
    return false;
  }
  return detail::sink_enabled(level, target);
}

// Writes the event if the sink lets it through (prefer the macros, which skip building fields).
void write_event(Level level, std::string_view target, std::string_view message,
                 std::span<const Field> fields);
inline void write(Level level, std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  write_event(level, target, message, std::span<const Field>(fields.begin(), fields.size()));
}

}  // namespace wexo_runtime::log

#define WEXO_LOG_EVENT(level, target, message, ...)                            \
  do {                                                                         \
    if (::wexo_runtime::log::enabled((level), (target))) {                     \
      ::wexo_runtime::log::write((level), (target), (message), {__VA_ARGS__}); \
    }                                                                          \
  } while (false)

#define WEXO_ERROR(target, message, ...) \
  WEXO_LOG_EVENT(::wexo_runtime::log::Level::error, target, message, __VA_ARGS__)
#define WEXO_WARN(target, message, ...) \
  WEXO_LOG_EVENT(::wexo_runtime::log::Level::warn, target, message, __VA_ARGS__)
#define WEXO_INFO(target, message, ...) \
  WEXO_LOG_EVENT(::wexo_runtime::log::Level::info, target, message, __VA_ARGS__)
#define WEXO_DEBUG(target, message, ...) \
  WEXO_LOG_EVENT(::wexo_runtime::log::Level::debug, target, message, __VA_ARGS__)
#define WEXO_TRACE(target, message, ...) \
  WEXO_LOG_EVENT(::wexo_runtime::log::Level::trace, target, message, __VA_ARGS__)
