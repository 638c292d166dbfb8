#pragma once

// The model over FakeCore with its core started, for the command tests. Commands' jobs run on the
// real worker; their rollbacks and toasts come back through the GUI thread's event loop, which
// waitUntil keeps running.

#include <string>
#include <vector>

#include "ModelFixture.h"

namespace ombrix::testing {

class CommandFixture : public ModelFixture {
 protected:
  AppModel& startModel() {
    AppModel& m = makeModel();
    startAndWait();
    return m;
  }

  // The calls the commands made, without the lifecycle's own (start, focus, shutdown).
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
};

}  // namespace ombrix::testing
