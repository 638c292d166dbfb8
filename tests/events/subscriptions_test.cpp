/*
 * Runs the subscription manager and the callback server against a simulated speaker on loopback
 * addresses. SUBSCRIBE and UNSUBSCRIBE requests land in the simulator's log, while NOTIFY requests
 * come back to the server, which asks the manager's gate and puts accepted events into a channel.
 * A subscription begins as the outcome of subscribe_task, which holds the gate open for its
 * target; store then puts it in the manager's map and starts its renewals. Taking the entry out
 * ends them, and cancel also tells the speaker. Tests that watch several renewals shorten the
 * waits through RenewalTiming.
 */
#include "events/subscriptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "runtime/channel.h"
#include "runtime/log.h"
#include "runtime/support.h"
#include "sim/sim.h"

namespace wexo_events {
namespace {

using namespace std::chrono_literals;
using wexo_model::Result;
using wexo_model::WexoError;
using wexo_runtime::testing::start_runtime;

// Renewal waits short enough for a test to watch several passes.
constexpr RenewalTiming kFast{.second = 1ms, .short_wait = 50ms, .retry_wait = 300ms};

// Matches renewals as well as first subscriptions, since both use this method; counts made with it
// include the two kinds.
const sim::Match kSubscribe{.method = "SUBSCRIBE"};

std::optional<std::string> header(const sim::Request& request, std::string_view name) {
  return request.header(name);
}

// Position of the first header of that name (any case), or -1.
int header_index(const sim::Request& request, std::string_view name) {
  for (size_t i = 0; i < request.headers.size(); ++i) {
    const std::string& have = request.headers[i].first;
    // The four-iterator form compares lengths too, so a name that is only a prefix of another does
    // not match.
    if (std::equal(have.begin(), have.end(), name.begin(), name.end(),
                   [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
      return static_cast<int>(i);
    }
  }
  // -1 sorts before any real index, so an order check alone would pass with the first header
  // absent. The callers therefore compare that header's value as well.
  return -1;
}

double seconds_between(const sim::Request& earlier, const sim::Request& later) {
  return std::chrono::duration<double>(later.at - earlier.at).count();
}

// Fixture with one speaker, one manager and one callback server, built afresh for each test. A
// test that stops the speaker or resets the manager does not affect the next one.
class SubscriptionsTest : public ::testing::Test {
 protected:
  // The timing has to be known here because SetUp hands it to the manager; the default keeps the
  // real waits.
  explicit SubscriptionsTest(RenewalTiming timing = {}) : m_timing(timing) {}

  void SetUp() override {
    m_runtime = start_runtime();
    ASSERT_TRUE(m_runtime);
    // Four addresses: the speaker on the first, the others free for a stranger to send from.
    m_base = sim::unique_base(4);
    m_sim = std::make_unique<sim::Sim>(sim::Household::rooms(1), sim::Options{.base = m_base});

    // The callback server listens on the speaker's own loopback address, which is where a
    // callback URL for a loopback speaker points.
    auto [events, receiver] = wexo_runtime::make_channel<GenaEvent>();
    // The sending half goes to the server below; the tests keep the receiving half and read
    // accepted events from it.
    m_events = std::move(receiver);
    auto listener = bind(m_runtime->executor(), asio::ip::make_address(speaker().ip()));
    ASSERT_TRUE(listener.ok()) << listener.error().display();
    // The port is known only once the listener is bound, and the manager writes it into its
    // callback URLs. Hence the order: bind, create the manager, then start the server with the
    // manager's gate.
    m_port = listener->port;
    // 1800 is the time renewals ask for, even where the speaker granted less.
    m_manager = Subscriptions::create(m_runtime->executor(), m_port, 1800, m_timing);
    m_server = GenaServer::start(m_runtime->executor(), std::move(*listener), std::move(events),
                                 m_manager->gate());
  }

  // The server and the manager were built on the runtime's executor, so both go while the runtime
  // still exists. The speaker goes last, so it is there for whatever they still do.
  void TearDown() override {
    m_server = GenaServer();
    m_manager.reset();
    m_runtime.reset();
    m_sim.reset();
  }

  sim::Speaker& speaker() { return m_sim->speaker(0); }

  Target target(Service service = Service::AVTransport) {
    return Target{speaker().uuid(), speaker().base_url(), service};
  }

  // An address of the test's block other than the speaker's.
  std::string stranger_ip() const {
    const size_t dot = m_base.rfind('.');
    return fmt::format("{}.{}", m_base.substr(0, dot), std::stoi(m_base.substr(dot + 1)) + 2);
  }

  template <class T>
  T run(asio::awaitable<T> task) {
    // Blocks the test thread until the coroutine has finished, so the lines after a run() see its
    // effects.
    return m_runtime->block_on(std::move(task));
  }

  // A subscription for the target, subscribed through the subscribe task but not yet stored.
  SubscribeOutcome subscribe_outcome(Service service = Service::AVTransport) {
    // While the returned outcome lives, its in-flight mark lets the target's notifications through
    // the gate. Storing it passes that on to the map entry; dropping it closes the gate.
    return run(Subscriptions::subscribe_task(m_manager, target(service)));
  }

  std::vector<sim::Request> subscribes() { return m_sim->log().matching(kSubscribe); }

  // Matches on SEQ and service alone, so two subscriptions to one service are not told apart. The
  // result is empty if no such notification turns up.
  std::optional<sim::Notification> wait_notification(uint32_t seq, std::string_view service) {
    return m_sim->notifications().wait_for(
        [&](const sim::Notification& n) { return n.seq == seq && n.service == service; });
  }

  RenewalTiming m_timing;
  std::unique_ptr<wexo_runtime::Runtime> m_runtime;
  std::string m_base;
  std::unique_ptr<sim::Sim> m_sim;
  // Holds only events the gate let through; they stay queued until a test takes them.
  EventReceiver m_events;
  uint16_t m_port = 0;
  // The only lasting strong reference: the server holds just the gate, so resetting this destroys
  // the manager.
  std::shared_ptr<Subscriptions> m_manager;
  GenaServer m_server;
};

// Waits in milliseconds. A grant of 2 s counts as short and renews after 50 ms, a failed
// resubscribe waits 300 ms, and a grant of 1800 s would still take 900 ms, so the tests here set
// the grant to Second-2.
class FastRenewalTest : public SubscriptionsTest {
 protected:
  FastRenewalTest() : SubscriptionsTest(kFast) {}
};

TEST_F(SubscriptionsTest, SubscribeSendsItsHeadersInOrderAndReadsTheReply) {
  // Without a SID this is a first subscription. Calling subscribe directly stores nothing, so no
  // renewal adds requests to the log.
  const Result<Subscribed> result = run(m_manager->subscribe(target(), std::nullopt, 1800));
  ASSERT_TRUE(result.ok()) << result.error().display();

  const std::vector<sim::Request> sent = subscribes();
  ASSERT_EQ(sent.size(), 1u);
  const sim::Request& request = sent[0];
  EXPECT_EQ(request.path, "/MediaRenderer/AVTransport/Event");
  EXPECT_EQ(header(request, "TIMEOUT"), "Second-1800");
  EXPECT_EQ(header(request, "CALLBACK"),
            fmt::format("<http://{}:{}/{}/avt>", speaker().ip(), m_port, speaker().uuid()));
  EXPECT_EQ(header(request, "NT"), "upnp:event");
  EXPECT_EQ(header(request, "SID"), std::nullopt);
  const int timeout = header_index(request, "TIMEOUT");
  const int callback = header_index(request, "CALLBACK");
  const int nt = header_index(request, "NT");
  EXPECT_LT(timeout, callback);
  EXPECT_LT(callback, nt);
  EXPECT_TRUE(request.body.empty());

  // The returned SID is compared with the one the speaker itself holds, which shows that the reply
  // was read and not merely accepted.
  const std::vector<sim::SubscriptionInfo> held = speaker().subscriptions();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(*result, (Subscribed{held[0].sid, 1800}));

  // A renewal names the SID and asks for the time again; no CALLBACK, no NT.
  const Result<Subscribed> renewed = run(m_manager->subscribe(target(), result->sid, 300));
  ASSERT_TRUE(renewed.ok()) << renewed.error().display();
  // Left to itself the speaker grants the time asked for, 1800 before and 300 here, and the SID
  // stays the same.
  EXPECT_EQ(*renewed, (Subscribed{result->sid, 300}));
  const sim::Request renewal = subscribes().at(1);
  EXPECT_EQ(header(renewal, "TIMEOUT"), "Second-300");
  EXPECT_EQ(header(renewal, "SID"), result->sid);
  EXPECT_LT(header_index(renewal, "TIMEOUT"), header_index(renewal, "SID"));
  EXPECT_EQ(header(renewal, "CALLBACK"), std::nullopt);
  EXPECT_EQ(header(renewal, "NT"), std::nullopt);
}

// The path carries the player id and a short service key, from which the server works out the
// target of an incoming NOTIFY. Host and port are those of the callback listener.
TEST_F(SubscriptionsTest, CallbackUrlsDifferOnlyInTheServiceKey) {
  const Result<std::string> rc = m_manager->callback(target(Service::RenderingControl));
  const Result<std::string> avt = m_manager->callback(target(Service::AVTransport));
  ASSERT_TRUE(rc.ok() && avt.ok());
  EXPECT_EQ(*rc, fmt::format("http://{}:{}/{}/rc", speaker().ip(), m_port, speaker().uuid()));
  EXPECT_EQ(*avt, fmt::format("http://{}:{}/{}/avt", speaker().ip(), m_port, speaker().uuid()));
  // An IPv6 loopback speaker is reached on itself, bracketed in the URL.
  const Result<std::string> v6 =
      m_manager->callback(Target{"RINCON_6", "http://[::1]:1400", Service::ZoneGroupTopology});
  ASSERT_TRUE(v6.ok());
  EXPECT_EQ(*v6, fmt::format("http://[::1]:{}/RINCON_6/zgt", m_port));
}

TEST_F(SubscriptionsTest, AHostWithoutRouteFailsBeforeAnythingIsSent) {
  struct Case {
    std::string base_url;
    std::string host;
  };
  // Names are never resolved; the callback socket is IPv4, so an IPv6 speaker has no route.
  const Case cases[] = {
      {"http://speaker.invalid:1400", "speaker.invalid"},
      {"http://[2001:db8::5]:1400", "2001:db8::5"},
      {"http://127.0.0.1.nip:1400", "127.0.0.1.nip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base_url);
    const Target aim{"RINCON_X", c.base_url, Service::AVTransport};
    const WexoError expected = WexoError::io(fmt::format("no route to {}", c.host));
    const Result<std::string> callback = m_manager->callback(aim);
    ASSERT_FALSE(callback.ok());
    EXPECT_EQ(callback.error(), expected);
    // subscribe has to pass on the very error callback gave, since a SUBSCRIBE without a callback
    // address would be of no use.
    const Result<Subscribed> result = run(m_manager->subscribe(aim, std::nullopt, 1800));
    ASSERT_FALSE(result.ok());
    // Io, not the Unreachable a failed send gives: the request never left.
    EXPECT_EQ(result.error(), expected);
  }
}

TEST_F(SubscriptionsTest, GrantedSecondsComeFromTheTimeoutHeader) {
  struct Case {
    std::string grant;  // the speaker's TIMEOUT reply header; empty: left out
    uint32_t granted;
  };
  // The header must start with exactly "Second-", case included, followed by a decimal number that
  // fits 32 bits; a plus sign is allowed. Anything else falls back to the 1800 asked for:
  // 4294967295 is taken as it stands, and 4294967296, one too large, becomes 1800.
  const Case cases[] = {
      {"Second-300", 300},
      {"Second-2", 2},
      {"Second-+42", 42},
      {"Second-4294967295", 4294967295u},
      {"Second-4294967296", 1800},
      {"Second-infinite", 1800},
      {"second-300", 1800},
      {"SECOND-300", 1800},
      {"Second-", 1800},
      {"Second--5", 1800},
      {"", 1800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grant);
    // An empty entry means no header at all, which needs a scripted omission; that is used up by
    // the one SUBSCRIBE below.
    if (c.grant.empty()) {
      speaker().grant("").script_once("AVTransport", "SUBSCRIBE", sim::Omit{{"TIMEOUT"}});
    } else {
      speaker().grant(c.grant);
    }
    const Result<Subscribed> result = run(m_manager->subscribe(target(), std::nullopt, 1800));
    ASSERT_TRUE(result.ok()) << result.error().display();
    EXPECT_EQ(result->granted_s, c.granted);
  }
}

TEST_F(SubscriptionsTest, FailuresBecomeErrors) {
  const Target aim = target();
  struct Case {
    std::string name;
    std::optional<sim::Behaviour> script;
    WexoError expected;
  };
  // An HTTP error becomes a fault with the HTTP status as its code, not the code inside a SOAP
  // body: the fault 501 arrives with status 500 and is reported as 500. A connection closed
  // without a reply counts as unreachable.
  const std::vector<Case> cases = {
      {"412", sim::HttpStatus{412},
       WexoError::upnp_fault(412, "SUBSCRIBE 412 Precondition Failed")},
      {"503", sim::HttpStatus{503},
       WexoError::upnp_fault(503, "SUBSCRIBE 503 Service Unavailable")},
      {"599", sim::HttpStatus{599},
       WexoError::upnp_fault(599, "SUBSCRIBE 599 <unknown status code>")},
      {"soap fault", sim::Fault{501, "x"},
       WexoError::upnp_fault(500, "SUBSCRIBE 500 Internal Server Error")},
      {"no SID", sim::Omit{{"SID"}}, WexoError::parse("SUBSCRIBE response without SID")},
      {"closed", sim::Close{}, WexoError::unreachable(aim.base_url)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The script covers a single request, so one case cannot spill over into the next.
    speaker().script_once("AVTransport", "SUBSCRIBE", *c.script);
    const Result<Subscribed> result = run(m_manager->subscribe(aim, std::nullopt, 1800));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.expected) << result.error().display();
  }

  // A renewal reply without SID keeps the SID that was sent.
  speaker().script_once("AVTransport", "SUBSCRIBE", sim::Omit{{"SID"}});
  // The same reply without SID is an error here, because a first subscription sent none to fall
  // back on. The next call gets a real SID, and the third shows that a renewal survives such a
  // reply.
  const Result<Subscribed> first = run(m_manager->subscribe(aim, std::nullopt, 1800));
  ASSERT_FALSE(first.ok());
  const Result<Subscribed> fresh = run(m_manager->subscribe(aim, std::nullopt, 1800));
  ASSERT_TRUE(fresh.ok());
  speaker().script_once("AVTransport", "SUBSCRIBE", sim::Omit{{"SID"}});
  const Result<Subscribed> renewed = run(m_manager->subscribe(aim, fresh->sid, 1800));
  ASSERT_TRUE(renewed.ok()) << renewed.error().display();
  EXPECT_EQ(renewed->sid, fresh->sid);

  // A speaker that is off.
  speaker().stop();
  // A refused connection gives the same error as one closed early. This comes last because the
  // speaker stays off.
  const Result<Subscribed> off = run(m_manager->subscribe(aim, std::nullopt, 1800));
  ASSERT_FALSE(off.ok());
  EXPECT_EQ(off.error(), WexoError::unreachable(aim.base_url));
}

TEST_F(SubscriptionsTest, ASubscribeGivesUpAfterFourSeconds) {
  // script, unlike script_once, stays in force for later requests too.
  speaker().script("AVTransport", "SUBSCRIBE", sim::Hang{});
  const auto start = Clock::now();
  const Result<Subscribed> result = run(m_manager->subscribe(target(), std::nullopt, 1800));
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  ASSERT_FALSE(result.ok());
  // Silence is a timeout, kept apart from the unreachable error of a closed or refused connection.
  EXPECT_EQ(result.error(), WexoError::timeout());
  // The lower bound shows that the full wait took place; the upper one leaves 2 s for a loaded
  // machine.
  EXPECT_GE(elapsed, 3.9);
  EXPECT_LT(elapsed, 6.0);
}

TEST_F(SubscriptionsTest, AGrantOfTwoSecondsIsRenewedAfterAboutOneSecond) {
  speaker().grant("Second-2");
  // Storing the outcome is what starts the renewals; a bare subscribe is never renewed.
  ASSERT_TRUE(m_manager->store(subscribe_outcome()));
  // Two requests: the first subscription and one renewal.
  ASSERT_TRUE(m_sim->log().wait_count(kSubscribe, 2, 5s));
  const std::vector<sim::Request> sent = subscribes();
  const std::string sid = speaker().subscriptions().at(0).sid;
  const sim::Request& renewal = sent[1];
  EXPECT_EQ(header(renewal, "SID"), sid);
  // The renewal asks for 1800 again although only 2 were granted, so a short grant does not shrink
  // later requests.
  EXPECT_EQ(header(renewal, "TIMEOUT"), "Second-1800");
  EXPECT_EQ(header(renewal, "CALLBACK"), std::nullopt);
  EXPECT_EQ(header(renewal, "NT"), std::nullopt);
  // Half of 2 s is 1 s. The gap runs from request to request, so it also contains the first reply
  // and the store.
  const double gap = seconds_between(sent[0], renewal);
  EXPECT_GE(gap, 0.95);
  EXPECT_LT(gap, 2.0);
}

TEST_F(FastRenewalTest, ARefusedRenewalSubscribesAfreshAndARefusedResubscribeWaits) {
  wexo_runtime::log::install(*wexo_runtime::log::Filter::parse("wexo_events=info"), false);
  speaker().grant("Second-2");
  // The first SUBSCRIBE is done before the failures are scripted, otherwise it would use up the
  // first 412.
  SubscribeOutcome outcome = subscribe_outcome();
  ASSERT_TRUE(outcome.result.ok());
  const std::string first_sid = outcome.result->sid;
  // Renewal refused, fresh SUBSCRIBE fails; after the retry wait the old SID is tried again,
  // refused again, and the fresh SUBSCRIBE behind it succeeds.
  speaker()
      .script_once("AVTransport", "SUBSCRIBE", sim::HttpStatus{412})
      .script_once("AVTransport", "SUBSCRIBE", sim::HttpStatus{500})
      .script_once("AVTransport", "SUBSCRIBE", sim::HttpStatus{412});
  ::testing::internal::CaptureStdout();
  // Output is captured before the store, as the first renewal may log as soon as 50 ms later.
  ASSERT_TRUE(m_manager->store(std::move(outcome)));
  // The result is kept and checked only after the capture has ended; a failed assertion here would
  // return with stdout still captured.
  const bool seen = m_sim->log().wait_count(kSubscribe, 6, 10s);
  const std::string output = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(seen);

  // Six requests by index: 0 the first subscription, 1 its renewal (412), 2 a fresh SUBSCRIBE
  // (500), 3 the old SID again (412), 4 a fresh SUBSCRIBE that succeeds, 5 the renewal of that new
  // subscription.
  const std::vector<sim::Request> sent = subscribes();
  EXPECT_EQ(header(sent[1], "SID"), first_sid);
  EXPECT_EQ(header(sent[2], "SID"), std::nullopt);
  EXPECT_TRUE(header(sent[2], "CALLBACK"));
  EXPECT_EQ(header(sent[3], "SID"), first_sid);
  EXPECT_GE(seconds_between(sent[2], sent[3]), 0.3) << "the retry wait";
  EXPECT_TRUE(header(sent[4], "CALLBACK"));
  // The sixth request already carries the new SID, so by now the manager has taken it over and the
  // gate can be asked about it below.
  const std::optional<std::string> new_sid = header(sent[5], "SID");
  ASSERT_TRUE(new_sid);
  EXPECT_NE(*new_sid, first_sid);

  const std::string player = speaker().uuid();
  const std::string info = fmt::format(
      " INFO renewal failed; resubscribing player={} service=AVTransport error=UPnP fault 412: "
      "SUBSCRIBE 412 Precondition Failed\n",
      player);
  // The text reads 30 s even under the 300 ms retry wait used here.
  const std::string warn = fmt::format(
      " WARN resubscribe failed; retrying in 30 s player={} error=UPnP fault 500: SUBSCRIBE 500 "
      "Internal Server Error\n",
      player);
  const size_t first_info = output.find(info);
  const size_t the_warn = output.find(warn);
  ASSERT_NE(first_info, std::string::npos) << output;
  ASSERT_NE(the_warn, std::string::npos) << output;
  EXPECT_LT(first_info, the_warn);
  // Searching from the warning onwards finds the second refusal; from the start it would find the
  // first one again.
  EXPECT_NE(output.find(info, the_warn), std::string::npos) << output;
  // Two refused renewals and one failed resubscribe make three lines; the successes add nothing at
  // this level.
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 3) << output;

  // The fresh subscription's SID replaced the old one: only it passes the gate now.
  const auto peer = asio::ip::make_address(speaker().ip());
  EXPECT_TRUE(m_manager->accepts(player, Service::AVTransport, peer, *new_sid));
  EXPECT_FALSE(m_manager->accepts(player, Service::AVTransport, peer, first_sid));
}

TEST_F(FastRenewalTest, ARenewalReplyWithoutSidKeepsTheSid) {
  speaker().grant("Second-2");
  SubscribeOutcome outcome = subscribe_outcome();
  ASSERT_TRUE(outcome.result.ok());
  const std::string sid = outcome.result->sid;
  // Scripted only after the first subscription, which would fail without a SID. From here on each
  // reply lacks one.
  speaker().script("AVTransport", "SUBSCRIBE", sim::Omit{{"SID"}});
  ASSERT_TRUE(m_manager->store(std::move(outcome)));
  ASSERT_TRUE(m_sim->log().wait_count(kSubscribe, 4, 5s));
  const std::vector<sim::Request> sent = subscribes();
  // Starts at 1 because the first request had no SID to send. The later ones must repeat the same
  // SID, renewal after renewal.
  for (size_t i = 1; i < sent.size(); ++i) {
    EXPECT_EQ(header(sent[i], "SID"), sid) << i;
  }
  EXPECT_TRUE(m_manager->accepts(speaker().uuid(), Service::AVTransport,
                                 asio::ip::make_address(speaker().ip()), sid));
}

TEST_F(FastRenewalTest, DroppingAnEntryOrTheManagerStopsItsRenewals) {
  speaker().grant("Second-2");
  // Two subscriptions on one speaker: one is taken out, and the other shows that the manager keeps
  // renewing.
  ASSERT_TRUE(m_manager->store(subscribe_outcome(Service::AVTransport)));
  ASSERT_TRUE(m_manager->store(subscribe_outcome(Service::RenderingControl)));
  const auto renewals_of = [&](std::string service) {
    return m_sim->log().count(sim::Match{.method = "SUBSCRIBE", .service = service});
  };
  // Three requests mean the first subscription plus two renewals, so the task is known to be
  // running before its entry is removed.
  ASSERT_TRUE(
      m_sim->log().wait_count(sim::Match{.method = "SUBSCRIBE", .service = "AVTransport"}, 3, 5s));

  // The entry goes without an UNSUBSCRIBE; its renewal task goes with it.
  EXPECT_EQ(
      m_manager->take_if([](const Active& a) { return a.target.service == Service::AVTransport; })
          .size(),
      1u);
  std::this_thread::sleep_for(150ms);  // a renewal already on the wire may still arrive
  // Both counts are read after the pause, so a late arrival is part of the baseline and not
  // mistaken for a new renewal.
  const size_t avt = renewals_of("AVTransport");
  const size_t rc = renewals_of("RenderingControl");
  std::this_thread::sleep_for(500ms);  // ten renewal periods
  EXPECT_EQ(renewals_of("AVTransport"), avt);
  EXPECT_GT(renewals_of("RenderingControl"), rc);

  // The manager itself: nothing but its map keeps the remaining renewal alive.
  std::weak_ptr<Subscriptions> weak = m_manager;
  m_manager.reset();
  // Expired at once: a renewal task holding a strong reference would keep the manager, and with it
  // itself, alive. The server is still running here, so its gate holds none either.
  EXPECT_TRUE(weak.expired());
  std::this_thread::sleep_for(150ms);
  const size_t rc_after = renewals_of("RenderingControl");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(renewals_of("RenderingControl"), rc_after);
  // Dropping entries or the manager sends nothing to the speaker; a caller who wants it told has
  // to use cancel.
  EXPECT_EQ(m_sim->log().count(sim::Match{.method = "UNSUBSCRIBE"}), 0u);
}

TEST_F(FastRenewalTest, CancelAbortsTheRenewalAndUnsubscribes) {
  speaker().grant("Second-2");
  SubscribeOutcome outcome = subscribe_outcome();
  ASSERT_TRUE(outcome.result.ok());
  const std::string sid = outcome.result->sid;
  ASSERT_TRUE(m_manager->store(std::move(outcome)));
  // take_all moves the entries out and leaves the map empty, but the speaker has not been told
  // yet. The caller now owns the entry and hands it to cancel.
  std::vector<Active> taken = m_manager->take_all();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(m_manager->size(), 0u);
  run(m_manager->cancel(std::move(taken[0])));

  const std::vector<sim::Request> gone = m_sim->log().matching(sim::Match{.method = "UNSUBSCRIBE"});
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].path, "/MediaRenderer/AVTransport/Event");
  EXPECT_EQ(header(gone[0], "SID"), sid);
  // The speaker has let go of the subscription, which shows that the UNSUBSCRIBE named the SID it
  // knew.
  EXPECT_TRUE(speaker().subscriptions().empty());
  const size_t sent = subscribes().size();
  // Six renewal waits of 50 ms, enough for a surviving task to show itself.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(subscribes().size(), sent);
}

TEST_F(SubscriptionsTest, AnUnansweredUnsubscribeEndsAfterOneSecond) {
  speaker().script("AVTransport", "UNSUBSCRIBE", sim::Hang{});
  const auto start = Clock::now();
  // The SID need not belong to a stored entry; the request is sent with whatever it is given. A
  // silent speaker holds the caller up for about 1 s, against 4 s for a SUBSCRIBE.
  run(m_manager->unsubscribe(target(), "uuid:RINCON_X_sub1"));
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GE(elapsed, 0.95);
  EXPECT_LT(elapsed, 2.5);
  // The request is logged although it was never answered, so it did go out before the wait ended.
  const std::optional<sim::Request> sent =
      m_sim->log().wait_for(sim::Match{.method = "UNSUBSCRIBE"});
  ASSERT_TRUE(sent);
  EXPECT_EQ(header(*sent, "SID"), "uuid:RINCON_X_sub1");
}

// The gate's answers from the map and the in-flight marks, without any request.
TEST_F(SubscriptionsTest, TheGateFollowsHeldAndInFlightSubscriptions) {
  const std::string host = "127.0.0.5";
  const auto at = [](std::string_view ip) { return asio::ip::make_address(ip); };
  const Target held{"RINCON_H", "http://127.0.0.5:1400", Service::AVTransport};
  const Target pending{"RINCON_P", "http://127.0.0.5:1400", Service::RenderingControl};
  const Target named{"RINCON_N", "http://speaker.invalid:1400", Service::AVTransport};
  // insert puts the entry straight into the map, so no SUBSCRIBE is needed to set up a held
  // subscription.
  m_manager->insert(Active{held, std::make_shared<SharedSid>("uuid:held"), {}});
  // The mark opens the gate for its target as long as it lives, so it has to stay in a variable.
  InFlight mark = m_manager->begin_in_flight(pending);
  EXPECT_TRUE(mark.active());
  EXPECT_FALSE(m_manager->begin_in_flight(named).active()) << "no address to compare with";
  const GatePtr gate = m_manager->gate();

  struct Case {
    std::string name;
    std::string id;
    Service service;
    asio::ip::address peer;
    std::string sid;
    bool accepted;
  };
  const auto table = [&](const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      EXPECT_EQ(gate->accept(c.id, c.service, c.peer, c.sid), c.accepted) << c.name;
    }
  };
  table({
      {"held", "RINCON_H", Service::AVTransport, at(host), "uuid:held", true},
      {"held, mapped peer", "RINCON_H", Service::AVTransport, at("::ffff:127.0.0.5"), "uuid:held",
       true},
      {"held, wrong SID", "RINCON_H", Service::AVTransport, at(host), "uuid:other", false},
      {"held, no SID", "RINCON_H", Service::AVTransport, at(host), "", false},
      {"held, wrong peer", "RINCON_H", Service::AVTransport, at("127.0.0.6"), "uuid:held", false},
      {"held, other service", "RINCON_H", Service::RenderingControl, at(host), "uuid:held", false},
      {"in flight, any SID", "RINCON_P", Service::RenderingControl, at(host), "uuid:early", true},
      {"in flight, no SID", "RINCON_P", Service::RenderingControl, at(host), "", true},
      {"in flight, wrong peer", "RINCON_P", Service::RenderingControl, at("127.0.0.6"), "", false},
      {"unknown target", "RINCON_Z", Service::AVTransport, at(host), "uuid:held", false},
      {"player id is exact", "rincon_h", Service::AVTransport, at(host), "uuid:held", false},
  });

