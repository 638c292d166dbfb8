// The calling side: NOTIFYs from a speaker to its subscribers (on the simulator's io thread) and
// the synchronous test client and injector (each on an io_context of its own).

#include <fmt/format.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <optional>

#include "sim/io_impl.h"
#include "sim/sim.h"

namespace wexo_sim {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// Sends HTTP requests and UDP datagrams and hands back what came in reply. An Exchange runs one
// request as a chain of callbacks (connect, write, read) on the shared Io context, ends in
// finish() and reports through a callback. HttpConnection does the same steps synchronously by
// running a private io_context until each operation completes, and keeps its socket open between
// sends when the response allows it. Both build requests with make_request, bind the source
// address with bind_to and report failures as text in the result's error field. udp_exchange
// collects datagrams until it has enough or time runs out.
constexpr size_t kBodyLimit = 16 * 1024 * 1024;

bool has_header(const Pairs& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (beast::iequals(key, name)) {
      return true;
    }
  }
  return false;
}

http::request<http::string_body> make_request(const std::string& method, const std::string& target,
                                              const Pairs& headers, const std::string& body,
                                              const std::string& host) {
  http::request<http::string_body> request;
  request.method_string(method);
  request.target(target);
  // 11 means HTTP/1.1, where a connection stays open unless a side says otherwise.
  request.version(11);
  if (!has_header(headers, "host")) {
    request.set(http::field::host, host);
  }
  for (const auto& [name, value] : headers) {
    // insert rather than set: a name given twice goes out as two fields instead of the last one
    // winning.
    request.insert(name, value);
  }
  request.body() = body;
  // prepare_payload would overwrite framing headers, so it runs only when the caller gave neither.
  // A caller's Content-Length goes out as given even if it disagrees with the body.
  if (!has_header(headers, "content-length") && !has_header(headers, "transfer-encoding")) {
    request.prepare_payload();
  }
  return request;
}

Pairs headers_of(const http::response<http::string_body>& response) {
  Pairs out;
  // A repeated field, such as two Set-Cookie lines, yields one pair per occurrence.
  for (const auto& field : response) {
    out.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  return out;
}

// Binds the stream's socket to `ip` (any port) so the peer sees that source address.
error_code bind_to(beast::tcp_stream& stream, const std::string& ip) {
  error_code ec;
  // The socket has to be open before it can be bound, and the later connect reuses it as it is.
  // With an empty ip it stays unbound and the system picks the source address.
  stream.socket().open(tcp::v4(), ec);
  if (!ec && !ip.empty()) {
    const auto address = asio::ip::make_address(ip, ec);
    if (!ec) {
      stream.socket().bind(tcp::endpoint(address, 0), ec);
    }
  }
  return ec;
}

// One request and its response, used once. Each pending handler holds a shared_ptr to the object,
// which keeps the stream, buffers and parser alive until the last handler has run.
class Exchange : public std::enable_shared_from_this<Exchange> {
 public:
  Exchange(asio::io_context& context, net::OutRequest request,
           std::function<void(net::OutResult)> done)
      : m_stream(context), m_request(std::move(request)), m_done(std::move(done)) {}

  void start() {
    error_code ec = bind_to(m_stream, m_request.bind_ip);
    tcp::endpoint target;
    if (!ec) {
      // make_address accepts only literal addresses and does no name lookup; a host name ends up
      // as a "connect: ..." error.
      target = tcp::endpoint(asio::ip::make_address(m_request.host, ec), m_request.port);
    }
    if (ec) {
      return fail("connect", ec);
    }
    // Set once for the whole exchange: connect, write and read share this one deadline.
    m_stream.expires_after(m_request.timeout);
    m_stream.async_connect(target, [self = shared_from_this()](error_code connect) {
      if (connect) {
        return self->fail("connect", connect);
      }
      self->write();
    });
  }

 private:
  void write() {
    // Kept in a member because async_write only refers to the message, which must outlive this
    // function.
    m_http = make_request(m_request.method, m_request.target, m_request.headers, m_request.body,
                          fmt::format("{}:{}", m_request.host, m_request.port));
    http::async_write(m_stream, m_http, [self = shared_from_this()](error_code ec, size_t) {
      if (ec) {
        return self->fail("write", ec);
      }
      // Replaces Beast's default limit of 8 MB for responses. A body above 16 MiB ends as a "read:
      // ..." error.
      self->m_parser.body_limit(kBodyLimit);
      http::async_read(self->m_stream, self->m_buffer, self->m_parser,
                       [self](error_code read, size_t) {
                         if (read) {
                           return self->fail("read", read);
                         }
                         const auto& response = self->m_parser.get();
                         net::OutResult result;
                         result.status = response.result_int();
                         result.headers = headers_of(response);
                         result.body = response.body();
                         self->finish(std::move(result));
                       });
    });
  }

  void fail(std::string_view step, error_code ec) {
    net::OutResult result;
    result.error = fmt::format("{}: {}", step, ec.message());
    finish(std::move(result));
  }

  void finish(net::OutResult result) {
    error_code ignored;
    // Errors are ignored because the socket may never have connected or may already be closed by
    // the timeout. The connection is closed even if the peer offered to keep it alive.
    m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    m_stream.socket().close(ignored);
    if (m_done) {
      // The callback is moved out before the call, so the exchange no longer owns it, or anything
      // it captured, while it runs.
      auto done = std::move(m_done);
      done(std::move(result));
    }
  }

  beast::tcp_stream m_stream;
  net::OutRequest m_request;
  std::function<void(net::OutResult)> m_done;
  http::request<http::string_body> m_http;
  beast::flat_buffer m_buffer;
  http::response_parser<http::string_body> m_parser;
};

}  // namespace

