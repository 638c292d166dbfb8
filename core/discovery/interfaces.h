#pragma once

// The local network interfaces an SSDP search goes out on.

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/address_v4.hpp>

#include <optional>
#include <string>
#include <vector>

namespace wexo_discovery {

// One address of one interface, as the system lists it.
struct InterfaceAddress {
  std::string name;
  boost::asio::ip::address address;
};

// An interface address a search goes out from.
struct LanInterface {
  std::string name;
  boost::asio::ip::address_v4 address;
  bool operator==(const LanInterface&) const = default;
};

// Every address of every interface (IPv4 and IPv6), in the order the system lists them; none
// when the system cannot list them.
std::optional<std::vector<InterfaceAddress>> system_interface_addresses();

// The entries of `listing` worth searching, in listing order: IPv4 only, neither loopback
// (127/8) nor link-local (169.254/16), and only those of the interface named `preferred` exactly
// when one is given. An interface with two such addresses appears twice.
std::vector<LanInterface> select_lan_interfaces(const std::vector<InterfaceAddress>& listing,
                                                const std::optional<std::string>& preferred);

// select_lan_interfaces over the system's listing; empty when the listing fails.
std::vector<LanInterface> lan_interfaces(const std::optional<std::string>& preferred);

}  // namespace wexo_discovery
