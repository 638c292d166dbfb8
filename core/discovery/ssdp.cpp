#include "discovery/ssdp.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "model/text.h"
#include "upnp/soap.h"
#include "upnp/zgt.h"

namespace wexo_discovery {

namespace ip = boost::asio::ip;

namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

bool all_ascii_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An IP address in the strict textual forms only: dotted quad without leading zeros, or an IPv6
// literal without a zone ("%eth0" has no place in a URL authority unescaped).
std::optional<ip::address> parse_ip(std::string_view text) {
  if (text.find('%') != std::string_view::npos) {
    return std::nullopt;
  }
  boost::system::error_code ec;
  const ip::address address = ip::make_address(std::string(text), ec);
  if (ec) {
    return std::nullopt;
  }
  return address;
}

// RFC 5952 text: lower-case hex, the longest run of two or more zero groups (the first of equal
// runs) as "::", dotted form only for an IPv4-mapped address. The C library's form differs: it
// also writes "::1:1401" as "::0.1.20.1".
std::string ipv6_text(const ip::address_v6& address) {
  if (address.is_v4_mapped()) {
    return "::ffff:" + ip::make_address_v4(ip::v4_mapped, address).to_string();
  }
  const ip::address_v6::bytes_type bytes = address.to_bytes();
  std::array<unsigned, 8> groups{};
  for (size_t i = 0; i < groups.size(); ++i) {
    groups[i] = (unsigned{bytes[2 * i]} << 8) | unsigned{bytes[2 * i + 1]};
  }
  size_t best_start = groups.size();
  size_t best_length = 1;
  for (size_t i = 0; i < groups.size();) {
    size_t j = i;
    while (j < groups.size() && groups[j] == 0) {
      ++j;
    }
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out;
  for (size_t i = 0; i < groups.size(); ++i) {
    if (i == best_start) {
      out += "::";
      i += best_length - 1;
      continue;
    }
    if (!out.empty() && !out.ends_with(':')) {
      out += ':';
    }
    out += fmt::format("{:x}", groups[i]);
  }
  return out;
}

std::string host_text(const ip::address& address) {
  return address.is_v6() ? fmt::format("[{}]", ipv6_text(address.to_v6())) : address.to_string();
}

// "a.b.c.d:port" or "[v6]:port", the port plain decimal digits.
std::optional<std::string> socket_address_url(std::string_view text) {
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view port_text = text.substr(colon + 1);
  if (!all_ascii_digits(port_text)) {
    return std::nullopt;
  }
  const std::optional<uint16_t> port = wexo_model::parse_u16(port_text);
  if (!port) {
    return std::nullopt;
  }
  std::string_view host = text.substr(0, colon);
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) {
    host = host.substr(1, host.size() - 2);
  }
  const std::optional<ip::address> address = parse_ip(host);
  if (!address || address->is_v6() != bracketed) {
    return std::nullopt;
  }
  return fmt::format("http://{}:{}", host_text(*address), *port);
}

// A port as a person would write one: one to five digits after an optional '+', at most 65535.
bool reads_as_port(std::string_view text) {
  const std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
  return digits.size() <= 5 && all_ascii_digits(digits) && wexo_model::parse_u16(text).has_value();
}

std::optional<std::string> unchecked_manual_base_url(std::string_view text) {
  if (std::optional<std::string> url = socket_address_url(text)) {
    return url;
  }
  if (const std::optional<ip::address> address = parse_ip(text)) {
    return fmt::format("http://{}:{}", host_text(*address), kSpeakerPort);
  }
  const size_t colon = text.rfind(':');
  if (colon != std::string_view::npos && reads_as_port(text.substr(colon + 1))) {
    return fmt::format("http://{}:{}", text.substr(0, colon), text.substr(colon + 1));
  }
  return fmt::format("http://{}:{}", text, kSpeakerPort);
}

}  // namespace

std::optional<std::string_view> read_ssdp_location(std::string_view datagram) {
  size_t start = 0;
  while (start < datagram.size()) {
    const size_t end = datagram.find('\n', start);
    std::string_view line =
        datagram.substr(start, end == std::string_view::npos ? end : end - start);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos &&
        equals_ignoring_ascii_case(wexo_model::trim_unicode(line.substr(0, colon)), "location")) {
      return wexo_model::trim_unicode(line.substr(colon + 1));
    }
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> ssdp_answer_base_url(std::string_view datagram,
                                                const ip::address& source) {
  const std::optional<std::string_view> location = read_ssdp_location(datagram);
  if (!location) {
    return std::nullopt;
  }
  const std::optional<std::string> base =
      wexo_upnp::zgt::base_url_of(wexo_upnp::soap::decode_utf8_lossy(*location));
  if (!base) {
    return std::nullopt;
  }
  // One address has one spelling: the scheme in lower case, the host in its standard form, the
  // port as a number (the scheme's default when none is written). Otherwise every spelling of an
  // address (capitals, leading zeros) would be a new one to probe.
  const std::string_view text = *base;
  const size_t separator = text.find("://");
  if (separator == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view scheme = text.substr(0, separator);
  uint16_t default_port = 0;
  if (equals_ignoring_ascii_case(scheme, "http")) {
    default_port = 80;
  } else if (equals_ignoring_ascii_case(scheme, "https")) {
    default_port = 443;
  } else {
    return std::nullopt;
  }
  const std::string_view authority = text.substr(separator + 3);
  std::string_view host_part = authority;
  std::string_view port_part;
  bool has_port = false;
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      return std::nullopt;
    }
    host_part = authority.substr(1, close - 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') {
        return std::nullopt;
      }
      has_port = true;
      port_part = rest.substr(1);
    }
  } else if (const size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host_part = authority.substr(0, colon);
    has_port = true;
    port_part = authority.substr(colon + 1);
  }
  const std::optional<ip::address> host = parse_ip(host_part);
  if (!host || *host != source || host->is_v6() != authority.starts_with('[')) {
    return std::nullopt;
  }
  uint16_t port = default_port;
  if (has_port && !port_part.empty()) {
    // Digits only, leading zeros allowed as in any URL: the value decides.
    if (!all_ascii_digits(port_part)) {
      return std::nullopt;
    }
    const std::optional<uint16_t> value = wexo_model::parse_u16(port_part);
    if (!value || *value == 0) {
      return std::nullopt;
    }
    port = *value;
  }
  return fmt::format("{}://{}:{}", default_port == 80 ? "http" : "https", host_text(*host), port);
}

std::optional<std::string> manual_base_url(std::string_view address) {
  const std::string_view text = wexo_model::trim_unicode(address);
  if (text.empty()) {
    return std::nullopt;
  }
  std::optional<std::string> url = unchecked_manual_base_url(text);
  // Whatever was typed ends up in the URL's authority; base_url_of refuses '?', '#', '@', white
  // space and control characters there, and cuts at a '/' (so a changed text means one was there).
  const std::optional<std::string> checked = wexo_upnp::zgt::base_url_of(*url);
  if (!checked || *checked != *url) {
    return std::nullopt;
  }
  return url;
}

}  // namespace wexo_discovery
