#pragma once

// Loopback servers for the HTTP client's tests where the speaker simulator cannot go: raw reply
// bytes (chunked bodies, interim replies, redirects, garbage) and TLS with a certificate made on
// the spot.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_cert.h"

namespace wexo_upnp::testing {

// What a RawServer does with one request.
struct RawReply {
  std::string bytes;  // written as they are
  bool close = true;  // close the connection afterwards (else read the next request)
  bool hang = false;  // write nothing and keep the connection open
};

struct RawRequest {
  int connection = 0;  // numbered from 1 in accept order
  std::string head;    // request line and header fields, up to the blank line
  std::string body;    // as long as its Content-Length says
  std::string sni;     // TLS only: the server name the client sent
};

using ombrix_testing::make_test_cert;
using ombrix_testing::TestCert;

// An HTTP (or, given a certificate, HTTPS) server on 127.0.0.1 with a port of its own, on a
// thread of its own. The handler sees every request in arrival order.
class RawServer {
 public:
  using Handler = std::function<RawReply(const RawRequest&)>;
  explicit RawServer(Handler handler, std::optional<TestCert> tls = std::nullopt);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  uint16_t port() const;
  // "http://127.0.0.1:{port}{path}" (https with a certificate).
  std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;
  std::vector<RawRequest> requests() const;
  // TLS handshakes that failed (the client refused the certificate, say).
  int failed_handshakes() const;
  // A request for which `when` is true (given its request line and header fields) is recorded
  // without its body, and its connection is reset at once, the body unread. Set it before the
  // first request; it also makes the server's receive window small.
  void reset_before_body(std::function<bool(const RawRequest&)> when);

  struct Impl;

 private:
  std::shared_ptr<Impl> m_impl;
};

// "HTTP/1.1 {status_line}\r\n" + headers + Content-Length + body.
std::string http_reply(std::string_view status_line, std::string_view body,
                       std::string_view extra_headers = {});

}  // namespace wexo_upnp::testing
