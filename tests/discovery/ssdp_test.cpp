/*
 * Checks the text handling around a speaker search, without sending a search. A raw answer is read
 * by read_ssdp_location, and ssdp_answer_base_url turns it into one normalized base URL only if
 * its Location names the address it came from; manual_base_url does the like for an address
 * entered manually, by rules of its own. Further tests cover which interface addresses are
 * searched, and how handle_probe folds probe results into a Report and passes found speakers into
 * a channel. The address tests are tables in which nullopt means refused.
 */
#include "discovery/ssdp.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "discovery/discover.h"
#include "discovery/interfaces.h"
#include "runtime/channel.h"

namespace {

namespace ip = boost::asio::ip;
using wexo_discovery::Found;
using wexo_discovery::InterfaceAddress;
using wexo_discovery::LanInterface;
using wexo_discovery::Report;
using wexo_model::WexoError;

// An answer in the form speakers send (addresses are data only).
std::string answer(std::string_view location_line) {
  // The caller passes the whole header line, name included but without its line end, so that a
  // case can vary the spelling of the name or leave Location out altogether.
  return "HTTP/1.1 200 OK\r\n"
         "CACHE-CONTROL: max-age = 1800\r\n"
         "EXT:\r\n" +
         std::string(location_line) +
         "\r\n"
         "SERVER: Linux UPnP/1.0 Sonos/79.1-56030 (ZPS18)\r\n"
         "ST: urn:schemas-upnp-org:device:ZonePlayer:1\r\n"
         "USN: uuid:RINCON_000E58A0B1C201400::urn:schemas-upnp-org:device:ZonePlayer:1\r\n"
         "X-RINCON-HOUSEHOLD: Sonos_abc\r\n"
         "\r\n";
}

TEST(SsdpDatagram, SearchIsTheFiveLinesOfTheSearch) {
  // The exact length notices a header added or lost in the middle, which the check of the ending
  // would miss. The blank line at the end is what closes the headers.
  EXPECT_EQ(wexo_discovery::kSearchDatagram.size(), 126u);
  EXPECT_TRUE(wexo_discovery::kSearchDatagram.ends_with(
      "\r\nST: urn:schemas-upnp-org:device:ZonePlayer:1\r\n\r\n"));
}

TEST(SsdpLocation, FirstLocationLineInAnyCase) {
  struct Case {
    std::string datagram;
    std::optional<std::string> location;
  };
  const std::vector<Case> cases = {
      {answer("LOCATION: http://192.168.1.20:1400/xml/device_description.xml"),
       "http://192.168.1.20:1400/xml/device_description.xml"},
      {answer("location:http://h:1400/x"), "http://h:1400/x"},
      {answer("Location  :  http://h:1400/x  "), "http://h:1400/x"},
      {answer(" \tLoCaTiOn\t: http://h/x"), "http://h/x"},
      // Only the first location line counts.
      {"HTTP/1.1 200 OK\r\nLOCATION: http://a/1\r\nLocation: http://b/2\r\n\r\n", "http://a/1"},
      // LF-only line ends; a last line without any line end.
      {"HTTP/1.1 200 OK\nLOCATION: http://a/1\n", "http://a/1"},
      {"LOCATION: http://a/1", "http://a/1"},
      {"HTTP/1.1 200 OK\r\nLOCATION:\r\n", ""},
      // Names that merely contain the word, and a datagram without the header.
      {"HTTP/1.1 200 OK\r\nX-LOCATION: http://a/1\r\nLOCATIONS: http://b/1\r\n\r\n", std::nullopt},
      {"NT: location: http://a/1\r\n", std::nullopt},
      {"LOCATION http://a/1\r\n", std::nullopt},
      {"", std::nullopt},
      {"\r\n\r\n", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<std::string_view> got = wexo_discovery::read_ssdp_location(c.datagram);
    // The result is a view, so it is copied into a string to compare like with like. An absent one
    // stays nullopt and cannot pass for an empty Location.
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.location) << c.datagram;
  }
}

TEST(SsdpLocation, AnswerMustComeFromTheAdvertisedHost) {
  const ip::address source = ip::make_address("192.168.1.20");
  struct Case {
    std::string location_line;
    std::optional<std::string> base_url;
  };
  const std::vector<Case> cases = {
      {"LOCATION: http://192.168.1.20:1400/xml/device_description.xml", "http://192.168.1.20:1400"},
      {"LOCATION: http://192.168.1.20:1400", "http://192.168.1.20:1400"},
      // Without a scheme there is nothing to fetch it with.
      {"LOCATION: 192.168.1.20:1400/xml/device_description.xml", std::nullopt},
      // Another address, a host name or a differently written address than the source's.
      {"LOCATION: http://192.168.1.21:1400/xml/device_description.xml", std::nullopt},
      {"LOCATION: http://living.local:1400/xml/device_description.xml", std::nullopt},
      {"LOCATION: http://192.168.001.020:1400/xml/device_description.xml", std::nullopt},
      {"LOCATION: http://[::ffff:192.168.1.20]:1400/xml", std::nullopt},
      // Something other than host and port in the authority.
      {"LOCATION: http://evil@192.168.1.20:1400/xml", std::nullopt},
      {"LOCATION: http://192.168.1.20:1400?x/xml", std::nullopt},
      {"LOCATION: http://192.168.1.20 :1400/xml", std::nullopt},
      {"SERVER: x", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wexo_discovery::ssdp_answer_base_url(answer(c.location_line), source), c.base_url)
        << c.location_line;
  }
  // Bytes that are not UTF-8 become U+FFFD, which is no digit of a port.
  EXPECT_EQ(wexo_discovery::ssdp_answer_base_url(answer("LOCATION: http://192.168.1.20:14\xff"
                                                        "00/xml"),
                                                 source),
            std::nullopt);
  // An IPv6 speaker answering from its own address.
  EXPECT_EQ(wexo_discovery::ssdp_answer_base_url(answer("LOCATION: http://[fe80::1]:1400/xml"),
                                                 ip::make_address("fe80::1")),
            "http://[fe80::1]:1400");
}

TEST(SsdpLocation, EachAddressHasOneSpelling) {
  // However an answer writes its Location, one address gives one base URL: a flood of spellings
  // of one address is one address to probe.
  struct Case {
    std::string source;
    std::string location;
    std::optional<std::string> base_url;
  };
  const std::string v4 = "192.168.1.20";
  // The port is normalized before it is judged: 0001400 becomes 1400, 1500 zeros before 8080
  // change nothing, and 00065536 is still one above the largest port and refused. A missing or
  // empty port is written out as 80 or 443, depending on the scheme, so that it matches the
  // spelled-out form. IPv6 hosts are rewritten too: FE80:0:0:0:0:0:0:1 and fe80::0:1 both end as
  // fe80::1. They need their brackets, without which the port could not be told from the last
  // group.
  const std::vector<Case> cases = {
      {v4, "http://192.168.1.20:1400/xml/device_description.xml", "http://192.168.1.20:1400"},
      {v4, "HTTP://192.168.1.20:1400/xml", "http://192.168.1.20:1400"},
      {v4, "hTtP://192.168.1.20:0001400/xml", "http://192.168.1.20:1400"},
      {v4, "http://192.168.1.20:" + std::string(1500, '0') + "8080/x", "http://192.168.1.20:8080"},
      {v4, "http://192.168.1.20/xml", "http://192.168.1.20:80"},
      {v4, "http://192.168.1.20:/xml", "http://192.168.1.20:80"},
      {v4, "http://192.168.1.20", "http://192.168.1.20:80"},
      {v4, "https://192.168.1.20:01443/xml", "https://192.168.1.20:1443"},
      {v4, "HTTPS://192.168.1.20/xml", "https://192.168.1.20:443"},
      {"fe80::1", "http://[FE80:0:0:0:0:0:0:1]:01400/xml", "http://[fe80::1]:1400"},
      {"fe80::1", "http://[fe80::0:1]/xml", "http://[fe80::1]:80"},
      // Ports that are no port, schemes nothing fetches, hosts written wrongly.
      {v4, "http://192.168.1.20:0/xml", std::nullopt},
      {v4, "http://192.168.1.20:00000/xml", std::nullopt},
      {v4, "http://192.168.1.20:65536/xml", std::nullopt},
      {v4, "http://192.168.1.20:00065536/xml", std::nullopt},
      {v4, "http://192.168.1.20:+1400/xml", std::nullopt},
      {v4, "http://192.168.1.20:-1/xml", std::nullopt},
      {v4, "http://192.168.1.20:1400:1400/xml", std::nullopt},
      {v4, "http://192.168.1.20:0x578/xml", std::nullopt},
      {v4, "ftp://192.168.1.20:1400/xml", std::nullopt},
      {v4, "httpx://192.168.1.20:1400/xml", std::nullopt},
      {v4, "://192.168.1.20:1400/xml", std::nullopt},
      {"fe80::1", "http://[fe80::1]x:1400/xml", std::nullopt},
      {"fe80::1", "http://[fe80::1:1400/xml", std::nullopt},
      {"fe80::1", "http://fe80::1:1400/xml", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wexo_discovery::ssdp_answer_base_url(answer("LOCATION: " + c.location),
                                                   ip::make_address(c.source)),
              c.base_url)
        << c.location;
  }
}

// Unlike a Location, a manual address carries no scheme and has no sender to be compared with. It
// may be a host name, and without a port it gets 1400 instead of the scheme's 80.
TEST(ManualAddress, BaseUrls) {
  struct Case {
    std::string address;
    std::optional<std::string> base_url;
  };
  // After an IPv4 address 01401 is read as port 1401, but after a host name 001400 is no port, so
  // the text stays whole and gets :1400. ::1:1401 is a complete IPv6 address, so 1401 is its last
  // group. The standard form shortens the longest run of zero groups, or the first of equal ones:
  // 1:0:0:2:0:0:0:3 gives 1:0:0:2::3, and 1:0:0:2:0:0:3:4 gives 1::2:0:0:3:4. Two literals near
  // the end are split because the b that follows is a hex digit and would be read into the escape.
  const std::vector<Case> cases = {
      {"192.168.1.20", "http://192.168.1.20:1400"},
      {"  192.168.1.20\t", "http://192.168.1.20:1400"},
      {"192.168.1.20:1401", "http://192.168.1.20:1401"},
      {"192.168.1.20:01401", "http://192.168.1.20:1401"},
      {"living.local", "http://living.local:1400"},
      {"living.local:1401", "http://living.local:1401"},
      {"living.local:+1401", "http://living.local:+1401"},
      // Not a port: the whole text is the host.
      {"living.local:65536", "http://living.local:65536:1400"},
      {"living.local:abc", "http://living.local:abc:1400"},
      {"living.local:001400", "http://living.local:001400:1400"},
      {"192.168.1.20:99999", "http://192.168.1.20:99999:1400"},
      // IPv6 in its standard form, bracketed, with ":1400" when it has no port.
      {"fe80::1", "http://[fe80::1]:1400"},
      {"FE80:0:0:0:0:0:0:1", "http://[fe80::1]:1400"},
      {"[fe80::1]:1401", "http://[fe80::1]:1401"},
      {"::1:1401", "http://[::1:1401]:1400"},
      {"[fe80::1]", "http://[fe80::1]:1400"},
      {"::", "http://[::]:1400"},
      {"1:0:0:2:0:0:0:3", "http://[1:0:0:2::3]:1400"},
      {"1:0:0:2:0:0:3:4", "http://[1::2:0:0:3:4]:1400"},
      {"2001:db8:0:1:0:0:0:0", "http://[2001:db8:0:1::]:1400"},
      {"::ffff:10.0.0.1", "http://[::ffff:10.0.0.1]:1400"},
      {"fe80::1%eth0", "http://fe80::1%eth0:1400"},
      // Nothing, and texts that would put more than a host and port into the authority.
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"192.168.1.20/xml", std::nullopt},
      {"http://192.168.1.20", std::nullopt},
      {"a?b", std::nullopt},
      {"a#b", std::nullopt},
      {"user@192.168.1.20", std::nullopt},
      {"living room", std::nullopt},
      {"a\x01"
       "b",
       std::nullopt},
      {"a\xc2\xa0"
       "b",
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wexo_discovery::manual_base_url(c.address), c.base_url) << c.address;
  }
}

