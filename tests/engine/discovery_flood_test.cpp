// The pass loop on a hostile network: answers to its searches that would hold a pass for ever,
// and speakers found late in a pass. Searches go to a responder on loopback; the engine's waits
// are compressed.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core_support.h"
#include "engine_support.h"
#include "sim/sim.h"
#include "sim/ssdp_flood.h"
#include "sim/tarpit.h"

namespace wexo_core::testing {
namespace {

using K = CoreStatus::Kind;

engine::EngineSeams searching(uint16_t responder_port) {
  engine::EngineSeams seams;
  seams.search.interfaces = [](const std::optional<std::string>&) {
    return std::vector<wexo_discovery::LanInterface>{
        {"lo-test", boost::asio::ip::make_address_v4("127.0.0.1")}};
  };
  seams.search.destination =
      boost::asio::ip::udp::endpoint(boost::asio::ip::make_address("127.0.0.1"), responder_port);
  return seams;
}

TEST(CoreDiscovery, ASpeakerSwitchedOnDuringAFloodOfSpellingsIsFoundInTheNextPass) {
  sim::Sim s(sim::Household::rooms(1));
  // Every search is answered with 3,000 spellings of one address where a host takes the
  // connection and never answers; the speaker answers too from the second pass on. A pass's search
  // of 1.5 s sends two datagrams (at 0 s and 1 s).
  constexpr size_t kSearchesPerPass = 2;
  sim::Tarpit pit("127.0.0.1", 0);
  sim::SsdpFlood flood(
      "127.0.0.1", 0, [&](size_t search, size_t i) -> std::optional<sim::SsdpAnswer> {
        const size_t speaker = search >= kSearchesPerPass ? 1 : 0;
        if (i < speaker) {
          return sim::SsdpAnswer{s.speaker(0).ip(), sim::ssdp_answer_at(s.speaker(0).location())};
        }
        if (i - speaker >= 3000) {
          return std::nullopt;
        }
        return sim::SsdpAnswer{"127.0.0.1", sim::ssdp_answer_at(fmt::format(
                                                "http://127.0.0.1:{}{}/xml/{}",
                                                std::string(i % 1000, '0'), pit.port(), i))};
      });
  wexo_model::CoreConfig config = config_for(s);
  config.manual_ips = {};
  config.disable_ssdp = false;
  config.command_timeout_ms = 1000;
  // Long enough a search for the flood and the answer behind it to come in.
  engine::EngineTiming timing = fast_timing();
  timing.search_time = 1500ms;
  Running run(config, timing, searching(flood.port()));

  // The first pass ends having probed the hanging address once; the second finds the speaker.
  ASSERT_TRUE(run.listener->wait_status(K::Ready));
  EXPECT_EQ(flood.searches(), 2 * kSearchesPerPass);
  EXPECT_LE(pit.accepted(), 2u);
  EXPECT_EQ(run.core->snapshot().size(), 1u);
}

TEST(CoreDiscovery, SpeakersFoundLateInAPassLeaveTheirTopologyToTheNext) {
  // Six speakers answer as speakers, and every topology read of them hangs: each would cost the
  // pass one request time-out, one after the other.
  sim::Sim s(sim::Household::rooms(6));
  wexo_model::CoreConfig config = config_for(s);
  config.manual_ips.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    s.speaker(i).script("ZoneGroupTopology", "GetZoneGroupState", sim::Hang{});
    config.manual_ips.push_back(s.speaker(i).address());
  }
  config.command_timeout_ms = 1000;
  Running run(config);

  // The second pass's probes mark the first pass's end.
  const sim::Match gets{.method = "GET", .path = "/xml/device_description.xml"};
  ASSERT_TRUE(s.log().wait_count(gets, 2 * s.size()));
  const Clock::time_point second_pass = s.log().matching(gets)[s.size()].at;
  size_t reads = 0;
  for (const sim::Request& r : s.log().matching({.action = "GetZoneGroupState"})) {
    reads += r.at < second_pass ? 1 : 0;
  }
  // Two request time-outs make the pass's limit here: reads started after it wait for the next.
  EXPECT_GE(reads, 1u);
  EXPECT_LE(reads, 3u);
}

}  // namespace
}  // namespace wexo_core::testing