  // Once the reply named the SID, only that SID passes for the in-flight mark.
  mark.set_sid("uuid:pending");
  // uuid:early, let through a moment ago, is refused from here on.
  table({
      {"in flight, its SID", "RINCON_P", Service::RenderingControl, at(host), "uuid:pending", true},
      {"in flight, other SID", "RINCON_P", Service::RenderingControl, at(host), "uuid:early",
       false},
  });

  // A held subscription that subscribes afresh: old and new SIDs both pass meanwhile.
  InFlight again = m_manager->begin_in_flight(held);
  // Two sources answer for one target: the map entry passes uuid:held, and the new mark, still
  // without a SID, passes uuid:new. The peer address counts for both.
  table({
      {"resubscribing, old SID", "RINCON_H", Service::AVTransport, at(host), "uuid:held", true},
      {"resubscribing, new SID", "RINCON_H", Service::AVTransport, at(host), "uuid:new", true},
      {"resubscribing, wrong peer", "RINCON_H", Service::AVTransport, at("127.0.0.6"), "uuid:new",
       false},
  });
  again.release();
  // Assigning an empty mark ends the old one, just as release does.
  mark = InFlight();
  // One entry, because in-flight marks are not part of the map.
  EXPECT_TRUE(m_manager->take_all().size() == 1u);
  table({
      {"released", "RINCON_P", Service::RenderingControl, at(host), "uuid:pending", false},
      {"taken out", "RINCON_H", Service::AVTransport, at(host), "uuid:held", false},
  });

