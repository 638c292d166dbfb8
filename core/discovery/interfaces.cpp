/*
 * Asks the system for its interface addresses and narrows them to the IPv4 ones a search can go
 * out from. lan_interfaces runs both steps: system_interface_addresses copies the C list into
 * owned values, and select_lan_interfaces filters that copy without a system call. A failed
 * listing is nullopt after the first step but an empty vector at the end.
 */
#include "discovery/interfaces.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstring>
#include <memory>

namespace wexo_discovery {

namespace ip = boost::asio::ip;

namespace {

struct IfaddrsFree {
  void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

// The address of one listing entry, if it is an IP address. sockaddr is read through memcpy: the
// system hands out a sockaddr that is really a sockaddr_in or sockaddr_in6.
std::optional<ip::address> entry_address(const sockaddr* addr) {
  if (addr == nullptr) {
    return std::nullopt;
  }
  // The family is checked before the copy because it decides how many bytes may be read: a
  // sockaddr_in6 is larger than a plain sockaddr.
  if (addr->sa_family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, addr, sizeof in);
    std::array<unsigned char, 4> bytes{};
    std::memcpy(bytes.data(), &in.sin_addr, bytes.size());
    return ip::address(ip::address_v4(bytes));
  }
  if (addr->sa_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, addr, sizeof in6);
    std::array<unsigned char, 16> bytes{};
    std::memcpy(bytes.data(), &in6.sin6_addr, bytes.size());
    return ip::address(ip::address_v6(bytes, in6.sin6_scope_id));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<InterfaceAddress>> system_interface_addresses() {
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) {
    return std::nullopt;
  }
  // Owns the head, which frees the whole list on return, or when push_back throws; the names are
  // therefore copied into strings.
  const std::unique_ptr<ifaddrs, IfaddrsFree> list(raw);
  std::vector<InterfaceAddress> out;
  for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
    if (std::optional<ip::address> address = entry_address(entry->ifa_addr)) {
      out.push_back({entry->ifa_name != nullptr ? entry->ifa_name : "", *address});
    }
  }
  return out;
}

std::vector<LanInterface> select_lan_interfaces(const std::vector<InterfaceAddress>& listing,
                                                const std::optional<std::string>& preferred) {
  std::vector<LanInterface> out;
  for (const InterfaceAddress& entry : listing) {
    if (!entry.address.is_v4()) {
      continue;
    }
    const ip::address_v4 v4 = entry.address.to_v4();
    const ip::address_v4::bytes_type octets = v4.to_bytes();
    if (octets[0] == 127 || (octets[0] == 169 && octets[1] == 254)) {
      continue;
    }
    if (preferred && entry.name != *preferred) {
      continue;
    }
    out.push_back({entry.name, v4});
  }
  return out;
}

std::vector<LanInterface> lan_interfaces(const std::optional<std::string>& preferred) {
  const std::optional<std::vector<InterfaceAddress>> listing = system_interface_addresses();
  if (!listing) {
    return {};
  }
  return select_lan_interfaces(*listing, preferred);
}

}  // namespace wexo_discovery
