#include "events/gena.h"

#include <gtest/gtest.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "events/gena_http.h"
#include "gena_support.h"
#include "runtime/log.h"
#include "runtime/support.h"

namespace wexo_events {
namespace {

using namespace std::chrono_literals;
using testing::Answer;
using testing::Client;
using testing::Headers;
using testing::kPropertySet;
using testing::kSidSeq;
using testing::notify;
using testing::open_descriptors;
using testing::OpenFileLimit;
using testing::RawConnection;
using testing::request_head;
using testing::server_descriptors;
using testing::TableGate;
using wexo_runtime::testing::eventually;
using wexo_runtime::testing::start_runtime;

// A property set with one variable holding `value` (already escaped for XML).
std::string property_set_with(std::string_view value) {
  return fmt::format(
      R"(<e:propertyset xmlns:e="urn:schemas-upnp-org:event-1-0"><e:property><Volume>{}</Volume>)"
      R"(</e:property></e:propertyset>)",
      value);
}

// Gives each test a running server on its own port with a gate that passes everything. The gate is
// created once per test and handed to each server, so its rows and recorded calls survive a
// restart through start().
class GenaServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_runtime = start_runtime();
    ASSERT_TRUE(m_runtime);
    start();
  }

  // (Re)starts the server on a new port.
  void start(const ServerLimits& limits = {}) {
    // The running server is dropped before its receiver is replaced. Each start has a new channel,
    // so an event left over from an earlier server cannot show up in next_event().
    m_server = GenaServer();
    auto [events, receiver] = wexo_runtime::make_channel<GenaEvent>();
    m_events = std::move(receiver);
    auto listener = bind(m_runtime->executor(), asio::ip::make_address("127.0.0.1"));
    ASSERT_TRUE(listener.ok()) << listener.error().display();
    // The port is read here because the listener is moved into the server below.
    m_port = listener->port;
    ASSERT_NE(m_port, 0);
    m_server = GenaServer::start(m_runtime->executor(), std::move(*listener), std::move(events),
                                 m_gate, limits);
    EXPECT_EQ(m_server.port(), m_port);
  }

  void TearDown() override {
    // The server goes before the runtime whose executor it was started on.
    m_server = GenaServer();
    m_runtime.reset();
  }

  // The server answers only after it has queued the event, so what is not queued when the
  // answer is in was never sent.
  std::optional<GenaEvent> next_event() { return m_events.try_receive(); }

  // Sends one request on a connection of its own, which closes on return. Tests that depend on
  // keep-alive, or on seeing the close, hold a Client themselves. `source` is the address the
  // server sees as the peer.
  Answer exchange(std::string_view request, std::string_view source = "127.0.0.1") {
    Client client(m_port, source);
    EXPECT_FALSE(client.connect_error()) << client.connect_error().message();
    return client.exchange(request);
  }

  std::unique_ptr<wexo_runtime::Runtime> m_runtime;
  std::shared_ptr<TableGate> m_gate = std::make_shared<TableGate>();
  EventReceiver m_events;
  uint16_t m_port = 0;
  GenaServer m_server;
};

