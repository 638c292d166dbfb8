/*
 * Drives the SOAP client over HTTP against a simulated household of one speaker and checks both
 * ends: the Result the caller gets and the requests the speaker logged. The fixture blocks on each
 * client coroutine, so the tests read as plain sequential code. Most of them script the speaker's
 * next answer (a fault, raw bytes, a delay, a dropped connection), make a call and compare the
 * exact error. Connection numbers in the speaker's log tell a reused connection from a new one. A
 * newly built client starts with nothing pooled while a copy shares its original's pool, so where
 * a test creates its client is part of the test.
 */
#include "upnp/soap.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "runtime/join_set.h"
#include "runtime/runtime.h"
#include "sim/sim.h"

namespace {

using namespace std::chrono_literals;
using wexo_model::Result;
using wexo_model::WexoError;
namespace soap = wexo_upnp::soap;
using soap::Service;

const soap::Args kVolumeArgs = {{"InstanceID", "0"}, {"Channel", "Master"}};

// The client and the URL are taken by value because the coroutine runs as a task of its own: its
// frame then owns them, where a reference could dangle. The copied client still uses the same
// connection pool.
boost::asio::awaitable<bool> volume_ok(soap::SoapClient client, std::string base_url) {
  const auto reply = co_await client.call(std::move(base_url), Service::RenderingControl,
                                          "GetVolume", kVolumeArgs);
  co_return reply.ok();
}

// Runs `n` calls at once, each a task of its own; the number that succeeded.
boost::asio::awaitable<int> concurrent_volume_calls(wexo_runtime::Executor executor,
                                                    soap::SoapClient client, std::string base_url,
                                                    int n) {
  wexo_runtime::JoinSet<bool> calls(executor);
  for (int i = 0; i < n; ++i) {
    // Nothing is awaited in this loop, so the calls overlap instead of running one after another.
    calls.spawn(volume_ok(client, base_url), "volume");
  }
  int succeeded = 0;
  for (;;) {
    // An empty result means that no task is left to collect; until then each round takes one
    // finished task, in whatever order they end.
    auto out = co_await calls.async_next();
    if (!out) {
      break;
    }
    // Two layers can fail: the task itself (ok) and the SOAP call inside it (value). Only a call
    // that passed both counts.
    succeeded += (out->ok() && out->value()) ? 1 : 0;
  }
  co_return succeeded;
}

// The code is text, not a number, so a test can surround it with spaces and line breaks. Neither
// argument is escaped, so both must already be valid XML text.
std::string fault_body(std::string_view code, std::string_view description) {
  return "<?xml version=\"1.0\"?>\n<s:Envelope "
         "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><s:Fault>"
         "<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
         "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
         std::string(code) + "</errorCode><errorDescription>" + std::string(description) +
         "</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>";
}

// Each test gets a fresh simulator and runtime, so request counts and connection numbers start
// anew. The client is left to the test, because its timeout and its pool are often what is being
// tested.
class SoapNet : public ::testing::Test {
 protected:
  // ASSERT_TRUE returns from the function it stands in, which must therefore be void, so this is
  // SetUp and not a constructor. After a fatal failure here the test body is not run, so a test
  // can use m_rt without a null check.
  void SetUp() override {
    auto rt = wexo_runtime::Runtime::start();
    ASSERT_TRUE(rt.ok()) << rt.error().display();
    m_rt = std::move(rt).value();
  }

  sim::Speaker& speaker() { return m_sim.speaker(0); }

  // Blocks the test's thread until the client's coroutine has finished. Failures come back in the
  // Result, so a test can go on to check the error.
  Result<soap::Reply> call(const soap::SoapClient& client, Service service, std::string action,
                           soap::Args args) {
    return m_rt->block_on(
        client.call(speaker().base_url(), service, std::move(action), std::move(args)));
  }
  Result<soap::Reply> volume(const soap::SoapClient& client) {
    return call(client, Service::RenderingControl, "GetVolume", kVolumeArgs);
  }

