// Album art through the core object: the cache before the network, the internet-art switch
// (with a loopback stand-in for an outside host) and the answers a server can give. Which hosts
// count as local is the shared art rule's (tests/common).

#include <gtest/gtest.h>

#include <cstring>

#include "content_support.h"
#include "sim/content.h"

namespace wexo_core::testing {
namespace {

using wexo_model::WexoError;
using Bytes = std::string;
using Fetched = Result<art::ArtBytes>;

constexpr std::string_view kOff = "internet album art (turned off in Settings)";

Bytes bytes_of(std::string_view text) {
  return Bytes(text);
}

wexo_model::CoreConfig art_config(const ScratchDir& dir, bool internet_art) {
  wexo_model::CoreConfig config = Rig::config_with(kRigTimeoutMs);
  config.cache_dir = dir.str();
  config.internet_art = internet_art;
  return config;
}

// The art GETs a simulator received from `from` on.
size_t gets_since(sim::Sim& s, size_t from) {
  size_t n = 0;
  const std::vector<sim::Request> all = s.log().all();
  for (size_t i = from; i < all.size(); ++i) {
    n += all[i].method == "GET" ? 1 : 0;
  }
  return n;
}

TEST(FetchArt, TheCacheAnswersBeforeTheNetwork) {
  ScratchDir dir;
  // An image another run of the core left on disk.
  const std::string kept = "http://127.0.0.1:9/kept.jpg";
  art::ArtCache(dir.str()).put(kept, bytes_of("kept image"));

  Rig rig(art_config(dir, false), sim::Household::three_rooms());
  const std::string key = rig.living().base_url() + "/getaa?s=1&u=x-file-cifs%3a%2f%2fnas%2fa.flac";
  const size_t from = rig.sim().log().size();
  const Fetched first = rig.core->fetch_art(key, 300);
  ASSERT_TRUE(first.ok()) << first.error().display();
  EXPECT_EQ(**first, bytes_of(sim::getaa_body("x-file-cifs%3a%2f%2fnas%2fa.flac")));
  EXPECT_EQ(gets_since(rig.sim(), from), 1u);

  // Any size asked for gives the same bytes, now from the cache: the very bytes downloaded, which
  // the cache keeps and hands out without a copy.
  for (const uint32_t max_px : {0u, 64u, 4096u}) {
    const Fetched again = rig.core->fetch_art(key, max_px);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->get(), first->get());
  }
  const Fetched from_disk = rig.core->fetch_art(kept, 0);
  ASSERT_TRUE(from_disk.ok()) << from_disk.error().display();
  EXPECT_EQ(**from_disk, bytes_of("kept image"));
  EXPECT_EQ(gets_since(rig.sim(), from), 1u);
}

TEST(FetchArt, HttpsWhileInternetArtIsOffIsRefusedEvenWhenCached) {
  ScratchDir dir;
  const std::string key = "https://127.0.0.1:1/cover.jpg";
  art::ArtCache(dir.str()).put(key, bytes_of("cover"));
  Rig rig(art_config(dir, false), sim::Household::three_rooms());
  const Fetched refused = rig.core->fetch_art(key, 0);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), WexoError::unsupported(std::string(kOff)));
  rig.core->set_internet_art(true);
  const Fetched served = rig.core->fetch_art(key, 0);
  ASSERT_TRUE(served.ok()) << served.error().display();
  EXPECT_EQ(**served, bytes_of("cover"));
}

// With internet art off only the local network and the players are asked. The seam makes every
// address "outside", so a second simulator on loopback stands in for a host on the internet.
TEST(FetchArt, AnOutsideHostIsAskedOnlyWithInternetArtOn) {
  sim::Sim outside(sim::Household::rooms(1));
  outside.speaker(0).serve("/cover.jpg", "outside cover");
  const std::string outside_key = outside.speaker(0).base_url() + "/cover.jpg";
  engine::EngineSeams seams;
  seams.local_art_address = [](const asio::ip::address&) { return false; };
  ScratchDir dir;
  Rig rig(art_config(dir, false), sim::Household::three_rooms(), seams);

  const Fetched refused = rig.core->fetch_art(outside_key, 0);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), WexoError::unsupported(std::string(kOff)));
  EXPECT_EQ(outside.log().size(), 0u);

  // A known player's own art is still fetched.
  const std::string player_key = rig.kitchen().base_url() + "/getaa?s=1&u=x";
  const Fetched player_art = rig.core->fetch_art(player_key, 0);
  ASSERT_TRUE(player_art.ok()) << player_art.error().display();
  EXPECT_EQ(**player_art, bytes_of(sim::getaa_body("x")));

  rig.core->set_internet_art(true);
  const Fetched fetched = rig.core->fetch_art(outside_key, 0);
  ASSERT_TRUE(fetched.ok()) << fetched.error().display();
  EXPECT_EQ(**fetched, bytes_of("outside cover"));
  EXPECT_EQ(outside.log().size(), 1u);
}