TEST_F(GenaServerTest, ForwardsANotificationWithABareOk) {
  const Answer answer =
      exchange(notify("/RINCON_B8E93781F3D401400/avt", kPropertySet,
                      {{"SID", "uuid:RINCON_B8E9-1400_sub0000000123"}, {"SEQ", "17"}}));
  // The whole head is compared, so one more header in the answer, such as Server or Date, fails
  // here.
  EXPECT_EQ(answer.raw_head, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  const std::optional<GenaEvent> event = next_event();
  ASSERT_TRUE(event);
  // The body carries the value as &lt;Event/&gt;; the event must hold it with one level of XML
  // escaping removed.
  EXPECT_EQ(*event, (GenaEvent{"RINCON_B8E93781F3D401400",
                               Service::AVTransport,
                               "uuid:RINCON_B8E9-1400_sub0000000123",
                               17u,
                               {{"LastChange", "<Event/>"}}}));
  EXPECT_FALSE(next_event());
}

TEST_F(GenaServerTest, AnswersByMethodAndPath) {
  struct Case {
    std::string_view method;
    std::string_view target;
    int status;
    std::string_view target_id = {};
    Service service = Service::AVTransport;
  };
  // Slashes at both ends of the path are ignored, but an empty segment in the middle is not:
  // "///RINCON_1/zgt///" passes and "/RINCON_1//avt" does not. The query is cut off first, so
  // "/?/RINCON_1/avt" has only "/" as its path. Percent escapes stay as sent, and method and
  // service names match by exact case.
  const Case cases[] = {
      {"NOTIFY", "/RINCON_1/rc", 200, "RINCON_1", Service::RenderingControl},
      {"NOTIFY", "///RINCON_1/zgt///", 200, "RINCON_1", Service::ZoneGroupTopology},
      {"NOTIFY", "/RINCON_1/alarm?x=1&y=/a/b", 200, "RINCON_1", Service::AlarmClock},
      {"NOTIFY", "http://127.0.0.1:3400/RINCON_1/grc", 200, "RINCON_1",
       Service::GroupRenderingControl},
      {"NOTIFY", "/RINCON%5F1/dp", 200, "RINCON%5F1", Service::DeviceProperties},
      {"notify", "/RINCON_1/avt", 405},
      {"GET", "/RINCON_1/avt", 405},
      {"SUBSCRIBE", "/RINCON_1/avt", 405},
      {"NOTIFY", "/RINCON_1", 404},
      {"NOTIFY", "/RINCON_1/", 404},
      {"NOTIFY", "/", 404},
      {"NOTIFY", "/?/RINCON_1/avt", 404},
      {"NOTIFY", "/RINCON_1//avt", 404},
      {"NOTIFY", "/RINCON_1/AVT", 404},
      {"NOTIFY", "/RINCON_1/avt/extra", 404},
      {"NOTIFY", "/RINCON_1/renderingcontrol", 404},
  };
  size_t forwarded = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.method, c.target));
    EXPECT_EQ(exchange(notify(c.target, kPropertySet, kSidSeq, c.method)).status, c.status);
    // Taken for refused requests too, so that a wrongly queued event fails its own case and not
    // the next one.
    const std::optional<GenaEvent> event = next_event();
    if (c.status == 200) {
      ++forwarded;
      ASSERT_TRUE(event);
      EXPECT_EQ(event->target_id, c.target_id);
      EXPECT_EQ(event->service, c.service);
    } else {
      EXPECT_FALSE(event);
    }
  }
  EXPECT_EQ(m_gate->calls().size(), forwarded) << "405 and 404 are decided before the gate";
}

TEST_F(GenaServerTest, ReadsSidAndSeq) {
  struct Case {
    Headers headers;
    std::string sid;
    std::optional<uint32_t> seq;
  };
  // A malformed SID or SEQ does not refuse the notification: the answer is 200 and the field is
  // left empty. SEQ takes decimal digits with an optional plus sign up to 4294967295; one more
  // gives no value instead of wrapping to 0. A tab or space inside a SID is kept, while a byte
  // outside ASCII discards the whole value.
  const Case cases[] = {
      {{}, "", std::nullopt},
      {{{"SID", "uuid:RINCON_1-x"}, {"SEQ", "5"}}, "uuid:RINCON_1-x", 5u},
      {{{"SID", "uuid:a\tb c"}}, "uuid:a\tb c", std::nullopt},
      {{{"SID", "uuid:caf\xC3\xA9"}}, "", std::nullopt},
      {{{"SEQ", ""}}, "", std::nullopt},
      {{{"SEQ", "+"}}, "", std::nullopt},
      {{{"SEQ", "-1"}}, "", std::nullopt},
      {{{"SEQ", "4294967296"}}, "", std::nullopt},
      {{{"SEQ", "12a"}}, "", std::nullopt},
      {{{"SEQ", "1\xC3\xA9"}}, "", std::nullopt},
      {{{"SEQ", "+7"}}, "", 7u},
      {{{"SEQ", "4294967295"}}, "", 4294967295u},
  };
  // All on one connection: keep-alive carries any number of requests.
  Client client(m_port);
  for (const Case& c : cases) {
    SCOPED_TRACE(request_head("NOTIFY", "/", c.headers));
    ASSERT_EQ(client.exchange(notify("/RINCON_1/avt", kPropertySet, c.headers)).status, 200);
    const std::optional<GenaEvent> event = next_event();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->sid, c.sid);
    EXPECT_EQ(event->seq, c.seq);
  }
}

