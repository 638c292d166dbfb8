#include "discovery/discover.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "discovery/interfaces.h"
#include "discovery/probe_queue.h"
#include "discovery/ssdp.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "runtime/time.h"
#include "sim/sim.h"
#include "sim/ssdp_flood.h"
#include "sim/tarpit.h"

// Every socket here is on loopback: searches go from 127.0.0.1 to the simulator's SSDP responder
// on a loopback port, never to the multicast group.

namespace {

using namespace std::chrono_literals;
namespace ip = boost::asio::ip;
namespace asio = wexo_runtime::asio;
using wexo_discovery::Clock;
using wexo_discovery::Found;
using wexo_discovery::LanInterface;
using wexo_discovery::Report;
using wexo_discovery::SearchSeam;

struct Pass {
  std::vector<std::string> manual;
  std::optional<std::string> preferred;
  bool ssdp = false;
  Clock::duration search_time = 1500ms;
  SearchSeam seam;
  bool keep_receiver = true;
  Clock::duration request_timeout = 5s;
};

struct Arrival {
  Clock::time_point at;
  Found found;
};

struct PassResult {
  Report report;
  std::vector<Arrival> found;
  Clock::time_point started;
  Clock::time_point ended;
};

asio::awaitable<PassResult> run_pass_task(Pass pass) {
  const wexo_runtime::Executor executor = co_await asio::this_coro::executor;
  auto [tx, rx] = wexo_runtime::make_channel<Found>();
  if (!pass.keep_receiver) {
    rx = {};
  }
  PassResult out;
  out.started = Clock::now();
  // A pass that does not end by its own limit (and a good margin) is a failure, not a hang.
  const Clock::duration guard =
      wexo_discovery::pass_limit(pass.ssdp, pass.search_time, pass.request_timeout) + 20s;
  auto task = wexo_runtime::spawn(
      executor,
      wexo_runtime::with_deadline(
          wexo_discovery::discover(pass.manual, pass.preferred, pass.ssdp, pass.search_time,
                                   wexo_upnp::soap::SoapClient(pass.request_timeout), std::move(tx),
                                   pass.seam),
          guard),
      "discovery");
  for (;;) {
    std::optional<Found> found = co_await rx.async_receive();
    if (!found) {
      break;
    }
    out.found.push_back({Clock::now(), std::move(*found)});
  }
  wexo_runtime::Outcome<wexo_model::Result<Report>> report = co_await task.async_join();
  out.ended = Clock::now();
  if (!report.ok()) {
    ADD_FAILURE() << "discovery task ended abnormally: " << report.error().what;
  } else if (!report.value()) {
    ADD_FAILURE() << "the pass did not end: " << report.value().error().display();
  } else {
    out.report = std::move(*report.value());
  }
  co_return out;
}

PassResult run_pass(Pass pass) {
  auto runtime = wexo_runtime::Runtime::start();
  if (!runtime) {
    ADD_FAILURE() << runtime.error().display();
    return {};
  }
  return (*runtime)->block_on(run_pass_task(std::move(pass)));
}

// Searches "interface" 127.0.0.1 and sends them to a responder on loopback.
SearchSeam loopback_seam(const std::string& address, uint16_t port) {
  SearchSeam seam;
  seam.interfaces = [](const std::optional<std::string>&) {
    return std::vector<LanInterface>{{"lo-test", ip::make_address_v4("127.0.0.1")}};
  };
  seam.destination = ip::udp::endpoint(ip::make_address(address), port);
  return seam;
}

SearchSeam loopback_seam(const sim::Sim& s) {
  return loopback_seam(s.ssdp_address(), s.ssdp_port());
}

std::vector<std::string> base_urls(const PassResult& result) {
  std::vector<std::string> urls;
  for (const Arrival& a : result.found) {
    urls.push_back(a.found.base_url);
  }
  std::sort(urls.begin(), urls.end());
  return urls;
}

// Addresses of a documentation range that no interface of this machine has.
std::vector<ip::address_v4> unassigned_addresses(size_t count) {
  const auto listing = wexo_discovery::system_interface_addresses();
  std::vector<ip::address_v4> out;
  for (unsigned last = 1; listing && last < 255 && out.size() < count; ++last) {
    const ip::address_v4 candidate(
        ip::address_v4::bytes_type{203, 0, 113, static_cast<unsigned char>(last)});
    const bool local = std::any_of(listing->begin(), listing->end(), [&](const auto& entry) {
      return entry.address == ip::address(candidate);
    });
    if (!local) {
      out.push_back(candidate);
    }
  }
  return out;
}

size_t description_gets(sim::Sim& s, size_t speaker) {
  return s.log().count(sim::Match{.speaker = speaker, .path = "/xml/device_description.xml"});
}

TEST(Discover, ManualAddressesAloneFindEverySpeaker) {
  sim::Sim s(sim::Household::three_rooms());
  Pass pass;
  // Blank entries are skipped, a repeated address is probed once, a refused one not at all.
  pass.manual = {s.speaker(0).ip(),
                 "  ",
                 s.speaker(1).ip(),
                 s.speaker(2).address(),
                 " " + s.speaker(0).ip() + " ",
                 "a/b"};
  pass.search_time = 4s;  // SSDP is off: the pass must not wait for it
  const PassResult result = run_pass(pass);

  EXPECT_EQ(result.report, (Report{3, 3, false, {}})) << result.report.debug();
  EXPECT_EQ(base_urls(result),
            (std::vector<std::string>{s.speaker(0).base_url(), s.speaker(1).base_url(),
                                      s.speaker(2).base_url()}));
  for (const Arrival& a : result.found) {
    const sim::Speaker& speaker = s.speaker(a.found.description.udn);
    EXPECT_EQ(a.found.base_url, speaker.base_url());
    EXPECT_EQ(a.found.description.room_name, speaker.room());
  }
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(description_gets(s, i), 1u) << i;
  }
  EXPECT_LT(result.ended - result.started, 3s);
}

