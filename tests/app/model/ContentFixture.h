#pragma once

// The model over FakeCore and the fake clock for the album-art and content tests: records built
// in one line, a started model, and waits that keep the GUI thread's event loop running.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QFuture>
#include <QThread>

#include <gtest/gtest.h>

#include "model/AppModel.h"
#include "support/FakeCore.h"
#include "support/FakeTime.h"

namespace ombrix::testing {

// Runs the GUI thread's events until `pred` holds; false after `limit`.
inline bool runUntil(const std::function<bool()>& pred,
                     std::chrono::milliseconds limit = std::chrono::seconds(10)) {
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

template <class T>
bool finishes(const QFuture<T>& future) {
  return runUntil([&] { return future.isFinished(); });
}

inline Player makePlayer(const std::string& id, const std::string& ip = {}) {
  Player p;
  p.id = id;
  p.roomName = "Room " + id;
  p.ip = ip;
  p.isVisible = true;
  p.online = true;
  return p;
}

inline Group makeGroup(const std::string& coordinator) {
  Group g;
  g.id = coordinator + ":1";
  g.coordinatorId = coordinator;
  g.memberIds = {coordinator};
  g.displayName = coordinator;
  return g;
}

// A household with one single-player group per coordinator.
inline Household makeHousehold(const std::string& id, const std::vector<std::string>& coordinators,
                               SonosGen generation = SonosGen::s2) {
  Household h;
  h.id = id;
  h.generation = generation;
  for (const std::string& c : coordinators) {
    h.players.push_back(makePlayer(c));
    h.groups.push_back(makeGroup(c));
  }
  return h;
}

inline BrowseItem makeItem(const std::string& id, ItemKind kind, bool playable, bool queueable) {
  BrowseItem item;
  item.id = id;
  item.title = "Item " + id;
  item.kind = kind;
  item.playable = playable;
  item.queueable = queueable;
  return item;
}

class ContentFixture : public ::testing::Test {
 protected:
  ContentFixture() {
    AppModelServices services;
    services.clock = time;
    services.scheduler = time;
    // The factory may run after the test on its own thread: it holds what it calls.
    services.coreFactory = [fake = core](const CoreConfig& config,
                                         std::shared_ptr<CoreListener> l) {
      return fake->start(config, std::move(l));
    };
    services.pathMonitorFactory = [] { return std::unique_ptr<NetworkPathMonitor>(); };
    model = std::make_unique<AppModel>(services);
  }

  void start() {
    model->startCore({});
    ASSERT_TRUE(runUntil([&] { return model->hasCore(); })) << "the core never arrived";
  }

  std::shared_ptr<FakeTime> time = std::make_shared<FakeTime>();
  std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
  std::unique_ptr<AppModel> model;
};

}  // namespace ombrix::testing
