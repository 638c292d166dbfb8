/*
 * Drives the HTTP client against simulated speakers and raw loopback servers. Each test builds a
 * request, runs the send coroutine to completion on the fixture's runtime, and then checks the
 * outcome, often together with what the server recorded. The number a server gives each accepted
 * connection, along with the client's idle count, shows when a connection was reused, moved,
 * dropped or replaced. HTTP error statuses count as successful outcomes here; only failures to
 * build, carry or read an exchange are errors.
 */
#include "upnp/http_client.h"

#include <gtest/gtest.h>

#include <thread>

#include "runtime/runtime.h"
#include "runtime/time.h"
#include "sim/sim.h"
#include "upnp/net_support.h"
#include "upnp/soap.h"

namespace {

using namespace std::chrono_literals;
using wexo_upnp::http::Client;
using wexo_upnp::http::Error;
using wexo_upnp::http::Outcome;
using wexo_upnp::http::Request;
using wexo_upnp::http::Settings;
using wexo_upnp::testing::http_reply;
using wexo_upnp::testing::RawReply;
using wexo_upnp::testing::RawRequest;
using wexo_upnp::testing::RawServer;
namespace soap = wexo_upnp::soap;

// The runtime is held by pointer so that a test can destroy it while its Client is still alive, as
// PooledConnectionsFollowTheirRuntime does.
class HttpClient : public ::testing::Test {
 protected:
  void SetUp() override {
    auto rt = wexo_runtime::Runtime::start();
    ASSERT_TRUE(rt.ok()) << rt.error().display();
    m_rt = std::move(rt).value();
  }

  // Blocks the test thread until the coroutine is done. The request is taken by value, so a test
  // can pass the same one again, perhaps after changing a field.
  Outcome send(const Client& client, Request request) {
    return m_rt->block_on(client.send(std::move(request)));
  }

  // Leaves the method at its default, which arrives at the servers below as GET.
  static Request get(std::string url) {
    Request request;
    request.url = std::move(url);
    return request;
  }

