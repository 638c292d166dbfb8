// The internet-art rule that the core enforces and the app's art purge follows: which literal
// addresses are the local network, which player address texts name a host, and which keys are
// refused while internet art is off.

#include "art_rule/art_rule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace art_rule {
namespace {

// The address of a URL with `text` as its host, bracketed when it is IPv6.
std::optional<Address> address_of(const std::string& text) {
  const bool v6 = text.find(':') != std::string::npos;
  const std::optional<Host> host = url_host("http://" + (v6 ? "[" + text + "]" : text) + "/a");
  return host ? host->address : std::nullopt;
}

TEST(ArtRule, LocalAddresses) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"127.0.0.1", true},
      {"127.200.3.4", true},
      {"10.1.2.3", true},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"172.32.0.1", false},
      {"172.15.255.255", false},
      {"192.168.1.20", true},
      {"192.169.1.20", false},
      {"169.254.10.1", true},
      {"203.0.113.5", false},
      {"0.0.0.0", false},
      {"::1", true},
      {"::", false},
      {"::2", false},
      {"fe80::1", true},
      {"febf::1", true},
      {"fec0::1", false},
      {"fd12:3456::1", true},
      {"fc00::1", true},
      {"2001:db8::1", false},
      {"::ffff:192.168.0.9", true},
      {"::ffff:198.51.100.7", false},
  };
  for (const auto& [text, local] : cases) {
    const std::optional<Address> address = address_of(text);
    ASSERT_TRUE(address.has_value()) << text;
    EXPECT_EQ(is_local_address(*address), local) << text;
  }
}

TEST(ArtRule, PlayerHosts) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"192.168.1.20", "192.168.1.20"},
      {"192.168.1.20:1400", "192.168.1.20"},
      {"Kitchen.Local", "kitchen.local"},
      {"fe80::1", "fe80::1"},
      {"[FE80::1]:1400", "fe80::1"},
      {"[fe80::1]", "fe80::1"},
      {"", std::nullopt},
      {"evil.example/x", std::nullopt},
      {"user@8.8.8.8", std::nullopt},
      {"8.8.8.8 ", std::nullopt},
      {"k\xc3\xbc"
       "che",
       std::nullopt},
      {"a[b", std::nullopt},
  };
  for (const auto& [ip, host] : cases) {
    EXPECT_EQ(player_host(ip), host) << ip;
  }
}

// With internet art off: https always refused; http only from a local literal or a player's
// host (names are never resolved); other schemes are left to the cache.
TEST(ArtRule, RefusedWithoutInternetArt) {
  const PlayerHosts players = [] {
    return std::vector<std::string>{*player_host("203.0.113.9:1400"), *player_host("speaker.lan")};
  };
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://192.168.1.20/a.jpg", true},
      {"https://cdn.example/a.jpg", true},
      {"http://192.168.1.20:1400/getaa?s=1&u=x", false},
      {"http://[fe80::1]:1400/getaa", false},
      {"http://[::ffff:10.0.0.1]/a", false},
      {"http://203.0.113.9:1400/getaa", false},
      {"http://SPEAKER.lan:1400/getaa", false},
      {"http://203.0.113.10/a.jpg", true},
      {"http://localhost:1400/a.jpg", true},
      {"http://cdn.example/a.jpg", true},
      {"http://10.0.0.1@cdn.example/a.jpg", true},
      {"http://", true},
      {"HTTP://cdn.example/a.jpg", false},
      {"x-file-cifs://nas/a.jpg", false},
      {"/var/art/a.jpg", false},
  };
  for (const auto& [key, refused] : cases) {
    EXPECT_EQ(refused_without_internet_art(key, {}, players), refused) << key;
  }
  // A stand-in for the literal test decides alone; the players still count.
  const LocalTest nothing_local = [](const Address&) { return false; };
  EXPECT_TRUE(refused_without_internet_art("http://192.168.1.20/a", nothing_local, players));
  EXPECT_FALSE(refused_without_internet_art("http://203.0.113.9/a", nothing_local, players));
}

}  // namespace
}  // namespace art_rule