TEST(Discover, ProbeOutcomesOfEachKind) {
  sim::Sim s(sim::Household::rooms(5));
  s.speaker(1).set_description(sim::Description::NonSonos);
  s.speaker(2).set_description(sim::Description::NotFound);
  s.speaker(3).set_description(sim::Description::Malformed);
  s.speaker(4).stop();
  Pass pass;
  for (size_t i = 0; i < 5; ++i) {
    pass.manual.push_back(s.speaker(i).ip());
  }
  const PassResult result = run_pass(pass);

  EXPECT_EQ(result.report.responders, 5u);
  EXPECT_EQ(result.report.sonos, 1u);
  EXPECT_FALSE(result.report.local_network_denied);
  ASSERT_EQ(result.found.size(), 1u);
  EXPECT_EQ(result.found[0].found.base_url, s.speaker(0).base_url());
  EXPECT_TRUE(result.found[0].found.description.is_sonos());

  // One line per failed probe, in the order the probes ended; the non-Sonos device adds none.
  std::vector<std::string> errors = result.report.errors;
  std::sort(errors.begin(), errors.end());
  ASSERT_EQ(errors.size(), 3u) << result.report.debug();
  const std::string not_found = s.speaker(2).base_url();
  EXPECT_EQ(errors[0], not_found + ": I/O error: GET " + not_found +
                           "/xml/device_description.xml: HTTP 404 Not Found");
  const std::string malformed = s.speaker(3).base_url();
  EXPECT_TRUE(errors[1].starts_with(malformed + ": parse error: device description: "))
      << errors[1];
  const std::string stopped = s.speaker(4).base_url();
  EXPECT_EQ(errors[2],
            stopped + ": speaker " + stopped + "/xml/device_description.xml is unreachable");
}

