// The callback server's HTTP connections. The only file of the core that compiles Beast's
// server side; keep it that way, it is slow to build.

#include "events/gena.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <utility>

#include "events/gena_http.h"
#include "events/notify_text.h"
#include "runtime/log.h"
#include "runtime/time.h"

namespace wexo_events {

namespace {

namespace beast = boost::beast;
using asio::ip::tcp;
using wexo_runtime::ErrorCode;
using wexo_runtime::Executor;

constexpr std::string_view kTarget = "wexo_events";

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// What a connection reads at once to begin with (see serve_connection).
constexpr std::size_t kFirstRead = 16 * 1024;

// A body that takes memory as its bytes arrive, never for a length it only declares (a peer can
// declare 4 MiB and send nothing), and never more than twice what has come or more than the
// declared length or the limit. What it holds is charged to the server's budget; a body the
// budget cannot take ends the read with not_enough_memory.
struct ArrivingBody {
  struct value_type {
    std::string bytes;
    std::size_t limit = max_notify_body;
    BodyBudget::Charge charge;
  };

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& body) : m_body(body) {}

    void init(const boost::optional<std::uint64_t>& length, beast::error_code& error) {
      m_ceiling = m_body.limit;
      if (length && *length < m_ceiling) {
        m_ceiling = static_cast<std::size_t>(*length);
      }
      error = {};
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, beast::error_code& error) {
      std::string& bytes = m_body.bytes;
      const std::size_t size = asio::buffer_size(buffers);
      const std::size_t needed = bytes.size() + size;
      if (needed > bytes.capacity()) {
        const std::size_t wanted =
            std::max(needed, std::min(2 * bytes.capacity(), std::max(m_ceiling, needed)));
        if (!m_body.charge.hold(wanted)) {
          error = boost::system::errc::make_error_code(boost::system::errc::not_enough_memory);
          return 0;
        }
        // Grown by hand: reserve() may round up past what the budget was asked for.
        std::string grown;
        grown.reserve(wanted);
        grown.append(bytes);
        bytes.swap(grown);
      }
      for (const auto buffer : beast::buffers_range_ref(buffers)) {
        bytes.append(static_cast<const char*>(buffer.data()), buffer.size());
      }
      error = {};
      return size;
    }

    void finish(beast::error_code& error) { error = {}; }

   private:
    value_type& m_body;
    std::size_t m_ceiling = 0;
  };
};

using Parser = http::request_parser<ArrivingBody>;

// A peer on an IPv6 socket may show up as ::ffff:a.b.c.d; the gate compares with the plain IPv4
// host of a base URL.
asio::ip::address plain_address(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  return address;
}

bool expects_continue(const http::request_header<>& header) {
  return header.version() >= 11 && beast::iequals(header[http::field::expect], "100-continue");
}

// How a connection closes when its place is taken for another: on its own strand, where its
// task uses the stream.
struct Eviction {
  explicit Eviction(Executor connection_strand) : strand(std::move(connection_strand)) {}
  Executor strand;
  beast::tcp_stream* stream = nullptr;  // while the task serves; on the strand only
  bool evicted = false;                 // on the strand only
};

// One connection as its requests see it.
struct Connection {
  beast::tcp_stream& stream;
  beast::flat_buffer& buffer;
  asio::ip::address peer;
  ServerState& state;
  ConnectionTable::Place& place;
  Clock::time_point end_of_life;

  // The deadline of the next read or write: the I/O limit, and never past the end of life.
  void arm() {
    const Clock::time_point now = Clock::now();
    stream.expires_at(end_of_life - now > state.limits.io ? now + state.limits.io : end_of_life);
  }
  // Whether another request may follow: a full I/O limit of life is left for it.
  bool has_time_for_another() const { return end_of_life - Clock::now() >= state.limits.io; }
};

// The body of a request whose head the connection has read, from the rest of the stream.
class StreamBody final : public BodySource {
 public:
  StreamBody(Connection& connection, Parser& parser) : m_connection(connection), m_parser(parser) {}

  asio::awaitable<BodyRead> read(std::size_t limit) override {
    // Only a request that passed the gate gets this far: a subscribed speaker's.
    m_connection.place.trust();
    if (!m_parser.is_done()) {
      // A declared length is checked before anything is read (or reserved); a chunked body is
      // cut off by the parser as soon as its chunks pass the limit.
      const boost::optional<std::uint64_t> declared = m_parser.content_length();
      if (declared && *declared > limit) {
        co_return BodyRead{BodyRead::Status::too_large, {}, {}};
      }
      m_parser.body_limit(limit);
      m_parser.get().body().limit = limit;
      m_parser.get().body().charge = m_connection.state.bodies->charge();
      if (expects_continue(m_parser.get())) {
        http::response<http::empty_body> go_on(http::status::continue_, 11);
        m_connection.arm();
        auto [write_error, written] =
            co_await http::async_write(m_connection.stream, go_on, kTuple);
        if (write_error) {
          co_return BodyRead{BodyRead::Status::failed, {}, {}};
        }
      }
      m_connection.arm();
      auto [read_error, read] =
          co_await http::async_read(m_connection.stream, m_connection.buffer, m_parser, kTuple);
      if (read_error == http::error::body_limit) {
        co_return BodyRead{BodyRead::Status::too_large, {}, {}};
      }
      if (read_error == boost::system::errc::not_enough_memory) {
        co_return BodyRead{BodyRead::Status::over_budget, {}, {}};
      }
      if (read_error) {
        co_return BodyRead{BodyRead::Status::failed, {}, {}};
      }
    }
    ArrivingBody::value_type& body = m_parser.get().body();
    co_return BodyRead{BodyRead::Status::ok, std::move(body.bytes), std::move(body.charge)};
  }