  std::unique_ptr<wexo_runtime::Runtime> m_rt;
};

TEST_F(HttpClient, RefusesWhatCannotBeSentBeforeConnecting) {
  Client client(Settings{.request_timeout = 30s});
  // Port 1 on loopback refuses connections: anything that got that far would be a Connect error.
  for (const char* url :
       {"ftp://127.0.0.1:1/x", "http://", "http:///x", "no url at all", "http://127.0.0.1:99999/",
        "http://127.0.0.1:0/", "127.0.0.1:1/x", "http://a%20b:1/", "http://[v1.x]:1/"}) {
    // The list mixes wrong schemes, missing hosts, ports outside 1 to 65535 and malformed host
    // names. All must give InvalidUrl, the kind that says no connection was tried.
    const Outcome out = send(client, get(url));
    ASSERT_FALSE(out.ok()) << url;
    EXPECT_EQ(out.error().kind(), Error::Kind::InvalidUrl) << url << ": " << out.error().message();
  }
  struct Case {
    std::string method;
    wexo_upnp::http::Headers headers;
  };
  // Covers methods and header names that are not valid tokens, values that would break the header
  // block, and the headers that describe host and framing, which a caller may not set. The value
  // with a NUL is built with an explicit length of 3, as a plain literal would end at "a".
  const Case bad[] = {
      {"GE T", {}},
      {"", {}},
      {"GET", {{"SID", "uuid:1\r\nEvil: yes"}}},
      {"GET", {{"SID", std::string("a\0b", 3)}}},
      {"GET", {{"Bad Name", "x"}}},
      {"GET", {{"", "x"}}},
      {"GET", {{"host", "elsewhere"}}},
      {"POST", {{"Content-Length", "0"}}},
      {"GET", {{"Transfer-Encoding", "chunked"}}},
  };
  for (const Case& c : bad) {
    Request request = get("http://127.0.0.1:1/");
    request.method = c.method;
    request.headers = c.headers;
    const Outcome out = send(client, request);
    ASSERT_FALSE(out.ok()) << c.method;
    EXPECT_EQ(out.error().kind(), Error::Kind::InvalidRequest) << out.error().message();
  }
  // A valid request to the same port gives Connect with ECONNREFUSED. This shows that the refusals
  // above were decided before connecting and not by the port.
  const Outcome refused = send(client, get("http://127.0.0.1:1/"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), Error::Kind::Connect);
  EXPECT_EQ(refused.error().os_error(), ECONNREFUSED);
}

TEST_F(HttpClient, GenaRequestsWithOrderedHeadersAndReplyHeaders) {
  sim::Sim s(sim::Household::rooms(1));
  sim::Speaker& speaker = s.speaker(0);
  sim::Receiver callback("127.0.0.1");
  Client client(Settings{.request_timeout = 30s});

  Request subscribe;
  subscribe.method = "SUBSCRIBE";
  subscribe.url = speaker.base_url() + "/MediaRenderer/RenderingControl/Event";
  // The order is deliberate: the log is compared with it entry by entry further down.
  subscribe.headers = {{"TIMEOUT", "Second-1800"},
                       {"CALLBACK", "<" + callback.url("/RINCON_1/rc") + ">"},
                       {"NT", "upnp:event"}};
  const Outcome out = send(client, subscribe);
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_EQ(out->status, 200u);
  EXPECT_EQ(out->reason, "OK");
  // Reply headers are looked up without regard to case: "sid" and "Timeout" are both found,
  // however the speaker spells them.
  const auto sid = out->header("sid");
  ASSERT_TRUE(sid.has_value());
  EXPECT_TRUE(sid->starts_with("uuid:")) << *sid;
  EXPECT_EQ(out->header("Timeout"), "Second-1800");

  const auto seen = s.log().wait_for({.method = "SUBSCRIBE"});
  ASSERT_TRUE(seen.has_value());
  // Four means Host plus the three given headers. A request without a body gets no Content-Length,
  // and nothing else is added.
  ASSERT_EQ(seen->headers.size(), 4u);
  EXPECT_EQ(seen->headers[0].first, "Host");
  EXPECT_EQ(seen->headers[0].second, speaker.address());
  EXPECT_EQ(seen->headers[1], subscribe.headers[0]);
  EXPECT_EQ(seen->headers[2], subscribe.headers[1]);
  EXPECT_EQ(seen->headers[3], subscribe.headers[2]);
  EXPECT_TRUE(seen->body.empty());

  Request unsubscribe;
  unsubscribe.method = "UNSUBSCRIBE";
  unsubscribe.url = subscribe.url;
  unsubscribe.headers = {{"SID", std::string(*sid)}};
  unsubscribe.timeout = 20s;
  const Outcome gone = send(client, unsubscribe);
  ASSERT_TRUE(gone.ok()) << gone.error().message();
  EXPECT_EQ(gone->status, 200u);
  // The subscription must really be gone, since the repeated request below relies on the speaker
  // no longer knowing this SID.
  EXPECT_TRUE(speaker.subscriptions().empty());

  // Unknown SID: the speaker's 412 is a reply like any other.
  const Outcome again = send(client, unsubscribe);
  ASSERT_TRUE(again.ok()) << again.error().message();
  EXPECT_EQ(again->status, 412u);
}

TEST_F(HttpClient, PerRequestTimeoutReplacesTheClientsDeadline) {
  sim::Sim s(sim::Household::rooms(1));
  sim::Speaker& speaker = s.speaker(0);
  // The speaker accepts the request but does not answer, so only a deadline can end the wait.
  speaker.script("RenderingControl", "UNSUBSCRIBE", sim::Hang{});
  Client client(Settings{.request_timeout = 30s, .connect_timeout = 3s});
  Request request;
  request.method = "UNSUBSCRIBE";
  request.url = speaker.base_url() + "/MediaRenderer/RenderingControl/Event";
  request.headers = {{"SID", "uuid:RINCON_x_sub0000000001"}};
  // Far shorter than the client's 30 seconds, so the elapsed time tells which of the two deadlines
  // fired.
  request.timeout = 300ms;
  const auto start = std::chrono::steady_clock::now();
  const Outcome out = send(client, request);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().kind(), Error::Kind::Timeout) << out.error().message();
  EXPECT_TRUE(out.error().is_timeout());
  // The lower bound shows that the client really waited, with 50 ms of slack for timers. The upper
  // bound leaves room for a slow machine yet stays well below the client's own 30 seconds.
  EXPECT_GE(elapsed, 250ms);
  EXPECT_LT(elapsed, 10s);
  // The connection that timed out is not kept.
  EXPECT_EQ(client.idle_connections(), 0u);
}

