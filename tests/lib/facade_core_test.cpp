// The core object itself: start-up with a C++ listener, a core without a runtime, the blocking
// runner's refusals, limits and deadline, shutdown, and the release on any thread.

#include <gtest/gtest.h>

#include "runtime/coroutine_frames.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>

#include "engine/commands.h"
#include "facade_support.h"
#include "runtime/time.h"

namespace wexo_core::testing {
namespace {

using wexo_model::GroupUpdated;
using wexo_model::HouseholdRemoved;
using wexo_model::HouseholdUpdated;
using wexo_model::PlayerUpdated;
using wexo_model::WexoError;
using K = CoreStatus::Kind;

// What returns at once here stays well under the one-second unsubscribe budget, or any request
// limit, it would wait for otherwise, however loaded the machine.
constexpr auto kAtOnce = 500ms;

wexo_model::CoreConfig config_for(sim::Sim& s, uint32_t command_timeout_ms = kRigTimeoutMs) {
  wexo_model::CoreConfig config;
  config.manual_ips = {s.speaker(0).address()};
  config.disable_ssdp = true;
  config.command_timeout_ms = command_timeout_ms;
  return config;
}

// A recording listener that can also run a hook inside its callbacks (on a core worker) and
// counts its own release.
class HookListener : public RecordingListener {
 public:
  explicit HookListener(std::shared_ptr<std::atomic<int>> released = nullptr)
      : m_released(std::move(released)) {}
  ~HookListener() override {
    if (m_released) {
      m_released->fetch_add(1);
    }
  }

  // Runs once, inside the next delta callback.
  void on_next_delta(std::function<void()> hook) {
    std::lock_guard lock(m_hook_mutex);
    m_hook = std::move(hook);
  }

  CallbackResult on_delta(const StateDelta& delta) override {
    std::function<void()> hook;
    {
      std::lock_guard lock(m_hook_mutex);
      hook = std::exchange(m_hook, nullptr);
    }
    if (hook) {
      hook();
    }
    return RecordingListener::on_delta(delta);
  }

