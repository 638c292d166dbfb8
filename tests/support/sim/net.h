#pragma once

// The simulator's network plumbing, kept behind plain types so that only server.cpp (HTTP and
// UDP listeners) and client.cpp (outgoing HTTP) compile Beast.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/log.h"

namespace wexo_sim::net {

// One io_context run by one thread of its own.
class Io {
 public:
  Io();
  ~Io();
  Io(const Io&) = delete;
  Io& operator=(const Io&) = delete;

  // Stops the loop and joins the thread; nothing posted afterwards runs. Idempotent.
  void stop();
  void post(std::function<void()> fn);
  // Runs `fn` on the io thread and waits for it (runs it at once when already there).
  void run_sync(const std::function<void()>& fn);
  bool on_io_thread() const;

  struct Impl;
  Impl& impl() { return *m_impl; }

 private:
  std::unique_ptr<Impl> m_impl;
};

struct HttpIn {
  uint64_t connection = 0;
  std::string peer;
  std::string method;
  std::string target;
  Pairs headers;
  std::string body;
};

struct HttpOut {
  // Head: the status line and `headers` as they stand (a Content-Length among them is kept) and
  // no body; the connection then stays open, as with Hang. Stream: the status line and
  // `headers`, then a chunked body of `body` followed by `piece` over and over (one chunk every
  // `pace`, or as fast as the peer reads) until the peer goes away.
  enum class Kind { Reply, Hang, Close, Head, Stream };
  Kind kind = Kind::Reply;
  std::chrono::milliseconds delay{0};  // before anything else happens
  unsigned status = 200;
  Pairs headers;  // written in this order; Content-Length is added
  std::string body;
  std::string piece;
  std::chrono::milliseconds pace{0};
  bool close = false;  // close the connection after this reply
  // Runs before the reply is written; the reply waits until the argument is called.
  std::function<void(std::function<void()>)> before;
  // Runs once the reply has been written.
  std::function<void()> after;
};

using HttpHandler = std::function<HttpOut(HttpIn&&)>;

// An HTTP/1.1 server on one address. Handlers run on the io thread.
class HttpListener {
 public:
  // Binds ip:port (port 0: a free one). `idle_close` is asked before every wait for a request;
  // zero waits forever. Throws std::runtime_error when the address cannot be bound.
  HttpListener(Io& io, const std::string& ip, uint16_t port, HttpHandler handler,
               std::function<std::chrono::milliseconds()> idle_close);
  // Closes the listening socket and every connection, hanging ones included.
  ~HttpListener();
  uint16_t port() const { return m_port; }

  struct Impl;

 private:
  Io& m_io;
  std::shared_ptr<Impl> m_impl;
  uint16_t m_port = 0;
};

// A datagram to send in answer, from a socket bound to `from_ip`, to the datagram's source.
struct UdpOut {
  std::string from_ip;
  std::string bytes;
};

class UdpResponder {
 public:
  UdpResponder(Io& io, const std::string& ip, uint16_t port,
               std::function<std::vector<UdpOut>(const Datagram&)> handler);
  ~UdpResponder();
  uint16_t port() const { return m_port; }

  struct Impl;

 private:
  Io& m_io;
  std::shared_ptr<Impl> m_impl;
  uint16_t m_port = 0;
};

// One outgoing request on a connection of its own, bound to `bind_ip` before connecting.
struct OutRequest {
  std::string bind_ip;
  std::string host;
  uint16_t port = 0;
  std::string method;
  std::string target;
  Pairs headers;
  std::string body;
  std::chrono::milliseconds timeout{5000};
};

struct OutResult {
  unsigned status = 0;  // 0: no answer
  Pairs headers;
  std::string body;
  std::string error;
};

// client.cpp. `done` runs on the io thread.
void async_request(Io& io, OutRequest request, std::function<void(OutResult)> done);

}  // namespace wexo_sim::net
