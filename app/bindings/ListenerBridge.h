#pragma once

// The application's side of the listener: listeners travel to the core as handles of the shared
// HandleMap, and the core calls back through one static table of five entries (free, clone,
// on_snapshot, on_delta, on_status), which the interface check registers once per process.

#include <cstdint>
#include <memory>

#include "bindings/CoreListener.h"
#include "wexo/wexo_core.h"

namespace ombrix {

// The static table the core calls; it stays valid for the life of the process.
const WexoCoreListenerTable& coreListenerTable();

// Registers the listener in the shared map and returns its new handle.
uint64_t lowerListener(std::shared_ptr<CoreListener> listener);

// The listener registered under `handle`; unexpectedStaleHandle when there is none.
std::shared_ptr<CoreListener> liftListener(uint64_t handle);

}  // namespace ombrix
