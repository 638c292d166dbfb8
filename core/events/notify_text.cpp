/*
 * Reads the path and headers of a NOTIFY head as views into the caller's text, which must outlive
 * them; request_path's result suits parse_callback_path, and read_seq filters its value through
 * header_text first.
 */
#include "events/notify_text.h"

#include "model/text.h"

namespace wexo_events {

std::string_view request_path(std::string_view target) {
  std::string_view rest = target;
  if (!rest.starts_with('/')) {
    // Absolute form ("http://host:port/path"): the path starts after the authority.
    if (const size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
      rest.remove_prefix(scheme_end + 3);
      const size_t path_start = rest.find_first_of("/?#");
      rest = path_start == std::string_view::npos || rest[path_start] != '/'
                 ? std::string_view()
                 : rest.substr(path_start);
    }
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  return rest.empty() ? std::string_view("/") : rest;
}

std::optional<CallbackPath> parse_callback_path(std::string_view path) {
  const size_t first = path.find_first_not_of('/');
  if (first == std::string_view::npos) {
    return std::nullopt;
  }
  // The last non-slash must exist because the first was found. For "//a/b/" first is 2 and last is
  // 4, so three characters remain: "a/b".
  path = path.substr(first, path.find_last_not_of('/') - first + 1);
  const size_t split = path.find('/');
  if (split == std::string_view::npos) {
    return std::nullopt;
  }
  const std::optional<wexo_upnp::soap::Service> service =
      wexo_upnp::soap::service_from_short(path.substr(split + 1));
  if (!service) {
    return std::nullopt;
  }
  // The id can't be empty, as leading slashes were trimmed before the split.
  return CallbackPath{path.substr(0, split), *service};
}

std::optional<std::string_view> header_text(std::optional<std::string_view> value) {
  if (!value) {
    return std::nullopt;
  }
  for (const char c : *value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) {
      return std::nullopt;
    }
  }
  // An empty value passes and stays distinct from an absent one.
  return value;
}

std::optional<uint32_t> read_seq(std::optional<std::string_view> value) {
  const std::optional<std::string_view> text = header_text(value);
  if (!text) {
    return std::nullopt;
  }
  return wexo_model::parse_u32(*text);
}

std::string utf8_lossy(std::string_view bytes) {
  return wexo_model::utf8_lossy(bytes);
}

}  // namespace wexo_events
