#pragma once

// The pure pieces of speaker discovery: the SSDP search datagram, the reader of an answer's
// LOCATION, and the base URL of a manually configured speaker address.

#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wexo_discovery {

// What every search sends: "every ZonePlayer, answer within one second". 126 bytes.
inline constexpr std::string_view kSearchDatagram =
    "M-SEARCH * HTTP/1.1\r\n"
    "HOST: 239.255.255.250:1900\r\n"
    "MAN: \"ssdp:discover\"\r\n"
    "MX: 1\r\n"
    "ST: urn:schemas-upnp-org:device:ZonePlayer:1\r\n"
    "\r\n";

inline constexpr std::string_view kSsdpMulticastAddress = "239.255.255.250";
inline constexpr unsigned short kSsdpPort = 1900;
inline constexpr unsigned short kSpeakerPort = 1400;
inline constexpr std::string_view kDescriptionPath = "/xml/device_description.xml";
// Largest device description read. Real ones are a few tens of KB; a longer one fails its probe.
inline constexpr std::size_t kDescriptionLimit = std::size_t{1} << 20;

// The value of the first "LOCATION" header of an SSDP answer: lines split at LF (a CR before the
// LF dropped), the first line with a ':' whose name (trimmed) is "location" in any letter case,
// its value trimmed. Raw bytes of the datagram, not yet decoded. None without such a line.
std::optional<std::string_view> read_ssdp_location(std::string_view datagram);

// The speaker base URL an answer advertises, in one spelling per address:
// "{scheme}://{host}:{port}" with the scheme "http" or "https" in lower case, the host's standard
// text (IPv6 bracketed) and the port as a plain number, the scheme's default when the Location has
// none. None when it is not to be probed: no LOCATION, a Location refused by base_url_of, another
// scheme, a port that is not a number from 1 to 65535, or a host that is not `source` (the address
// the datagram came from). Anyone on the network can answer a search, and without that check could
// point us at any host, a host name included. The text is decoded as UTF-8 (U+FFFD for invalid
// sequences).
std::optional<std::string> ssdp_answer_base_url(std::string_view datagram,
                                                const boost::asio::ip::address& source);

// The base URL for one manual address:
//   "192.168.1.20"        -> "http://192.168.1.20:1400"
//   "192.168.1.20:1401"   -> "http://192.168.1.20:1401"
//   "fe80::1", "[::1]:80" -> "http://[fe80::1]:1400", "http://[::1]:80"
//   "living.local"        -> "http://living.local:1400"
//   "living.local:99999"  -> "http://living.local:99999:1400" (not a port, so part of the host)
// None for an empty text (after trimming white space) and for a text that would put '/', '?',
// '#', '@', white space or a control character into the URL's authority.
std::optional<std::string> manual_base_url(std::string_view address);

}  // namespace wexo_discovery
