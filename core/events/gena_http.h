#pragma once

// The HTTP side of the callback server: the request handler and the pieces the connection task
// feeds it with. The engine needs only events/gena.h; this header is for the server itself, its
// tests and the fuzz target (it pulls in Beast's message types).

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

#include "events/gena.h"

namespace wexo_events {

namespace http = boost::beast::http;

using Response = http::response<http::empty_body>;

struct BodyRead {
  enum class Status { ok, failed, too_large, over_budget };
  Status status = Status::failed;
  std::string bytes;  // the whole body when ok
  // What the bytes draw on the server's budget; given back with them.
  BodyBudget::Charge charge;
};

// Where a request's body comes from. The handler reads it at most once, and only after the
// request has passed the checks that need no body.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // The whole body, or too_large as soon as it is known to exceed `limit` bytes (before reading
  // anything when the length is declared), over_budget when the server cannot let it hold the
  // bytes that have come, or failed. Called only once the request has passed the gate.
  virtual asio::awaitable<BodyRead> read(std::size_t limit) = 0;
};

// What the handler looks at: the request head as it arrived and its sender.
struct NotifyRequest {
  std::string method;              // as sent; compared case-sensitively
  std::string target;              // the request target as sent
  std::optional<std::string> sid;  // raw "SID" header value
  std::optional<std::string> seq;  // raw "SEQ" header value
  asio::ip::address peer;
  // Not owned; outlives the handling of the request.
  BodySource* body = nullptr;
};

// The request head's fields the handler uses, taken from a parsed header.
NotifyRequest request_from_header(const http::request_header<>& header,
                                  const asio::ip::address& peer, BodySource& body);

// Answers one request (see events/gena.h for the statuses and their order) and forwards an
// accepted notification on `events`. Never fails.
asio::awaitable<Response> handle(NotifyRequest request, EventSender events, GatePtr gate);

// A response with only the status (and the Content-Length: 0 that tells the peer it is complete).
Response reply(uint16_t status);

namespace detail {

// Where the accept loop gets its connections from: the listener, or in tests a wrapper that
// fails on purpose.
class ConnectionSource {
 public:
  virtual ~ConnectionSource() = default;
  // The next connection, its socket on `socket_executor`.
  virtual asio::awaitable<std::tuple<wexo_runtime::ErrorCode, asio::ip::tcp::socket>> accept(
      const wexo_runtime::Executor& socket_executor) = 0;
  // What connection strands are made from (the runtime's executor, not the loop's own strand).
  virtual wexo_runtime::Executor executor() = 0;
};

asio::awaitable<void> accept_loop(std::unique_ptr<ConnectionSource> source, EventSender events,
                                  GatePtr gate, std::shared_ptr<ServerState> state);

}  // namespace detail

}  // namespace wexo_events