TEST_F(HttpClient, BodyCapIsExactAndLengthsOverItAreRefusedUpFront) {
  sim::Sim s(sim::Household::rooms(1));
  sim::Speaker& speaker = s.speaker(0);
  // One body exactly at the limit of 1,024 bytes and one a single byte over it, so an off-by-one
  // in either direction fails.
  speaker.serve("/exact", std::string(1024, 'x'));
  speaker.serve("/over", std::string(1025, 'x'));
  Client client(Settings{.request_timeout = 30s});
  Request request = get(speaker.base_url() + "/exact");
  request.body_limit = 1024;
  const Outcome exact = send(client, request);
  ASSERT_TRUE(exact.ok()) << exact.error().message();
  EXPECT_EQ(exact->body.size(), 1024u);
  request.url = speaker.base_url() + "/over";
  const Outcome over = send(client, request);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().kind(), Error::Kind::BodyTooLarge);

  // A length far beyond the cap fails on the header alone, without waiting for the body.
  RawServer huge([](const RawRequest&) {
    // The server sends three bytes and keeps the connection open. A client that waited for the
    // rest would end in Timeout after 30 seconds instead of BodyTooLarge.
    return RawReply{.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 4000000000\r\n\r\nabc",
                    .close = false};
  });
  const Outcome refused = send(client, get(huge.url("/art")));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), Error::Kind::BodyTooLarge);
}

TEST_F(HttpClient, ReplyFramings) {
  // Two chunks of 5 and 6 bytes make up "hello world"; the chunk of length 0 ends the body.
  const std::string chunked =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
      "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";
  const std::string interim =
      "HTTP/1.1 100 Continue\r\n\r\n" + http_reply("200 OK", "after continue");
  // The handler runs on the server's thread and refers to the two strings above. They are declared
  // before the server, so they outlive its thread, which the server's destructor joins.
  RawServer server([&](const RawRequest& r) {
    if (r.head.starts_with("GET /chunked ")) {
      return RawReply{.bytes = chunked, .close = false};
    }
    if (r.head.starts_with("GET /interim ")) {
      return RawReply{.bytes = interim, .close = false};
    }
    if (r.head.starts_with("GET /until-close ")) {
      return RawReply{.bytes = "HTTP/1.1 200 OK\r\n\r\nto the end", .close = true};
    }
    if (r.head.starts_with("GET /big-chunks ")) {
      // Chunk sizes are hexadecimal: 400 is 1,024 bytes, so the two chunks carry 2,048 in total
      // and neither exceeds the 1,500 byte cap by itself. With no Content-Length to look at, the
      // client has to apply the cap to the running total.
      return RawReply{.bytes =
                          "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "400\r\n" +
                          std::string(1024, 'a') + "\r\n" + "400\r\n" + std::string(1024, 'b') +
                          "\r\n0\r\n\r\n",
                      .close = false};
    }
    if (r.head.starts_with("GET /garbage ")) {
      return RawReply{.bytes = "SPEAKER SAYS HI\r\n\r\n", .close = true};
    }
    if (r.head.starts_with("GET /truncated ")) {
      // Five bytes of a promised hundred, then the end of the connection. With a length given,
      // closing early is a Receive error, unlike in /until-close where it marks the end of the
      // body.
      return RawReply{.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort",
                      .close = true};
    }
    return RawReply{.bytes = http_reply("404 Not Found", "")};
  });
  Client client(Settings{.request_timeout = 30s});

  Outcome out = send(client, get(server.url("/chunked")));
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_EQ(out->body, "hello world");
  // The zero chunk tells the client where the body ends without a close, so the connection can be
  // kept for the next request.
  EXPECT_EQ(client.idle_connections(), 1u);

  // The interim 100 reply is skipped, and the final 200 that follows is the one reported.
  out = send(client, get(server.url("/interim")));
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_EQ(out->status, 200u);
  EXPECT_EQ(out->body, "after continue");

  out = send(client, get(server.url("/until-close")));
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_EQ(out->body, "to the end");
  // A body that ends with the connection leaves nothing to keep.
  EXPECT_EQ(client.idle_connections(), 0u);

  Request capped = get(server.url("/big-chunks"));
  capped.body_limit = 1500;
  out = send(client, capped);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().kind(), Error::Kind::BodyTooLarge);

  out = send(client, get(server.url("/garbage")));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().kind(), Error::Kind::Protocol) << out.error().message();

  out = send(client, get(server.url("/truncated")));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().kind(), Error::Kind::Receive) << out.error().message();
}

