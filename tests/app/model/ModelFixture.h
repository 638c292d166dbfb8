#pragma once

// What the model tests share: records built in one line, a model over FakeCore and FakeTime with
// a path monitor the test drives, and a wait that keeps the GUI thread's event loop running.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include "EventLoopWait.h"
#include "model/AppModel.h"
#include "support/FakeCore.h"
#include "support/FakeTime.h"

namespace ombrix::testing {

// Runs the GUI thread's events for a while (to show that something does not happen).
inline void settle(std::chrono::milliseconds d = std::chrono::milliseconds(50)) {
  waitUntil([] { return false; }, d);
}

inline Player player(const std::string& id, uint8_t volume = 20) {
  Player p;
  p.id = id;
  p.roomName = "Room " + id;
  p.isVisible = true;
  p.volume = volume;
  p.online = true;
  return p;
}

inline Group group(const std::string& coordinator, std::vector<std::string> members,
                   uint8_t volume = 20) {
  Group g;
  g.id = coordinator + ":1";
  g.coordinatorId = coordinator;
  g.memberIds = std::move(members);
  g.displayName = coordinator;
  g.groupVolume = volume;
  return g;
}

// A household whose players are the members of its groups.
inline Household household(const std::string& id, std::vector<Group> groups,
                           SonosGen generation = SonosGen::s2) {
  Household h;
  h.id = id;
  h.generation = generation;
  for (const Group& g : groups) {
    for (const std::string& m : g.memberIds) {
      h.players.push_back(player(m));
    }
  }
  h.groups = std::move(groups);
  return h;
}

class FakePathMonitor : public NetworkPathMonitor {
 public:
  void start() override { ++starts; }
  void update() { Q_EMIT pathUpdated(); }
  int starts = 0;
};

// The model over FakeCore: `core` is what every start returns unless `factory` is replaced.
class ModelFixture : public ::testing::Test {
 protected:
  ModelFixture() {
    services.clock = time;
    services.scheduler = time;
    // Factories run on threads of their own that may outlive the test: the box keeps what they
    // call alive.
    services.coreFactory = [box = factoryBox](const CoreConfig& config,
                                              std::shared_ptr<CoreListener> l) {
      return box->factory(config, std::move(l));
    };
    services.pathMonitorFactory = [this] {
      auto monitor = std::make_unique<FakePathMonitor>();
      monitor_ = monitor.get();
      return monitor;
    };
  }

  // Builds the model; call once, after changing `services` or `factory` if needed.
  AppModel& makeModel() {
    model_ = std::make_unique<AppModel>(services);
    return *model_;
  }

  // Starts the core and waits until the model has it.
  void startAndWait(const CoreConfig& config = {}) {
    model_->startCore(config);
    ASSERT_TRUE(waitUntil([&] { return model_->hasCore(); })) << "the core never arrived";
  }

  // From now on the factory waits until the returned promise is set.
  std::promise<void> holdFactory() {
    std::promise<void> gate;
    factory = [fake = core, open = gate.get_future().share()](const CoreConfig& config,
                                                              std::shared_ptr<CoreListener> l) {
      open.wait();
      return fake->start(config, std::move(l));
    };
    return gate;
  }

  std::shared_ptr<FakeTime> time = std::make_shared<FakeTime>();
  std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
  struct FactoryBox {
    CoreFactory factory;
  };
  std::shared_ptr<FactoryBox> factoryBox = std::make_shared<FactoryBox>(
      FactoryBox{[fake = core](const CoreConfig& config, std::shared_ptr<CoreListener> l) {
        return fake->start(config, std::move(l));
      }});
  CoreFactory& factory = factoryBox->factory;
  AppModelServices services;
  std::unique_ptr<AppModel> model_;
  FakePathMonitor* monitor_ = nullptr;
};

}  // namespace ombrix::testing