TEST(Discover, DescriptionOverOneMebibyteFailsItsProbe) {
  sim::Sim s(sim::Household::rooms(2));
  const sim::Household household = s.household();
  // Each speaker's own description padded with white space inside its root element to a length
  // around the cap: still a well-formed Sonos description.
  const size_t lengths[] = {wexo_discovery::kDescriptionLimit,
                            wexo_discovery::kDescriptionLimit + 1};
  Pass pass;
  for (size_t i = 0; i < 2; ++i) {
    std::string body = household.device_description(household.players[i]);
    const size_t end = body.rfind("</root>");
    ASSERT_NE(end, std::string::npos);
    ASSERT_LT(body.size(), lengths[i]);
    body.insert(end, lengths[i] - body.size(), ' ');
    s.speaker(i).script("", "GET", sim::RawReply{.status = 200, .body = body});
    pass.manual.push_back(s.speaker(i).ip());
  }
  const PassResult result = run_pass(pass);

  const std::string over = s.speaker(1).base_url();
  EXPECT_EQ(result.report, (Report{2,
                                   1,
                                   false,
                                   {over + ": I/O error: GET " + over +
                                    "/xml/device_description.xml: HTTP body too large"}}))
      << result.report.debug();
  EXPECT_EQ(base_urls(result), std::vector<std::string>{s.speaker(0).base_url()});
}

TEST(Discover, OneHostsAddressesAreProbedOneAtATime) {
  // Three speakers on one host (127.0.0.1, a port each), as a device answering on several ports
  // looks, and one speaker on a host of its own.
  sim::Sim shared(sim::Household::rooms(3), {.same_address = true});
  sim::Sim alone(sim::Household::rooms(1));
  constexpr auto kAnswerTime = 300ms;
  Pass pass;
  for (size_t i = 0; i < 3; ++i) {
    shared.speaker(i).script("", "GET", sim::Delay{kAnswerTime});
    pass.manual.push_back(shared.speaker(i).address());
  }
  pass.manual.push_back(alone.speaker(0).ip());
  const PassResult result = run_pass(pass);

  EXPECT_EQ(result.report, (Report{4, 4, false, {}})) << result.report.debug();
  std::vector<sim::Request> gets =
      shared.log().matching(sim::Match{.path = "/xml/device_description.xml"});
  ASSERT_EQ(gets.size(), 3u);
  std::sort(gets.begin(), gets.end(),
            [](const sim::Request& a, const sim::Request& b) { return a.at < b.at; });
  // Each read of the shared host starts only once the one before it has been answered.
  for (size_t i = 1; i < gets.size(); ++i) {
    EXPECT_GE(gets[i].at - gets[i - 1].at, kAnswerTime - 10ms) << i;
  }
  // The other host does not wait for them.
  const std::vector<sim::Request> other =
      alone.log().matching(sim::Match{.path = "/xml/device_description.xml"});
  ASSERT_EQ(other.size(), 1u);
  EXPECT_LT(other[0].at, gets[1].at);
}

TEST(Discover, SearchSendsTheDatagramThreeTimesAndMergesWithManualAddresses) {
  sim::Sim s(sim::Household::three_rooms(), {.ssdp = true});
  s.speaker(2).ssdp_silent(true);
  Pass pass;
  pass.ssdp = true;
  pass.search_time = 3500ms;
  pass.preferred = "lo-test";
  pass.seam = loopback_seam(s);
  auto asked = std::make_shared<std::vector<std::optional<std::string>>>();
  pass.seam.interfaces = [asked, list = pass.seam.interfaces](const auto& preferred) {
    asked->push_back(preferred);
    return list(preferred);
  };
  // The same speaker by its manual address and by its answer.
  pass.manual = {s.speaker(0).ip()};
  const PassResult result = run_pass(pass);

  EXPECT_EQ(*asked, (std::vector<std::optional<std::string>>{"lo-test"}));
  EXPECT_EQ(result.report, (Report{2, 2, false, {}})) << result.report.debug();
  EXPECT_EQ(base_urls(result),
            (std::vector<std::string>{s.speaker(0).base_url(), s.speaker(1).base_url()}));
  EXPECT_EQ(description_gets(s, 0), 1u);
  EXPECT_EQ(description_gets(s, 1), 1u);
  EXPECT_EQ(description_gets(s, 2), 0u);

  // Three identical datagrams from one socket at about 0 s, 1 s and 3 s.
  const std::vector<sim::Datagram> searches = s.ssdp_log().all();
  ASSERT_EQ(searches.size(), 3u);
  for (const sim::Datagram& d : searches) {
    EXPECT_EQ(d.bytes, wexo_discovery::kSearchDatagram);
    EXPECT_EQ(d.bytes, sim::m_search());
    EXPECT_EQ(d.from, "127.0.0.1");
    EXPECT_EQ(d.from_port, searches[0].from_port);
  }
  EXPECT_LT(searches[0].at - result.started, 1s);
  EXPECT_GE(searches[1].at - searches[0].at, 900ms);
  EXPECT_LT(searches[1].at - searches[0].at, 2s);
  EXPECT_GE(searches[2].at - searches[0].at, 2900ms);
  EXPECT_LT(searches[2].at - searches[0].at, 4500ms);

  // The pass lasts the search time; speakers are handed over long before it ends, before its
  // last search goes out.
  EXPECT_GE(result.ended - result.started, 3500ms);
  ASSERT_FALSE(result.found.empty());
  EXPECT_LT(result.found[0].at, searches[2].at);
}

