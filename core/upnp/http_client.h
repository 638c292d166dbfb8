#pragma once

// The core's HTTP/1.1 client: SOAP control, GENA SUBSCRIBE/UNSUBSCRIBE, device descriptions and
// album art all go through it.
//
//   http::Client client({.request_timeout = 5s, .connect_timeout = 3s});
//   http::Outcome out = co_await client.send({.method = "POST", .url = url,
//                                            .headers = {{"SOAPACTION", action}}, .body = body});
//   if (!out) return soap::map_http_error(out.error(), url);
//   unsigned status = out->status;
//
// A Client is a shared handle: copies share one keep-alive pool and one TLS context. Plain HTTP
// connections are kept per (host, port) after a complete reply the server did not ask to close;
// one unused for `idle_timeout` is never used again and is closed at the pool's next use (the
// pool has no timer of its own). An idle connection stays registered with the io_context it was
// opened on, so that the next request there uses it without setting it up again; a request on
// another io_context gets it moved over, and a context that goes away takes its idle connections
// with it, so a Client may outlive the runtime. A pooled connection is looked at before it is
// used; when one still fails before the first byte of the reply arrives (speakers drop idle
// connections at any moment) and the request could not be written in full, it goes out once more
// on a fresh connection. A request that was written in full may have been acted on although no
// reply came (a speaker that skips a track and then drops the connection), so it goes out again
// only when it is `repeatable` (a read). A fresh connection is never retried, and nothing is
// retried once a reply byte has arrived.
//
// HTTPS verifies the peer's certificate chain against the system CA store and its host name (SNI
// is sent for names). HTTPS connections are not pooled: they serve rare album-art fetches from
// arbitrary hosts. Redirects are never followed: a 3xx is a reply like any other.
//
// Every request is bounded: the whole-request deadline covers connecting, sending and reading the
// whole body; the connect deadline covers the name lookup, the TCP connect and the TLS handshake.
// A reply body over the request's `body_limit` is an error before it is stored.
//
// Thread safety: a Client may be used by any number of tasks at once. The pool's lock is held
// for list operations only, never across I/O. Cancelling the awaiting task closes the connection
// in use and rethrows the cancellation (operation_aborted).

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/asio.h"

namespace wexo_upnp::http {

namespace asio = boost::asio;
using Clock = wexo_runtime::Clock;
using ErrorCode = wexo_runtime::ErrorCode;

// Header fields in order, names as written.
using Headers = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::size_t kMiB = std::size_t{1} << 20;
inline constexpr std::size_t kDefaultBodyLimit = 16 * kMiB;

struct Settings {
  // From the start of connecting until the reply body has been read; none: no limit.
  std::optional<Clock::duration> request_timeout;
  // Name lookup, TCP connect and TLS handshake, within the whole-request deadline; none: only
  // the whole-request deadline applies.
  std::optional<Clock::duration> connect_timeout;
  // Pooled connections unused for this long are closed.
  Clock::duration idle_timeout = std::chrono::seconds(30);
  // Idle connections kept per (host, port); the oldest goes first.
  std::size_t max_idle_per_host = 8;
  // PEM certificates trusted in addition to the system store. The product leaves it empty; tests
  // use it to stand up a trusted loopback server.
  std::string extra_trust_pem;
};

struct Request {
  std::string method = "GET";
  // "http://" or "https://" URL; sent as its path and query (a fragment is not sent).
  std::string url;
  // Sent in this order after Host. Host, Content-Length, Transfer-Encoding and Connection are the
  // client's own and refused here, as are names that are not HTTP tokens and values holding CR,
  // LF or NUL.
  Headers headers;
  // Sent with Content-Length when not empty, or for POST and PUT.
  std::string body;
  // Replaces the client's whole-request deadline for this request.
  std::optional<Clock::duration> timeout;
  // Largest reply body accepted; a longer one fails with BodyTooLarge, nothing is allocated for it.
  std::size_t body_limit = kDefaultBodyLimit;
  // The server may receive it twice without harm (it only reads): it may be sent once more when a
  // kept-alive connection fails after the request was written but before any reply byte. GET and
  // HEAD always are.
  bool repeatable = false;
};

struct Response {
  unsigned status = 0;
  std::string reason;  // as the server wrote it
  Headers headers;     // in the order received
  std::string body;

  // The value of the first field with that name (case-insensitive).
  std::optional<std::string_view> header(std::string_view name) const;
};

class Error {
 public:
  enum class Kind {
    Timeout,         // a deadline passed (whole request or connect)
    InvalidUrl,      // not an absolute http(s) URL with a host
    InvalidRequest,  // a method, header name or value that cannot be sent
    Resolve,         // the host name did not resolve
    Connect,         // TCP connect failed
    Tls,             // TLS setup or handshake failed, verification included
    Send,            // writing the request failed
    Receive,         // reading the reply failed (reset, closed early)
    Protocol,        // the reply is not HTTP/1.x the parser accepts
    BodyTooLarge,    // the reply body is over the request's body_limit
  };

  Error(Kind kind, ErrorCode code = {}, std::string detail = {})
      : m_kind(kind), m_code(code), m_detail(std::move(detail)) {}

  Kind kind() const { return m_kind; }
  // The error underneath: an OS error number (system category), a TLS or parser error, or none.
  const ErrorCode& code() const { return m_code; }
  // The client's deadline, or the OS reporting ETIMEDOUT.
  bool is_timeout() const;
  // The OS error number when the failure came from the operating system.
  std::optional<int> os_error() const;
  // "connect: Connection refused", "timed out", ...
  std::string message() const;

 private:
  Kind m_kind;
  ErrorCode m_code;
  std::string m_detail;
};

std::string_view error_kind_name(Error::Kind kind);

// A Response or the Error that kept it from arriving whole.
class [[nodiscard]] Outcome {
 public:
  Outcome(Response response) : m_v(std::in_place_index<0>, std::move(response)) {}
  Outcome(Error error) : m_v(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return m_v.index() == 0; }
  explicit operator bool() const { return ok(); }
  Response& value() & { return std::get<0>(m_v); }
  const Response& value() const& { return std::get<0>(m_v); }
  Response&& value() && { return std::get<0>(std::move(m_v)); }
  Response* operator->() { return &value(); }
  const Response* operator->() const { return &value(); }
  const Error& error() const { return std::get<1>(m_v); }

 private:
  std::variant<Response, Error> m_v;
};

class Client {
 public:
  // Never fails: the TLS context is set up at the first HTTPS request (a failure there is that
  // request's Tls error).
  explicit Client(Settings settings = {});

  const Settings& settings() const;

  // Sends the request and reads the whole reply. Any status is a Response. Runs on the awaiting
  // task's executor; the Client may be destroyed while the request runs.
  asio::awaitable<Outcome> send(Request request) const;

  // Connections waiting in the pool (after closing the expired ones).
  std::size_t idle_connections() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> m_shared;
};

}  // namespace wexo_upnp::http
