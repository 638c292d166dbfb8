/*
 * Checks ProbeQueue by calling it directly; the tests send no probe themselves. The flood tests
 * turn made-up SSDP answers into base URLs with ssdp_answer_base_url, offer each to the queue and
 * start whatever it lets go, watching the counts of running probes, waiting answers and hosts. A
 * started probe counts as running until its URL is passed to finish, so leaving that call out
 * plays a hanging host. The last test uses a few addresses to check which probe goes next and
 * which offers are refused.
 */
#include "discovery/probe_queue.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "discovery/ssdp.h"
#include "upnp/zgt.h"

namespace {

namespace ip = boost::asio::ip;
using wexo_discovery::kAddressesPerHost;
using wexo_discovery::kHostsKept;
using wexo_discovery::kProbesAtOnce;
using wexo_discovery::kWaitingAnswers;
using wexo_discovery::ProbeQueue;
using Origin = ProbeQueue::Origin;

std::string answer_with(const std::string& location) {
  return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age = 1800\r\nEXT:\r\nLOCATION: " + location +
         "\r\nST: urn:schemas-upnp-org:device:ZonePlayer:1\r\n\r\n";
}

// 127.x.y.z for n = 0, 1, 2 ... (never 127.0.0.x).
std::string loopback(size_t n) {
  // The last two numbers are n in base 256 and the second takes the carry, so no address repeats
  // within 100,000. For n = 99,999 that is 1 + 1 = 2, 390 % 256 = 134 and 159, giving
  // 127.2.134.159.
  return "127." + std::to_string(1 + n / 65536) + "." + std::to_string(n / 256 % 256) + "." +
         std::to_string(n % 256);
}

std::vector<std::string> all_started(ProbeQueue& queue) {
  std::vector<std::string> out;
  // An empty result means that nothing may start now, either because nothing waits or because a
  // limit holds it back.
  while (std::optional<std::string> url = queue.start()) {
    out.push_back(*url);
  }
  return out;
}

// Each flood is read as the search reads it; every probe either hangs (never ends within the
// pass) or fails at once. What the queue keeps, runs and starts stays bounded. The floods of
// 100,000 distinct addresses are the ones that grew what a pass kept without end.
struct Flood {
  const char* name;
  std::function<std::pair<std::string, std::string>(size_t)> answer;  // source, Location
  size_t answers;
  bool probes_hang;
  // A value equal to answers sets no real bound and also switches off the per-host check at the
  // end of the test.
  size_t most_started;  // probes started over the whole flood
};

const std::vector<Flood>& floods() {
  // Static, so that the lambdas below can use it without a capture.
  static const std::string host = "127.9.9.9";
  static const std::vector<Flood> all = {
      {"one hanging host, its port spelled with leading zeros",
       [](size_t i) {
         return std::pair{
             host, "http://" + host + ":" + std::string(i % 40, '0') + "8080/" + std::to_string(i)};
       },
       20'000, true, 1},
      {"one host, varying scheme text, port and path",
       [](size_t i) {
         const std::string scheme = i % 2 ? "HtTp" : "http";
         return std::pair{host, scheme + "://" + host + ":" + std::to_string(1 + i % 65535) + "/" +
                                    std::string(1000, 'p') + std::to_string(i)};
       },
       100'000, false, kAddressesPerHost},
      {"the app's own host on every port",
       [](size_t i) {
         return std::pair{host, "http://" + host + ":" + std::to_string(1 + i % 65535) + "/x"};
       },
       20'000, true, kAddressesPerHost},
      {"every answer from a host of its own, probes hanging",
       [](size_t i) {
         return std::pair{loopback(i), "http://" + loopback(i) + ":1400/xml"};
       },
       100'000, true, kProbesAtOnce},
      {"every answer from a host of its own, probes failing at once",
       [](size_t i) {
         return std::pair{loopback(i % 5000), "http://" + loopback(i % 5000) + ":" +
                                                  std::to_string(1400 + i % 7) + "/xml"};
       },
       20'000, false, 20'000},
  };
  return all;
}

// One flood a test: each takes seconds under the sanitizers.
class ProbeQueueFlood : public ::testing::TestWithParam<size_t> {};

TEST_P(ProbeQueueFlood, KeepsWhatAPassHoldsBounded) {
  const Flood& flood = floods().at(GetParam());
  SCOPED_TRACE(flood.name);
  ProbeQueue queue;
  std::map<std::string, size_t> started_per_host;
  size_t started = 0;
  size_t most_waiting = 0;
  size_t most_hosts = 0;
  for (size_t i = 0; i < flood.answers; ++i) {
    const auto [source, location] = flood.answer(i);
    const std::optional<std::string> url =
        wexo_discovery::ssdp_answer_base_url(answer_with(location), ip::make_address(source));
    // Each answer must pass the source check; otherwise the queue would stay empty and the bounds
    // below would prove nothing.
    ASSERT_TRUE(url.has_value()) << location;
    queue.offer(*url, Origin::Answer);
    for (const std::string& next : all_started(queue)) {
      ++started;
      ++started_per_host[wexo_upnp::zgt::host_of(next)];
      // A failing probe gives its place back before the next answer is read; a hanging one holds
      // it to the end of the flood.
      if (!flood.probes_hang) {
        queue.finish(next);
      }
    }
    ASSERT_LE(queue.running(), kProbesAtOnce);
    // The peaks are kept because the counts may have fallen again by the end.
    most_waiting = std::max(most_waiting, queue.waiting());
    most_hosts = std::max(most_hosts, queue.hosts());
  }
  EXPECT_LE(most_waiting, kWaitingAnswers);
  EXPECT_LE(most_hosts, kHostsKept);
  EXPECT_LE(started, flood.most_started);
  if (flood.most_started < flood.answers) {
    for (const auto& [h, n] : started_per_host) {
      EXPECT_LE(n, kAddressesPerHost) << h;
    }
  }
}

// Range leaves out its end, so five floods give the indexes 0 to 4, and a flood added to the list
// gets a test of its own.
INSTANTIATE_TEST_SUITE_P(Floods, ProbeQueueFlood, ::testing::Range<size_t>(0, floods().size()));

TEST(ProbeQueue, OrderOfProbes) {
  const auto url = [](int host, int port) {
    return "http://127.7.0." + std::to_string(host) + ":" + std::to_string(port);
  };
  {
    SCOPED_TRACE("manual addresses first and in list order, then the newest answer");
    ProbeQueue queue;
    EXPECT_TRUE(queue.offer(url(1, 1400), Origin::Answer));
    EXPECT_TRUE(queue.offer(url(2, 1400), Origin::Answer));
    EXPECT_TRUE(queue.offer(url(3, 1400), Origin::Manual));
    EXPECT_TRUE(queue.offer(url(4, 1400), Origin::Manual));
    // All four start without a finish in between, so this needs kProbesAtOnce to be at least 4.
    EXPECT_EQ(all_started(queue),
              (std::vector<std::string>{url(3, 1400), url(4, 1400), url(2, 1400), url(1, 1400)}));
  }
  {
    SCOPED_TRACE("one host's probes one after the other; a repeat is not taken again");
    ProbeQueue queue;
    EXPECT_TRUE(queue.offer(url(1, 1400), Origin::Manual));
    EXPECT_TRUE(queue.offer(url(1, 1401), Origin::Manual));
    EXPECT_TRUE(queue.offer(url(2, 1400), Origin::Answer));
    // Port 1401 is manual but has to wait while host 1 is busy; host 2's answer overtakes it
    // instead of queueing behind it.
    EXPECT_EQ(all_started(queue), (std::vector<std::string>{url(1, 1400), url(2, 1400)}));
    EXPECT_FALSE(queue.offer(url(1, 1400), Origin::Answer));
    queue.finish(url(1, 1400));
    EXPECT_EQ(all_started(queue), std::vector<std::string>{url(1, 1401)});
    queue.finish(url(1, 1401));
    queue.finish(url(2, 1400));
    // An address stays known after its probe has ended. Refusing such a repeat does not count as
    // dropping it, as the zero below shows.
    EXPECT_FALSE(queue.offer(url(1, 1401), Origin::Answer));
    EXPECT_EQ(queue.running(), 0u);
    EXPECT_EQ(queue.dropped(), 0u);
  }
  {
    SCOPED_TRACE("answers take a few addresses of a host; manual ones are the user's");
    ProbeQueue queue;
    for (size_t port = 0; port < kAddressesPerHost + 2; ++port) {
      // Nothing is started in this loop, so the limit counts addresses taken, not probes run.
      EXPECT_EQ(queue.offer(url(1, 2000 + static_cast<int>(port)), Origin::Answer),
                port < kAddressesPerHost)
          << port;
    }
    EXPECT_EQ(queue.dropped(), 2u);
    EXPECT_TRUE(queue.offer(url(1, 3000), Origin::Manual));
  }
  {
    SCOPED_TRACE("a speaker answering after a flood of hanging hosts goes next");
    ProbeQueue queue;
    for (int host = 0; host < 200; ++host) {
      queue.offer("http://127.8." + std::to_string(host) + ".1:8080", Origin::Answer);
      all_started(queue);
    }
    EXPECT_EQ(queue.running(), kProbesAtOnce);
    EXPECT_EQ(queue.waiting(), kWaitingAnswers);
    // The waiting list is full, yet the newest answer is taken: an older one makes room for it.
    EXPECT_TRUE(queue.offer(url(9, 1400), Origin::Answer));
    EXPECT_EQ(queue.start(), std::nullopt);
    queue.finish("http://127.8.0.1:8080");
    EXPECT_EQ(queue.start(), url(9, 1400));
    // Dropped from the waiting list, a host that answers again is taken again.
    EXPECT_TRUE(queue.offer("http://127.8.0.1:8080", Origin::Answer) == false);
    // This host must have waited and been pushed out, which needs kProbesAtOnce to be at most 9;
    // with more, its probe would still be running and the offer refused.
    EXPECT_TRUE(queue.offer("http://127.8.9.1:8080", Origin::Answer));
    // The start above took one waiting entry and the last offer added one, so the list is exactly
    // full again.
    EXPECT_EQ(queue.drop_waiting(), kWaitingAnswers);
    EXPECT_EQ(queue.waiting(), 0u);
  }
}

}  // namespace