 private:
  Connection& m_connection;
  Parser& m_parser;
};

// Reads one request from the connection and answers it. False when the connection is to end:
// an error, or an answer that did not keep the connection alive.
asio::awaitable<bool> serve_request(Connection& connection, EventSender events, GatePtr gate) {
  Parser parser;
  // Beast would refuse a declared length over its default limit while reading the head, ahead of
  // the method and path checks; the handler applies our own limit when it reads the body.
  parser.body_limit(boost::none);
  connection.arm();
  auto [read_error, head_size] =
      co_await http::async_read_header(connection.stream, connection.buffer, parser, kTuple);
  if (read_error) {
    co_return false;
  }
  StreamBody body(connection, parser);
  Response response = co_await handle(request_from_header(parser.get(), connection.peer, body),
                                      std::move(events), std::move(gate));
  // A refusal ends the connection: whoever was refused has no business keeping it. A body left
  // unread would be taken for the next request: close then too.
  const bool keep_alive = response.result() == http::status::ok && parser.is_done() &&
                          parser.get().keep_alive() && connection.has_time_for_another();
  response.keep_alive(keep_alive);
  connection.arm();
  auto [write_error, written] = co_await http::async_write(connection.stream, response, kTuple);
  co_return !write_error && keep_alive;
}

// One HTTP/1 connection: requests one after another while the peer keeps it open. Any
// connection-level error (malformed request, reset, time limit) ends it without a word.
asio::awaitable<void> serve_connection(tcp::socket socket, asio::ip::address peer,
                                       EventSender events, GatePtr gate,
                                       std::shared_ptr<ServerState> state,
                                       std::unique_ptr<ConnectionTable::Place> place,
                                       std::shared_ptr<Eviction> eviction) {
  if (eviction->evicted) {
    co_return;
  }
  const Clock::time_point end_of_life = Clock::now() + state->limits.lifetime;
  beast::tcp_stream stream(std::move(socket));
  eviction->stream = &stream;
  struct Unregister {
    Eviction& eviction;
    ~Unregister() { eviction.stream = nullptr; }
  } unregister{*eviction};
  beast::flat_buffer buffer;
  // Room for a whole ordinary NOTIFY (head and a LastChange body of a few KB) in one read: an
  // empty buffer reads 512 bytes at a time, and every further read is another trip through the
  // reactor before the event can go on.
  buffer.reserve(kFirstRead);
  Connection connection{stream, buffer, peer, *state, *place, end_of_life};
  for (;;) {
    const bool more = co_await serve_request(connection, events, gate);
    if (!more) {
      break;
    }
  }
  ErrorCode error;
  stream.socket().shutdown(tcp::socket::shutdown_send, error);
}

class ListenerSource final : public detail::ConnectionSource {
 public:
  explicit ListenerSource(tcp::acceptor acceptor) : m_acceptor(std::move(acceptor)) {}

  asio::awaitable<std::tuple<ErrorCode, tcp::socket>> accept(
      const Executor& socket_executor) override {
    auto [error, socket] = co_await m_acceptor.async_accept(socket_executor, kTuple);
    co_return std::tuple<ErrorCode, tcp::socket>(error, std::move(socket));
  }

  Executor executor() override { return m_acceptor.get_executor(); }

 private:
  tcp::acceptor m_acceptor;
};

}  // namespace

Response reply(uint16_t status) {
  Response response;
  response.version(11);
  response.result(status);
  response.prepare_payload();
  return response;
}

NotifyRequest request_from_header(const http::request_header<>& header,
                                  const asio::ip::address& peer, BodySource& body) {
  NotifyRequest request;
  request.method = std::string(header.method_string());
  request.target = std::string(header.target());
  if (const auto sid = header.find("SID"); sid != header.end()) {
    request.sid = std::string(sid->value());
  }
  if (const auto seq = header.find("SEQ"); seq != header.end()) {
    request.seq = std::string(seq->value());
  }
  request.peer = peer;
  request.body = &body;
  return request;
}