void net::async_request(Io& io, OutRequest request, std::function<void(OutResult)> done) {
  auto exchange =
      std::make_shared<Exchange>(io.impl().context, std::move(request), std::move(done));
  // start() is posted so that the stream is touched only from the context's thread, whichever
  // thread calls here. It also means done is not called from inside this function. The lambda owns
  // the exchange until start() has taken its own reference.
  asio::post(io.impl().context, [exchange] { exchange->start(); });
}

// ---- HttpConnection -----------------------------------------------------------------------------

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  // Names compare without regard to case, and the first match wins when a field is repeated.
  for (const auto& [key, value] : headers) {
    if (beast::iequals(key, name)) {
      return value;
    }
  }
  return std::nullopt;
}

// State of one synchronous connection. The context is declared before the stream so that it is
// destroyed after it.
struct HttpConnection::Impl {
  asio::io_context context;
  std::optional<beast::tcp_stream> stream;
  // Lives as long as the connection, since a read may pull in bytes beyond the response it was
  // for; the next read starts with them.
  beast::flat_buffer buffer;
  std::string from_ip;
  std::string host;
  uint16_t port = 0;
  // What this side knows: a peer that closes an idle connection is noticed only by the next send
  // or wait_closed.
  bool open = false;
  // Not reset by drop(), so it still names the last connection's port after a close.
  uint16_t local_port = 0;

  // Runs the io_context until the pending operation completes.
  void run() {
    // A context that has run out of work stays stopped; without restart() the next run() would
    // return at once and the handler would not be called.
    context.restart();
    context.run();
  }

  void drop() {
    if (stream) {
      error_code ignored;
      stream->socket().shutdown(tcp::socket::shutdown_both, ignored);
      stream->socket().close(ignored);
    }
    stream.reset();
    // Leftover bytes belong to the old connection and would be parsed as the start of the next
    // one's response.
    buffer.clear();
    open = false;
  }

  error_code connect(std::chrono::milliseconds timeout) {
    drop();
    stream.emplace(context);
    error_code ec = bind_to(*stream, from_ip);
    tcp::endpoint target;
    if (!ec) {
      target = tcp::endpoint(asio::ip::make_address(host, ec), port);
    }
    if (ec) {
      return ec;
    }
    stream->expires_after(timeout);
    // Capturing the local ec by reference works because run() returns only after this handler has
    // been called.
    stream->async_connect(target, [&](error_code connect) { ec = connect; });
    run();
    if (!ec) {
      open = true;
      local_port = stream->socket().local_endpoint(ec).port();
    }
    return ec;
  }
};

HttpConnection::HttpConnection(std::string from_ip, std::string host, uint16_t port)
    : m_impl(std::make_unique<Impl>()) {
  m_impl->from_ip = std::move(from_ip);
  m_impl->host = std::move(host);
  m_impl->port = port;
}

HttpConnection::~HttpConnection() {
  m_impl->drop();
}

