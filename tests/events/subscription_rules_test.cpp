/*
 * Checks the subscription rules that need no speaker: when to renew, which SID a reply leaves in
 * force, and which local address faces a host. Each test calls one free function with fixed
 * inputs, so nothing is shared and order does not matter.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "events/subscriptions.h"

namespace wexo_events {
namespace {

using namespace std::chrono_literals;
using wexo_model::WexoError;

TEST(RenewalWait, IsHalfTheGrantAndOneSecondForShortGrants) {
  struct Case {
    uint32_t granted;
    Clock::duration wait;
  };
  // Whole seconds halve with the remainder dropped: 5 gives 2 s, while 1 and 0 give 1 s rather
  // than no wait.
  const Case cases[] = {
      {1800, 900s}, {300, 150s}, {60, 30s}, {5, 2s}, {4, 2s},
      {3, 1s},      {2, 1s},     {1, 1s},   {0, 1s}, {4294967295u, 2147483647s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(renewal_wait(c.granted), c.wait) << c.granted;
  }
  const RenewalTiming fast{.second = 10ms, .short_wait = 5ms, .retry_wait = 20ms};
  // 1800 / 2 = 900 units of 10 ms; a grant of 2 takes short_wait instead of one 10 ms unit.
  EXPECT_EQ(renewal_wait(1800, fast), 9000ms);
  EXPECT_EQ(renewal_wait(2, fast), 5ms);
  // A scale that would overflow saturates instead of wrapping into a short wait.
  const RenewalTiming huge{.second = Clock::duration::max() / 2};
  EXPECT_EQ(renewal_wait(1800, huge), Clock::duration::max());
}

TEST(ReplySid, TakesAUsableHeaderElseTheSentSid) {
  const std::optional<std::string> sent = "uuid:sent";
  EXPECT_EQ(reply_sid("uuid:new", sent).value(), "uuid:new");
  EXPECT_EQ(reply_sid("uuid:new", std::nullopt).value(), "uuid:new");
  // An empty value is a SID like any other.
  EXPECT_EQ(reply_sid("", sent).value(), "");
  EXPECT_EQ(reply_sid("uuid:\ttab", std::nullopt).value(), "uuid:\ttab");
  // Bytes outside visible ASCII make the header unusable.
  EXPECT_EQ(reply_sid("uuid:\x01", sent).value(), "uuid:sent");
  EXPECT_EQ(reply_sid("uuid:\xC3\xA9", sent).value(), "uuid:sent");
  EXPECT_EQ(reply_sid(std::nullopt, sent).value(), "uuid:sent");
  // With neither a usable header nor a sent SID there is nothing to renew by, hence an error.
  EXPECT_EQ(reply_sid(std::nullopt, std::nullopt).error(),
            WexoError::parse("SUBSCRIBE response without SID"));
  EXPECT_EQ(reply_sid("uuid:\x7F", std::nullopt).error(),
            WexoError::parse("SUBSCRIBE response without SID"));
}

TEST(LocalIpFor, LoopbackIsItselfAndNamesHaveNoRoute) {
  EXPECT_EQ(local_ip_for("127.0.0.5"), asio::ip::make_address("127.0.0.5"));
  EXPECT_EQ(local_ip_for("::1"), asio::ip::make_address("::1"));
  EXPECT_EQ(local_ip_for("speaker.local"), std::nullopt);
  EXPECT_EQ(local_ip_for(""), std::nullopt);
  // Only the loopback form of IPv6 gets an address.
  EXPECT_EQ(local_ip_for("2001:db8::5"), std::nullopt);
}

}  // namespace
}  // namespace wexo_events