  // The result is a snapshot in the order of the log: after further calls it has to be fetched
  // again.
  std::vector<sim::Request> requests(std::string_view action) {
    return m_sim.log().matching([&](const sim::Request& r) { return r.action == action; });
  }

  // Members are destroyed in reverse order, so the runtime goes first, while the simulator it
  // talked to still exists. Keep this one above m_rt.
  sim::Sim m_sim{sim::Household::rooms(1)};
  std::unique_ptr<wexo_runtime::Runtime> m_rt;
};

TEST_F(SoapNet, SpeakerSeesTheExactRequestAndTheReplyComesBack) {
  soap::SoapClient client(5s);
  const soap::Args play_args = {{"InstanceID", "0"}, {"Speed", "1"}};
  (void)call(client, Service::AVTransport, "Play", play_args);
  // The reply to Play was dropped on purpose: this half of the test is about what reached the
  // speaker.
  const auto play = m_sim.log().wait_for({.action = "Play"});
  ASSERT_TRUE(play.has_value());
  EXPECT_EQ(play->method, "POST");
  EXPECT_EQ(play->path, "/MediaRenderer/AVTransport/Control");
  // The body must be the output of build_envelope byte for byte; its exact text is pinned in the
  // envelope unit tests.
  EXPECT_EQ(play->body, soap::build_envelope(Service::AVTransport, "Play", play_args));
  // The double quotes are part of the header's value and have to be sent.
  EXPECT_EQ(play->header("SOAPACTION"), "\"urn:schemas-upnp-org:service:AVTransport:1#Play\"");
  EXPECT_EQ(play->header("Content-Type"), "text/xml; charset=\"utf-8\"");
  EXPECT_EQ(play->header("Content-Length"), std::to_string(play->body.size()));
  EXPECT_EQ(play->args, (sim::Pairs{{"InstanceID", "0"}, {"Speed", "1"}}));

  speaker().set_volume(37);
  const auto reply = volume(client);
  ASSERT_TRUE(reply.ok()) << reply.error().display();
  EXPECT_EQ(reply->at("CurrentVolume"), "37");

  // Values travel escaped and arrive as they were.
  (void)call(client, Service::DeviceProperties, "SetZoneAttributes",
             {{"DesiredZoneName", "Tom & Jerry's <Den>"},
              {"DesiredIcon", ""},
              {"DesiredConfiguration", ""}});
  const auto seen = m_sim.log().wait_for({.action = "SetZoneAttributes"});
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->arg("DesiredZoneName"), "Tom & Jerry's <Den>");
  // The argument above is the value after the speaker decoded it, this is the raw body. Checking
  // both shows that the text was escaped once on the way out and not twice: a doubled escape would
  // decode to "Tom &amp;amp; Jerry" or the like.
  EXPECT_NE(seen->body.find("Tom &amp; Jerry&apos;s &lt;Den&gt;"), std::string::npos);
}

TEST_F(SoapNet, FaultsWhateverTheStatus) {
  soap::SoapClient client(5s);
  // 500 with the code between spaces and line breaks, as some firmwares write it.
  speaker().script_once(
      "AVTransport", "Play",
      sim::RawReply{.status = 500, .body = fault_body("\n   701  \n", "Transition not available")});
  auto reply = call(client, Service::AVTransport, "Play", {{"InstanceID", "0"}, {"Speed", "1"}});
  ASSERT_FALSE(reply.ok());
  // The padded text "\n   701  \n" is read as the number 701.
  EXPECT_EQ(reply.error(), WexoError::upnp_fault(701, "Transition not available"));

  // A fault under status 200 must still be an error: the body decides, not the status line.
  speaker().script_once("RenderingControl", "GetVolume",
                        sim::RawReply{.status = 200, .body = fault_body("402", "Invalid Args")});
  reply = volume(client);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), WexoError::upnp_fault(402, "Invalid Args"));

  // The simulator's own fault form (no errorDescription at all).
  speaker().script_once("RenderingControl", "GetVolume", sim::Fault{714, ""});
  reply = volume(client);
  ASSERT_FALSE(reply.ok());
  // A missing description gives an empty text and does not turn the fault into a parse error.
  EXPECT_EQ(reply.error(), WexoError::upnp_fault(714, ""));
}

