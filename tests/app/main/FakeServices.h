#pragma once

// The model's services for a delegate under test: the fake clock and scheduler, and cores that
// FakeCore starts.

#include <memory>

#include "model/AppModel.h"
#include "support/FakeCore.h"
#include "support/FakeTime.h"

namespace ombrix::testing {

inline AppModelServices fakeServices(const std::shared_ptr<FakeTime>& time,
                                     const std::shared_ptr<FakeCore>& core) {
  AppModelServices services;
  services.clock = time;
  services.scheduler = time;
  services.coreFactory = [core](const CoreConfig& config, std::shared_ptr<CoreListener> listener) {
    return core->start(config, std::move(listener));
  };
  return services;
}

}  // namespace ombrix::testing