TEST(Discover, AnswerAdvertisingAnotherHostIsIgnored) {
  sim::Sim s(sim::Household::rooms(3), {.ssdp = true});
  // Speaker 1 advertises speaker 2's description; speaker 2 keeps quiet itself.
  s.speaker(1).ssdp_location_host(s.speaker(2).ip());
  s.speaker(2).ssdp_silent(true);
  Pass pass;
  pass.ssdp = true;
  pass.seam = loopback_seam(s);
  const PassResult result = run_pass(pass);

  EXPECT_EQ(result.report, (Report{1, 1, false, {}})) << result.report.debug();
  EXPECT_EQ(base_urls(result), std::vector<std::string>{s.speaker(0).base_url()});
  EXPECT_EQ(s.ssdp_log().size(), 2u);  // searches at 0 s and 1 s
  EXPECT_EQ(description_gets(s, 1), 0u);
  EXPECT_EQ(description_gets(s, 2), 0u);
}

TEST(Discover, FailedSearchesFollowFailedProbesInInterfaceOrder) {
  sim::Sim s(sim::Household::rooms(1));
  s.speaker(0).set_description(sim::Description::NotFound);
  Pass pass;
  pass.ssdp = true;
  pass.manual = {s.speaker(0).ip()};
  // Binding to an address this machine does not have fails at once; nothing is sent.
  const std::vector<ip::address_v4> ghosts = unassigned_addresses(2);
  ASSERT_EQ(ghosts.size(), 2u);
  pass.seam.interfaces = [ghosts](const std::optional<std::string>&) {
    return std::vector<LanInterface>{{"ghost0", ghosts[0]}, {"ghost1", ghosts[1]}};
  };
  pass.seam.destination = ip::udp::endpoint(ip::make_address("127.0.0.1"), 9);
  const std::string unavailable = wexo_discovery::io_error_text(
      wexo_runtime::ErrorCode(EADDRNOTAVAIL, boost::system::system_category()));
  const std::string url = s.speaker(0).base_url();
  const std::vector<std::string> expected = {
      url + ": I/O error: GET " + url + "/xml/device_description.xml: HTTP 404 Not Found",
      "SSDP on ghost0: " + unavailable, "SSDP on ghost1: " + unavailable};

  PassResult result = run_pass(pass);
  EXPECT_EQ(result.report, (Report{1, 0, false, expected})) << result.report.debug();
  EXPECT_EQ(unavailable, "Cannot assign requested address (os error 99)");

  // Where the system reports a denied local network by this error number, the pass says so.
  pass.seam.denied_errno = EADDRNOTAVAIL;
  result = run_pass(pass);
  EXPECT_EQ(result.report, (Report{1, 0, true, expected})) << result.report.debug();
}

TEST(Discover, NothingToDoEndsAtOnce) {
  Pass pass;
  pass.search_time = 4s;
  pass.manual = {"", " \t"};
  const PassResult result = run_pass(pass);
  EXPECT_EQ(result.report, Report{});
  EXPECT_TRUE(result.found.empty());
  EXPECT_LT(result.ended - result.started, 1s);
}