asio::awaitable<Response> handle(NotifyRequest request, EventSender events, GatePtr gate) {
  if (request.method != "NOTIFY") {
    co_return reply(405);
  }
  const std::optional<CallbackPath> path = parse_callback_path(request_path(request.target));
  if (!path) {
    co_return reply(404);
  }
  const std::string sid(header_text(request.sid).value_or(std::string_view()));
  const std::optional<uint32_t> seq = read_seq(request.seq);

  const asio::ip::address peer = plain_address(request.peer);
  if (!gate || !gate->accept(path->target_id, path->service, peer, sid)) {
    WEXO_DEBUG(kTarget, "NOTIFY refused", {"target", path->target_id},
               {"service", wexo_upnp::soap::service_short(path->service)},
               {"peer", peer.to_string()}, {"sid", sid});
    co_return reply(412);
  }

  BodyRead body{BodyRead::Status::failed, {}, {}};
  if (request.body != nullptr) {
    body = co_await request.body->read(max_notify_body);
  }
  if (body.status == BodyRead::Status::too_large) {
    co_return reply(413);
  }
  if (body.status == BodyRead::Status::over_budget) {
    co_return reply(503);
  }
  if (body.status != BodyRead::Status::ok) {
    co_return reply(400);
  }

  wexo_model::Result<wexo_upnp::events::PropertyList> properties =
      wexo_upnp::events::parse_property_set(utf8_lossy(body.bytes));
  if (!properties) {
    WEXO_WARN(kTarget, "unparseable NOTIFY", {"error", properties.error()});
    co_return reply(400);
  }
  // A closed channel means the event loop is gone; the speaker still gets its 200.
  events.send(GenaEvent{std::string(path->target_id), path->service, sid, seq,
                        std::move(properties).value()});
  co_return reply(200);
}

namespace detail {

asio::awaitable<void> accept_loop(std::unique_ptr<ConnectionSource> source, EventSender events,
                                  GatePtr gate, std::shared_ptr<ServerState> state) {
  for (;;) {
    // The connection's socket and its task share one strand, so the stream's deadline timer
    // never runs alongside the task.
    const Executor strand = asio::make_strand(source->executor());
    auto [error, socket] = co_await source->accept(strand);
    const asio::cancellation_state cancellation = co_await asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != asio::cancellation_type::none) {
      co_return;
    }
    if (error) {
      co_await wexo_runtime::sleep_for(accept_error_pause);
      continue;
    }
    ErrorCode no_peer;
    const tcp::endpoint remote = socket.remote_endpoint(no_peer);
    if (no_peer) {
      continue;
    }
    const asio::ip::address peer = plain_address(remote.address());
    auto eviction = std::make_shared<Eviction>(strand);
    std::unique_ptr<ConnectionTable::Place> place = state->connections->admit(peer, [eviction] {
      asio::post(eviction->strand, [eviction] {
        eviction->evicted = true;
        if (eviction->stream != nullptr) {
          eviction->stream->close();
        }
      });
    });
    if (!place) {
      // No place: the descriptor goes back at once, before the peer can send anything.
      socket.close(no_peer);
      continue;
    }
    // Detached: a connection is served to its end even after the server is stopped.
    wexo_runtime::spawn(strand,
                        serve_connection(std::move(socket), peer, events, gate, state,
                                         std::move(place), std::move(eviction)),
                        "gena connection");
  }
}

}  // namespace detail

asio::awaitable<void> accept_loop(tcp::acceptor listener, EventSender events, GatePtr gate,
                                  std::shared_ptr<ServerState> state) {
  co_await detail::accept_loop(std::make_unique<ListenerSource>(std::move(listener)),
                               std::move(events), std::move(gate), std::move(state));
}

wexo_model::Result<Listener> bind(const Executor& executor, const asio::ip::address& address) {
  tcp::acceptor acceptor(executor);
  const tcp::endpoint wanted(address, 0);
  ErrorCode error;
  acceptor.open(wanted.protocol(), error);
  if (!error) {
    acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  }
  if (!error) {
    acceptor.bind(wanted, error);
  }
  if (!error) {
    acceptor.listen(asio::socket_base::max_listen_connections, error);
  }
  tcp::endpoint bound;
  if (!error) {
    bound = acceptor.local_endpoint(error);
  }
  if (error) {
    return wexo_model::WexoError::io(error.message());
  }
  return Listener{std::move(acceptor), bound.port()};
}

GenaServer GenaServer::start(const Executor& executor, Listener listener, EventSender events,
                             GatePtr gate, const ServerLimits& limits) {
  GenaServer server;
  server.m_port = listener.port;
  server.m_state = std::make_shared<ServerState>(limits);
  server.m_task = wexo_runtime::spawn(
      executor,
      accept_loop(std::move(listener.acceptor), std::move(events), std::move(gate), server.m_state),
      "gena accept loop");
  return server;
}

}  // namespace wexo_events
