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
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(bytes[i]);
      ++i;
      continue;
    }
    // Continuation bytes to expect, and the range the first of them must fall in (which rules
    // out overlong forms, surrogates and code points above U+10FFFF).
    size_t need = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead == 0xE0) {
      need = 2;
      low = 0xA0;
    } else if (lead == 0xED) {
      need = 2;
      high = 0x9F;
    } else if (lead >= 0xE1 && lead <= 0xEF) {
      need = 2;
    } else if (lead == 0xF0) {
      need = 3;
      low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
      need = 3;
    } else if (lead == 0xF4) {
      need = 3;
      high = 0x8F;
    } else {
      out.append(kReplacement);
      ++i;
      continue;
    }
    size_t end = i + 1;
    bool complete = true;
    for (size_t k = 0; k < need; ++k, ++end) {
      if (end >= bytes.size()) {
        complete = false;
        break;
      }
      const auto byte = static_cast<unsigned char>(bytes[end]);
      if (byte < (k == 0 ? low : 0x80) || byte > (k == 0 ? high : 0xBF)) {
        complete = false;
        break;
      }
    }
    if (complete) {
      out.append(bytes.substr(i, end - i));
    } else {
      out.append(kReplacement);
    }
    i = end;
  }
  return out;
}

}  // namespace wexo_events
