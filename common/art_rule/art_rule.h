#pragma once

// Which album art may be fetched while internet art is off. One rule for the core, which refuses
// such fetches, and for the app, which drops the images the core would now refuse: every https
// key, and every http key whose host is neither a literal local-network address nor the host of
// a known player. Host names are never resolved: the answer must not cost a request.
//
// Plain C++ and Boost.URL only, so that both halves can link it.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace art_rule {

// A literal IP address: four bytes for IPv4, sixteen for IPv6.
using Address = std::variant<std::array<uint8_t, 4>, std::array<uint8_t, 16>>;

// A URL's host as hosts are compared: an address in its canonical text, a name in lower case.
struct Host {
  std::string text;
  std::optional<Address> address;
};

// The host of an absolute URL; none for a text that is not one with a host. The core's HTTP
// client reads URLs with the same parser, so the host tested is the host connected.
std::optional<Host> url_host(std::string_view url);

// Loopback, RFC 1918, link-local or unique-local (an IPv4-mapped IPv6 address by its IPv4 form).
bool is_local_address(const Address& address);

// The host of the URLs built on a player's address text ("192.168.1.20", "10.0.0.5:1400",
// "fe80::1", "[fe80::1]:1400"); none when the text is not a plain host.
std::optional<std::string> player_host(std::string_view ip);

// Decides on a literal address (is_local_address, or a test's stand-in).
using LocalTest = std::function<bool(const Address&)>;
// The hosts of the known players (player_host of each); asked only when needed.
using PlayerHosts = std::function<std::vector<std::string>()>;

// Whether an http key's host is a literal local address or a known player's host.
bool is_local_art_key(std::string_view key, const LocalTest& is_local,
                      const PlayerHosts& player_hosts);

// Whether fetching `key` is refused while internet art is off. Keys of other schemes are not
// refused by this rule (they are answered from the cache, or fail as unknown art).
bool refused_without_internet_art(std::string_view key, const LocalTest& is_local,
                                  const PlayerHosts& player_hosts);

}  // namespace art_rule