TEST(LanInterfaces, SearchesRoutableIpv4AddressesOnly) {
  const std::vector<InterfaceAddress> listing = {
      {"lo", ip::make_address("127.0.0.1")},      {"eth0", ip::make_address("192.168.1.5")},
      {"eth0", ip::make_address("fe80::1")},      {"eth0", ip::make_address("10.0.0.5")},
      {"wlan0", ip::make_address("169.254.3.4")}, {"wlan0", ip::make_address("172.16.0.9")},
      {"docker0", ip::make_address("127.1.2.3")}, {"eth1", ip::make_address("169.253.0.1")},
  };
  const auto v4 = [](const char* text) { return ip::make_address_v4(text); };
  // An interface with two usable addresses is listed once for each, and the order of the listing
  // is kept.
  EXPECT_EQ(wexo_discovery::select_lan_interfaces(listing, std::nullopt),
            (std::vector<LanInterface>{{"eth0", v4("192.168.1.5")},
                                       {"eth0", v4("10.0.0.5")},
                                       {"wlan0", v4("172.16.0.9")},
                                       {"eth1", v4("169.253.0.1")}}));
  // Asking for an interface by name does not lift the address rules: the IPv6 address of eth0 is
  // still left out.
  EXPECT_EQ(wexo_discovery::select_lan_interfaces(listing, "eth0"),
            (std::vector<LanInterface>{{"eth0", v4("192.168.1.5")}, {"eth0", v4("10.0.0.5")}}));
  EXPECT_EQ(wexo_discovery::select_lan_interfaces(listing, "wlan0"),
            (std::vector<LanInterface>{{"wlan0", v4("172.16.0.9")}}));
  // The name must match exactly; an interface with only excluded addresses gives nothing.
  EXPECT_TRUE(wexo_discovery::select_lan_interfaces(listing, "ETH0").empty());
  EXPECT_TRUE(wexo_discovery::select_lan_interfaces(listing, "eth").empty());
  EXPECT_TRUE(wexo_discovery::select_lan_interfaces(listing, "lo").empty());
  EXPECT_TRUE(wexo_discovery::select_lan_interfaces({}, std::nullopt).empty());
}

