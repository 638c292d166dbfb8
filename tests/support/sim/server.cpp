// The listening side of the simulator: the io thread, the speakers' HTTP servers and the SSDP
// responder. The only translation unit besides client.cpp that compiles Beast.

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <future>
#include <map>
#include <optional>
#include <stdexcept>

#include "sim/io_impl.h"

namespace wexo_sim::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;
using error_code = boost::system::error_code;

namespace {

// Process-wide, so ids stay distinct across listeners and across Io threads that create sessions
// at the same time. Counting starts at 1, which leaves HttpIn's default of 0 for no connection.
std::atomic<uint64_t> g_next_connection{1};
// 16 MiB. A larger body makes the read fail, and the session then closes without a reply.
constexpr size_t kBodyLimit = 16 * 1024 * 1024;

}  // namespace

// ---- Io -----------------------------------------------------------------------------------------

Io::Io() : m_impl(std::make_unique<Impl>()) {
  // The raw pointer stays valid for the thread's whole life because ~Io() calls stop(), which
  // joins before m_impl is destroyed.
  m_impl->thread = std::thread([impl = m_impl.get()] { impl->context.run(); });
}

Io::~Io() {
  stop();
}

// Must be called from a thread other than the io thread, which cannot join itself. The joinable()
// check is what lets the destructor call this again after an explicit stop().
void Io::stop() {
  m_impl->work.reset();
  m_impl->context.stop();
  if (m_impl->thread.joinable()) {
    m_impl->thread.join();
  }
}

void Io::post(std::function<void()> fn) {
  asio::post(m_impl->context, std::move(fn));
}

// Needs a running loop: once stop() has returned, a posted function never runs and the wait would
// not end. Listeners and responders close through here, so they have to be destroyed before their
// Io stops. The direct call on the io thread avoids waiting for itself.
void Io::run_sync(const std::function<void()>& fn) {
  if (on_io_thread()) {
    fn();
    return;
  }
  std::promise<void> done;
  asio::post(m_impl->context, [&] {
    fn();
    done.set_value();
  });
  done.get_future().wait();
}

bool Io::on_io_thread() const {
  return std::this_thread::get_id() == m_impl->thread.get_id();
}

// ---- HttpListener -------------------------------------------------------------------------------

namespace {

class Session;

}  // namespace

// Shared because the posted start and the pending accept each hold a reference, so it can outlive
// its HttpListener until the last such handler has run. Sessions point back weakly, which avoids a
// cycle with the sessions map.
struct HttpListener::Impl : std::enable_shared_from_this<HttpListener::Impl> {
  explicit Impl(asio::io_context& context) : acceptor(context) {}

  tcp::acceptor acceptor;
  HttpHandler handler;
  std::function<std::chrono::milliseconds()> idle_close;
  // Sessions stay here while they live, so that a hanging one (no pending operation) survives
  // until the listener closes.
  std::map<uint64_t, std::shared_ptr<Session>> sessions;
  // Read and written on the io thread alone, so it needs no lock. Handlers that complete after
  // close() check it and stop.
  bool closed = false;

  void accept();
  void close();
};

namespace {

// One accepted connection. It cycles through read(), on_read(), act() and write(), and back to
// read() while the connection is kept alive. Each step starts the next from its completion
// handler, whose `self` keeps the object alive; all of it runs on the io thread.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::weak_ptr<HttpListener::Impl> owner)
      : m_stream(std::move(socket)),
        m_timer(m_stream.get_executor()),
        m_owner(std::move(owner)),
        m_id(g_next_connection++) {
    error_code ec;
    // Taken while the socket is open, since a closed one has no remote endpoint. If the peer has
    // already gone, the address stays empty.
    const tcp::endpoint peer = m_stream.socket().remote_endpoint(ec);
    m_peer = ec ? "" : peer.address().to_string();
  }

  uint64_t id() const { return m_id; }

  void read() {
    const auto owner = m_owner.lock();
    if (!owner || owner->closed || m_closed) {
      return finish();
    }
    // A Beast parser handles a single message, so each request gets a new one. m_buffer is kept,
    // because it may already hold the first bytes of the next request.
    m_parser.emplace();
    m_parser->body_limit(kBodyLimit);
    const std::chrono::milliseconds idle =
        owner->idle_close ? owner->idle_close() : std::chrono::milliseconds(0);
    if (idle.count() > 0) {
      // The limit covers the whole read, not just the silence before the first byte: with 200 ms,
      // a request whose body is still arriving after that time fails too.
      m_stream.expires_after(idle);
    } else {
      m_stream.expires_never();
    }
    http::async_read(m_stream, m_buffer, *m_parser,
                     [self = shared_from_this()](error_code ec, size_t) { self->on_read(ec); });
  }

