#pragma once

// The main window's views over the model, FakeCore, the fake clock and settings in a temporary
// file, and the fixture of two households every full-window picture and test shares:
//
//   household "hh-home" (rooms Den, Hall, Kitchen, Study): Den + Hall + Kitchen play from the
//     queue as one group; Study stands alone, paused, nothing loaded;
//   household "hh-studio" (rooms Office, Patio): Office plays a radio station; Patio is stopped.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "model/AppClock.h"
#include "model/AppModel.h"
#include "shell/AppSettings.h"
#include "shell/platform/DefaultsStore.h"
#include "support/FakeCore.h"
#include "support/FakeTime.h"

namespace viewtest {

using namespace std::chrono_literals;

inline ombrix::Player room(const std::string& id, const std::string& name, uint8_t volume = 30) {
  ombrix::Player p;
  p.id = id;
  p.roomName = name;
  p.modelName = "Five";
  p.isVisible = true;
  p.volume = volume;
  p.online = true;
  return p;
}

inline ombrix::Group group(const std::string& coordinator, std::vector<std::string> members,
                           const std::string& name, ombrix::TransportState transport) {
  ombrix::Group g;
  g.id = coordinator + ":7";
  g.coordinatorId = coordinator;
  g.memberIds = std::move(members);
  g.displayName = name;
  g.transport = transport;
  g.groupVolume = 35;
  return g;
}

// The two households described above.
inline std::vector<ombrix::Household> twoHouseholds() {
  using ombrix::TransportState;
  ombrix::Household home;
  home.id = "hh-home";
  home.generation = ombrix::SonosGen::s2;
  home.players = {room("p-den", "Den", 42), room("p-hall", "Hall", 28),
                  room("p-kitchen", "Kitchen", 35), room("p-study", "Study", 18)};
  ombrix::Group three =
      group("p-den", {"p-den", "p-hall", "p-kitchen"}, "Den + 2", TransportState::playing);
  three.nowPlaying = ombrix::NowPlaying{};
  three.nowPlaying->title = "Harvest Moon";
  three.nowPlaying->artist = "The Lanterns";
  three.nowPlaying->album = "Night Drives";
  three.nowPlaying->durationMs = 245000;
  three.nowPlaying->artKey = "art-harvest";
  three.nowPlaying->uri = "x-file:harvest";
  three.nowPlaying->queuePosition = 4;
  three.positionMs = 61000;
  three.groupVolume = 38;
  three.source = ombrix::SourceKind::queue;
  ombrix::Group study = group("p-study", {"p-study"}, "Study", TransportState::pausedPlayback);
  study.groupVolume = 18;
  home.groups = {three, study};

  ombrix::Household studio;
  studio.id = "hh-studio";
  studio.generation = ombrix::SonosGen::s2;
  studio.players = {room("p-office", "Office", 25), room("p-patio", "Patio", 50)};
  ombrix::Group office = group("p-office", {"p-office"}, "Office", TransportState::playing);
  office.source = ombrix::SourceKind::radio;
  office.nowPlaying = ombrix::NowPlaying{};
  office.nowPlaying->title = "Morning Jazz";
  office.nowPlaying->station = "Radio Meridian";
  office.nowPlaying->uri = "x-rincon-mp3radio:meridian";
  office.groupVolume = 25;
  ombrix::Group patio = group("p-patio", {"p-patio"}, "Patio", TransportState::stopped);
  patio.groupVolume = 50;
  studio.groups = {office, patio};
  return {home, studio};
}

// A model over FakeCore and the fake clock, with settings in a file of the test's own.
class ViewsFixture : public ::testing::Test {
 protected:
  ViewsFixture() {
    ombrix::AppModelServices services;
    services.clock = time;
    services.scheduler = time;
    services.coreFactory = [fake = core](const ombrix::CoreConfig& config,
                                         std::shared_ptr<ombrix::CoreListener> listener) {
      return fake->start(config, std::move(listener));
    };
    model = std::make_unique<ombrix::AppModel>(services);
    store = std::make_unique<ombrix::DefaultsStore>(dir.filePath(QStringLiteral("settings.json")));
    settings = std::make_unique<ombrix::AppSettings>(*store);
  }

  // Starts the core and waits until the model holds it, so that commands reach the fake.
  void startCore() {
    model->startCore({});
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!model->hasCore() && std::chrono::steady_clock::now() < end) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_TRUE(model->hasCore());
  }

  uint64_t nowMs() const { return ombrix::epochMs(time->wallNow()); }

  // Changes the selected group of the first household (Den + Hall + Kitchen) in the model.
  void changeDen(const std::function<void(ombrix::Group&)>& change) {
    model->modifyHouseholds([&](auto& households) { change(households[0].groups[0]); });
  }

  // Runs the GUI thread's events for a while.
  static void settle(std::chrono::milliseconds d = 50ms) {
    const auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
  }

  QTemporaryDir dir;
  std::shared_ptr<ombrix::FakeTime> time = std::make_shared<ombrix::FakeTime>();
  std::shared_ptr<ombrix::FakeCore> core = std::make_shared<ombrix::FakeCore>();
  std::unique_ptr<ombrix::AppModel> model;
  std::unique_ptr<ombrix::DefaultsStore> store;
  std::unique_ptr<ombrix::AppSettings> settings;
};

}  // namespace viewtest