HttpResponse HttpConnection::send(const HttpRequest& request, std::chrono::milliseconds timeout) {
  Impl& c = *m_impl;
  HttpResponse out;
  // Reconnects on demand after a close or an error. A request that fails is not retried: the call
  // returns the error, and the next one opens a new connection.
  if (!c.open) {
    if (const error_code ec = c.connect(timeout)) {
      out.error = fmt::format("connect: {}", ec.message());
      c.drop();
      return out;
    }
  }
  auto http_request = make_request(request.method, request.target, request.headers, request.body,
                                   fmt::format("{}:{}", c.host, c.port));
  error_code ec;
  // Each step gets the full timeout anew, unlike in Exchange. With 2 s, a send that also has to
  // connect can take up to 6 s.
  c.stream->expires_after(timeout);
  http::async_write(*c.stream, http_request, [&](error_code write, size_t) { ec = write; });
  c.run();
  if (ec) {
    out.error = fmt::format("write: {}", ec.message());
    c.drop();
    return out;
  }
  http::response_parser<http::string_body> parser;
  parser.body_limit(kBodyLimit);
  c.stream->expires_after(timeout);
  http::async_read(*c.stream, c.buffer, parser, [&](error_code read, size_t) { ec = read; });
  c.run();
  if (ec) {
    out.error = fmt::format("read: {}", ec.message());
    c.drop();
    return out;
  }
  const auto& response = parser.get();
  out.status = response.result_int();
  out.headers = headers_of(response);
  out.body = response.body();
  // Leaves the idle connection without a deadline; the next send or wait_closed sets its own.
  c.stream->expires_never();
  if (!response.keep_alive()) {
    c.drop();
  }
  return out;
}

bool HttpConnection::connected() const {
  return m_impl->open;
}

uint16_t HttpConnection::local_port() const {
  return m_impl->local_port;
}

void HttpConnection::close() {
  m_impl->drop();
}

bool HttpConnection::wait_closed(std::chrono::milliseconds timeout) {
  Impl& c = *m_impl;
  // A connection that is already closed, or was never opened, counts as closed.
  if (!c.open) {
    return true;
  }
  char byte = 0;
  error_code ec;
  c.stream->expires_after(timeout);
  // Reads a single byte just to learn how the connection ends: end of stream or a reset gives
  // true, a timeout or an actual byte gives false. The connection is dropped in each case.
  c.stream->async_read_some(asio::buffer(&byte, 1), [&](error_code read, size_t) { ec = read; });
  c.run();
  // A timeout means we closed it ourselves: the peer kept it open.
  const bool peer_closed = ec && ec != beast::error::timeout;
  c.drop();
  return peer_closed;
}

HttpResponse inject(const std::string& from_ip, const std::string& host, uint16_t port,
                    const HttpRequest& request, std::chrono::milliseconds timeout) {
  // A fresh connection for a single request; its destructor closes the socket on return.
  HttpConnection connection(from_ip, host, port);
  return connection.send(request, timeout);
}

std::vector<Datagram> udp_exchange(const std::string& from_ip, const std::string& to_ip,
                                   uint16_t to_port, const std::string& bytes,
                                   std::chrono::milliseconds wait, size_t expected) {
  using udp = asio::ip::udp;
  asio::io_context context;
  udp::socket socket(context);
  socket.open(udp::v4());
  socket.bind(udp::endpoint(asio::ip::make_address(from_ip), 0));
  // Sent before the first receive is armed. Quick replies are not lost, because the bound socket
  // queues them.
  socket.send_to(asio::buffer(bytes), udp::endpoint(asio::ip::make_address(to_ip), to_port));

  std::vector<Datagram> received;
  std::array<char, 8192> buffer{};
  udp::endpoint sender;
  asio::steady_timer deadline(context, wait);
  deadline.async_wait([&](error_code ec) {
    if (!ec) {
      // Time is up: the pending receive completes with an error, is not armed again, and run()
      // ends with what has arrived.
      socket.cancel();
    }
  });
  std::function<void()> receive = [&] {
    socket.async_receive_from(asio::buffer(buffer), sender, [&](error_code ec, size_t n) {
      if (ec) {
        return;
      }
      // Address and bytes are copied out here, since the next receive reuses both sender and
      // buffer.
      received.push_back(Datagram{sender.address().to_string(), sender.port(),
                                  std::string(buffer.data(), n), Clock::now()});
      if (received.size() >= expected) {
        // Cancelling the timer leaves no work, so run() returns early. The check comes after a
        // datagram is stored, so even expected = 0 waits for one datagram or the deadline.
        deadline.cancel();
        return;
      }
      receive();
    });
  };
  receive();
  context.run();
  return received;
}

}  // namespace wexo_sim
