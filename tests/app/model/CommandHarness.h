#pragma once

// A model over FakeCore and FakeTime with its core started, for the command tests: the commands'
// jobs run on the real worker against FakeCore; their rollbacks and toasts come back through the
// GUI thread's event loop, which waitUntil keeps running.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include "model/AppModel.h"
#include "support/FakeCore.h"
#include "support/FakeTime.h"

namespace ombrix::testing {

// Runs the GUI thread's events until `pred` holds; false after `limit`.
inline bool waitUntil(const std::function<bool()>& pred,
                      std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

// Runs the GUI thread's events for a while, to show that something does not happen.
inline void settle(std::chrono::milliseconds d = std::chrono::milliseconds(50)) {
  waitUntil([] { return false; }, d);
}

inline Player makePlayer(const std::string& id, uint8_t volume = 20) {
  Player p;
  p.id = id;
  p.roomName = "Room " + id;
  p.isVisible = true;
  p.volume = volume;
  p.online = true;
  return p;
}

inline Group makeGroup(const std::string& coordinator, std::vector<std::string> members) {
  Group g;
  g.id = coordinator + ":1";
  g.coordinatorId = coordinator;
  g.memberIds = std::move(members);
  g.displayName = coordinator;
  g.groupVolume = 20;
  return g;
}

// A household whose players are the members of its groups.
inline Household makeHousehold(const std::string& id, std::vector<Group> groups) {
  Household h;
  h.id = id;
  h.generation = SonosGen::s2;
  for (const Group& g : groups) {
    for (const std::string& m : g.memberIds) {
      h.players.push_back(makePlayer(m));
    }
  }
  h.groups = std::move(groups);
  return h;
}

struct CommandHarness {
  CommandHarness() {
    AppModelServices services;
    services.clock = time;
    services.scheduler = time;
    services.coreFactory = [fake = core](const CoreConfig& config,
                                         std::shared_ptr<CoreListener> listener) {
      return fake->start(config, std::move(listener));
    };
    services.pathMonitorFactory = [] { return std::unique_ptr<NetworkPathMonitor>(); };
    model = std::make_unique<AppModel>(std::move(services));
    model->startCore({});
    EXPECT_TRUE(waitUntil([&] { return model->hasCore(); })) << "the core never arrived";
  }

  // The calls the commands made, without the lifecycle's own (start, focus).
  std::vector<FakeCall> commandCalls() const {
    std::vector<FakeCall> out;
    for (FakeCall& c : core->calls()) {
      if (c.method != "coreStart" && c.method != "setFocus" && c.method != "shutdown") {
        out.push_back(std::move(c));
      }
    }
    return out;
  }

  // Waits until the commands have made `count` calls in all.
  bool waitForCommandCalls(size_t count) {
    return waitUntil([&] { return commandCalls().size() >= count; });
  }

  std::shared_ptr<FakeTime> time = std::make_shared<FakeTime>();
  std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
  std::unique_ptr<AppModel> model;
};

}  // namespace ombrix::testing
