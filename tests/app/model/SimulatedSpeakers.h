#pragma once

// The core configuration of the end-to-end model tests: one simulated speaker's address, no
// discovery, no files, a short command timeout.

#include <string>

#include "bindings/Records.h"

namespace ombrix::testing {

inline CoreConfig simulatedSpeakerConfig(const std::string& address) {
  return CoreConfig{.cacheDir = "",
                    .manualIps = {address},
                    .preferredInterface = std::nullopt,
                    .disableSsdp = true,
                    .enableS1Experimental = false,
                    .forcePolling = false,
                    .commandTimeoutMs = 2000,
                    .internetArt = false};
}

}  // namespace ombrix::testing
