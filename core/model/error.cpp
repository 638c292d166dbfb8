/*
 * Builds error values and renders them in two ways. display() gives a technical line that keeps
 * the code and the text, while wexo_error_message() gives a sentence for the user and mostly
 * leaves those details out. Both switch on the kind, so a new kind needs a case in each.
 */
#include "model/error.h"

#include <fmt/format.h>

#include "model/text.h"

namespace wexo_model {

// The factories in error.h all end here, so equality compares texts that are already cleaned.
WexoError::WexoError(Kind kind, int32_t code, std::string text)
    : m_kind(kind), m_code(code), m_text(valid_utf8(std::move(text))) {}

std::string WexoError::display() const {
  switch (m_kind) {
    case Kind::Timeout:
      return "timed out";
    case Kind::Unreachable:
      return fmt::format("speaker {} is unreachable", m_text);
    case Kind::UpnpFault:
      return fmt::format("UPnP fault {}: {}", m_code, m_text);
    case Kind::NotCoordinator:
      return "not the group coordinator";
    case Kind::Unsupported:
      return fmt::format("unsupported: {}", m_text);
    case Kind::Parse:
      return fmt::format("parse error: {}", m_text);
    case Kind::Io:
      return fmt::format("I/O error: {}", m_text);
    case Kind::NotFound:
      return fmt::format("not found: {}", m_text);
    case Kind::NotPlayable:
      return fmt::format("not playable: {}", m_text);
  }
  return {};
}

namespace {

// Returns string literals, so the pointer stays valid. Codes not listed share the general
// sentence: 714 gives "Illegal content", 999 the default.
const char* upnp_fault_message(int32_t code) {
  switch (code) {
    case 701:
      return "That action isn't available right now";
    case 711:
      return "Illegal seek target";
    case 712:
      return "Play mode not supported";
    case 714:
      return "Illegal content";
    case 800:
      return "This room is following another room";
    case 804:
      return "The speaker can't play this item";
    default:
      return "The speaker reported an error";
  }
}

}  // namespace

std::string wexo_error_message(const WexoError& error) {
  using Kind = WexoError::Kind;
  switch (error.kind()) {
    case Kind::Timeout:
      return "The speaker didn't respond in time";
    case Kind::Unreachable:
      return "The speaker can't be reached";
    case Kind::UpnpFault:
      // The fault's own description is not shown to the user; it appears only in display().
      return upnp_fault_message(error.code());
    case Kind::NotCoordinator:
      return "This room is following another room";
    case Kind::Unsupported:
      return fmt::format("Not supported: {}", error.text());
    case Kind::Parse:
      return "Unexpected response from the speaker";
    case Kind::Io:
    case Kind::NotPlayable:
      // These texts reach the user unchanged, so whoever creates such an error must supply a
      // readable sentence.
      return error.text();
    case Kind::NotFound:
      return "That room is no longer available";
  }
  return {};
}

}  // namespace wexo_model