TEST_F(HttpClient, PoolIsSharedByCopiesAndDropsIdleConnections) {
  RawServer server([](const RawRequest& r) {
    if (r.head.starts_with("GET /close ")) {
      return RawReply{.bytes = http_reply("200 OK", "bye", "Connection: close\r\n"), .close = true};
    }
    return RawReply{.bytes = http_reply("200 OK", "hi"), .close = false};
  });
  Client client(Settings{.request_timeout = 30s, .idle_timeout = 300ms});
  // The copy shares the pool: it sees the connection left by the original and sends its own
  // request over it, which the equal connection numbers confirm.
  const Client copy = client;
  ASSERT_TRUE(send(client, get(server.url("/a"))).ok());
  EXPECT_EQ(copy.idle_connections(), 1u);
  ASSERT_TRUE(send(copy, get(server.url("/b"))).ok());
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[0].connection, server.requests()[1].connection);

  // The server asked to close: nothing is kept.
  ASSERT_TRUE(send(client, get(server.url("/close"))).ok());
  EXPECT_EQ(client.idle_connections(), 0u);

  // Unused for longer than the idle time-out: closed, and the next request connects afresh.
  ASSERT_TRUE(send(client, get(server.url("/c"))).ok());
  // Longer than the 300 ms idle time-out, with a margin for slow timers.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(client.idle_connections(), 0u);
  ASSERT_TRUE(send(client, get(server.url("/d"))).ok());
  const auto requests = server.requests();
  // The five are /a, /b, /close, /c and /d, so indices 3 and 4 are the requests on either side of
  // the pause.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_NE(requests[3].connection, requests[4].connection);
}

