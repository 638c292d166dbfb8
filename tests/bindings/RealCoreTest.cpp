// The bindings over the real libwexo_core.so and libwexo_model.so, against the speaker simulator on
// loopback: a core started through coreStart reports to its listener on the core's own threads,
// operations return typed values, and failures in the core arrive as the matching WexoError.
//
// This file sees the core only through core/include and the simulator's own headers, like the
// application.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "bindings/ListenerBridge.h"
#include "bindings/WexoCore.h"
#include "sim/sim.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 15s;

// Everything the core told the listener, in arrival order, with the thread it arrived on.
class RecordingListener : public CoreListener {
 public:
  using Report = std::variant<std::vector<Household>, StateDelta, CoreStatus>;
  struct Event {
    Report report;
    std::thread::id thread;
  };

  void onSnapshot(std::vector<Household> households) override { record(std::move(households)); }
  void onDelta(StateDelta delta) override { record(std::move(delta)); }
  void onStatus(CoreStatus status) override { record(std::move(status)); }

  std::vector<Event> events() const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_events;
  }

  // Waits until an event satisfies `pred`; returns its index, or -1 when none came in time.
  std::ptrdiff_t waitFor(const std::function<bool(const Report&)>& pred, size_t from = 0) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    std::ptrdiff_t found = -1;
    m_changed.wait_for(lock, kWait, [&] {
      for (size_t i = from; i < m_events.size(); ++i) {
        if (pred(m_events[i].report)) {
          found = static_cast<std::ptrdiff_t>(i);
          return true;
        }
      }
      return false;
    });
    return found;
  }

  size_t size() const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_events.size();
  }

 private:
  void record(Report report) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_events.push_back(Event{std::move(report), std::this_thread::get_id()});
    m_changed.notify_all();
  }

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<Event> m_events;
};

template <class Case>
std::function<bool(const RecordingListener::Report&)> isStatus() {
  return [](const RecordingListener::Report& r) {
    const auto* status = std::get_if<CoreStatus>(&r);
    return status != nullptr && status->as<Case>() != nullptr;
  };
}

bool isSnapshot(const RecordingListener::Report& r) {
  return std::holds_alternative<std::vector<Household>>(r);
}

// The configuration of a core that knows one speaker by address and nothing else.
CoreConfig configFor(const sim::Speaker& speaker) {
  return CoreConfig{.cacheDir = "",
                    .manualIps = {speaker.address()},
                    .preferredInterface = std::nullopt,
                    .disableSsdp = true,
                    .enableS1Experimental = false,
                    .forcePolling = false,
                    .commandTimeoutMs = 2000,
                    .internetArt = false};
}

// The simulator's group that the Living Room leads (Living Room + Kitchen).
std::string livingGroupId(sim::Sim& s) {
  const std::string coordinator = s.speaker("Living Room").uuid();
  for (const sim::Group& g : s.household().groups) {
    if (g.coordinator == coordinator) {
      return g.id;
    }
  }
  ADD_FAILURE() << "no Living Room group";
  return {};
}

// A core started on the simulator's household through the bindings, once it reports ready.
class RealCore : public ::testing::Test {
 protected:
  void SetUp() override {
    core = coreStart(configFor(sim.speaker("Living Room")), listener);
    ASSERT_GE(listener->waitFor(isStatus<CoreStatus::Ready>()), 0) << "the core never got ready";
  }

  void TearDown() override {
    if (core) {
      core->shutdown();
    }
  }

  std::string householdId() { return sim.household().id; }

  sim::Sim sim{sim::Household::three_rooms()};
  std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
  std::shared_ptr<WexoCore> core;
};