  void close() {
    // Set before the cancel because a timer that has already expired may have its handler queued;
    // cancel() cannot recall that handler, so it has to see this flag.
    m_closed = true;
    error_code ec;
    m_timer.cancel();
    m_stream.socket().shutdown(tcp::socket::shutdown_both, ec);
    m_stream.socket().close(ec);
  }

 private:
  void on_read(error_code ec) {
    const auto owner = m_owner.lock();
    // A peer that left, an idle timeout, a malformed request and an oversized body all arrive here
    // as `ec` and end the connection without an answer.
    if (ec || !owner || owner->closed) {
      return finish();
    }
    // The idle limit must not run on into the handler's delay or the writing of the reply.
    m_stream.expires_never();
    http::request<http::string_body> request = m_parser->release();
    HttpIn in;
    in.connection = m_id;
    in.peer = m_peer;
    in.method = std::string(request.method_string());
    in.target = std::string(request.target());
    for (const auto& field : request) {
      in.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    in.body = std::move(request.body());
    m_keep_alive = request.keep_alive();
    // Runs synchronously on the io thread, so no other connection of this Io makes progress until
    // it returns.
    HttpOut out = owner->handler(std::move(in));
    if (out.delay.count() > 0) {
      m_timer.expires_after(out.delay);
      m_timer.async_wait(
          [self = shared_from_this(), out = std::move(out)](error_code wait) mutable {
            if (wait || self->m_closed) {
              return self->finish();
            }
            self->act(std::move(out));
          });
      return;
    }
    act(std::move(out));
  }

  void act(HttpOut out) {
    switch (out.kind) {
      case HttpOut::Kind::Hang:
        return;  // nothing pending; the owner's map keeps the session (and the socket) alive
      case HttpOut::Kind::Close:
        return finish();
      case HttpOut::Kind::Head:
        return write_head(std::move(out));
      case HttpOut::Kind::Stream:
        return write_stream(std::move(out));
      case HttpOut::Kind::Reply:
        break;
    }
    // Honoured for Kind::Reply only; the other kinds have left the switch by now.
    if (out.before) {
      auto before = std::move(out.before);
      // std::function needs a copyable callable, so the reply is shared rather than captured by
      // move. It is moved out when the argument is called, which must therefore happen once.
      auto held = std::make_shared<HttpOut>(std::move(out));
      before([self = shared_from_this(), held] {
        // Posted rather than called, since the argument may be invoked from within `before` itself
        // or under a lock of its caller.
        asio::post(self->m_stream.get_executor(), [self, held] { self->write(std::move(*held)); });
      });
      return;
    }
    write(std::move(out));
  }

  void write(HttpOut out) {
    if (m_closed) {
      return;
    }
    // async_write only refers to the message, so the completion handler holds it until the write
    // is over.
    auto response = std::make_shared<http::response<http::string_body>>();
    response->version(11);
    response->result(out.status);
    for (const auto& [name, value] : out.headers) {
      // insert() keeps repeated names as separate fields, where set() would replace the earlier
      // one.
      response->insert(name, value);
    }
    response->body() = std::move(out.body);
    response->keep_alive(m_keep_alive && !out.close);
    // Derives Content-Length from the body, so the body has to be in place first.
    response->prepare_payload();
    http::async_write(
        m_stream, *response,
        [self = shared_from_this(), response, after = std::move(out.after)](error_code ec, size_t) {
          if (ec) {
            return self->finish();
          }
          // Runs before the next read, so what it starts is under way before another request on
          // this connection is handled. A failed write skips it.
          if (after) {
            after();
          }
          if (!response->keep_alive()) {
            error_code ignored;
            self->m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
            return self->finish();
          }
          self->read();
        });
  }

  // Writes the head alone and then leaves the connection open, reading nothing more.
  void write_head(const HttpOut& out) {
    auto head = std::make_shared<std::string>(
        fmt::format("HTTP/1.1 {} {}\r\n", out.status,
                    std::string_view(http::obsolete_reason(http::int_to_status(out.status)))));
    // The headers go out untouched, so a Content-Length here may promise a body that never
    // follows.
    for (const auto& [name, value] : out.headers) {
      *head += fmt::format("{}: {}\r\n", name, value);
    }
    *head += "\r\n";
    asio::async_write(m_stream, asio::buffer(*head),
                      [self = shared_from_this(), head](error_code ec, size_t) {
                        if (ec) {
                          self->finish();
                        }
                      });
  }

  // Writes the head of a chunked reply, then chunks without end until the peer goes away.
  void write_stream(const HttpOut& out) {
    auto head = std::make_shared<std::string>(fmt::format("HTTP/1.1 {} OK\r\n", out.status));
    for (const auto& [name, value] : out.headers) {
      *head += fmt::format("{}: {}\r\n", name, value);
    }
    *head += "Transfer-Encoding: chunked\r\n\r\n";
    // An empty body must not be written as a chunk: a chunk of size 0 marks the end of a chunked
    // reply. Sizes are hexadecimal, so a body of 26 bytes is announced as 1a.
    if (!out.body.empty()) {
      *head += fmt::format("{:x}\r\n{}\r\n", out.body.size(), out.body);
    }
    // Paced: one piece a chunk; otherwise chunks of some 16 KiB.
    std::string payload = out.piece;
    // Needs a non-empty piece, or the loop would not end. With "<a>" it stops at 16386 bytes, the
    // first multiple of 3 that reaches 16384, and the chunk header reads 4002.
    while (out.pace.count() == 0 && payload.size() < 16 * 1024) {
      payload += out.piece;
    }
    auto chunk =
        std::make_shared<const std::string>(fmt::format("{:x}\r\n{}\r\n", payload.size(), payload));
    asio::async_write(
        m_stream, asio::buffer(*head),
        [self = shared_from_this(), head, chunk, pace = out.pace](error_code ec, size_t) {
          if (ec) {
            return self->finish();
          }
          self->stream_on(chunk, pace);
        });
  }

  // Sends the same prepared chunk again and again, starting a write only when the previous one has
  // completed. A slow peer therefore holds the stream back instead of making memory grow.
  void stream_on(std::shared_ptr<const std::string> chunk, std::chrono::milliseconds pace) {
    if (m_closed) {
      return finish();
    }
    const auto next = [self = shared_from_this(), chunk, pace](error_code ec, size_t) {
      if (ec) {
        return self->finish();
      }
      if (pace.count() == 0) {
        return self->stream_on(chunk, pace);
      }
      // The pause counts from the end of the write, so a slow peer stretches the interval beyond
      // `pace`.
      self->m_timer.expires_after(pace);
      self->m_timer.async_wait([self, chunk, pace](error_code wait) {
        if (wait) {
          return self->finish();
        }
        self->stream_on(chunk, pace);
      });
    };
    asio::async_write(m_stream, asio::buffer(*chunk), next);
  }

  // Erasing may drop the map's reference; the caller's own shared_ptr keeps the session alive
  // until it returns. Calling this twice does no harm, as an id no longer in the map is ignored.
  void finish() {
    close();
    if (const auto owner = m_owner.lock()) {
      owner->sessions.erase(m_id);
    }
  }

  beast::tcp_stream m_stream;
  beast::flat_buffer m_buffer;
  std::optional<http::request_parser<http::string_body>> m_parser;
  asio::steady_timer m_timer;
  std::weak_ptr<HttpListener::Impl> m_owner;
  uint64_t m_id;
  std::string m_peer;
  bool m_keep_alive = true;
  bool m_closed = false;
};

}  // namespace

