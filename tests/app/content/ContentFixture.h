#pragma once

// What the content screens' tests share: the main window's fixture (two households over FakeCore
// and the fake clock), a wait that keeps the event loop running, and alarms built in one line.

#include <chrono>
#include <functional>
#include <string>

#include <QApplication>
#include <QThread>
#include <QThreadPool>

#include "app/views/MainWindowFixture.h"
#include "content/AlarmRow.h"
#include "content/AlarmsView.h"
#include "model/AppModel.h"

namespace contenttest {

using namespace std::chrono_literals;

// Runs the GUI thread's events until `pred` holds; false after `limit`.
inline bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

// The main window's fixture, and at the end of each test the queries still under way are let
// finish and their results delivered while the application object lives.
class ScreenFixture : public viewtest::ViewsFixture {
 protected:
  void TearDown() override {
    ombrix::coreQueryPool()->waitForDone(10000);
    waitUntil([] { return false; }, 20ms);
  }
};

inline ombrix::Alarm alarm(const std::string& id, const std::string& roomId,
                           const std::string& start = "07:00:00", bool enabled = true) {
  ombrix::Alarm a;
  a.id = id;
  a.roomId = roomId;
  a.startTime = start;
  a.duration = "01:00:00";
  a.recurrence = ombrix::Recurrence::Daily{};
  a.enabled = enabled;
  a.volume = 20;
  return a;
}

// The row of alarm `id` in `view`; none when it is not listed.
inline AlarmRow* rowFor(const AlarmsView& view, const std::string& id) {
  for (AlarmRow* row : view.findChildren<AlarmRow*>()) {
    if (row->alarm().id == id) {
      return row;
    }
  }
  return nullptr;
}

}  // namespace contenttest