TEST_F(GenaServerTest, RequestsOnOneConnectionBecomeEventsInOrder) {
  const auto with_seq = [](int seq) {
    return notify("/RINCON_1/avt", kPropertySet, {{"SEQ", std::to_string(seq)}});
  };
  // No event is taken until all four answers are in, so the channel has to hold them in order
  // meanwhile.
  Client client(m_port);
  EXPECT_EQ(client.exchange(with_seq(1)).status, 200);
  EXPECT_EQ(client.exchange(with_seq(2)).status, 200);
  // Pipelined: both in one write, answered in order.
  ASSERT_TRUE(client.send(with_seq(3) + with_seq(4)));
  // Both answers may arrive in one read; the client keeps the surplus in its buffer for the second
  // receive().
  EXPECT_EQ(client.receive().status, 200);
  EXPECT_EQ(client.receive().status, 200);
  for (uint32_t seq = 1; seq <= 4; ++seq) {
    const std::optional<GenaEvent> event = next_event();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->seq, seq);
  }
  EXPECT_FALSE(next_event());
}

TEST_F(GenaServerTest, RefusesWithoutWaitingForTheBodyAndCloses) {
  m_gate->set_allow_all(false);
  m_gate->add("RINCON_1", Service::AVTransport, "127.0.0.1");
  struct Case {
    std::string head;
    int status;
  };
  // Announces a body that is never sent. A server that waited for it would not answer, and the
  // client would fail at its time limit.
  const auto head = [](std::string_view method, std::string_view target, uint64_t length) {
    return request_head(method, target, {{"Content-Length", std::to_string(length)}}) + "\r\n";
  };
  // Each head has one reason to be refused, and together they show that the refusal needs no body.
  // The two 413 cases name a subscription that exists, so the gate lets them through and only the
  // length counts; 1 << 40 also checks a length that does not fit in 32 bits.
  const Case cases[] = {
      {head("notify", "/RINCON_1/avt", 50), 405},
      {head("GET", "/RINCON_1/avt", 50), 405},
      {head("NOTIFY", "/RINCON_1/xx", 50), 404},
      {head("NOTIFY", "/RINCON_9/avt", 50), 412},
      {head("NOTIFY", "/RINCON_1/avt", max_notify_body + 1), 413},
      {head("NOTIFY", "/RINCON_1/avt", uint64_t{1} << 40), 413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    Client client(m_port);
    EXPECT_EQ(client.exchange(c.head).status, c.status);
    EXPECT_TRUE(client.closed_by_server()) << "an unread body cannot start the next request";
    EXPECT_FALSE(next_event());
  }
}

TEST_F(GenaServerTest, EveryAnswerButOkClosesTheConnection) {
  m_gate->set_allow_all(false);
  m_gate->add("RINCON_1", Service::AVTransport, "127.0.0.1");
  struct Case {
    std::string_view name;
    std::string request;
    int status;
  };
  // These requests are complete, so no unread body forces the close: the status alone has to. The
  // last case passes method, path and gate and fails only when its body is parsed.
  const Case cases[] = {
      {"a request without a body", request_head("GET", "/", {}) + "\r\n", 405},
      {"another method with a whole body",
       notify("/RINCON_1/avt", kPropertySet, kSidSeq, "SUBSCRIBE"), 405},
      {"an unknown path", notify("/RINCON_1/xyz"), 404},
      {"no such subscription", notify("/RINCON_9/avt"), 412},
      {"a whole body that is no property set", notify("/RINCON_1/avt", "not xml"), 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(m_port);
    const Answer answer = client.exchange(c.request);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_NE(answer.raw_head.find("Connection: close"), std::string::npos) << answer.raw_head;
    EXPECT_TRUE(client.closed_by_server()) << "a refused peer has no business keeping it";
  }
  // An accepted notification keeps the connection for the next one.
  Client client(m_port);
  // The second exchange uses the same connection and succeeds only if the first answer left it
  // open.
  EXPECT_EQ(client.exchange(notify("/RINCON_1/avt")).status, 200);
  EXPECT_EQ(client.exchange(notify("/RINCON_1/avt")).status, 200);
}

// Hosts on the LAN holding connections open, idle or with requests the server refuses, from many
// addresses and from one: the server keeps to its caps, closes what it refuses, and a speaker's
// notification still gets through.
TEST_F(GenaServerTest, HostileConnectionsCannotCrowdOutASpeaker) {
  m_gate->set_allow_all(false);
  // Only this address has a subscription. The waves below come from other hosts, so the gate would
  // pass none of them.
  m_gate->add("RINCON_1", Service::AVTransport, "127.0.0.2");
  const ServerLimits limits;  // the product's
  struct Wave {
    std::string_view what;
    int first_host;
    int hosts;
    size_t per_host;
    std::string request;
  };
  const Wave waves[] = {
      {"idle, from many hosts", 10, 30, 10, ""},
      {"idle, from one host", 60, 1, limits.connections_per_peer + 10, ""},
      {"refused requests on kept-alive connections", 70, 10, 10,
       request_head("GET", "/", {}) + "\r\n"},
  };
  size_t total = 0;
  for (const Wave& wave : waves) {
    total += static_cast<size_t>(wave.hosts) * wave.per_host;
  }
  // Had the server taken a descriptor for each of them, it would run out.
  const OpenFileLimit file_limit(open_descriptors() + total + limits.connections + 64);

  struct Held {
    const Wave* wave;
    std::string host;
    std::unique_ptr<RawConnection> connection;
  };
  std::vector<Held> held;
  for (const Wave& wave : waves) {
    for (int h = 0; h < wave.hosts; ++h) {
      const std::string host = fmt::format("127.0.0.{}", wave.first_host + h);
      for (size_t i = 0; i < wave.per_host; ++i) {
        auto connection = std::make_unique<RawConnection>(m_port, host);
        ASSERT_TRUE(connection->connected()) << wave.what;
        if (!wave.request.empty()) {
          // The result is ignored because the server may already have closed this connection to
          // keep to its caps.
          connection->send(wave.request);
        }
        held.push_back(Held{&wave, host, std::move(connection)});
      }
    }
  }
  // Counts the held connections that the server has closed, for one host or for all. Asking also
  // drains what each one has been sent into received(), which the check of the 405 answers below
  // relies on.
  const auto closed = [&](std::string_view host = {}) {
    return static_cast<size_t>(std::count_if(held.begin(), held.end(), [&](Held& h) {
      return (host.empty() || h.host == host) && h.connection->closed();
    }));
  };
  // The server has taken or closed every one of them. (A connection it is closing can be seen
  // closed on this side a moment before its descriptor goes, so it may count twice.)
  ASSERT_TRUE(eventually([&] { return closed() + server_descriptors(m_port) >= total; }, 10s))
      << "held " << server_descriptors(m_port) << ", closed " << closed() << " of " << total;
  EXPECT_LE(server_descriptors(m_port), limits.connections);
  EXPECT_LE(m_server.connections(), limits.connections);
  // This host opened ten connections more than its share, so at least ten must have been closed.
  EXPECT_GE(closed("127.0.0.60"), size_t{10}) << "one host keeps to its share";
  for (Held& h : held) {
    if (h.wave == &waves[2]) {
      EXPECT_TRUE(h.connection->closed());
      // A connection can be closed at a cap before its request is answered, so no bytes at all are
      // also acceptable; bytes that did arrive must be the 405.
      if (!h.connection->received().empty()) {
        EXPECT_TRUE(h.connection->received().starts_with("HTTP/1.1 405")) << h.host;
      }
    }
  }

  // The speaker connects last, when the other hosts have already taken what places they can get.
  Client speaker(m_port, "127.0.0.2");
  ASSERT_FALSE(speaker.connect_error());
  EXPECT_EQ(speaker.exchange(notify("/RINCON_1/avt")).status, 200);
  EXPECT_TRUE(next_event());
  EXPECT_LE(server_descriptors(m_port), limits.connections);
}

TEST_F(GenaServerTest, AKeptAliveConnectionEndsWithItsLifetime) {
  ServerLimits limits;
  // With these values the closing answer can come from 3 s - 2 s = 1 s onwards, the point at which
  // less than one I/O limit of the lifetime is left. The 20 s bound below ends the loop if the
  // server never announces a close.
  limits.io = 2s;
  limits.lifetime = 3s;
  start(limits);
  Client client(m_port);
  const auto began = std::chrono::steady_clock::now();
  Answer answer;
  // Notifications back to back, each answered, until the connection has less than an I/O limit
  // of its life left: that answer says it closes.
  do {
    answer = client.exchange(notify("/RINCON_1/avt"));
  } while (answer.status == 200 && answer.raw_head.find("Connection: close") == std::string::npos &&
           std::chrono::steady_clock::now() - began < 20s);
  // The notification that meets the end of the lifetime is still accepted; only the connection is
  // given up.
  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(answer.raw_head.find("Connection: close"), std::string::npos);
  EXPECT_TRUE(client.closed_by_server());
  EXPECT_GE(std::chrono::steady_clock::now() - began, limits.lifetime - limits.io);
}

TEST_F(GenaServerTest, LargeBodiesAtOnceStayWithinTheBudget) {
  ServerLimits limits;
  // Each body holds its first 4 KiB freely, and what it needs beyond that comes out of the shared
  // 1 MiB.
  limits.body_allowance = 4 * 1024;
  limits.body_budget = 1024 * 1024;
  start(limits);
  m_gate->set_allow_all(false);
  m_gate->add("RINCON_1", Service::AVTransport, "127.0.0.2");
  // Taken after start(), since the restarted server has a budget of its own.
  const std::shared_ptr<const BodyBudget> budget = m_server.body_budget();
  ASSERT_TRUE(budget);
  const auto head = [](size_t declared) {
    return request_head("NOTIFY", "/RINCON_1/avt", {{"Content-Length", std::to_string(declared)}}) +
           "\r\n";
  };

  {
    // A body takes memory as its bytes come, not for the length it declares.
    RawConnection declares(m_port, "127.0.0.2");
    constexpr size_t kSent = 64 * 1024;
    ASSERT_TRUE(declares.send(head(3 * 1024 * 1024) + std::string(kSent, ' ')));
    // Of the 64 KiB sent, 4 KiB is allowance, so at least 61440 bytes must be drawn. The upper
    // bound of 128 KiB below is still far under the 3 MiB declared.
    ASSERT_TRUE(eventually([&] { return budget->in_use() >= kSent - limits.body_allowance; }));
    EXPECT_LE(budget->in_use(), 2 * kSent);
  }
  // Leaving the block closed the connection; the server notices that on its own threads, so the
  // return of the memory has to be waited for.
  ASSERT_TRUE(eventually([&] { return budget->in_use() == 0; }));

  // Bodies one after another, each sent but for its last byte: as many are held as the budget
  // takes, the rest are refused and closed.
  constexpr size_t kDeclared = 256 * 1024 + 1;
  // 262145 - 1 - 4096 = 258048 bytes.
  const size_t drawn_each = kDeclared - 1 - limits.body_allowance;  // at least, once all are in
  std::vector<std::unique_ptr<RawConnection>> held;
  size_t refused = 0;
  for (int i = 0; i < 6; ++i) {
    auto body = std::make_unique<RawConnection>(m_port, "127.0.0.2");
    // The send may break off when the server refuses the body midway, so its result is not
    // checked.
    body->send(head(kDeclared) + std::string(kDeclared - 1, ' '));
    // Waits until this body is either refused or fully charged before the next one starts, which
    // makes the number held predictable. With two held, for example, the third counts as in at 3 *
    // 258048 = 774144 bytes.
    ASSERT_TRUE(eventually(
        [&] { return body->closed() || budget->in_use() >= (held.size() + 1) * drawn_each; }));
    if (body->closed()) {
      ++refused;
    } else {
      held.push_back(std::move(body));
    }
  }
  // 1048576 / (262145 - 4096) is 4, so four bodies are held and two of the six refused.
  EXPECT_EQ(held.size(), limits.body_budget / (kDeclared - limits.body_allowance));
  EXPECT_EQ(refused, 6 - held.size());
  EXPECT_LE(budget->peak(), limits.body_budget);

  // With the budget spent: a body that needs more is answered 503; an ordinary event, within
  // its allowance, still passes.
  RawConnection over(m_port, "127.0.0.2");
  // The four held bodies draw at least 4 * 258048 = 1032192 bytes, which leaves at most 16384. The
  // 24 KiB sent here need 20480 beyond the allowance, so the body is refused although its declared
  // 64 KiB are not all in.
  ASSERT_TRUE(over.send(head(64 * 1024) + std::string(24 * 1024, ' ')));
  ASSERT_TRUE(eventually([&] { return over.closed(); }));
  EXPECT_TRUE(over.received().starts_with("HTTP/1.1 503")) << over.received();
  Client speaker(m_port, "127.0.0.2");
  EXPECT_EQ(speaker.exchange(notify("/RINCON_1/avt")).status, 200);
  EXPECT_TRUE(next_event());
  EXPECT_LE(budget->peak(), limits.body_budget);

  // All of it goes back when the bodies go, and a large body passes again.
  held.clear();
  ASSERT_TRUE(eventually([&] { return budget->in_use() == 0; }));
  std::string large = kPropertySet;
  // Pads with spaces inside the root element, which keeps the XML valid and brings the body to
  // exactly kDeclared bytes.
  large.insert(large.size() - std::string_view("</e:propertyset>").size(), kDeclared - large.size(),
               ' ');
  EXPECT_EQ(speaker.exchange(notify("/RINCON_1/avt", large)).status, 200);
  EXPECT_TRUE(next_event());
  // Checked without waiting: a body's memory must be back in the budget by the time its answer
  // arrives.
  EXPECT_EQ(budget->in_use(), 0u);
}

TEST_F(GenaServerTest, AcceptsOnlyWhatASubscriptionExplains) {
  m_gate->set_allow_all(false);
  m_gate->add("RINCON_1", Service::AVTransport, "127.0.0.5", "uuid:sub-1");
  m_gate->add("RINCON_1", Service::RenderingControl, "127.0.0.5");  // SUBSCRIBE in flight
  struct Case {
    std::string_view source;
    std::string_view target;
    Headers headers;
    int status;
  };
  // Host, player, service and SID must all match the first row, and a request without a SID does
  // not match a known one. The second row has no SID yet, so it takes any SID, but still only from
  // its own host.
  const Case cases[] = {
      {"127.0.0.5", "/RINCON_1/avt", {{"SID", "uuid:sub-1"}}, 200},
      {"127.0.0.6", "/RINCON_1/avt", {{"SID", "uuid:sub-1"}}, 412},
      {"127.0.0.5", "/RINCON_2/avt", {{"SID", "uuid:sub-1"}}, 412},
      {"127.0.0.5", "/RINCON_1/zgt", {{"SID", "uuid:sub-1"}}, 412},
      {"127.0.0.5", "/RINCON_1/avt", {{"SID", "uuid:sub-2"}}, 412},
      {"127.0.0.5", "/RINCON_1/avt", {}, 412},
      {"127.0.0.5", "/RINCON_1/rc", {{"SID", "uuid:whatever"}}, 200},
      {"127.0.0.7", "/RINCON_1/rc", {{"SID", "uuid:whatever"}}, 412},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("from {} to {}", c.source, c.target));
    EXPECT_EQ(exchange(notify(c.target, kPropertySet, c.headers), c.source).status, c.status);
    const std::optional<GenaEvent> event = next_event();
    EXPECT_EQ(event.has_value(), c.status == 200);
    // Each case has a valid method and path, so the gate is asked even when the answer is 412, and
    // the last recorded call belongs to this case.
    const auto calls = m_gate->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().peer, asio::ip::make_address(c.source)) << "the TCP peer is asked";
  }
}

