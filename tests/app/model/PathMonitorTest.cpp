// The rtnetlink monitor over a socket the test writes into: the current path once at start, then
// one update per burst of changes; and which rtnetlink messages change the path.

#include "model/PathMonitor.h"

#include <arpa/inet.h>
#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <QSignalSpy>

#include "ModelFixture.h"

namespace ombrix::testing {
namespace {

using namespace std::chrono_literals;

// One rtnetlink message: the header, a fixed body and route attributes, as the kernel lays them
// out.
class Message {
 public:
  // The body is copied byte for byte, so Body has to be one of the kernel's plain fixed structs.
  // The type is only stored here and goes into the header when bytes() builds it.
  template <class Body>
  Message(uint16_t type, const Body& body) : m_type(type) {
    append(&body, sizeof body);
  }
  // Returns the message itself so that calls chain. The length field counts the attribute header
  // and the value but not the padding: "eth0" gives 4 + 4 = 8.
  Message& attribute(uint16_t type, const std::string& value) {
    rtattr a{};
    a.rta_len = static_cast<unsigned short>(sizeof a + value.size());
    a.rta_type = type;
    append(&a, sizeof a);
    append(value.data(), value.size());
    return *this;
  }
  // The header is built last because its length covers every attribute added before the call. A
  // link message comes to 16 bytes of header, 16 of body and 8 of name, 40 in all.
  std::string bytes() const {
    nlmsghdr header{};
    header.nlmsg_len = static_cast<uint32_t>(sizeof header + m_body.size());
    header.nlmsg_type = m_type;
    std::string out(reinterpret_cast<const char*>(&header), sizeof header);
    return out + m_body;
  }

