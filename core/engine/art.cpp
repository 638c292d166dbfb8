// Album art: answered from the art cache when it holds the key, otherwise downloaded and cached.
// Nothing leaves the local network while internet art is off.

#include "engine/content_ops.h"

#include "runtime/coroutine_frames.h"

#include <fmt/format.h>

#include <boost/url/parse.hpp>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "runtime/runtime.h"
#include "state/base_url.h"
#include "upnp/soap.h"

namespace wexo_core::content {

using wexo_model::WexoError;

namespace {

constexpr std::string_view kHttps = "https://";
constexpr std::string_view kHttp = "http://";
constexpr std::string_view kInternetArtOff = "internet album art (turned off in Settings)";

// A URL's host as it is compared: an address in its canonical text, a name in lower case. None
// for a text that is not an absolute URL with a host.
struct Host {
  std::string text;
  std::optional<asio::ip::address> address;
};

std::optional<Host> host_of(std::string_view url) {
  // The HTTP client reads URLs with the same parser, so the host tested is the host connected.
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed || !parsed->has_authority()) {
    return std::nullopt;
  }
  Host host;
  switch (parsed->host_type()) {
    case boost::urls::host_type::ipv4:
      host.address = asio::ip::make_address_v4(parsed->host_ipv4_address().to_bytes());
      break;
    case boost::urls::host_type::ipv6:
      host.address = asio::ip::make_address_v6(parsed->host_ipv6_address().to_bytes());
      break;
    case boost::urls::host_type::name:
      host.text = parsed->host_address();
      std::transform(host.text.begin(), host.text.end(), host.text.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      });
      return host;
    default:
      return std::nullopt;
  }
  host.text = host.address->to_string();
  return host;
}

bool is_local_v4(const asio::ip::address_v4& address) {
  const asio::ip::address_v4::bytes_type b = address.to_bytes();
  return b[0] == 127 ||                           // loopback
         b[0] == 10 ||                            // RFC 1918
         (b[0] == 172 && (b[1] & 0xF0) == 16) ||  // RFC 1918
         (b[0] == 192 && b[1] == 168) ||          // RFC 1918
         (b[0] == 169 && b[1] == 254);            // link-local
}

// The hosts of every player the store knows.
std::vector<std::string> player_hosts(const Engine& engine) {
  // Only asked for hosts that are not plainly local, which speakers' own art never is.
  const std::vector<wexo_model::Household> households =
      engine.read_store([](const wexo_state::Store& store) { return store.snapshot(); });
  std::vector<std::string> hosts;
  for (const wexo_model::Household& household : households) {
    for (const wexo_model::Player& player : household.players) {
      const std::optional<std::string> base_url = wexo_state::base_url_for_ip(player.ip);
      if (!base_url) {
        continue;
      }
      if (std::optional<Host> host = host_of(*base_url)) {
        hosts.push_back(std::move(host->text));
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

bool is_local_address(const asio::ip::address& address) {
  if (address.is_v4()) {
    return is_local_v4(address.to_v4());
  }
  const asio::ip::address_v6 v6 = address.to_v6();
  if (v6.is_v4_mapped()) {
    return is_local_v4(asio::ip::make_address_v4(asio::ip::v4_mapped, v6));
  }
  const asio::ip::address_v6::bytes_type b = v6.to_bytes();
  return v6.is_loopback() ||                         // ::1
         (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) ||  // link-local fe80::/10
         (b[0] & 0xFE) == 0xFC;                      // unique-local fc00::/7
}

bool art_key_is_local(const Engine& engine, std::string_view key) {
  const std::optional<Host> host = host_of(key);
  if (!host) {
    return false;
  }
  if (host->address) {
    const auto& local = engine.seams().local_art_address;
    if (local ? local(*host->address) : is_local_address(*host->address)) {
      return true;
    }
  }
  const std::vector<std::string> players = player_hosts(engine);
  return std::find(players.begin(), players.end(), host->text) != players.end();
}

asio::awaitable<Result<std::vector<uint8_t>>> fetch_art(std::shared_ptr<Engine> engine,
                                                        wexo_runtime::Executor blocking,
                                                        std::string key) {
  const bool https = key.starts_with(kHttps);
  const bool http = key.starts_with(kHttp);
  // Before the cache: art from the internet is not shown, not even a copy kept from earlier.
  if (!engine->internet_art() && (https || (http && !art_key_is_local(*engine, key)))) {
    co_return WexoError::unsupported(std::string(kInternetArtOff));
  }
  // The engine, held by this frame, keeps its cache alive. Steps capture only plain pointers and
  // references: nothing in them needs destroying.
  art::ArtCache* const cache = engine->art().get();
  const auto lookup = [cache, &key] { return cache->get(key); };
  const art::ArtBytes cached = co_await on_pool(blocking, lookup);
  if (cached) {
    co_return *cached;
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
  std::vector<uint8_t> bytes(out->body.begin(), out->body.end());
  // A failed store only costs a download next time; the cache logs its own write failures.
  const auto store = [cache, &key, &bytes] { return cache->put(key, bytes); };
  (void)co_await on_pool(blocking, store);
  co_return bytes;
}

}  // namespace wexo_core::content