TEST_F(GenaServerTest, ReadsBodiesUpToTheLimit) {
  struct Case {
    std::string_view name;
    std::string request;
    wexo_upnp::events::PropertyList properties;
  };
  // The padding goes before the closing tag, so the body stays well-formed at exactly
  // max_notify_body bytes.
  std::string largest = kPropertySet;
  largest.insert(largest.size() - std::string_view("</e:propertyset>").size(),
                 max_notify_body - largest.size(), ' ');
  // A property set without properties still becomes an event, with an empty list. In the invalid
  // UTF-8 case the lone FF and the cut-off sequence E2 82 each turn into one replacement
  // character, and the "z" after them survives.
  const Case cases[] = {
      {"no property",
       notify("/R/avt", R"(<e:propertyset xmlns:e="x"><other/></e:propertyset>)"),
       {}},
      {"invalid UTF-8",
       notify("/R/avt", property_set_with("a\xFF\xE2\x82z")),
       {{"Volume", "a\xEF\xBF\xBD\xEF\xBF\xBDz"}}},
      {"chunked",
       request_head("NOTIFY", "/R/avt", {{"Transfer-Encoding", "chunked"}}) + "\r\n" +
           fmt::format("{:x}\r\n{}\r\n0\r\n\r\n", property_set_with("3").size(),
                       property_set_with("3")),
       {{"Volume", "3"}}},
      {"exactly the limit", notify("/R/avt", largest), {{"LastChange", "<Event/>"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exchange(c.request).status, 200);
    const std::optional<GenaEvent> event = next_event();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->properties, c.properties);
  }
}

TEST_F(GenaServerTest, RefusesChunkedBodiesOverTheLimit) {
  const std::string chunked =
      request_head("NOTIFY", "/R/avt", {{"Transfer-Encoding", "chunked"}}) + "\r\n";
  // One such chunk is within the limit, two are not. The second case sends only the size line of
  // its second chunk, so the refusal has to come from the announced size.
  const std::string three_mib(3 * 1024 * 1024, ' ');
  const std::string cases[] = {
      // One chunk announced larger than the limit: refused before its data.
      chunked + fmt::format("{:x}\r\n", max_notify_body + 1),
      // The limit counts across chunks.
      chunked +
          fmt::format("{:x}\r\n{}\r\n{:x}\r\n", three_mib.size(), three_mib, three_mib.size()),
  };
  for (const std::string& request : cases) {
    Client client(m_port);
    EXPECT_EQ(client.exchange(request).status, 413);
    EXPECT_TRUE(client.closed_by_server());
    EXPECT_FALSE(next_event());
  }
}

TEST_F(GenaServerTest, ABodyThatCannotBeReadIsABadRequest) {
  Client client(m_port);
  ASSERT_TRUE(client.send(request_head("NOTIFY", "/R/avt", {{"Content-Length", "100"}}) +
                          "\r\n<e:propertyset"));
  // Closes only the sending side: the server sees the body end after 14 of its 100 bytes and can
  // still send its answer.
  client.shutdown_send();
  EXPECT_EQ(client.receive().status, 400);
  EXPECT_FALSE(next_event());
}

TEST_F(GenaServerTest, AnUnparseableBodyIsLoggedAndRefused) {
  // The process's only log installation; the target filter keeps other modules out.
  wexo_runtime::log::install(*wexo_runtime::log::Filter::parse("wexo_events=warn"), false);
  ::testing::internal::CaptureStdout();
  const Answer answer = exchange(notify("/RINCON_1/avt", "this is not xml"));
  // Capturing stops as soon as the answer is in, so the warning has to be written before the
  // server answers.
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(answer.status, 400);
  EXPECT_FALSE(next_event());
  // The text after "xml: " is left open because it comes from the XML parser. The checks below
  // require this message once and no other line of output.
  const std::string_view expected =
      " WARN unparseable NOTIFY error=parse error: propertyset: xml: ";
  size_t lines = 0;
  for (size_t at = output.find(expected); at != std::string::npos;
       at = output.find(expected, at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << output;
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
}

TEST_F(GenaServerTest, AnswersOkAfterTheEventLoopIsGone) {
  // Destroys the receiving end, so the server's events have nowhere to go. The speaker must not
  // see that as an error.
  m_events = EventReceiver();
  EXPECT_EQ(exchange(notify("/RINCON_1/avt")).status, 200);
}

TEST_F(GenaServerTest, LetsTheBodyComeAfterContinue) {
  Client client(m_port);
  // Sends the head alone. The body follows only after the interim 100, so a server that waited for
  // it in silence would run into the client's time limit.
  ASSERT_TRUE(client.send(request_head("NOTIFY", "/RINCON_1/avt",
                                       {{"Expect", "100-continue"},
                                        {"Content-Length", std::to_string(kPropertySet.size())}}) +
                          "\r\n"));
  EXPECT_EQ(client.receive().status, 100);
  ASSERT_TRUE(client.send(kPropertySet));
  EXPECT_EQ(client.receive().status, 200);
  EXPECT_TRUE(next_event());
}

TEST_F(GenaServerTest, DroppingTheServerClosesTheListenerButNotOpenConnections) {
  Client open(m_port);
  // A completed exchange proves that the server has accepted this connection. After a connect
  // alone it could still be queued at the listener and be lost when that closes.
  ASSERT_EQ(open.exchange(notify("/RINCON_1/avt")).status, 200);
  m_server = GenaServer();
  // The listener closes some time after the server is dropped, so new connections are tried until
  // one is refused.
  EXPECT_TRUE(eventually([&] { return Client(m_port).connect_error().failed(); }));
  EXPECT_EQ(open.exchange(notify("/RINCON_1/avt")).status, 200);
  // One event from before the drop and one from after it: the open connection still delivers into
  // the channel.
  EXPECT_TRUE(next_event());
  EXPECT_TRUE(next_event());
}

TEST(GenaBind, ListensOnEveryAddressByDefault) {
  auto runtime = start_runtime();
  ASSERT_TRUE(runtime);
  auto [events, receiver] = wexo_runtime::make_channel<GenaEvent>();
  auto listener = bind(runtime->executor());
  ASSERT_TRUE(listener.ok()) << listener.error().display();
  EXPECT_TRUE(listener->acceptor.local_endpoint().address().is_unspecified());
  const uint16_t port = listener->port;
  GenaServer server = GenaServer::start(runtime->executor(), std::move(*listener),
                                        std::move(events), std::make_shared<TableGate>());
  Client client(port, "127.0.0.9");
  EXPECT_EQ(client.exchange(notify("/RINCON_1/avt")).status, 200);
  EXPECT_TRUE(receiver.try_receive());
}

TEST(GenaGate, NoGateRefusesEverything) {
  auto runtime = start_runtime();
  ASSERT_TRUE(runtime);
  auto [events, receiver] = wexo_runtime::make_channel<GenaEvent>();
  auto listener = bind(runtime->executor(), asio::ip::make_address("127.0.0.1"));
  ASSERT_TRUE(listener.ok());
  const uint16_t port = listener->port;
  GenaServer server =
      GenaServer::start(runtime->executor(), std::move(*listener), std::move(events), nullptr);
  Client client(port);
  // A null gate gives the same answer as an unknown subscription, whereas a fresh TableGate would
  // have let this through.
  EXPECT_EQ(client.exchange(notify("/RINCON_1/avt")).status, 412);
  EXPECT_FALSE(receiver.try_receive());
}

// Connections from a real listener, after a given number of accept failures; records when each
// accept was asked for.
class FailingSource final : public detail::ConnectionSource {
 public:
  // Shared with the test, because the source itself is moved into the accept loop. The mutex is
  // needed since the loop may record an attempt while the test reads the list.
  struct Log {
    std::mutex mutex;
    std::vector<wexo_runtime::Clock::time_point> attempts;
  };

  FailingSource(asio::ip::tcp::acceptor acceptor, int failures, std::shared_ptr<Log> log)
      : m_acceptor(std::move(acceptor)), m_failures(failures), m_log(std::move(log)) {}

  // Records the attempt first, so failures are timed as well. A simulated failure never touches
  // the acceptor: a client that has connected meanwhile stays queued there until a later call
  // accepts it.
  asio::awaitable<std::tuple<wexo_runtime::ErrorCode, asio::ip::tcp::socket>> accept(
      const wexo_runtime::Executor& socket_executor) override {
    {
      std::lock_guard lock(m_log->mutex);
      m_log->attempts.push_back(wexo_runtime::Clock::now());
    }
    if (m_failures > 0) {
      --m_failures;
      // The result needs a socket even on failure, so an unopened one goes along with the error.
      co_return std::tuple(wexo_runtime::ErrorCode(asio::error::no_descriptors),
                           asio::ip::tcp::socket(socket_executor));
    }
    // as_tuple hands an accept error back as a value instead of throwing it, the same form as the
    // simulated failures.
    auto [error, socket] =
        co_await m_acceptor.async_accept(socket_executor, asio::as_tuple(asio::use_awaitable));
    co_return std::tuple(error, std::move(socket));
  }

  wexo_runtime::Executor executor() override { return m_acceptor.get_executor(); }

 private:
  asio::ip::tcp::acceptor m_acceptor;
  // Failures still to come; counted down by accept() alone, which the loop calls one at a time.
  int m_failures;
  std::shared_ptr<Log> m_log;
};

TEST(GenaAcceptLoop, PausesAfterAnAcceptErrorAndCarriesOn) {
  auto runtime = start_runtime();
  ASSERT_TRUE(runtime);
  auto [events, receiver] = wexo_runtime::make_channel<GenaEvent>();
  auto listener = bind(runtime->executor(), asio::ip::make_address("127.0.0.1"));
  ASSERT_TRUE(listener.ok());
  const uint16_t port = listener->port;
  auto log = std::make_shared<FailingSource::Log>();
  constexpr int kFailures = 3;
  wexo_runtime::ScopedTask loop = wexo_runtime::spawn(
      runtime->executor(), detail::accept_loop(std::make_unique<FailingSource>(
                                                   std::move(listener->acceptor), kFailures, log),
                                               std::move(events), std::make_shared<TableGate>(),
                                               std::make_shared<ServerState>(ServerLimits{})));

  Client client(port);
  // The connect can succeed while accepts are failing, but the answer comes only after the fourth
  // attempt has accepted the connection.
  EXPECT_EQ(client.exchange(notify("/RINCON_1/avt")).status, 200);
  EXPECT_TRUE(receiver.try_receive());

  // The loop is still running and may already be asking for its next connection, hence the lock
  // and the "at least" in the count.
  std::lock_guard lock(log->mutex);
  ASSERT_GE(log->attempts.size(), size_t{kFailures + 1});
  // Compares attempts 0 to 1, 1 to 2 and 2 to 3, the gaps that follow a failure. A gap after a
  // successful accept has no minimum.
  for (size_t i = 0; i < kFailures; ++i) {
    EXPECT_GE(log->attempts[i + 1] - log->attempts[i], accept_error_pause)
        << "accept " << i + 1 << " came too soon after an error";
  }
}

}  // namespace
}  // namespace wexo_events