TEST(Discover, SpeakersAreStillCountedWhenNobodyTakesThem) {
  sim::Sim s(sim::Household::rooms(2));
  Pass pass;
  pass.manual = {s.speaker(0).ip(), s.speaker(1).ip()};
  pass.keep_receiver = false;
  const PassResult result = run_pass(pass);
  EXPECT_EQ(result.report, (Report{2, 2, false, {}})) << result.report.debug();
  EXPECT_TRUE(result.found.empty());
}

// ---- hostile answers: floods of them, injected by a responder that answers each search

// A pass searching for `search_time` with the answers of `flood`, a request time-out of 1 s.
Pass flood_pass(const sim::SsdpFlood& flood, Clock::duration search_time) {
  Pass pass;
  pass.ssdp = true;
  pass.search_time = search_time;
  pass.request_timeout = 1s;
  pass.seam = loopback_seam("127.0.0.1", flood.port());
  return pass;
}

// The speaker's own answer.
std::optional<sim::SsdpAnswer> speaker_answer(const sim::Speaker& speaker) {
  return sim::SsdpAnswer{speaker.ip(), sim::ssdp_answer_at(speaker.location())};
}

TEST(DiscoverFlood, SpellingsOfAHangingHostNeitherHoldThePassNorHideALateSpeaker) {
  sim::Sim s(sim::Household::rooms(2));
  // A host that takes every connection and never answers; its one address spelled 3,000 ways in
  // answer to every search. The speaker answers from the second search on.
  sim::Tarpit pit(s.speaker(1).ip(), 0);
  constexpr size_t kSpellings = 3000;
  sim::SsdpFlood flood(
      "127.0.0.1", 0, [&](size_t search, size_t i) -> std::optional<sim::SsdpAnswer> {
        const size_t speaker = search > 0 ? 1 : 0;
        if (i < speaker) {
          return speaker_answer(s.speaker(0));
        }
        if (i - speaker >= kSpellings) {
          return std::nullopt;
        }
        const size_t n = i - speaker;
        const char* scheme = n % 3 == 0 ? "http" : n % 3 == 1 ? "HTTP" : "Http";
        return sim::SsdpAnswer{
            pit.ip(), sim::ssdp_answer_at(fmt::format("{}://{}:{}{}/xml/{}", scheme, pit.ip(),
                                                      std::string(n % 1000, '0'), pit.port(), n))};
      });
  // Searches at 0 s, 1 s and 3 s.
  const PassResult result = run_pass(flood_pass(flood, 3500ms));

  // One address, probed once: it hangs for one request time-out, and the pass goes on meanwhile;
  // the speaker that answered later is found.
  EXPECT_EQ(pit.accepted(), 1u);
  EXPECT_EQ(base_urls(result), std::vector<std::string>{s.speaker(0).base_url()});
  EXPECT_EQ(result.report.responders, 2u) << result.report.debug();
  ASSERT_EQ(result.report.errors.size(), 1u) << result.report.debug();
  EXPECT_EQ(result.report.errors[0], fmt::format("http://{}:{}: timed out", pit.ip(), pit.port()));
  ASSERT_TRUE(flood.wait_answered(flood.searches(), 60s));
  EXPECT_GE(flood.sent(), kSpellings);
}