// The start reaches the listener in the order the core emits it: the (empty) store first, then
// "discovering", the household as it is read, and "ready" once the pass is over. Every report
// arrives on a core thread; a command's effect follows as a group delta; the core hands the
// listener back when its last reference goes.
TEST_F(RealCore, ListenerFollowsStartAndPlay) {
  const std::string groupId = livingGroupId(sim);
  sim.speaker("Living Room").set_queue({sim::track("One")});
  core->play(groupId);
  EXPECT_EQ(sim.log().count({.speaker = sim.speaker("Living Room").index(), .action = "Play"}), 1U);
  const std::ptrdiff_t played = listener->waitFor([&](const RecordingListener::Report& r) {
    const auto* delta = std::get_if<StateDelta>(&r);
    const auto* updated = delta != nullptr ? delta->as<StateDelta::GroupUpdated>() : nullptr;
    return updated != nullptr && updated->group.id == groupId &&
           updated->group.transport == TransportState::playing;
  });
  EXPECT_GE(played, 0) << "no delta of the playing group";

  const std::vector<RecordingListener::Event> events = listener->events();
  ASSERT_GE(events.size(), 3U);
  ASSERT_TRUE(isSnapshot(events[0].report));
  EXPECT_TRUE(std::get<std::vector<Household>>(events[0].report).empty());
  EXPECT_TRUE(isStatus<CoreStatus::Discovering>()(events[1].report));
  std::ptrdiff_t household = -1;
  std::ptrdiff_t ready = -1;
  for (size_t i = 0; i < events.size(); ++i) {
    const auto* delta = std::get_if<StateDelta>(&events[i].report);
    const auto* updated = delta != nullptr ? delta->as<StateDelta::HouseholdUpdated>() : nullptr;
    if (household < 0 && updated != nullptr && updated->household.id == householdId()) {
      household = static_cast<std::ptrdiff_t>(i);
      EXPECT_EQ(updated->household.players.size(), 3U);
    }
    if (ready < 0 && isStatus<CoreStatus::Ready>()(events[i].report)) {
      ready = static_cast<std::ptrdiff_t>(i);
    }
    EXPECT_NE(events[i].thread, std::this_thread::get_id()) << "report " << i;
  }
  EXPECT_GT(household, 1) << "the household was never announced";
  EXPECT_GT(ready, household);

  core->shutdown();
  core.reset();
  EXPECT_TRUE([&] {
    const auto end = std::chrono::steady_clock::now() + kWait;
    while (listener.use_count() > 1 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(10ms);
    }
    return listener.use_count() == 1;
  }()) << "the core kept the listener";
}

// The core's snapshot, typed: the simulator's household with its two groups.
TEST_F(RealCore, SnapshotIsTyped) {
  const std::vector<Household> households = core->snapshot();
  ASSERT_EQ(households.size(), 1U);
  EXPECT_EQ(households[0].id, householdId());
  EXPECT_EQ(households[0].generation, SonosGen::s2);
  ASSERT_EQ(households[0].groups.size(), 2U);
  const std::string groupId = livingGroupId(sim);
  bool found = false;
  for (const Group& g : households[0].groups) {
    if (g.id == groupId) {
      found = true;
      EXPECT_EQ(g.coordinatorId, sim.speaker("Living Room").uuid());
      EXPECT_EQ(g.memberIds.size(), 2U);
    }
  }
  EXPECT_TRUE(found) << groupId;
}

// An alarm written through the bindings comes back from the speaker's list as the same value.
TEST_F(RealCore, AlarmListIsTyped) {
  const Alarm alarm{.id = "",
                    .roomId = sim.speaker("Bedroom").uuid(),
                    .startTime = "06:45:00",
                    .duration = "00:30:00",
                    .recurrence = Recurrence::Custom{{Weekday::mon, Weekday::fri}},
                    .enabled = true,
                    .programUri = "x-rincon-buzzer:0",
                    .programTitle = std::nullopt,
                    .programMetadata = std::nullopt,
                    .playMode = PlayMode{.shuffle = false, .repeat = RepeatMode::all},
                    .volume = 18,
                    .includeLinkedZones = true};
  const std::string id = core->alarmUpsert(householdId(), alarm);
  EXPECT_FALSE(id.empty());

  Alarm expected = alarm;
  expected.id = id;
  // The chime has no metadata to name it; the core names it.
  expected.programTitle = "Sonos Chime";
  EXPECT_EQ(core->alarms(householdId()), std::vector<Alarm>{expected});
}

// A page of the group's queue, read from its coordinator, with positions from 1.
TEST_F(RealCore, QueuePageIsTyped) {
  sim::Speaker& living = sim.speaker("Living Room");
  living.set_queue({sim::track("One", "Ann", "First", "0:03:20"),
                    sim::track("Two", "Bob", "Second", "1:00:01"),
                    sim::track("Three", "Cy", "Third", "")});
  const QueuePage page = core->queue(livingGroupId(sim), 1, 5);
  const std::vector<QueueItem> expected = {
      {.position = 2, .title = "Two", .artist = "Bob", .album = "Second", .durationMs = 3601000},
      {.position = 3, .title = "Three", .artist = "Cy", .album = "Third"},
  };
  EXPECT_EQ(page.items, expected);
  EXPECT_EQ(page.start, 1U);
  EXPECT_EQ(page.total, 3U);
  EXPECT_EQ(page.updateId, living.state().queue_version);
}

