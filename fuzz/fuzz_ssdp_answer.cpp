// SSDP answers come from anyone on the network. The first four bytes pick the source address the
// answer claims to come from; the rest is the datagram.

#include <boost/asio/ip/address_v4.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "discovery/ssdp.h"
#include "upnp/zgt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) {
    return 0;
  }
  boost::asio::ip::address_v4::bytes_type source{};
  std::memcpy(source.data(), data, source.size());
  const std::string_view datagram(reinterpret_cast<const char*>(data) + 4, size - 4);
  const auto location = wexo_discovery::read_ssdp_location(datagram);
  const auto base = wexo_discovery::ssdp_answer_base_url(
      datagram, boost::asio::ip::address(boost::asio::ip::address_v4(source)));
  if (base && (!location || !wexo_upnp::zgt::base_url_of(*base))) {
    __builtin_trap();  // an accepted answer has a Location whose base URL is itself acceptable
  }
  // One spelling per address: an answer naming the base URL it gave reads as that base URL.
  if (base && wexo_discovery::ssdp_answer_base_url(
                  "LOCATION: " + *base + "\r\n",
                  boost::asio::ip::address(boost::asio::ip::address_v4(source))) != base) {
    __builtin_trap();
  }
  // The same bytes as a manual address: whatever it gives must be its own base URL.
  if (const auto manual = wexo_discovery::manual_base_url(datagram)) {
    const auto again = wexo_upnp::zgt::base_url_of(*manual);
    if (!again || *again != *manual) {
      __builtin_trap();
    }
  }
  return 0;
}
