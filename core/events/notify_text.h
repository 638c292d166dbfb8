#pragma once

// The texts of a NOTIFY request head the callback server reads: the callback path, the SID and
// SEQ headers, and the body's bytes as UTF-8 text. Pure functions, no I/O.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "upnp/service.h"

namespace wexo_events {

// The path of a request target: origin form up to "?" or "#", the path of an absolute-form
// target, "/" when that is empty. Percent escapes stay as they are.
std::string_view request_path(std::string_view target);

struct CallbackPath {
  std::string_view target_id;
  wexo_upnp::soap::Service service;
};

// "/{target id}/{short key}" with any number of "/" at either end. The text between the first
// and the second segment boundary must be a short key exactly; a third segment makes the key
// unknown, and so does a doubled "/" between the two. None when the path does not read.
std::optional<CallbackPath> parse_callback_path(std::string_view path);

// The header value when it is made only of visible ASCII, space and tab; otherwise none.
std::optional<std::string_view> header_text(std::optional<std::string_view> value);

// The "SEQ" header as an unsigned 32-bit decimal number (a leading "+" allowed).
std::optional<uint32_t> read_seq(std::optional<std::string_view> value);

// The bytes as UTF-8 with every ill-formed sequence (its maximal prefix of a valid sequence, or a
// single stray byte) replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace wexo_events