 private:
  std::shared_ptr<std::atomic<int>> m_released;
  std::mutex m_hook_mutex;
  std::function<void()> m_hook;
};

// The households as the listener has them: the first snapshot with every later delta applied.
std::vector<Household> listener_view(const std::vector<Callback>& calls) {
  std::vector<Household> view;
  const auto household = [&view](const std::string& id) -> Household* {
    for (Household& h : view) {
      if (h.id == id) {
        return &h;
      }
    }
    return nullptr;
  };
  for (const Callback& c : calls) {
    if (c.snapshot()) {
      view = *c.snapshot();
    } else if (const auto* u = c.delta_as<HouseholdUpdated>()) {
      if (Household* h = household(u->household.id)) {
        *h = u->household;
      } else {
        view.push_back(u->household);
      }
    } else if (const auto* r = c.delta_as<HouseholdRemoved>()) {
      std::erase_if(view, [&r](const Household& h) { return h.id == r->household_id; });
    } else if (const auto* g = c.delta_as<GroupUpdated>()) {
      if (Household* h = household(g->household_id)) {
        for (wexo_model::Group& group : h->groups) {
          group = group.id == g->group.id ? g->group : group;
        }
      }
    } else if (const auto* p = c.delta_as<PlayerUpdated>()) {
      if (Household* h = household(p->household_id)) {
        for (wexo_model::Player& player : h->players) {
          player = player.id == p->player.id ? p->player : player;
        }
      }
    }
  }
  return view;
}

// ---- start-up

TEST(CoreStart, ReportsToAPlainListener) {
  sim::Sim s(sim::Household::three_rooms());
  auto listener = std::make_shared<RecordingListener>();
  Output::install_log();
  std::shared_ptr<WexoCore> core =
      core_start(config_for(s), listener, StartOptions{fast_timing(), {}});
  const auto ready = listener->wait_status(K::Ready);
  ASSERT_TRUE(ready);
  const std::vector<Callback> early = listener->all();
  ASSERT_TRUE(early.at(0).snapshot());
  EXPECT_TRUE(early[0].snapshot()->empty());
  EXPECT_TRUE(early.at(1).is_status(K::Discovering));
  bool updated = false;
  for (size_t i = 2; i < *ready; ++i) {
    updated = updated || early[i].delta_as<HouseholdUpdated>() != nullptr;
  }
  EXPECT_TRUE(updated);

  // Once the callbacks have settled, the object's snapshot is what the listener was told.
  size_t seen = 0;
  ASSERT_TRUE(eventually([&] {
    const size_t now = listener->size();
    const bool settled = now == seen;
    seen = now;
    std::this_thread::sleep_for(200ms);
    return settled;
  }));
  const std::vector<Household> snapshot = core->snapshot();
  ASSERT_EQ(snapshot.size(), 1u);
  EXPECT_EQ(snapshot, listener_view(listener->all()));

  // Operations that answer at once.
  core->set_focus(snapshot[0].groups.at(0).id);
  EXPECT_EQ(core->engine()->focus(), snapshot[0].groups[0].id);
  core->set_focus(std::nullopt);
  EXPECT_EQ(core->engine()->focus(), std::nullopt);
  core->set_internet_art(true);
  EXPECT_TRUE(core->engine()->internet_art());
  core->set_internet_art(false);
  EXPECT_FALSE(core->engine()->internet_art());
  EXPECT_EQ(core->art_cache_bytes(), 0u);
}

TEST(CoreStart, TheArtCacheSizeCountsOnlyImageFiles) {
  ScratchDir dir;
  wexo_model::CoreConfig config;
  config.cache_dir = dir.str();
  config.disable_ssdp = true;
  config.force_polling = true;
  std::shared_ptr<WexoCore> core =
      core_start(config, std::make_shared<RecordingListener>(), StartOptions{fast_timing(), {}});
  // No art folder yet.
  EXPECT_EQ(core->art_cache_bytes(), 0u);
  std::filesystem::create_directories(dir.path() / "art");
  for (const auto& [name, size] : std::vector<std::pair<std::string, size_t>>{
           {"0000000000000001.art", 10}, {"0000000000000002.art", 32}, {"notes.txt", 100}}) {
    std::ofstream(dir.path() / "art" / name) << std::string(size, 'x');
  }
  EXPECT_EQ(core->art_cache_bytes(), 42u);
  core->clear_art_cache();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "art"));
  EXPECT_EQ(core->art_cache_bytes(), 0u);
}

TEST(CoreStart, WithoutARuntime) {
  auto released = std::make_shared<std::atomic<int>>(0);
  auto listener = std::make_shared<HookListener>(released);
  std::weak_ptr<HookListener> weak = listener;
  StartOptions options{fast_timing(), {}};
  options.runtime.worker_threads = 0;
  wexo_model::CoreConfig config;
  config.disable_ssdp = true;
  std::shared_ptr<WexoCore> core = core_start(config, std::move(listener), options);

  // The listener went back at once and hears nothing, ever.
  EXPECT_EQ(released->load(), 1);
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(core->runtime(), nullptr);

  const WexoError missing = WexoError::io("core runtime not running");
  EXPECT_EQ(core->play("G").error(), missing);
  EXPECT_EQ(core->seek("G", 1).error(), missing);
  EXPECT_EQ(core->set_group_volume("G", 3).error(), missing);
  EXPECT_EQ(core->browse("H", "FV:2", 0, 10).error(), missing);

  // The operations that answer at once still act on the engine.
  EXPECT_TRUE(core->snapshot().empty());
  core->set_focus("G");
  EXPECT_EQ(core->engine()->focus(), "G");
  core->set_internet_art(true);
  EXPECT_TRUE(core->engine()->internet_art());
  EXPECT_EQ(core->art_cache_bytes(), 0u);
  core->rescan();
  core->network_changed();
  const auto begun = Clock::now();
  core->shutdown();
  EXPECT_LT(Clock::now() - begun, kAtOnce);
  EXPECT_TRUE(core->engine()->stopping());
  core.reset();
  EXPECT_EQ(released->load(), 1);
}