TEST_F(SoapNet, NonSoapRepliesAreParseErrors) {
  soap::SoapClient client(5s);
  // This page is well-formed XML but holds no GetVolumeResponse, so the result is a parse error
  // and the 404 itself is not reported.
  speaker().script_once(
      "RenderingControl", "GetVolume",
      sim::HttpStatus{.status = 404, .body = "<html><body><h1>Not Found</h1></body></html>"});
  auto reply = volume(client);
  ASSERT_FALSE(reply.ok());
  EXPECT_TRUE(reply.error().is(WexoError::Kind::Parse)) << reply.error().display();

  // Both elements are left open, so the XML reader fails. What follows the "xml: " prefix is the
  // reader's own wording, which is why only the prefix is compared.
  speaker().script_once("RenderingControl", "GetVolume",
                        sim::RawReply{.status = 200, .body = "<s:Envelope><s:Body>"});
  reply = volume(client);
  ASSERT_FALSE(reply.ok());
  EXPECT_TRUE(reply.error().is(WexoError::Kind::Parse));
  EXPECT_TRUE(reply.error().text().starts_with("GetVolume response: xml: "))
      << reply.error().text();

  // An invalid byte does not spoil the reply.
  speaker().script_once(
      "RenderingControl", "GetVolume",
      sim::RawReply{.status = 200,
                    .body = "<s:Envelope xmlns:s=\"x\"><s:Body><u:GetVolumeResponse>"
                            "<CurrentVolume>1\xFF</CurrentVolume></u:GetVolumeResponse>"
                            "</s:Body></s:Envelope>"});
  reply = volume(client);
  ASSERT_TRUE(reply.ok()) << reply.error().display();
  // The byte FF becomes U+FFFD, three bytes in UTF-8, and the digit before it is kept.
  EXPECT_EQ(reply->at("CurrentVolume"), "1\xEF\xBF\xBD");
}

TEST_F(SoapNet, ClosedPortIsUnreachable) {
  soap::SoapClient client(5s);
  speaker().stop();
  const auto reply = volume(client);
  ASSERT_FALSE(reply.ok());
  // The error names the base URL the caller passed, not the full control path that was requested.
  EXPECT_EQ(reply.error(), WexoError::unreachable(speaker().base_url()));
}

TEST_F(SoapNet, SlowReplyTimesOutAfterTheCommandTimeout) {
  soap::SoapClient client(400ms);
  // The script stays in force and the delay is far longer than the client's 400 ms, so the
  // deadline must end the call.
  speaker().script("RenderingControl", "GetVolume", sim::Delay{5s});
  const auto start = std::chrono::steady_clock::now();
  const auto reply = volume(client);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), WexoError::timeout());
  // The 50 ms below the timeout allow for timer inaccuracy. This bound proves that the client did
  // wait and did not fail at once for another reason.
  EXPECT_GE(elapsed, 350ms);
  EXPECT_LT(elapsed, 5s);  // it did not wait for the reply
}

TEST_F(SoapNet, SequentialCallsShareOneConnection) {
  soap::SoapClient client(5s);
  for (int i = 0; i < 5; ++i) {
    const auto reply = volume(client);
    ASSERT_TRUE(reply.ok()) << reply.error().display();
  }
  const auto seen = requests("GetVolume");
  ASSERT_EQ(seen.size(), 5u);
  for (const auto& r : seen) {
    // One connection number for all five requests means that each reply was read to its end and
    // the connection went back to the pool.
    EXPECT_EQ(r.connection, seen[0].connection);
  }
  // A copy of the client shares the pool.
  const soap::SoapClient copy = client;
  ASSERT_TRUE(volume(copy).ok());
  EXPECT_EQ(requests("GetVolume").back().connection, seen[0].connection);
}

