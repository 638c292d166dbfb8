/*
 * Turns a core error into its technical text and into a hash. The WexoError constructor calls
 * describe once and stores the result, so later reads of what() only hand out that text. describe
 * and hashValue both visit the same variant and pick the case at compile time, so a change to the
 * cases touches both. Text fields pass through quotedText, which keeps the result on one line.
 */
#include "bindings/WexoError.h"

#include <cstdio>
#include <string_view>
#include <type_traits>

#include "bindings/HashFeed.h"

namespace ombrix {

std::string quotedText(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the < 0x20 test
    // below; the unsigned copy prevents that.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          char escaped[16];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(byte));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

namespace {

std::string withField(std::string_view caseName, std::string_view label, const std::string& text) {
  std::string out(caseName);
  out += '(';
  out += label;
  out += ": ";
  out += quotedText(text);
  out += ')';
  return out;
}

}  // namespace

std::string WexoError::describe(const Value& value) {
  const std::string prefix = "WexoCore.WexoError.";
  return prefix + std::visit(
                      [](const auto& c) -> std::string {
                        using C = std::decay_t<decltype(c)>;
                        if constexpr (std::is_same_v<C, Timeout>) {
                          return "Timeout";
                        } else if constexpr (std::is_same_v<C, Unreachable>) {
                          return withField("Unreachable", "playerId", c.playerId);
                        } else if constexpr (std::is_same_v<C, UpnpFault>) {
                          return "UpnpFault(code: " + std::to_string(c.code) +
                                 ", description: " + quotedText(c.description) + ")";
                        } else if constexpr (std::is_same_v<C, NotCoordinator>) {
                          return "NotCoordinator";
                        } else if constexpr (std::is_same_v<C, Unsupported>) {
                          return withField("Unsupported", "feature", c.feature);
                        } else if constexpr (std::is_same_v<C, Parse>) {
                          return withField("Parse", "context", c.context);
                        } else if constexpr (std::is_same_v<C, Io>) {
                          return withField("Io", "message", c.message);
                        } else if constexpr (std::is_same_v<C, NotFound>) {
                          return withField("NotFound", "id", c.id);
                        } else {
                          // A case added to Value without a branch above stops the build here
                          // instead of being described as NotPlayable.
                          static_assert(std::is_same_v<C, NotPlayable>);
                          return withField("NotPlayable", "message", c.message);
                        }
                      },
                      value);
}

std::size_t hashValue(const WexoError& value) {
  HashFeed h;
  // The index goes in first, so Io and NotPlayable with the same message still feed different
  // data. Timeout and NotCoordinator have no fields and add nothing more.
  h.addNumber(value.value().index());
  // The fields fed here must be among those operator== compares, or equal errors could get
  // different hashes.
  std::visit(
      [&h](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, WexoError::Unreachable>) {
          feed(h, c.playerId);
        } else if constexpr (std::is_same_v<C, WexoError::UpnpFault>) {
          feedAll(h, c.code, c.description);
        } else if constexpr (std::is_same_v<C, WexoError::Unsupported>) {
          feed(h, c.feature);
        } else if constexpr (std::is_same_v<C, WexoError::Parse>) {
          feed(h, c.context);
        } else if constexpr (std::is_same_v<C, WexoError::Io> ||
                             std::is_same_v<C, WexoError::NotPlayable>) {
          feed(h, c.message);
        } else if constexpr (std::is_same_v<C, WexoError::NotFound>) {
          feed(h, c.id);
        }
      },
      value.value());
  return h.result();
}

}  // namespace ombrix