// ---- the runner

TEST(Runner, LimitsAreMultiplesOfTheCommandTimeout) {
  {
    Rig rig(1500);
    EXPECT_EQ(rig.core->limit(), 3s);
    EXPECT_EQ(rig.core->limit(WexoCore::kLongLimitFactor), 6s);
  }
  {
    Rig rig(0);
    EXPECT_EQ(rig.core->limit(), 8s);
    EXPECT_EQ(rig.core->limit(WexoCore::kLongLimitFactor), 16s);
  }
  EXPECT_EQ(checked_limit(Clock::duration::max() / 2, 2), (Clock::duration::max() / 2) * 2);
  try {
    (void)checked_limit(Clock::duration::max() / 2 + Clock::duration(1), 2);
    ADD_FAILURE() << "no overflow reported";
  } catch (const std::overflow_error& e) {
    EXPECT_STREQ(e.what(), "overflow when multiplying duration by scalar");
  }
}

asio::awaitable<Result<int>> answer(Result<int> value) {
  co_return value;
}

asio::awaitable<Result<int>> throws() {
  co_await wexo_runtime::sleep_for(1ms);
  throw std::runtime_error("body failed");
}

TEST(Runner, TheBodysOwnOutcomeComesBack) {
  Rig rig;
  EXPECT_EQ(rig.core->run_blocking(1s, answer(7)), Result<int>(7));
  EXPECT_EQ(rig.core->run_blocking(1s, answer(WexoError::not_found("x"))),
            Result<int>(WexoError::not_found("x")));
  EXPECT_THROW((void)rig.core->run_blocking(1s, throws()), std::runtime_error);
}

// Two reads one after the other; the first is slow.
asio::awaitable<Result<void>> two_reads(std::shared_ptr<Engine> engine, std::string id,
                                        std::string base_url) {
  for (const char* action : {"GetTransportInfo", "GetMediaInfo"}) {
    wexo_upnp::soap::Args args{{"InstanceID", "0"}};
    auto reply = co_await engine->send_action(id, base_url, wexo_upnp::soap::Service::AVTransport,
                                              std::string(action), std::move(args));
    if (!reply) {
      co_return reply.error();
    }
  }
  co_return Result<void>();
}

TEST(Runner, AtTheDeadlineTheBodyStopsWhereItWaits) {
  Rig rig;
  // Answered well after the deadline, however long the machine takes to get there.
  constexpr auto kReplyDelay = 3s;
  rig.living().script("AVTransport", "GetTransportInfo", sim::Delay{kReplyDelay});
  const size_t from = rig.sim().log().size();
  const auto begun = Clock::now();
  const Result<void> result = rig.core->run_blocking(
      200ms, two_reads(rig.engine, rig.living().uuid(), rig.living().base_url()));
  const auto took = Clock::now() - begun;
  EXPECT_EQ(result, Result<void>(WexoError::timeout()));
  EXPECT_GE(took, 200ms);
  EXPECT_LT(took, kReplyDelay) << "the caller waited for the reply";
  // Well past the moment the first read was answered: the second one was never sent.
  std::this_thread::sleep_until(begun + kReplyDelay + 1s);
  std::vector<std::string> actions;
  for (const sim::Request& r : rig.since(from)) {
    actions.push_back(r.action);
  }
  EXPECT_EQ(actions, std::vector<std::string>{"GetTransportInfo"});
}