  // The gate does not keep the manager: once it is gone, everything is refused.
  m_manager->insert(Active{held, std::make_shared<SharedSid>("uuid:held"), {}});
  // Accepted first, so the refusal of the same arguments below can only come from the missing
  // manager.
  EXPECT_TRUE(gate->accept("RINCON_H", Service::AVTransport, at(host), "uuid:held"));
  m_server = GenaServer();
  m_manager.reset();
  EXPECT_FALSE(gate->accept("RINCON_H", Service::AVTransport, at(host), "uuid:held"));
}

// The callback server with the manager's gate, fed by the simulated speaker.
TEST_F(SubscriptionsTest, TheCallbackServerTakesNotificationsFromTheSubscribedSpeakerOnly) {
  // The speaker sends its first NOTIFY before it answers the SUBSCRIBE.
  speaker().notify_before_reply(true);
  // The NOTIFY arrives while the SID is still unknown here. It passes only because the in-flight
  // mark is set before the SUBSCRIBE goes out.
  SubscribeOutcome outcome = subscribe_outcome();
  ASSERT_TRUE(outcome.result.ok()) << outcome.result.error().display();
  const std::string sid = outcome.result->sid;
  const std::optional<sim::Notification> first = wait_notification(0, "AVTransport");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200u) << first->error;
  // try_receive does not wait, so the event must already be queued when the speaker has its 200.
  std::optional<GenaEvent> event = m_events.try_receive();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->target_id, speaker().uuid());
  EXPECT_EQ(event->sid, sid);

  // Answered, not yet stored: the in-flight mark still lets this SID through.
  speaker().set_transport_state("PLAYING");
  const std::optional<sim::Notification> second = wait_notification(1, "AVTransport");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200u);

  // The entry in the map takes over from the in-flight mark, and the next notification shows that
  // the gate stays open across the change.
  ASSERT_TRUE(m_manager->store(std::move(outcome)));
  speaker().set_transport_state("PAUSED_PLAYBACK");
  const std::optional<sim::Notification> third = wait_notification(2, "AVTransport");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->status, 200u);
  size_t events = 0;
  while (m_events.try_receive()) {
    ++events;
  }
  // The second and third notifications; the first was taken out above.
  EXPECT_EQ(events, 2u);

  // The same NOTIFY from another address, and from the speaker under a foreign SID.
  const auto injected = [&](const std::string& from, const std::string& with_sid) {
    // Built like the speaker's own NOTIFY, with a body it really sent, so that only sender address
    // and SID differ between the calls.
    sim::HttpRequest request;
    request.method = "NOTIFY";
    request.target = fmt::format("/{}/avt", speaker().uuid());
    request.headers = {{"CONTENT-TYPE", "text/xml"},
                       {"NT", "upnp:event"},
                       {"NTS", "upnp:propchange"},
                       {"SID", with_sid},
                       {"SEQ", "9"}};
    request.body = first->body;
    return sim::inject(from, speaker().ip(), m_port, request);
  };
  // Knowing the right SID is not enough from a different address.
  const sim::HttpResponse stranger = injected(stranger_ip(), sid);
  ASSERT_TRUE(stranger.ok()) << stranger.error;
  EXPECT_EQ(stranger.status, 412u);
  const sim::HttpResponse foreign = injected(speaker().ip(), "uuid:RINCON_OTHER_sub1");
  EXPECT_EQ(foreign.status, 412u);
  // The same request from the right address with the right SID passes, so the two 412 answers came
  // from the address and the SID and not from the request's form.
  const sim::HttpResponse genuine = injected(speaker().ip(), sid);
  EXPECT_EQ(genuine.status, 200u);
  event = m_events.try_receive();
  ASSERT_TRUE(event);
  // SEQ 9 directly after 2 is delivered as it is; a gap in the numbers does not make the server
  // refuse.
  EXPECT_EQ(event->seq, 9u);
  // The two refused requests left nothing in the channel.
  EXPECT_FALSE(m_events.try_receive());

  // An outcome dropped without being stored closes the gate for its target.
  speaker().notify_before_reply(false);
  {
    // The inner scope ends the outcome's life, and its in-flight mark with it, without a store.
    SubscribeOutcome rc = subscribe_outcome(Service::RenderingControl);
    ASSERT_TRUE(rc.result.ok());
    // Its first NOTIFY follows the reply, before anything could be stored.
    const std::optional<sim::Notification> early = wait_notification(0, "RenderingControl");
    ASSERT_TRUE(early);
    EXPECT_EQ(early->status, 200u);
  }
  speaker().set_volume(33);
  // The speaker was sent no UNSUBSCRIBE, so it still notifies, and the server now answers 412.
  const std::optional<sim::Notification> refused = wait_notification(1, "RenderingControl");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 412u);
}

}  // namespace
}  // namespace wexo_events