 private:
  void append(const void* data, size_t size) {
    m_body.append(static_cast<const char*>(data), size);
    // Rounds the size up to a multiple of four, as netlink's alignment requires: 9 becomes 12, 8
    // stays 8. Each attribute therefore starts aligned, and so does a second message appended to
    // the first.
    m_body.resize((m_body.size() + 3) & ~size_t(3), '\0');
  }
  uint16_t m_type;
  std::string m_body;
};

// The name is the same for every index, so two link messages of one type differ only in index and
// flags.
std::string link(uint16_t type, int index, unsigned flags) {
  ifinfomsg body{};
  body.ifi_family = AF_UNSPEC;
  body.ifi_index = index;
  body.ifi_flags = flags;
  return Message(type, body).attribute(IFLA_IFNAME, "eth0").bytes();
}

// Gives the 16 raw bytes in network order. The explicit size keeps the zero bytes inside an
// address from ending the string early.
std::string ip6(const char* text) {
  in6_addr a{};
  ::inet_pton(AF_INET6, text, &a);
  return std::string(reinterpret_cast<const char*>(&a), sizeof a);
}

// The address sits on interface 2, the link that the steps below bring up. Flags and lifetime are
// separate arguments so that a step can vary one and hold the other.
std::string address(uint16_t type, const char* text, uint8_t flags, uint32_t validSeconds) {
  ifaddrmsg body{};
  body.ifa_family = AF_INET6;
  body.ifa_prefixlen = 64;
  body.ifa_flags = flags;
  body.ifa_index = 2;
  ifa_cacheinfo lifetime{};
  lifetime.ifa_valid = validSeconds;
  lifetime.ifa_prefered = validSeconds;
  return Message(type, body)
      .attribute(IFA_ADDRESS, ip6(text))
      .attribute(IFA_CACHEINFO,
                 std::string(reinterpret_cast<const char*>(&lifetime), sizeof lifetime))
      .bytes();
}

// A destination length of 0 means a default route. The expiry is the part that a refresh alters.
std::string route(uint16_t type, uint8_t dstLength, uint32_t expires) {
  rtmsg body{};
  body.rtm_family = AF_INET6;
  body.rtm_dst_len = dstLength;
  body.rtm_table = RT_TABLE_MAIN;
  body.rtm_type = RTN_UNICAST;
  const int oif = 2;
  Message m(type, body);
  m.attribute(RTA_OIF, std::string(reinterpret_cast<const char*>(&oif), sizeof oif))
      .attribute(RTA_GATEWAY, ip6("fe80::1"))
      .attribute(RTA_EXPIRES, std::string(reinterpret_cast<const char*>(&expires), sizeof expires));
  // A default route carries no destination attribute; only the prefix route names one.
  if (dstLength != 0) {
    m.attribute(RTA_DST, ip6("fd00:1::"));
  }
  return m.bytes();
}

// Router advertisements refresh the lifetimes of the address and the default route they gave;
// statistics refresh links. None of that is a change; links, addresses and default routes coming
// and going are.
TEST(PathMonitorTest, OnlyLinksAddressesAndDefaultRoutesComingAndGoingAreChanges) {
  struct Step {
    const char* name;
    std::string message;
    bool changes;
  };
  // The order matters, because each expected result depends on what the earlier steps left in the
  // state. The second removal of the address, for example, is no change only because the first one
  // already took it out. The last entry is a single byte, shorter than a message header.
  const std::vector<Step> steps = {
      {"a link, up", link(RTM_NEWLINK, 2, IFF_UP | IFF_RUNNING | IFF_LOWER_UP), true},
      {"the same link again", link(RTM_NEWLINK, 2, IFF_UP | IFF_RUNNING | IFF_LOWER_UP), false},
      {"its carrier lost", link(RTM_NEWLINK, 2, IFF_UP), true},
      {"an address, tentative", address(RTM_NEWADDR, "fd00:1::5", IFA_F_TENTATIVE, 7200), true},
      {"the address passes its duplicate check", address(RTM_NEWADDR, "fd00:1::5", 0, 7200), true},
      {"the address's lifetime refreshed", address(RTM_NEWADDR, "fd00:1::5", 0, 7199), false},
      {"a route to a prefix", route(RTM_NEWROUTE, 64, 1800), false},
      {"a default route", route(RTM_NEWROUTE, 0, 1800), true},
      {"the default route's lifetime refreshed", route(RTM_NEWROUTE, 0, 1799), false},
      {"the prefix route removed", route(RTM_DELROUTE, 64, 0), false},
      {"the default route removed", route(RTM_DELROUTE, 0, 0), true},
      {"the address removed", address(RTM_DELADDR, "fd00:1::5", 0, 0), true},
      {"the address removed again", address(RTM_DELADDR, "fd00:1::5", 0, 0), false},
      {"the link removed", link(RTM_DELLINK, 2, 0), true},
      {"garbage", std::string("m"), false},
  };
  // One state lives through all steps, and through the burst after them.
  NetlinkPathState state;
  for (const Step& step : steps) {
    EXPECT_EQ(state.apply(step.message.data(), step.message.size()), step.changes) << step.name;
  }
  // Several messages in one datagram: one change among them is enough.
  const std::string burst = link(RTM_NEWLINK, 3, IFF_UP) + link(RTM_NEWLINK, 3, IFF_UP);
  // Link 3 is new to the state, so the first message is a change and the second repeats it.
  // Applying the same bytes again finds both known.
  EXPECT_TRUE(state.apply(burst.data(), burst.size()));
  EXPECT_FALSE(state.apply(burst.data(), burst.size()));
}

// Socket reads need the real event loop while the 200 ms delay runs on the fake clock, so the test
// alternates between waiting for the loop and advancing the time.
TEST(PathMonitorTest, ABurstOfMessagesIsOneUpdate) {
  int fds[2];
  // Datagram sockets keep each send as a unit of its own, as a netlink socket does.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
  auto time = std::make_shared<FakeTime>();
  NetlinkPathMonitor monitor(fds[0], time, 200ms);
  QSignalSpy updates(&monitor, &NetworkPathMonitor::pathUpdated);
  monitor.start();
  EXPECT_EQ(updates.count(), 0) << "the first update comes from the event loop";
  ASSERT_TRUE(waitUntil([&] { return updates.count() == 1; }));

  int linkIndex = 10;
  const auto message = [&] {
    // A fresh index each time makes every message a real change; a repeated link would be none and
    // would start no update.
    const std::string bytes = link(RTM_NEWLINK, ++linkIndex, IFF_UP);
    ASSERT_EQ(::send(fds[1], bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  };
  message();
  message();
  // Two messages leave one pending timer between them. The clock may move only once that timer
  // exists, or the delay would be counted from a later moment.
  ASSERT_TRUE(waitUntil([&] { return time->pendingCount() == 1; }));
  time->advance(150ms);
  message();  // still the same burst: the update moves on
  settle();
  // This is 300 ms after the first messages, past their own deadline of 200 ms. The third message,
  // sent at 150 ms, moved the deadline to 350 ms, so there is still only the starting update.
  time->advance(150ms);
  EXPECT_EQ(updates.count(), 1);
  // Reaches 350 ms exactly, where the one update for all three messages is due.
  time->advance(50ms);
  EXPECT_EQ(updates.count(), 2);
  // No timer from the earlier deadline is left to send another update.
  time->advance(1s);
  EXPECT_EQ(updates.count(), 2);

  ::close(fds[1]);
}

}  // namespace
}  // namespace ombrix::testing