TEST_F(SoapNet, ConcurrentCallsDrawOnOnePool) {
  soap::SoapClient client(5s);
  for (int round = 0; round < 3; ++round) {
    // The client outlives the rounds, so from the second round on the calls can take up
    // connections the round before left idle.
    EXPECT_EQ(
        m_rt->block_on(concurrent_volume_calls(m_rt->executor(), client, speaker().base_url(), 12)),
        12);
  }
  // 3 rounds of 12 calls make 36 requests: none was lost and none was sent twice.
  EXPECT_EQ(requests("GetVolume").size(), 36u);
  // All calls go to one speaker, so the total of idle connections can be held against the limit
  // per host. At least one must remain, or nothing was pooled at all.
  EXPECT_LE(client.http().idle_connections(), client.http().settings().max_idle_per_host);
  EXPECT_GE(client.http().idle_connections(), 1u);
}

TEST_F(SoapNet, IdleClosedConnectionIsNotAnError) {
  soap::SoapClient client(5s);
  speaker().set_idle_close(100ms);
  ASSERT_TRUE(volume(client).ok());
  // The sleep is ten times the speaker's idle limit of 100 ms, so the close has happened before
  // the next call even on a slow machine.
  std::this_thread::sleep_for(1s);  // the speaker drops the kept-alive connection meanwhile
  const auto reply = volume(client);
  ASSERT_TRUE(reply.ok()) << reply.error().display();
  const auto seen = requests("GetVolume");
  // Each call was logged once, and the second went out on a new connection: the stale one cost the
  // caller nothing.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0].connection, seen[1].connection);
}

// A speaker that drops a kept-alive connection after the request arrived may have acted on it
// (skipped the track, stepped the volume): only an action that reads is sent once more.
TEST_F(SoapNet, DroppedPooledConnectionResendsOnlyReads) {
  struct Case {
    Service service;
    std::string action;
    soap::Args args;
    // Whether the speaker should see the request a second time after dropping it.
    bool resent;
  };
  const Case cases[] = {
      {Service::RenderingControl, "GetVolume", kVolumeArgs, true},
      {Service::ContentDirectory,
       "Browse",
       {{"ObjectID", "FV:2"},
        {"BrowseFlag", "BrowseDirectChildren"},
        {"Filter", "*"},
        {"StartingIndex", "0"},
        {"RequestedCount", "10"},
        {"SortCriteria", ""}},
       true},
      {Service::AVTransport, "Next", {{"InstanceID", "0"}}, false},
      {Service::RenderingControl,
       "SetRelativeVolume",
       {{"InstanceID", "0"}, {"Channel", "Master"}, {"Adjustment", "5"}},
       false},
  };
  // A new client for each case keeps connections from earlier cases out of its pool, so the
  // warm-up call alone decides what is pooled.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    soap::SoapClient client(5s);
    ASSERT_TRUE(volume(client).ok());  // one kept-alive connection in the pool
    // Counted after the warm-up, which is itself a GetVolume. In the first case this is 1, and the
    // dropped request and its repeat bring the log to 3.
    const std::size_t before = requests(c.action).size();
    // Scripted once, so only the first attempt is dropped and a repeat meets a speaker that
    // answers normally.
    speaker().script_once(std::string(c.service.name()), c.action, sim::Close{});
    const auto reply = call(client, c.service, c.action, c.args);
    const auto seen = requests(c.action);
    if (c.resent) {
      // An answer came (the simulator's favourites list is empty: a fault is an answer too).
      EXPECT_TRUE(reply.ok() || reply.error().is(WexoError::Kind::UpnpFault))
          << reply.error().display();
      ASSERT_EQ(seen.size(), before + 2);
      // The entry at index before is the dropped request and the next one is the repeat, which
      // must not use the same connection.
      EXPECT_NE(seen[before + 1].connection, seen[before].connection);
    } else {
      ASSERT_FALSE(reply.ok());
      EXPECT_EQ(reply.error(), WexoError::unreachable(speaker().base_url()));
      // One logged request proves that the action was not repeated. The caller gets unreachable
      // although the speaker may have carried it out.
      EXPECT_EQ(seen.size(), before + 1);
    }
  }
}

