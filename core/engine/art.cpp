// Album art: answered from the art cache when it holds the key, otherwise downloaded and cached.
// Nothing leaves the local network while internet art is off.

#include "engine/content_ops.h"

#include "runtime/coroutine_frames.h"

#include <fmt/format.h>

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "art_rule/art_rule.h"
#include "runtime/runtime.h"
#include "upnp/soap.h"

namespace wexo_core::content {

using wexo_model::WexoError;

namespace {

constexpr std::string_view kHttps = "https://";
constexpr std::string_view kHttp = "http://";
constexpr std::string_view kInternetArtOff = "internet album art (turned off in Settings)";

asio::ip::address to_asio(const art_rule::Address& address) {
  if (const auto* v4 = std::get_if<std::array<uint8_t, 4>>(&address)) {
    return asio::ip::address_v4(*v4);
  }
  return asio::ip::address_v6(std::get<std::array<uint8_t, 16>>(address));
}

// The hosts of every player the store knows.
std::vector<std::string> player_hosts(const Engine& engine) {
  // Only asked for hosts that are not plainly local, which speakers' own art never is.
  const std::vector<wexo_model::Household> households =
      engine.read_store([](const wexo_state::Store& store) { return store.snapshot(); });
  std::vector<std::string> hosts;
  for (const wexo_model::Household& household : households) {
    for (const wexo_model::Player& player : household.players) {
      if (std::optional<std::string> host = art_rule::player_host(player.ip)) {
        hosts.push_back(std::move(*host));
      }
    }
  }
  return hosts;
}

// Runs a cache step on the blocking pool; a step that throws counts as nothing done.
template <class F>
asio::awaitable<art::ArtBytes> on_pool(wexo_runtime::Executor blocking, F step) {
  try {
    co_return co_await wexo_runtime::offload(blocking, std::move(step));
  } catch (const std::exception&) {
    co_return nullptr;
  }
}

}  // namespace

bool internet_art_refuses(const Engine& engine, std::string_view key) {
  art_rule::LocalTest is_local;
  if (const auto& seam = engine.seams().local_art_address) {
    is_local = [&seam](const art_rule::Address& address) { return seam(to_asio(address)); };
  }
  return art_rule::refused_without_internet_art(key, is_local,
                                                [&engine] { return player_hosts(engine); });
}

asio::awaitable<Result<art::ArtBytes>> fetch_art(std::shared_ptr<Engine> engine,
                                                 wexo_runtime::Executor blocking, std::string key) {
  const bool https = key.starts_with(kHttps);
  const bool http = key.starts_with(kHttp);
  // Before the cache: art from the internet is not shown, not even a copy kept from earlier.
  if (!engine->internet_art() && internet_art_refuses(*engine, key)) {
    co_return WexoError::unsupported(std::string(kInternetArtOff));
  }
  // The engine, held by this frame, keeps its cache alive. Steps capture only plain pointers and
  // references: nothing in them needs destroying.
  art::ArtCache* const cache = engine->art().get();
  const auto lookup = [cache, &key] { return cache->get(key); };
  const art::ArtBytes cached = co_await on_pool(blocking, lookup);
  if (cached) {
    co_return cached;
  }
  if (!https && !http) {
    co_return WexoError::unsupported(fmt::format("album art from {}", key));
  }

  wexo_upnp::http::Request request;
  request.url = key;
  request.body_limit = wexo_upnp::soap::kArtLimit;
  wexo_upnp::http::Outcome out = co_await engine->soap().http().send(std::move(request));
  if (!out) {
    if (out.error().kind() == wexo_upnp::http::Error::Kind::BodyTooLarge) {
      co_return WexoError::io(fmt::format("GET {}: HTTP body too large", key));
    }
    co_return wexo_upnp::soap::map_http_error(out.error(), key);
  }
  if (out->status < 200 || out->status > 299) {
    co_return WexoError::io(
        fmt::format("GET {}: HTTP {}", key, wexo_upnp::soap::status_text(out->status)));
  }
  // Up to the 32 MiB cap, held once: the body itself becomes the cache's entry and the result.
  const art::ArtBytes bytes = std::make_shared<const std::string>(std::move(out->body));
  // A failed store only costs a download next time; the cache logs its own write failures.
  const auto store = [cache, &key, &bytes] { return cache->put(key, bytes); };
  (void)co_await on_pool(blocking, store);
  co_return bytes;
}

}  // namespace wexo_core::content