// Idle connections stay registered with the runtime they were opened on: another runtime gets
// one moved over, and a runtime that goes takes its idle connections with it while the Client
// lives on (under ASan, a stream outliving its io_context is a use after free).
TEST_F(HttpClient, PooledConnectionsFollowTheirRuntime) {
  RawServer server([](const RawRequest&) {
    return RawReply{.bytes = http_reply("200 OK", "hi"), .close = false};
  });
  Client client(Settings{.request_timeout = 30s});
  ASSERT_TRUE(send(client, get(server.url("/a"))).ok());
  {
    // The second runtime lives only within this block. Its request takes over the idle connection
    // opened by the first one, so when the block ends that connection goes with it.
    auto other = wexo_runtime::Runtime::start();
    ASSERT_TRUE(other.ok()) << other.error().display();
    ASSERT_TRUE((*other)->block_on(client.send(get(server.url("/b")))).ok());
    EXPECT_EQ(client.idle_connections(), 1u);
  }
  // The connection was last kept by the runtime that is gone now.
  EXPECT_EQ(client.idle_connections(), 0u);
  ASSERT_TRUE(send(client, get(server.url("/c"))).ok());
  ASSERT_TRUE(send(client, get(server.url("/d"))).ok());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  // The first pair is equal because the connection moved between runtimes. The second differs
  // because its runtime was destroyed, and the third is equal again because normal reuse resumed
  // on the fixture's runtime.
  EXPECT_EQ(requests[0].connection, requests[1].connection);
  EXPECT_NE(requests[1].connection, requests[2].connection);
  EXPECT_EQ(requests[2].connection, requests[3].connection);
  // Destroys the runtime while the client is still in scope; the pool has to give up its
  // connection now, not when the client is destroyed.
  m_rt.reset();
  EXPECT_EQ(client.idle_connections(), 0u);
}

// A request that could not be written whole cannot have been acted on: it goes out once more on
// a fresh connection, whatever its method.
TEST_F(HttpClient, RequestThatCouldNotBeWrittenGoesOutOnceMoreOnAFreshConnection) {
  RawServer server([](const RawRequest&) {
    return RawReply{.bytes = http_reply("200 OK", "hi"), .close = false};
  });
  // Limited to connection 1 so that the second attempt, on connection 2, gets through.
  server.reset_before_body(
      [](const RawRequest& r) { return r.connection == 1 && r.head.starts_with("POST /big "); });
  Client client(Settings{.request_timeout = 30s});
  // Puts connection 1 into the pool first, so the large POST starts out on a reused connection.
  ASSERT_TRUE(send(client, get(server.url("/a"))).ok());
  Request post;
  post.method = "POST";
  post.url = server.url("/big");
  // More than the socket buffers on both sides hold: the reset comes while it is being written.
  post.body = std::string(8 * wexo_upnp::http::kMiB, 'x');
  const Outcome out = send(client, std::move(post));
  ASSERT_TRUE(out.ok()) << out.error().message();
  const auto requests = server.requests();
  // The three are /a, the POST cut off after its head, recorded with an empty body, and the same
  // POST received whole. A client that did not retry would leave two.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].connection, 1);
  EXPECT_TRUE(requests[1].body.empty());
  EXPECT_EQ(requests[2].connection, 2);
  EXPECT_EQ(requests[2].body.size(), 8 * wexo_upnp::http::kMiB);
}

TEST_F(HttpClient, CancellingTheCallerClosesTheConnection) {
  RawServer server([](const RawRequest&) { return RawReply{.hang = true}; });
  Client client;  // no deadline of its own
  // The deadline wraps the coroutine from outside and cancels it after 200 ms, so the error is the
  // runtime's WexoError and not one of the client's own kinds.
  const auto result =
      m_rt->block_on(wexo_runtime::with_deadline(client.send(get(server.url("/slow"))), 200ms));
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().is(wexo_model::WexoError::Kind::Timeout));
  // A reply could still arrive on that connection and be taken for the answer to a later request,
  // so it must not return to the pool.
  EXPECT_EQ(client.idle_connections(), 0u);
}