void HttpListener::Impl::accept() {
  acceptor.async_accept([self = shared_from_this()](error_code ec, tcp::socket socket) {
    if (self->closed) {
      return;
    }
    if (!ec) {
      auto session = std::make_shared<Session>(std::move(socket), self);
      // Registered before read(), because read() may finish at once and erase the session by its
      // id.
      self->sessions.emplace(session->id(), session);
      session->read();
    }
    // Accepts again even after an error, so one failed connection does not end the listener; only
    // `closed` does.
    self->accept();
  });
}

void HttpListener::Impl::close() {
  closed = true;
  error_code ec;
  acceptor.close(ec);
  // The local map keeps the sessions alive while they are closed, after the listener's own map has
  // let go of them.
  auto live = std::move(sessions);
  sessions.clear();
  for (auto& [id, session] : live) {
    session->close();
  }
}

HttpListener::HttpListener(Io& io, const std::string& ip, uint16_t port, HttpHandler handler,
                           std::function<std::chrono::milliseconds()> idle_close)
    : m_io(io), m_impl(std::make_shared<Impl>(io.impl().context)) {
  m_impl->handler = std::move(handler);
  m_impl->idle_close = std::move(idle_close);
  error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address(ip, ec), port);
  if (!ec) {
    m_impl->acceptor.open(endpoint.protocol(), ec);
  }
  if (!ec) {
    m_impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    m_impl->acceptor.bind(endpoint, ec);
  }
  if (!ec) {
    m_impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  }
  if (ec) {
    throw std::runtime_error(fmt::format("cannot listen on {}:{}: {}", ip, port, ec.message()));
  }
  // Read back because port 0 lets the system choose. The socket already listens here, so clients
  // may connect before the posted accept() runs; they wait in the backlog.
  m_port = m_impl->acceptor.local_endpoint().port();
  m_io.post([impl = m_impl] { impl->accept(); });
}