TEST(LanInterfaces, SystemListingHasLoopbackButNeverSearchesIt) {
  const auto listing = wexo_discovery::system_interface_addresses();
  ASSERT_TRUE(listing.has_value());
  bool loopback = false;
  for (const InterfaceAddress& entry : *listing) {
    loopback = loopback || entry.address == ip::make_address("127.0.0.1");
  }
  EXPECT_TRUE(loopback);
  // The list may be empty on a machine that has only loopback, and the loop then checks nothing.
  // The first byte is enough, as all of 127.x.x.x is loopback.
  for (const LanInterface& lan : wexo_discovery::lan_interfaces(std::nullopt)) {
    EXPECT_NE(lan.address.to_bytes()[0], 127) << lan.name;
  }
}

TEST(DiscoveryReport, DebugText) {
  // The parentheses around Report keep the commas between its braces from being taken as macro
  // arguments. errors_left_out and not_probed are not set here and do not show up in the text.
  EXPECT_EQ((Report{2, 2, false, {}}).debug(),
            "Report { responders: 2, sonos: 2, local_network_denied: false, errors: [] }");
  EXPECT_EQ(
      (Report{3, 0, true, {"http://a:1400: timed out", "SSDP on \"eth0\": x\\y\nz\x01"}}).debug(),
      "Report { responders: 3, sonos: 0, local_network_denied: true, errors: "
      "[\"http://a:1400: timed out\", \"SSDP on \\\"eth0\\\": x\\\\y\\nz\\u{1}\"] }");
}

