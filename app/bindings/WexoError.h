#pragma once

// The error a failed core operation throws. Its cases and fields mirror the core's error (wire
// tags from 1 in declaration order, frozen). what() is errorDescription(), the technical text; the
// text meant for users comes from wexoErrorMessage (WexoCore.h).

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <variant>

#include "bindings/Records.h"

namespace ombrix {

class WexoError : public std::exception {
 public:
  struct Timeout {
    bool operator==(const Timeout&) const = default;
  };
  struct Unreachable {
    std::string playerId;
    bool operator==(const Unreachable&) const = default;
  };
  struct UpnpFault {
    int32_t code = 0;
    std::string description;
    bool operator==(const UpnpFault&) const = default;
  };
  struct NotCoordinator {
    bool operator==(const NotCoordinator&) const = default;
  };
  struct Unsupported {
    std::string feature;
    bool operator==(const Unsupported&) const = default;
  };
  struct Parse {
    std::string context;
    bool operator==(const Parse&) const = default;
  };
  struct Io {
    std::string message;
    bool operator==(const Io&) const = default;
  };
  struct NotFound {
    std::string id;
    bool operator==(const NotFound&) const = default;
  };
  struct NotPlayable {
    std::string message;
    bool operator==(const NotPlayable&) const = default;
  };
  enum class Kind : int32_t {
    Timeout = 1,
    Unreachable,
    UpnpFault,
    NotCoordinator,
    Unsupported,
    Parse,
    Io,
    NotFound,
    NotPlayable
  };
  using Value = std::variant<Timeout, Unreachable, UpnpFault, NotCoordinator, Unsupported, Parse,
                             Io, NotFound, NotPlayable>;

  template <CaseOf<Value> Case>
  WexoError(Case c) : m_value(std::move(c)), m_description(describe(m_value)) {}

  Kind kind() const { return static_cast<Kind>(m_value.index() + 1); }
  template <CaseOf<Value> Case>
  const Case* as() const {
    return std::get_if<Case>(&m_value);
  }
  const Value& value() const { return m_value; }

  // The value's debug form: WexoCore.WexoError.Timeout, or with fields
  // WexoCore.WexoError.UpnpFault(code: 701, description: "x") (texts quoted and escaped).
  const std::string& errorDescription() const { return m_description; }
  const char* what() const noexcept override { return m_description.c_str(); }

  bool operator==(const WexoError& other) const { return m_value == other.m_value; }

 private:
  static std::string describe(const Value& value);

  Value m_value;
  std::string m_description;
};

std::size_t hashValue(const WexoError& value);

// A text in double quotes, with \\, \", \n, \r, \t, \0 and other control characters as \u{hex}.
std::string quotedText(const std::string& text);

}  // namespace ombrix

template <>
struct std::hash<ombrix::WexoError> {
  std::size_t operator()(const ombrix::WexoError& value) const { return ombrix::hashValue(value); }
};
