/*
 * Checks that a speaker's host or host:port becomes an HTTP base URL, and that text which does not
 * stay within a host and port gives nullopt instead. The input is streamed into the failure
 * message, so a broken row names itself.
 */
#include "state/base_url.h"

#include <gtest/gtest.h>

namespace wexo_state {
namespace {

TEST(BaseUrlForIp, PortAndBrackets) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"192.168.1.20", "http://192.168.1.20:1400"},
      {"192.168.1.20:1401", "http://192.168.1.20:1401"},
      {"sonos-kitchen.local", "http://sonos-kitchen.local:1400"},
      {"küche.local", "http://küche.local:1400"},
      // An IPv6 literal only fits into a URL in brackets, and still gets the speaker port.
      {"fe80::1", "http://[fe80::1]:1400"},
      {"[fe80::1]", "http://[fe80::1]:1400"},
      {"[fe80::1]:1401", "http://[fe80::1]:1401"},
  };
  for (const auto& [ip, url] : cases) {
    EXPECT_EQ(base_url_for_ip(ip), url) << ip;
  }
}

TEST(BaseUrlForIp, RefusesWhatIsNotAHost) {
  // The NUL row carries an explicit length of 3, as a plain literal would end at the NUL and test
  // just h.
  const std::string_view refused[] = {
      "",
      "evil.example/path",
      "h?x=1",
      "h#frag",
      "user@h",
      "h\\x",
      "h x",
      "h\t",
      "h\r\nHost: other",
      "h\xc2\xa0",  // no-break space
      "h\xc3",      // ill-formed UTF-8
      std::string_view("h\0x", 3),
      ":1400",
      "[]",
      "[fe80::1",
      "[fe80::1]x",
      "[fe80::1]:1400]",
      "fe80::[1]",
  };
  for (const std::string_view ip : refused) {
    EXPECT_EQ(base_url_for_ip(ip), std::nullopt) << ip;
  }
}

}  // namespace
}  // namespace wexo_state