TEST(DiscoveryReport, ErrorsListedAreFewAndShort) {
  auto [tx, rx] = wexo_runtime::make_channel<Found>();
  Report report;
  // Failures whose texts a peer lengthens (a long address, a long reason); the first ones are
  // listed, each cut to its bound on a character's edge, and the rest only counted.
  const std::string long_reason = std::string(3000, 'x');
  // Ten times the limit means that one tenth is listed and nine tenths are only counted. Just the
  // first failure has the long reason, so the cut shows in errors[0] while errors[1] stays whole.
  for (size_t i = 0; i < 10 * wexo_discovery::kReportedErrors; ++i) {
    wexo_discovery::handle_probe(report, tx, "http://10.0.0." + std::to_string(i) + ":1400",
                                 WexoError::io(i == 0 ? long_reason : "timed out"));
  }
  ASSERT_EQ(report.errors.size(), wexo_discovery::kReportedErrors);
  EXPECT_EQ(report.errors_left_out, 9 * wexo_discovery::kReportedErrors);
  EXPECT_EQ(report.errors[1], "http://10.0.0.1:1400: I/O error: timed out");
  // The 3 allows for the dots that mark a cut, which come on top of the bound.
  EXPECT_LE(report.errors[0].size(), wexo_discovery::kErrorLineBytes + 3);
  EXPECT_TRUE(report.errors[0].ends_with("xxx...")) << report.errors[0];
  const std::string line = report.debug();
  // 144 is 9 * 16, so this text fits a kReportedErrors of 16 and has to change along with it.
  EXPECT_TRUE(line.ends_with("\"], errors_left_out: 144 }")) << line;
  EXPECT_LT(line.size(), (wexo_discovery::kReportedErrors + 1) * wexo_discovery::kErrorLineBytes);

  // A character is never cut in two.
  Report accents;
  std::string accented;
  // The address and "I/O error: " take 33 bytes, so each of these two-byte characters starts at an
  // odd offset. A plain cut at an even length would therefore fall inside one.
  for (int i = 0; i < 400; ++i) {
    accented += "\xc3\xa9";  // U+00E9
  }
  wexo_discovery::handle_probe(accents, tx, "http://10.0.0.1:1400", WexoError::io(accented));
  ASSERT_EQ(accents.errors.size(), 1u);
  // Lossy decoding alters only bytes that are not valid UTF-8, so a line that comes back unchanged
  // holds no half character.
  EXPECT_EQ(wexo_upnp::soap::decode_utf8_lossy(accents.errors[0]), accents.errors[0]);

  Report dropped{1, 0, false, {}};
  dropped.not_probed = 7;
  EXPECT_EQ(dropped.debug(),
            "Report { responders: 1, sonos: 0, local_network_denied: false, errors: [], "
            "not_probed: 7 }");
}

