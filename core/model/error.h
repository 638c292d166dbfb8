#pragma once

// WexoError: the one error type of the core. Kind order is frozen (tag = position from 1).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace wexo_model {

class WexoError {
 public:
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

  static WexoError timeout() { return WexoError(Kind::Timeout); }
  static WexoError unreachable(std::string player_id) {
    return WexoError(Kind::Unreachable, 0, std::move(player_id));
  }
  static WexoError upnp_fault(int32_t code, std::string description) {
    return WexoError(Kind::UpnpFault, code, std::move(description));
  }
  static WexoError not_coordinator() { return WexoError(Kind::NotCoordinator); }
  static WexoError unsupported(std::string feature) {
    return WexoError(Kind::Unsupported, 0, std::move(feature));
  }
  static WexoError parse(std::string context) {
    return WexoError(Kind::Parse, 0, std::move(context));
  }
  static WexoError io(std::string message) { return WexoError(Kind::Io, 0, std::move(message)); }
  static WexoError not_found(std::string id) { return WexoError(Kind::NotFound, 0, std::move(id)); }
  static WexoError not_playable(std::string message) {
    return WexoError(Kind::NotPlayable, 0, std::move(message));
  }

  Kind kind() const { return m_kind; }
  bool is(Kind k) const { return m_kind == k; }
  // UpnpFault only; 0 otherwise.
  int32_t code() const { return m_code; }
  // The variant's one text field (player_id, description, feature, context, message or id);
  // empty for Timeout and NotCoordinator.
  const std::string& text() const { return m_text; }

  // Technical display form, e.g. "UPnP fault 714: x".
  std::string display() const;

  bool operator==(const WexoError&) const = default;

 private:
  // The text is made valid UTF-8 here (U+FFFD for invalid sequences): many texts echo what a
  // caller or a speaker sent, and every error must cross to the app and be readable there.
  explicit WexoError(Kind kind, int32_t code = 0, std::string text = {});

  Kind m_kind;
  int32_t m_code;
  std::string m_text;
};

// The user-facing sentence for an error.
std::string wexo_error_message(const WexoError& error);

}  // namespace wexo_model