// Keeps every worker of a runtime busy until released: nothing the runtime completes reaches a
// waiting caller meanwhile.
class BusyWorkers {
 public:
  BusyWorkers(const wexo_runtime::Executor& executor, int workers) {
    for (int i = 0; i < workers; ++i) {
      asio::post(executor, [this] {
        std::unique_lock lock(m_mutex);
        ++m_busy;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
        --m_busy;
        m_changed.notify_all();
      });
    }
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_busy == workers; });
  }
  ~BusyWorkers() {
    release();
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_busy == 0; });
  }
  BusyWorkers(const BusyWorkers&) = delete;
  BusyWorkers& operator=(const BusyWorkers&) = delete;

  void release() {
    std::lock_guard lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_busy = 0;
  bool m_released = false;
};

// Both workers are busy when the deadline passes (from before the call, or from before the first
// reply would arrive), and the reply comes too late: nothing of the call reaches a speaker after
// it returned Timeout.
TEST(Runner, NothingIsSentAfterTheDeadlineWhileTheWorkersAreBusy) {
  struct Case {
    const char* name;
    std::chrono::milliseconds busy_from;  // after the call began
  };
  for (const Case& c : {Case{"busy from the start", 0ms}, Case{"busy before the reply", 50ms}}) {
    SCOPED_TRACE(c.name);
    Rig rig;
    const auto id = rig.living().uuid();
    const auto base_url = rig.living().base_url();
    // One kept-alive connection in the pool, so the first request needs no connect.
    ASSERT_EQ(rig.core->run_blocking(30s, two_reads(rig.engine, id, base_url)), Result<void>());
    rig.living().script("AVTransport", "GetTransportInfo", sim::Delay{400ms});
    const size_t from = rig.sim().log().size();

    std::unique_ptr<BusyWorkers> busy;
    std::thread occupier;
    if (c.busy_from == 0ms) {
      busy = std::make_unique<BusyWorkers>(rig.core->runtime()->executor(), 2);
    } else {
      occupier = std::thread([&] {
        std::this_thread::sleep_for(c.busy_from);
        busy = std::make_unique<BusyWorkers>(rig.core->runtime()->executor(), 2);
      });
    }
    const Result<void> result = rig.core->run_blocking(300ms, two_reads(rig.engine, id, base_url));
    const auto returned = Clock::now();
    if (occupier.joinable()) {
      occupier.join();
    }
    EXPECT_EQ(result, Result<void>(WexoError::timeout()));
    busy.reset();
    std::this_thread::sleep_for(600ms);
    std::vector<std::string> actions;
    for (const sim::Request& r : rig.since(from)) {
      actions.push_back(r.action);
      EXPECT_LT(r.at, returned) << r.action << " arrived after the call had returned";
    }
    EXPECT_EQ(actions, std::vector<std::string>{"GetTransportInfo"});
  }
}

// The calling thread reads the replies on a kept-alive connection itself: a call needs no worker
// for them, so one completes while both workers are busy.
TEST(Runner, RepliesAreReadWhileTheWorkersAreBusy) {
  Rig rig(2000);
  const auto id = rig.living().uuid();
  const auto base_url = rig.living().base_url();
  // Opens the kept-alive connection.
  ASSERT_EQ(rig.core->run_blocking(30s, two_reads(rig.engine, id, base_url)), Result<void>());
  const size_t from = rig.sim().log().size();
  BusyWorkers busy(rig.core->runtime()->executor(), 2);
  EXPECT_EQ(rig.core->run_blocking(10s, two_reads(rig.engine, id, base_url)), Result<void>());
  std::vector<std::string> actions;
  for (const sim::Request& r : rig.since(from)) {
    actions.push_back(r.action);
  }
  EXPECT_EQ(actions, (std::vector<std::string>{"GetTransportInfo", "GetMediaInfo"}));
}

// A play that succeeds, then a wait that outlasts any limit.
asio::awaitable<Result<void>> play_then_linger(std::shared_ptr<Engine> engine, std::string id) {
  Result<void> played = co_await commands::play(engine, std::move(id));
  if (!played) {
    co_return played;
  }
  co_await wexo_runtime::sleep_for(1h);
  co_return Result<void>();
}