// A page of a content container, as browse items.
TEST_F(RealCore, BrowsePageIsTyped) {
  sim::Item album;
  album.title = "Blue";
  album.creator = "Ann";
  album.upnp_class = "object.container.album.musicAlbum";
  album.container = true;
  sim::Item other = album;
  other.title = "Green";
  sim.set_container("A:ALBUM", {album, other, sim::track("Loose")});
  const BrowsePage page = core->browse(householdId(), "A:ALBUM", 0, 2);
  ASSERT_EQ(page.items.size(), 2U);
  EXPECT_EQ(page.items[0].title, "Blue");
  EXPECT_EQ(page.items[0].subtitle, "Ann");
  EXPECT_EQ(page.items[0].parentId, "A:ALBUM");
  EXPECT_EQ(page.items[0].kind, ItemKind::album);
  EXPECT_TRUE(page.items[0].browsable);
  EXPECT_EQ(page.items[1].title, "Green");
  EXPECT_EQ(page.start, 0U);
  EXPECT_EQ(page.total, 3U);
}

// What a failing operation throws, and the user's text for it.
TEST_F(RealCore, FailuresThrowTheCoresError) {
  const std::string groupId = livingGroupId(sim);
  sim::Speaker& living = sim.speaker("Living Room");
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::function<void()> call;
    WexoError::Kind kind;
    std::optional<WexoError> exact;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a refused play",
       [&] {
         living.script_once("AVTransport", "Play", sim::Fault{701, "No"});
       },
       [&] { core->play(groupId); }, WexoError::Kind::UpnpFault,
       WexoError(WexoError::UpnpFault{701, "No"}), "That action isn't available right now"},
      {"a refused seek",
       [&] {
         living.script_once("AVTransport", "Seek", sim::Fault{711, ""});
       },
       [&] { core->seek(groupId, 5000); }, WexoError::Kind::UpnpFault,
       WexoError(WexoError::UpnpFault{711, ""}), "Illegal seek target"},
      {"an unknown group", [] {}, [&] { core->pause("RINCON_000000000000001400:9"); },
       WexoError::Kind::NotFound, WexoError(WexoError::NotFound{"RINCON_000000000000001400:9"}),
       "That room is no longer available"},
      {"an unknown household", [] {}, [&] { (void)core->alarms("Sonos_nowhere"); },
       WexoError::Kind::NotFound, WexoError(WexoError::NotFound{"Sonos_nowhere"}),
       "That room is no longer available"},
      // The core takes ids without a UTF-8 check; the id it echoes comes back readable, so the
      // model library can word the error.
      {"an id that is not UTF-8", [] {}, [&] { core->play("Bad\xff"); }, WexoError::Kind::NotFound,
       WexoError(WexoError::NotFound{"Bad\xEF\xBF\xBD"}), "That room is no longer available"},
      {"a reply that is not XML",
       [&] {
         living.script_once("AVTransport", "Next", sim::RawReply{200, "<s:Envelope"});
       },
       [&] { core->next(groupId); }, WexoError::Kind::Parse, std::nullopt,
       "Unexpected response from the speaker"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    try {
      c.call();
      ADD_FAILURE() << "the call returned";
    } catch (const WexoError& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.errorDescription();
      if (c.exact) {
        EXPECT_EQ(e, *c.exact) << e.errorDescription();
      }
      EXPECT_EQ(wexoErrorMessage(e), c.message);
    }
  }
}

// Listener handles are the bindings' own, counted per process: this runs in a fresh child. Each
// start registers its listener under the next odd handle, and each core reports to its own.
TEST(RealCoreHandles, TwoStartsGiveHandlesOneAndThree) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        sim::Sim s(sim::Household::three_rooms());
        const auto first = std::make_shared<RecordingListener>();
        const auto second = std::make_shared<RecordingListener>();
        auto a = coreStart(configFor(s.speaker("Living Room")), first);
        auto b = coreStart(configFor(s.speaker("Bedroom")), second);
        const bool ready = first->waitFor(isStatus<CoreStatus::Ready>()) >= 0 &&
                           second->waitFor(isStatus<CoreStatus::Ready>()) >= 0;
        const bool handles = liftListener(1) == first && liftListener(3) == second;
        const uint64_t clone = coreListenerTable().clone(1);
        const bool cloned = clone == 5 && liftListener(5) == first;
        coreListenerTable().free(clone);
        a->shutdown();
        b->shutdown();
        std::fprintf(stderr, "ready %d, handles %d, clone %llu\n", ready, handles,
                     static_cast<unsigned long long>(clone));
        std::fflush(stderr);
        std::_Exit(ready && handles && cloned ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "ready 1, handles 1, clone 5");
}

}  // namespace
}  // namespace ombrix