HttpListener::~HttpListener() {
  // Closing on the io thread keeps the sockets and the sessions map to one thread, and returning
  // only afterwards means the port is released when the destructor ends.
  m_io.run_sync([impl = m_impl] { impl->close(); });
}

// ---- UdpResponder -------------------------------------------------------------------------------

struct UdpResponder::Impl : std::enable_shared_from_this<UdpResponder::Impl> {
  explicit Impl(asio::io_context& context) : socket(context) {}

  udp::socket socket;
  // Filled by the pending receive together with `buffer`. There is one receive at a time, and
  // answer() finishes before the next starts, so neither is overwritten while in use.
  udp::endpoint sender;
  std::array<char, 8192> buffer{};
  std::function<std::vector<UdpOut>(const Datagram&)> handler;
  bool closed = false;

  void receive() {
    socket.async_receive_from(asio::buffer(buffer), sender,
                              [self = shared_from_this()](error_code ec, size_t n) {
                                if (self->closed) {
                                  return;
                                }
                                // An error costs this one datagram; the loop goes on until
                                // `closed` is set.
                                if (!ec) {
                                  self->answer(n);
                                }
                                self->receive();
                              });
  }

  void answer(size_t n) {
    const Datagram datagram{sender.address().to_string(), sender.port(),
                            std::string(buffer.data(), n), Clock::now()};
    for (const UdpOut& out : handler(datagram)) {
      // Each answer leaves from a socket bound to the answering speaker's own address.
      error_code ec;
      // Port 0 in the bind below gives each answer a free source port. An answer that cannot be
      // bound or sent is skipped, and the remaining ones still go out.
      udp::socket from(socket.get_executor());
      from.open(udp::v4(), ec);
      const auto address = asio::ip::make_address(out.from_ip, ec);
      if (!ec) {
        from.bind(udp::endpoint(address, 0), ec);
      }
      if (!ec) {
        from.send_to(asio::buffer(out.bytes), sender, 0, ec);
      }
    }
  }
};

UdpResponder::UdpResponder(Io& io, const std::string& ip, uint16_t port,
                           std::function<std::vector<UdpOut>(const Datagram&)> handler)
    : m_io(io), m_impl(std::make_shared<Impl>(io.impl().context)) {
  m_impl->handler = std::move(handler);
  error_code ec;
  const udp::endpoint endpoint(asio::ip::make_address(ip, ec), port);
  if (!ec) {
    m_impl->socket.open(endpoint.protocol(), ec);
  }
  if (!ec) {
    m_impl->socket.bind(endpoint, ec);
  }
  if (ec) {
    throw std::runtime_error(fmt::format("cannot bind UDP {}:{}: {}", ip, port, ec.message()));
  }
  m_port = m_impl->socket.local_endpoint().port();
  m_io.post([impl = m_impl] { impl->receive(); });
}

UdpResponder::~UdpResponder() {
  // Closing the socket completes the pending receive with an error, and its handler then finds
  // `closed` set and does not start another.
  m_io.run_sync([impl = m_impl] {
    impl->closed = true;
    error_code ec;
    impl->socket.close(ec);
  });
}

}  // namespace wexo_sim::net