TEST(DiscoverFlood, FiveThousandSourcesNeverHoldMoreProbesThanTheLimit) {
  sim::Sim s(sim::Household::rooms(1));
  // Every source's Location is at its own address; one host taking every connection on that port
  // of every loopback address stands in for all of them.
  sim::Tarpit pit("0.0.0.0", 0);
  constexpr size_t kSources = 5000;
  const auto source = [](size_t i) { return fmt::format("127.251.{}.{}", i / 250, 1 + i % 250); };
  // The flood answers the first search at about a LAN's rate (sent as fast as it can be, loopback
  // would overflow the search's socket and lose answers at random, the speaker's too); the
  // speaker answers every search, after the whole flood, also when a loaded machine is still
  // sending the flood at the next search.
  std::mutex times_mutex;
  std::condition_variable flood_sent;
  bool flooded = false;
  std::vector<Clock::time_point> speaker_times;
  sim::SsdpFlood flood(
      "127.0.0.1", 0, [&](size_t search, size_t i) -> std::optional<sim::SsdpAnswer> {
        const size_t flood_size = search == 0 ? kSources : 0;
        if (i < flood_size) {
          return sim::SsdpAnswer{
              source(i), sim::ssdp_answer_at(fmt::format("http://{}:{}/xml/device_description.xml",
                                                         source(i), pit.port()))};
        }
        if (i != flood_size) {
          return std::nullopt;
        }
        std::unique_lock lock(times_mutex);
        if (search == 0) {
          flooded = true;
          flood_sent.notify_all();
        } else {
          flood_sent.wait_for(lock, 30s, [&] { return flooded; });
        }
        speaker_times.push_back(Clock::now());
        return speaker_answer(s.speaker(0));
      });
  flood.set_pace(50, 2ms);
  // Searches at 0 s, 1 s and 3 s.
  const PassResult result = run_pass(flood_pass(flood, 3500ms));

  const auto ms = [&](Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at - result.started).count();
  };
  std::vector<int64_t> answered_at;
  {
    std::lock_guard lock(times_mutex);
    for (const Clock::time_point at : speaker_times) {
      answered_at.push_back(ms(at));
    }
  }
  const std::string seen = fmt::format(
      "{} sent {}, held at most {} of {}, speaker answered at {} ms, asked {} times, found at {} "
      "ms of {} ms",
      result.report.debug(), flood.sent(), pit.max_open(), pit.accepted(),
      fmt::join(answered_at, " "), description_gets(s, 0),
      result.found.empty() ? -1 : ms(result.found[0].at), ms(result.ended));
  std::printf("[ flood    ] %s\n", seen.c_str());
  EXPECT_GT(pit.accepted(), wexo_discovery::kProbesAtOnce) << seen;
  EXPECT_LE(pit.max_open(), wexo_discovery::kProbesAtOnce) << seen;
  // The speaker answered after the flood and was probed well before the pass's end.
  EXPECT_EQ(base_urls(result), std::vector<std::string>{s.speaker(0).base_url()}) << seen;
  // What the pass had no time for is counted, and the report stays one short line.
  EXPECT_GT(result.report.not_probed, 0u) << seen;
  EXPECT_LE(result.report.errors.size(), wexo_discovery::kReportedErrors) << seen;
  EXPECT_LT(result.report.debug().size(), 8192u);
}

TEST(DiscoverFlood, HundredThousandLocationsOfOneHostAreAFewAddresses) {
  // A host with nothing listening (each probe is refused at once) answers 100,000 times, each
  // answer a Location of its own.
  sim::Sim s(sim::Household::rooms(2));
  const std::string host = s.speaker(1).ip();
  s.speaker(1).stop();
  constexpr size_t kAnswers = 100'000;
  sim::SsdpFlood flood(
      "127.0.0.1", 0, [&](size_t search, size_t i) -> std::optional<sim::SsdpAnswer> {
        if (search > 0 || i >= kAnswers) {
          return std::nullopt;
        }
        // Scheme text of its own (which nothing fetches), the scheme in capitals, or the port.
        const std::string scheme = i % 3 == 0   ? std::string(300, 'h') + std::to_string(i)
                                   : i % 3 == 1 ? "hTTp"
                                                : "http";
        return sim::SsdpAnswer{host, sim::ssdp_answer_at(fmt::format("{}://{}:{}/x{}", scheme, host,
                                                                     1 + i % 65535, i))};
      });
  const PassResult result = run_pass(flood_pass(flood, 1500ms));

  ASSERT_TRUE(flood.wait_answered(flood.searches(), 60s));
  EXPECT_GE(flood.sent(), kAnswers);
  EXPECT_LE(result.report.responders, wexo_discovery::kAddressesPerHost) << result.report.debug();
  EXPECT_GT(result.report.not_probed, 0u);
  EXPECT_LE(result.report.errors.size(), wexo_discovery::kAddressesPerHost);
  EXPECT_LT(result.report.debug().size(), 2048u);
}

}  // namespace