TEST_F(SoapNet, DroppedPooledConnectionIsRetriedOnceOnAFreshOne) {
  soap::SoapClient client(5s);
  ASSERT_TRUE(volume(client).ok());

  // The speaker drops the kept-alive connection as the request arrives: sent once more, fresh.
  speaker().script_once("RenderingControl", "GetVolume", sim::Close{});
  auto reply = volume(client);
  ASSERT_TRUE(reply.ok()) << reply.error().display();
  auto seen = requests("GetVolume");
  // The three requests are the warm-up, the dropped one on the pooled connection and the repeat on
  // a new one.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].connection, seen[0].connection);
  EXPECT_NE(seen[2].connection, seen[1].connection);

  // When the fresh connection fails as well, that is the answer: no third try.
  speaker().script("RenderingControl", "GetVolume", sim::Close{});
  reply = volume(client);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), WexoError::unreachable(speaker().base_url()));
  // This script drops every attempt. To the 3 earlier requests come the try on the pooled
  // connection and one repeat, which makes 5.
  EXPECT_EQ(requests("GetVolume").size(), 5u);

  // A fresh connection (nothing pooled) is never retried.
  soap::SoapClient fresh(5s);
  reply = volume(fresh);
  ASSERT_FALSE(reply.ok());
  // The dropping script is still in force and the new client has nothing pooled, so its single
  // attempt brings the count from 5 to 6.
  EXPECT_EQ(requests("GetVolume").size(), 6u);
}

TEST_F(SoapNet, ReplyOverTheCapFails) {
  soap::SoapClient client(10s);
  // One byte over the limit is enough to fail. The body is blank, but it is the length that is
  // reported: a body that got as far as the XML reader would give a parse error.
  speaker().script_once(
      "RenderingControl", "GetVolume",
      sim::RawReply{.status = 200, .body = std::string(soap::kSoapReplyLimit + 1, ' ')});
  const auto reply = volume(client);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), WexoError::unreachable(speaker().base_url()));
}

// Each reply is held to what its action's answer can hold: a state read a few hundred KB at most,
// a Browse page as many entries as it asked for, the topology and the alarm list more. A longer
// reply fails as one cut short does (and so does one that never ends), so a speaker streaming
// without end costs each request no more than that; real replies of every size still read.
TEST_F(SoapNet, EachReplyIsHeldToWhatItsAnswerCanHold) {
  // One client serves all the cases, so each reply that is refused is also followed by a call that
  // must not be disturbed by its unread rest.
  soap::SoapClient client(10s);
  constexpr size_t kKiB = 1024;
  struct Case {
    const char* name;
    Service service;
    // The client and the simulator each have a Service type of their own, so a case names both.
    sim::Service sim_service;
    const char* action;
    soap::Args args;
    size_t size;  // of the reply's one long field; 0: a body that never ends
    bool read;
  };
  // Only RequestedCount varies, because the room a Browse reply gets depends on it.
  const auto browse = [](const char* count) {
    return soap::Args{{"ObjectID", "A:TRACKS"},  {"BrowseFlag", "BrowseDirectChildren"},
                      {"Filter", "*"},           {"StartingIndex", "0"},
                      {"RequestedCount", count}, {"SortCriteria", ""}};
  };
  // Pairs of cases close in on a limit without naming it: a state read lies between 200 and 300
  // KiB, a Browse for one entry between 300 and 600, the alarm list between 900 and 1200. If a
  // limit is changed, its pair must still lie on either side of it.
  const Case cases[] = {
      {"a state read of 200 KB", Service::RenderingControl, sim::Service::RenderingControl,
       "GetVolume", kVolumeArgs, 200 * kKiB, true},
      {"a state read of 300 KB", Service::RenderingControl, sim::Service::RenderingControl,
       "GetVolume", kVolumeArgs, 300 * kKiB, false},
      {"a state read that never ends", Service::RenderingControl, sim::Service::RenderingControl,
       "GetVolume", kVolumeArgs, 0, false},
      {"one entry of 300 KB", Service::ContentDirectory, sim::Service::ContentDirectory, "Browse",
       browse("1"), 300 * kKiB, true},
      {"one entry of 600 KB", Service::ContentDirectory, sim::Service::ContentDirectory, "Browse",
       browse("1"), 600 * kKiB, false},
      {"a page of 100 entries in 6 MB", Service::ContentDirectory, sim::Service::ContentDirectory,
       "Browse", browse("100"), 6 * 1024 * kKiB, true},
      {"a topology of 6 MB",
       Service::ZoneGroupTopology,
       sim::Service::ZoneGroupTopology,
       "GetZoneGroupState",
       {},
       6 * 1024 * kKiB,
       true},
      {"an alarm list of 900 KB",
       Service::AlarmClock,
       sim::Service::AlarmClock,
       "ListAlarms",
       {},
       900 * kKiB,
       true},
      {"an alarm list of 1.2 MB",
       Service::AlarmClock,
       sim::Service::AlarmClock,
       "ListAlarms",
       {},
       1200 * kKiB,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.size == 0) {
      speaker().script_once("*", c.action, sim::Endless{});
    } else {
      speaker().script_once(
          "*", c.action,
          sim::RawReply{.body = sim::soap_reply(c.sim_service, c.action,
                                                {{"Long", std::string(c.size, 'x')}})});
    }
    const auto reply = call(client, c.service, c.action, c.args);
    if (c.read) {
      ASSERT_TRUE(reply.ok()) << reply.error().display();
      // Comparing the length shows that a long reply arrives whole: a field of 200 KiB must come
      // back as 204800 characters.
      EXPECT_EQ(reply->at("Long").size(), c.size);
    } else {
      ASSERT_FALSE(reply.ok());
      // For the endless body this also tells what ended the call: the size limit gives
      // unreachable, whereas running into the 10 s deadline would give a timeout.
      EXPECT_EQ(reply.error(), WexoError::unreachable(speaker().base_url()));
    }
  }
}