TEST(Runner, AConfirmationOutlivesItsTimedOutBody) {
  Rig rig;
  rig.living().set_queue({sim::track("One")});
  rig.engine->set_polling(true);
  // The body has time for its play on a loaded machine; the refresh's transport read is still on
  // its way when the body is dropped.
  constexpr auto kLimit = 2s;
  rig.living().script("AVTransport", "GetTransportInfo", sim::Delay{2 * kLimit});
  ASSERT_EQ(rig.living_group().transport, wexo_model::TransportState::Stopped);
  const Result<void> result =
      rig.core->run_blocking(kLimit, play_then_linger(rig.engine, rig.living_group().id));
  EXPECT_EQ(result, Result<void>(WexoError::timeout()));
  EXPECT_TRUE(eventually(
      [&] { return rig.living_group().transport == wexo_model::TransportState::Playing; }));
}

TEST(Runner, AHungSpeakerTimesOutWithinTheLimit) {
  // The configured second, not the four seconds of the default.
  Rig rig(1000);
  rig.living().script("AVTransport", "Play", sim::Hang{});
  const auto begun = Clock::now();
  const Result<void> result = rig.core->play(rig.living_group().id);
  const auto took = Clock::now() - begun;
  EXPECT_EQ(result, Result<void>(WexoError::timeout()));
  EXPECT_GE(took, 990ms);
  EXPECT_LT(took, 3500ms);
}

TEST(Runner, CoreThreadsAreRefusedFirst) {
  sim::Sim s(sim::Household::three_rooms());
  auto listener = std::make_shared<HookListener>();
  Output::install_log();
  std::shared_ptr<WexoCore> core =
      core_start(config_for(s), listener, StartOptions{fast_timing(), {}});
  ASSERT_TRUE(listener->wait_status(K::Ready));
  const std::string group_id = core->snapshot().at(0).groups.at(0).id;
  const WexoError refused =
      WexoError::unsupported("blocking core call from a core or async thread");

  // Inside a listener callback, on a core worker.
  std::promise<std::pair<Result<void>, Clock::duration>> inside;
  listener->on_next_delta([&] {
    const auto begun = Clock::now();
    Result<void> r = core->play(group_id);
    inside.set_value({std::move(r), Clock::now() - begun});
  });
  core->engine()->alarms_changed("H");
  auto future = inside.get_future();
  ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
  const auto [result, took] = future.get();
  EXPECT_EQ(result, Result<void>(refused));
  EXPECT_LT(took, kAtOnce);
  EXPECT_EQ(s.log().count({.action = "Play"}), 0u);

  // A core without a runtime refuses a core thread the same way, before it looks at its runtime.
  StartOptions none{fast_timing(), {}};
  none.runtime.worker_threads = 0;
  std::shared_ptr<WexoCore> bare =
      core_start(wexo_model::CoreConfig{}, std::make_shared<RecordingListener>(), none);
  const Result<void> from_task = core->runtime()->block_on(
      [](std::shared_ptr<WexoCore> other) -> asio::awaitable<Result<void>> {
        co_return other->play("G");
      }(bare));
  EXPECT_EQ(from_task, Result<void>(refused));
}

// ---- shutdown

TEST(Shutdown, WithoutSubscriptionsItReturnsAtOnce) {
  sim::Sim s(sim::Household::three_rooms());
  wexo_model::CoreConfig config = config_for(s);
  config.force_polling = true;
  auto listener = std::make_shared<RecordingListener>();
  Output::install_log();
  std::shared_ptr<WexoCore> core = core_start(config, listener, StartOptions{fast_timing(), {}});
  // Forced polling reports the fallback rather than Ready; the household is what counts here.
  ASSERT_TRUE(eventually([&] { return core->snapshot().size() == 1u; }));
  Output output;
  const auto begun = Clock::now();
  core->shutdown();
  EXPECT_LT(Clock::now() - begun, kAtOnce);
  EXPECT_EQ(count_of(output.text(), " DEBUG unsubscribed timed_out=false\n"), 1u) << output.text();
  EXPECT_TRUE(core->engine()->stopping());
  // The object keeps answering.
  EXPECT_EQ(core->snapshot().size(), 1u);
}

