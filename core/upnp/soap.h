#pragma once

// The core's road to a speaker's UPnP control interface and to plain HTTP reads: SOAP actions,
// the GETs of device descriptions and album art, and the mapping of HTTP failures onto WexoError.
//
//   soap::SoapClient client(std::chrono::seconds(5));      // one for the whole core; copies share
//   Result<soap::Reply> r = co_await client.call(base_url, soap::Service::RenderingControl,
//                                                "GetVolume", {{"InstanceID", "0"},
//                                                              {"Channel", "Master"}});
//
// Nothing here retries (apart from the HTTP client's one resend on a kept-alive connection the
// speaker had dropped); retrying belongs to the caller.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/result.h"
#include "upnp/http_client.h"
#include "upnp/soap_types.h"

namespace wexo_upnp::soap {

namespace asio = boost::asio;
using Clock = wexo_runtime::Clock;

// Reply bodies are held whole; a peer cannot make us hold more than this.
inline constexpr std::size_t kSoapReplyLimit = 16 * http::kMiB;
// What an action's reply may hold (reply_limit). A speaker that streams without end pays for
// each request no more than the answer could hold: a state read or a command's reply is a few KB
// (a track's metadata the largest part of it); an alarm list a few hundred bytes an alarm; a
// Browse page its requested count of entries, each a few KB at most (a favourite carries its
// stored metadata); the zone-group state a household's topology, which as a notification may be
// 4 MiB and is escaped once more here. Each is many times what real speakers send.
inline constexpr std::size_t kStateReplyLimit = 256 * 1024;
inline constexpr std::size_t kAlarmListReplyLimit = 1 * http::kMiB;
inline constexpr std::size_t kBrowseEntryLimit = 160 * 1024;
inline constexpr std::size_t kTopologyReplyLimit = kSoapReplyLimit;
inline constexpr std::size_t kArtLimit = 32 * http::kMiB;
// An unreachable speaker fails this fast even when the command timeout is long.
inline constexpr Clock::duration kMaxConnectTimeout = std::chrono::seconds(3);

// The OS error number that means "this app was denied local-network access". Only macOS reports
// the denial that way (EHOSTUNREACH, 65). On Linux nothing denies an app the local network, an
// EHOSTUNREACH is an ordinary routing failure (a speaker that is off), and 65 is another error
// altogether (ENOPKG), so the classification is switched off there.
#if defined(__APPLE__)
inline constexpr std::optional<int> kLocalNetworkDeniedErrno = 65;
#else
inline constexpr std::optional<int> kLocalNetworkDeniedErrno = std::nullopt;
#endif

class SoapClient {
 public:
  // The HTTP client's settings for a command timeout: that whole-request deadline, a connect
  // deadline of at most 3 s, idle pooled connections closed after 30 s.
  static http::Settings settings_for(Clock::duration command_timeout);

  explicit SoapClient(Clock::duration command_timeout);

  // Sends the action to base_url + the service's control path and returns the output arguments.
  // The HTTP status is not looked at: a fault comes with 500 and is read like any reply.
  asio::awaitable<wexo_model::Result<Reply>> call(std::string base_url, Service service,
                                                  std::string action, Args args) const;
  // GET; the body decoded as UTF-8 (U+FFFD for invalid sequences). A status outside 200-299 is
  // Io "GET {url}: HTTP {status text}"; a body over `body_limit` is Io "GET {url}: HTTP body too
  // large".
  asio::awaitable<wexo_model::Result<std::string>> get_text(
      std::string url, std::size_t body_limit = kSoapReplyLimit) const;
  // GET; the body unchanged, at most kArtLimit bytes.
  asio::awaitable<wexo_model::Result<std::vector<uint8_t>>> get_bytes(std::string url) const;

  // The client underneath (same pool).
  const http::Client& http() const { return m_http; }

 private:
  http::Client m_http;
};

// The request body: the SOAP 1.1 envelope around the action element, no white space anywhere,
// values escaped, names written unchanged.
std::string build_envelope(Service service, std::string_view action, const Args& args);

// True for the actions that only read ("Get..." and "Browse"): the only ones the HTTP client may
// send twice when a kept-alive connection fails before the reply. Every other action changes the
// speaker's state and is sent at most once.
bool is_read_only_action(std::string_view action);

// The largest reply body accepted for the action: kTopologyReplyLimit for GetZoneGroupState,
// kAlarmListReplyLimit for ListAlarms, a Browse's kStateReplyLimit plus kBrowseEntryLimit for each
// entry its RequestedCount asks for (at most kSoapReplyLimit; an unreadable count counts as the
// most a page holds), and kStateReplyLimit for everything else.
std::size_t reply_limit(Service service, std::string_view action, const Args& args);

// Reads a reply body: the UPnP fault it holds, else the children of "{action}Response".
wexo_model::Result<Reply> parse_response(std::string_view body, std::string_view action);

// Timeout for the client's deadlines and OS time-outs; Io "Local network access is blocked
// (EHOSTUNREACH to {target})" for a denied local network; Unreachable(target) for the rest.
wexo_model::WexoError map_http_error(const http::Error& error, std::string_view target);
// The same with the platform's denial errno given explicitly (none: no such classification).
wexo_model::WexoError map_http_error(const http::Error& error, std::string_view target,
                                     std::optional<int> denied_errno);

// True exactly for the Io error map_http_error gives for a denied local network.
bool is_local_network_denied(const wexo_model::WexoError& error);

// The standard reason phrase of a status code, if it has one.
std::optional<std::string_view> reason_phrase(unsigned status);
// "404 Not Found"; "599 <unknown status code>" for a code without a phrase.
std::string status_text(unsigned status);

// The text with every ill-formed UTF-8 sequence (each maximal invalid part) replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace wexo_upnp::soap