TEST_F(SoapNet, GetChecksTheStatus) {
  soap::SoapClient client(5s);
  // The length is given because the data contains a NUL, at which a string built from the bare
  // literal would stop. The escapes and letters make 11 bytes.
  const std::string art("\x89PNG\r\n\x1a\n\0\xff\xfe", 11);
  speaker().serve("/art.png", art, "image/png");
  speaker().serve("/name.txt", "Caf\xE9", "text/plain");

  const auto bytes = m_rt->block_on(client.get_bytes(speaker().base_url() + "/art.png"));
  ASSERT_TRUE(bytes.ok()) << bytes.error().display();
  // Bytes are handed over untouched, FF and FE included, while get_text below replaces what is not
  // valid UTF-8.
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), art);

  const auto text = m_rt->block_on(client.get_text(speaker().base_url() + "/name.txt"));
  ASSERT_TRUE(text.ok()) << text.error().display();
  EXPECT_EQ(*text, "Caf\xEF\xBF\xBD");

  const std::string missing = speaker().base_url() + "/nothing-here";
  const auto not_found = m_rt->block_on(client.get_text(missing));
  ASSERT_FALSE(not_found.ok());
  // Unlike a SOAP call, a plain GET treats an error status as the failure and reports it together
  // with the full URL.
  EXPECT_EQ(not_found.error(), WexoError::io("GET " + missing + ": HTTP 404 Not Found"));

  // The path is one that is served, so the 599 can only come from the script.
  speaker().script_once("", "GET", sim::HttpStatus{.status = 599, .body = ""});
  const std::string odd = speaker().base_url() + "/art.png";
  const auto unknown = m_rt->block_on(client.get_bytes(odd));
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), WexoError::io("GET " + odd + ": HTTP 599 <unknown status code>"));

  speaker().stop();
  const auto down = m_rt->block_on(client.get_bytes(odd));
  ASSERT_FALSE(down.ok());
  // Here unreachable carries the whole URL that was asked for, where SOAP calls carry just the
  // base URL.
  EXPECT_EQ(down.error(), WexoError::unreachable(odd));
}

}  // namespace