TEST(Shutdown, OnACoreThreadItOnlySetsTheFlag) {
  sim::Sim s(sim::Household::three_rooms());
  auto listener = std::make_shared<HookListener>();
  Output::install_log();
  std::shared_ptr<WexoCore> core =
      core_start(config_for(s), listener, StartOptions{fast_timing(), {}});
  ASSERT_TRUE(listener->wait_status(K::Ready));
  ASSERT_TRUE(s.log().wait_count({.method = "SUBSCRIBE"}, 14));
  std::promise<Clock::duration> inside;
  listener->on_next_delta([&] {
    const auto begun = Clock::now();
    core->shutdown();
    inside.set_value(Clock::now() - begun);
  });
  core->engine()->alarms_changed("H");
  auto future = inside.get_future();
  ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
  EXPECT_LT(future.get(), kAtOnce);
  EXPECT_TRUE(core->engine()->stopping());
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(s.log().count({.method = "UNSUBSCRIBE"}), 0u);
}

// ---- release

// Starts a core whose topology fetch never gets an answer, releases it mid-request on `release`
// and checks that nothing of it is left afterwards.
void release_mid_request(
    const std::function<void(std::shared_ptr<WexoCore>, HookListener&)>& release) {
  sim::Sim s(sim::Household::three_rooms());
  s.speaker(0).script("ZoneGroupTopology", "GetZoneGroupState", sim::Hang{});
  const size_t threads_before = thread_count();
  auto released = std::make_shared<std::atomic<int>>(0);
  auto listener = std::make_shared<HookListener>(released);
  HookListener& hooks = *listener;
  Output::install_log();
  std::shared_ptr<WexoCore> core =
      core_start(config_for(s, 10'000), std::move(listener), StartOptions{fast_timing(), {}});
  std::weak_ptr<Engine> engine = core->engine();
  ASSERT_TRUE(s.log().wait_for({.action = "GetZoneGroupState"}));
  ASSERT_TRUE(hooks.wait_status(K::Discovering));

  release(std::move(core), hooks);

  EXPECT_TRUE(eventually([&] { return engine.expired(); })) << "the engine outlived its core";
  EXPECT_TRUE(eventually([&] { return released->load() == 1; }));
  EXPECT_TRUE(eventually([&] { return thread_count() <= threads_before; }))
      << thread_count() << " threads, " << threads_before << " before";
  EXPECT_EQ(released->load(), 1);
}

TEST(Release, MidRequestReturnsAtOnce) {
  release_mid_request([](std::shared_ptr<WexoCore> core, HookListener&) {
    const auto begun = Clock::now();
    core.reset();
    EXPECT_LT(Clock::now() - begun, kAtOnce);
  });
}

TEST(Release, OnACoreThread) {
  release_mid_request([](std::shared_ptr<WexoCore> core, HookListener& hooks) {
    // The listener callback holds the last reference and drops it on the worker.
    std::promise<Clock::duration> inside;
    auto last = std::make_shared<std::shared_ptr<WexoCore>>(core);
    const std::shared_ptr<Engine> engine = core->engine();
    core.reset();
    hooks.on_next_delta([last, &inside] {
      const auto begun = Clock::now();
      last->reset();
      inside.set_value(Clock::now() - begun);
    });
    engine->alarms_changed("H");
    auto future = inside.get_future();
    ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
    EXPECT_LT(future.get(), kAtOnce);
  });
}

}  // namespace
}  // namespace wexo_core::testing