TEST(FetchArt, HostNamesAreNotLocalWhileInternetArtIsOff) {
  sim::Sim server(sim::Household::rooms(1), sim::Options{.base = "127.0.0.1", .port = 0});
  server.speaker(0).serve("/cover.jpg", "named");
  ScratchDir dir;
  Rig rig(art_config(dir, false), sim::Household::three_rooms());
  const std::string key =
      "http://localhost:" + std::to_string(server.speaker(0).port()) + "/cover.jpg";
  const Fetched refused = rig.core->fetch_art(key, 0);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), WexoError::unsupported(std::string(kOff)));
  EXPECT_EQ(server.log().size(), 0u);
}

TEST(FetchArt, WhatTheServerAnswers) {
  ScratchDir dir;
  Rig rig(art_config(dir, true), sim::Household::three_rooms());
  sim::Speaker& server = rig.bedroom();
  const std::string base = server.base_url();
  server.serve_status("/gone.jpg", 404, "<html>gone</html>");
  server.serve_status("/odd.jpg", 599);
  server.serve("/empty.jpg", "");
  // Announces one byte beyond the cap and sends nothing more: refused at the header, or the
  // fetch would wait for a body that never comes.
  server.serve_claimed("/huge.jpg", 32 * 1024 * 1024 + 1);
  struct Case {
    std::string key;
    std::optional<WexoError> error;  // none: success
    Bytes bytes;
    size_t gets;  // of the first fetch
    bool stored;  // a second fetch asks nothing
  };
  const std::vector<Case> cases = {
      {base + "/gone.jpg",
       WexoError::io("GET " + base + "/gone.jpg: HTTP 404 Not Found"),
       {},
       1,
       false},
      {base + "/odd.jpg",
       WexoError::io("GET " + base + "/odd.jpg: HTTP 599 <unknown status code>"),
       {},
       1,
       false},
      {base + "/empty.jpg", std::nullopt, {}, 1, true},
      {base + "/huge.jpg",
       WexoError::io("GET " + base + "/huge.jpg: HTTP body too large"),
       {},
       1,
       false},
      {"HTTP://" + base.substr(7) + "/empty.jpg",
       WexoError::unsupported("album art from HTTP://" + base.substr(7) + "/empty.jpg"),
       {},
       0,
       false},
      {"/var/art/cover.jpg",
       WexoError::unsupported("album art from /var/art/cover.jpg"),
       {},
       0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.substr(0, 80));
    for (int round = 0; round < 2; ++round) {
      const size_t from = rig.sim().log().size();
      const Fetched result = rig.core->fetch_art(c.key, 0);
      if (c.error) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), *c.error);
      } else {
        ASSERT_TRUE(result.ok()) << result.error().display();
        EXPECT_EQ(**result, c.bytes);
      }
      EXPECT_EQ(gets_since(rig.sim(), from), round == 1 && c.stored ? 0u : c.gets) << round;
    }
  }

  server.stop();
  const std::string key = base + "/empty2.jpg";
  const Fetched unreachable = rig.core->fetch_art(key, 0);
  ASSERT_FALSE(unreachable.ok());
  EXPECT_EQ(unreachable.error(), WexoError::unreachable(key));
}

// Large downloads: the core keeps a few tens of MB of them in memory, whatever their number, and
// none over the largest image it keeps; those it does not keep are answered from their files
// without a second download.
TEST(FetchArt, LargeDownloadsAreKeptWithinTheMemoryBudget) {
  ScratchDir dir;
  Rig rig(art_config(dir, true), sim::Household::three_rooms());
  sim::Speaker& server = rig.bedroom();
  std::vector<std::string> keys;
  std::vector<std::string> bodies;
  for (int i = 0; i < 6; ++i) {
    // One beyond the largest image kept in memory, then five of 7 MiB: more than the budget.
    const size_t size = i == 0 ? art::kMemoryEntryMax + 1 : size_t(7) << 20;
    const std::string path = "/large-" + std::to_string(i) + ".jpg";
    bodies.emplace_back(size, char('a' + i));
    server.serve(path, bodies.back());
    keys.push_back(server.base_url() + path);
  }
  const art::ArtCache& cache = *rig.engine->art();
  for (size_t i = 0; i < keys.size(); ++i) {
    const Fetched fetched = rig.core->fetch_art(keys[i], 256);
    ASSERT_TRUE(fetched.ok()) << fetched.error().display();
    EXPECT_EQ((*fetched)->size(), bodies[i].size());
    EXPECT_LE(cache.memory_bytes(), art::kMemoryBudget) << i;
  }
  // The last four of 7 MiB, and nothing of the oversized one.
  EXPECT_EQ(cache.memory_bytes(), 4 * (size_t(7) << 20));

  const size_t from = rig.sim().log().size();
  for (const size_t i : {0, 1}) {
    const Fetched again = rig.core->fetch_art(keys[i], 256);
    ASSERT_TRUE(again.ok()) << again.error().display();
    ASSERT_EQ((*again)->size(), bodies[i].size());
    EXPECT_EQ(std::memcmp((*again)->data(), bodies[i].data(), bodies[i].size()), 0) << i;
  }
  EXPECT_EQ(gets_since(rig.sim(), from), 0u);
  EXPECT_LE(cache.memory_bytes(), art::kMemoryBudget);
}

}  // namespace
}  // namespace wexo_core::testing
