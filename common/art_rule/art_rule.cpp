#include "art_rule/art_rule.h"

#include <boost/url/parse.hpp>

#include <algorithm>

namespace art_rule {

namespace {

constexpr std::string_view kHttps = "https://";
constexpr std::string_view kHttp = "http://";

bool is_local_v4(const std::array<uint8_t, 4>& b) {
  return b[0] == 127 ||                           // loopback
         b[0] == 10 ||                            // RFC 1918
         (b[0] == 172 && (b[1] & 0xF0) == 16) ||  // RFC 1918
         (b[0] == 192 && b[1] == 168) ||          // RFC 1918
         (b[0] == 169 && b[1] == 254);            // link-local
}

bool is_local_v6(const std::array<uint8_t, 16>& b) {
  const bool zero_prefix = std::all_of(b.begin(), b.begin() + 10, [](uint8_t x) { return x == 0; });
  if (zero_prefix && b[10] == 0xFF && b[11] == 0xFF) {
    return is_local_v4({b[12], b[13], b[14], b[15]});  // ::ffff:a.b.c.d
  }
  const bool loopback =
      zero_prefix &&
      std::all_of(b.begin() + 10, b.begin() + 15, [](uint8_t x) { return x == 0; }) && b[15] == 1;
  return loopback ||                                 // ::1
         (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) ||  // link-local fe80::/10
         (b[0] & 0xFE) == 0xFC;                      // unique-local fc00::/7
}

// A player's address text may carry anything the topology or the user put there; only a plain
// host (with a port at most) names a player's URLs.
bool is_plain_host(std::string_view ip) {
  return !ip.empty() && std::none_of(ip.begin(), ip.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u >= 0x7F || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\';
  });
}

}  // namespace

std::optional<Host> url_host(std::string_view url) {
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed || !parsed->has_authority()) {
    return std::nullopt;
  }
  Host host;
  switch (parsed->host_type()) {
    case boost::urls::host_type::ipv4: {
      const auto bytes = parsed->host_ipv4_address().to_bytes();
      host.address = std::array<uint8_t, 4>{bytes[0], bytes[1], bytes[2], bytes[3]};
      host.text = parsed->host_ipv4_address().to_string();
      return host;
    }
    case boost::urls::host_type::ipv6: {
      const auto bytes = parsed->host_ipv6_address().to_bytes();
      std::array<uint8_t, 16> address{};
      std::copy(bytes.begin(), bytes.end(), address.begin());
      host.address = address;
      host.text = parsed->host_ipv6_address().to_string();
      return host;
    }
    case boost::urls::host_type::name:
      host.text = parsed->host_address();
      std::transform(host.text.begin(), host.text.end(), host.text.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      });
      return host;
    default:
      return std::nullopt;
  }
}

bool is_local_address(const Address& address) {
  if (const auto* v4 = std::get_if<std::array<uint8_t, 4>>(&address)) {
    return is_local_v4(*v4);
  }
  return is_local_v6(std::get<std::array<uint8_t, 16>>(address));
}

std::optional<std::string> player_host(std::string_view ip) {
  if (!is_plain_host(ip)) {
    return std::nullopt;
  }
  std::string url(kHttp);
  const bool bare_v6 = ip.front() != '[' && std::count(ip.begin(), ip.end(), ':') >= 2;
  if (bare_v6) {
    url += '[';
    url += ip;
    url += ']';
  } else {
    url += ip;
  }
  std::optional<Host> host = url_host(url);
  if (!host) {
    return std::nullopt;
  }
  return std::move(host->text);
}

bool is_local_art_key(std::string_view key, const LocalTest& is_local,
                      const PlayerHosts& player_hosts) {
  const std::optional<Host> host = url_host(key);
  if (!host) {
    return false;
  }
  if (host->address && (is_local ? is_local(*host->address) : is_local_address(*host->address))) {
    return true;
  }
  if (!player_hosts) {
    return false;
  }
  const std::vector<std::string> players = player_hosts();
  return std::find(players.begin(), players.end(), host->text) != players.end();
}

bool refused_without_internet_art(std::string_view key, const LocalTest& is_local,
                                  const PlayerHosts& player_hosts) {
  if (key.starts_with(kHttps)) {
    return true;
  }
  return key.starts_with(kHttp) && !is_local_art_key(key, is_local, player_hosts);
}

}  // namespace art_rule