// A probe ends in a speaker, in an empty optional or in an error. The empty optional leaves the
// count, the errors and the channel as they were.
TEST(DiscoveryReport, HandleProbeFoldsEachKindOfResult) {
  auto [tx, rx] = wexo_runtime::make_channel<Found>();
  Report report;
  Found found{"http://192.168.1.20:1400", {}};
  found.description.udn = "RINCON_X";
  wexo_discovery::handle_probe(report, tx, found.base_url, std::optional<Found>(found));
  wexo_discovery::handle_probe(report, tx, "http://192.168.1.21:1400", std::optional<Found>());
  wexo_discovery::handle_probe(report, tx, "http://192.168.1.22:1400", WexoError::timeout());
  // Blocked network access is recorded twice: it sets local_network_denied and is listed among the
  // errors like other failures.
  wexo_discovery::handle_probe(
      report, tx, "http://192.168.1.23:1400",
      WexoError::io("Local network access is blocked (EHOSTUNREACH to http://192.168.1.23:1400)"));
  EXPECT_EQ(report.sonos, 1u);
  EXPECT_EQ(report.responders, 0u);  // counted by the pass when it starts a probe
  EXPECT_TRUE(report.local_network_denied);
  EXPECT_EQ(report.errors,
            (std::vector<std::string>{"http://192.168.1.22:1400: timed out",
                                      "http://192.168.1.23:1400: I/O error: Local network access "
                                      "is blocked (EHOSTUNREACH to http://192.168.1.23:1400)"}));
  // One speaker was found, so one item is in the channel; the other three results must send
  // nothing.
  EXPECT_EQ(rx.try_receive(), found);
  EXPECT_EQ(rx.try_receive(), std::nullopt);

  // Without a receiver the speaker is still counted.
  rx = {};
  // Assigning to rx destroyed the only receiver, so the speaker has nowhere to go. That must not
  // make handle_probe fail or skip the count.
  wexo_discovery::handle_probe(report, tx, found.base_url, std::optional<Found>(found));
  EXPECT_EQ(report.sonos, 2u);
}

}  // namespace
