#pragma once

// A speaker's base URL from the address text the core keeps for it.

#include <optional>
#include <string>
#include <string_view>

namespace wexo_state {

// "http://{host}:1400", or "http://{host}:{port}" when the text already names a port. A bare
// IPv6 literal is bracketed ("fe80::1" gives "http://[fe80::1]:1400") and a bracketed one
// without a port gets ":1400"; the text itself is not rewritten anywhere else.
//
// None when the text is not a plain host: empty, an empty host before the port, "/", "?", "#",
// "@", "\", white space, a control character, ill-formed UTF-8, or brackets anywhere but around
// a leading IPv6 literal. Such a text would put a path, a query, a fragment or a user into every
// URL built on it, so callers treat it like an unknown player.
std::optional<std::string> base_url_for_ip(std::string_view ip);

}  // namespace wexo_state
