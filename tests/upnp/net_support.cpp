/*
 * Runs a small scripted HTTP server on loopback for client tests, in plain text or over TLS. One
 * background thread accepts connections and runs a coroutine for each, which reads a request,
 * records it, asks the handler for raw reply bytes and writes them unchanged, so replies may be
 * malformed on purpose. The test thread reads the recorded requests and the handshake count
 * through a mutex. The handler is called on the server's thread, so whatever it refers to must
 * outlive the server.
 */
#include "upnp/net_support.h"

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "runtime/coroutine_frames.h"

namespace wexo_upnp::testing {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// Completions return the error code as part of a tuple instead of throwing, so a client hanging up
// simply ends the coroutine.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

std::size_t content_length(std::string_view head) {
  std::string lower(head);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto at = lower.find("\r\ncontent-length:");
  // The leading line break ties the match to the start of a header line; together with the name
  // and colon it is the 17 characters skipped below. A head without the header counts as having no
  // body.
  if (at == std::string::npos) {
    return 0;
  }
  return std::stoul(lower.substr(at + 17));
}

}  // namespace

// Extra headers go in directly before Content-Length, so each of them must bring its own "\r\n".
std::string http_reply(std::string_view status_line, std::string_view body,
                       std::string_view extra_headers) {
  return fmt::format("HTTP/1.1 {}\r\n{}Content-Length: {}\r\n\r\n{}", status_line, extra_headers,
                     body.size(), body);
}

struct RawServer::Impl {
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  std::optional<ssl::context> tls;
  Handler handler;
  std::function<bool(const RawRequest&)> reset_when;
  // Guards requests and failed_handshakes, which both threads use. The accepted counter needs no
  // lock because only the server's thread touches it.
  mutable std::mutex mutex;
  std::vector<RawRequest> requests;
  int failed_handshakes = 0;
  int accepted = 0;
  std::thread thread;

  // Works on a plain socket and on a TLS stream alike; lowest is the TCP socket underneath, needed
  // to reset or shut down the connection itself.
  template <class Stream>
  asio::awaitable<void> serve(Stream& stream, tcp::socket& lowest, int id, std::string sni) {
    std::string buffer;
    for (;;) {
      // The read may run past the blank line. Only the first n bytes are the head; the rest stays
      // in the buffer as the start of the body or of the next request.
      auto [ec, n] =
          co_await asio::async_read_until(stream, asio::dynamic_buffer(buffer), "\r\n\r\n", kTuple);
      if (ec) {
        co_return;
      }
      RawRequest request;
      request.connection = id;
      request.sni = sni;
      request.head = buffer.substr(0, n);
      buffer.erase(0, n);
      const std::size_t length = content_length(request.head);
      if (reset_when && reset_when(request)) {
        {
          std::lock_guard lock(mutex);
          requests.push_back(request);
        }
        boost::system::error_code ignored;
        // A linger time of zero makes close send a reset instead of an orderly end, which the
        // client sees as a failed write.
        lowest.set_option(tcp::socket::linger(true, 0), ignored);
        lowest.close(ignored);
        co_return;
      }
      // Part of the body may have arrived with the head, so only the missing bytes are awaited.
      // The condition also keeps the unsigned subtraction from wrapping.
      if (buffer.size() < length) {
        auto [bec, got] =
            co_await asio::async_read(stream, asio::dynamic_buffer(buffer),
                                      asio::transfer_exactly(length - buffer.size()), kTuple);
        (void)got;
        if (bec) {
          co_return;
        }
      }
      request.body = buffer.substr(0, length);
      buffer.erase(0, length);
      {
        std::lock_guard lock(mutex);
        // Recorded before the reply is written, so a test that has its reply will find the request
        // in the list.
        requests.push_back(request);
      }
      const RawReply reply = handler(request);
      if (reply.hang) {
        // Holds the connection open without answering until the server is torn down.
        asio::steady_timer forever(io, asio::steady_timer::time_point::max());
        co_await forever.async_wait(kTuple);
        co_return;
      }
      auto [wec, written] = co_await asio::async_write(stream, asio::buffer(reply.bytes), kTuple);
      (void)written;
      if (wec || reply.close) {
        boost::system::error_code ignored;
        lowest.shutdown(tcp::socket::shutdown_both, ignored);
        lowest.close(ignored);
        co_return;
      }
    }
  }

  asio::awaitable<void> connection(tcp::socket socket, int id) {
    if (!tls) {
      co_await serve(socket, socket, id, "");
      co_return;
    }
    // The stream lives in this coroutine's frame while serve uses it by reference, which holds
    // because serve is awaited here and not spawned.
    ssl::stream<tcp::socket> stream(std::move(socket), *tls);
    auto [ec] = co_await stream.async_handshake(ssl::stream_base::server, kTuple);
    if (ec) {
      std::lock_guard lock(mutex);
      ++failed_handshakes;
      co_return;
    }
    const char* name = SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name);
    co_await serve(stream, stream.next_layer(), id, name != nullptr ? name : "");
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(kTuple);
      if (ec) {
        co_return;
      }
      // Connections are numbered from 1 in the order they are accepted.
      asio::co_spawn(io, connection(std::move(socket), ++accepted), asio::detached);
    }
  }
};

RawServer::RawServer(Handler handler, std::optional<TestCert> tls)
    : m_impl(std::make_shared<Impl>()) {
  m_impl->handler = std::move(handler);
  if (tls) {
    m_impl->tls.emplace(ssl::context::tls_server);
    m_impl->tls->use_certificate_chain(asio::buffer(tls->cert_pem));
    m_impl->tls->use_private_key(asio::buffer(tls->key_pem), ssl::context::pem);
  }
  // Port 0 lets the system pick a free one. Listening starts before the constructor returns, so a
  // client may connect at once.
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  m_impl->acceptor.open(endpoint.protocol());
  m_impl->acceptor.bind(endpoint);
  m_impl->acceptor.listen();
  asio::co_spawn(m_impl->io, m_impl->accept_loop(), asio::detached);
  m_impl->thread = std::thread([impl = m_impl.get()] { impl->io.run(); });
}

RawServer::~RawServer() {
  // The loop must be stopped before joining, as the pending accept would otherwise keep run() from
  // returning.
  m_impl->io.stop();
  m_impl->thread.join();
}

uint16_t RawServer::port() const {
  return m_impl->acceptor.local_endpoint().port();
}

std::string RawServer::url(std::string_view path, std::string_view host) const {
  return fmt::format("{}://{}:{}{}", m_impl->tls ? "https" : "http", host, port(), path);
}

std::vector<RawRequest> RawServer::requests() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->requests;
}

void RawServer::reset_before_body(std::function<bool(const RawRequest&)> when) {
  // Call this before the first request: the server's thread reads the predicate without the lock,
  // and the buffer size set below applies to connections accepted afterwards.
  m_impl->reset_when = std::move(when);
  // A small receive window keeps a long body from fitting into the socket buffers whole, so the
  // reset reaches the client while it is still writing.
  boost::system::error_code ignored;
  m_impl->acceptor.set_option(tcp::socket::receive_buffer_size(64 * 1024), ignored);
}

int RawServer::failed_handshakes() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->failed_handshakes;
}

}  // namespace wexo_upnp::testing