TEST_F(HttpClient, RedirectsAreNotFollowed) {
  RawServer server([](const RawRequest& r) {
    if (r.head.starts_with("GET /old ")) {
      return RawReply{.bytes = http_reply("301 Moved Permanently", "", "Location: /new\r\n")};
    }
    return RawReply{.bytes = http_reply("200 OK", "moved here")};
  });
  Client client(Settings{.request_timeout = 30s});
  const Outcome out = send(client, get(server.url("/old")));
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_EQ(out->status, 301u);
  EXPECT_EQ(out->header("location"), "/new");

  soap::SoapClient soap_client(30s);
  const auto bytes = m_rt->block_on(soap_client.get_bytes(server.url("/old")));
  ASSERT_FALSE(bytes.ok());
  // The SOAP layer is stricter than the client beneath it: there a 301 is a normal outcome, here
  // it becomes an io error that names the URL and the status.
  EXPECT_EQ(bytes.error(), wexo_model::WexoError::io("GET " + server.url("/old") +
                                                     ": HTTP 301 Moved Permanently"));
  // Neither client may have asked for /new, so every recorded request must still be for /old.
  for (const RawRequest& r : server.requests()) {
    EXPECT_TRUE(r.head.starts_with("GET /old ")) << r.head;
  }
}

// ---- HTTPS

class Https : public HttpClient {
 protected:
  // One fixed reply for all the HTTPS tests, which are about the handshake and not about the
  // content.
  static RawReply hello(const RawRequest&) {
    return RawReply{.bytes = http_reply("200 OK", "hello")};
  }
};

TEST_F(Https, SelfSignedCertificateIsRefused) {
  const auto cert = wexo_upnp::testing::make_test_cert("IP:127.0.0.1,DNS:localhost");
  RawServer server(hello, cert);
  Client client(Settings{.request_timeout = 30s});
  const Outcome out = send(client, get(server.url("/art.jpg")));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().kind(), Error::Kind::Tls) << out.error().message();
  // The handshake fails before any HTTP is sent, so the server has no request on record.
  EXPECT_TRUE(server.requests().empty());

  soap::SoapClient soap_client(30s);
  const auto bytes = m_rt->block_on(soap_client.get_bytes(server.url("/art.jpg")));
  ASSERT_FALSE(bytes.ok());
  // The SOAP client reports the failed handshake as unreachable, with the URL as its only detail.
  EXPECT_EQ(bytes.error(), wexo_model::WexoError::unreachable(server.url("/art.jpg")));
}

TEST_F(Https, TrustedCertificateMustNameTheHost) {
  const auto cert = wexo_upnp::testing::make_test_cert("DNS:localhost");
  RawServer server(hello, cert);
  // Adding the server's own certificate as a trust anchor settles the question of trust and leaves
  // only the host name check to decide.
  Client client(Settings{.request_timeout = 30s, .extra_trust_pem = cert.cert_pem});

  const Outcome named = send(client, get(server.url("/art.jpg", "localhost")));
  ASSERT_TRUE(named.ok()) << named.error().message();
  EXPECT_EQ(named->body, "hello");
  ASSERT_EQ(server.requests().size(), 1u);
  // The name in the URL is also sent during the handshake, and the request asks the server to
  // close afterwards, as the next check shows.
  EXPECT_EQ(server.requests()[0].sni, "localhost");
  EXPECT_NE(server.requests()[0].head.find("Connection: close\r\n"), std::string::npos);

  // Same server, same trusted certificate, but the URL's host is not in it.
  const Outcome address = send(client, get(server.url("/art.jpg", "127.0.0.1")));
  ASSERT_FALSE(address.ok());
  EXPECT_EQ(address.error().kind(), Error::Kind::Tls) << address.error().message();
  // Still one: the second attempt was given up during the handshake and did not reach the server
  // as a request.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(Https, AddressInCertificateIsAcceptedWithoutSni) {
  const auto cert = wexo_upnp::testing::make_test_cert("IP:127.0.0.1");
  RawServer server(hello, cert);
  Client client(Settings{.request_timeout = 30s, .extra_trust_pem = cert.cert_pem});
  const Outcome out = send(client, get(server.url("/x")));
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_EQ(out->body, "hello");
  ASSERT_EQ(server.requests().size(), 1u);
  // Server name indication carries host names only, so none is sent for an address. The server
  // records a missing name as an empty string.
  EXPECT_EQ(server.requests()[0].sni, "");
}

}  // namespace
