#include "bindings/ListenerBridge.h"

#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "bindings/BindingInternalError.h"
#include "bindings/BufferConverters.h"
#include "bindings/CoreCall.h"
#include "bindings/Fatal.h"
#include "bindings/HandleMap.h"

namespace ombrix {

namespace {

void freeEntry(uint64_t handle) noexcept {
  std::shared_ptr<CoreListener> listener;
  try {
    listener = HandleMap::shared().remove(handle);
  } catch (...) {
    const std::string line =
        "CoreListener: handle " + std::to_string(handle) + " missing in the free entry\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return;
  }
  // The map's reference goes here, outside the lock, so that the listener's end may touch the map.
  listener.reset();
}

uint64_t cloneEntry(uint64_t handle) noexcept {
  try {
    return HandleMap::shared().clone(handle);
  } catch (const BindingInternalError&) {
    fatalError("CoreListener: handle " + std::to_string(handle) + " missing in the clone entry");
  } catch (const std::exception& e) {
    fatalError(e.what());
  }
}

// Status 2 with a text buffer made by the core. Failing to make it leaves no way to report.
void reportFailure(WexoCoreCallStatus* status, const std::string& text) {
  status->error_buf = lowerText(text, BufferLibrary::core);
  status->code = WEXO_CALL_INTERNAL_ERROR;
}

// The shape of the three callbacks: find the listener, read the payload, call the listener outside
// the lock. A missing handle or an unreadable payload fails the callback and calls no listener;
// the payload is released in every case.
template <class Value, class Deliver>
void callbackEntry(uint64_t handle, WexoCoreBuffer payload, WexoCoreCallStatus* status,
                   BufferLibrary releaseBy, Deliver deliver) noexcept {
  try {
    std::shared_ptr<CoreListener> listener;
    try {
      listener = HandleMap::shared().lookup(handle);
    } catch (...) {
      detail::releaseBuffer(payload, releaseBy);
      throw;
    }
    Value value = liftFromBuffer<Value>(payload, releaseBy);
    deliver(*listener, std::move(value));
  } catch (const std::exception& e) {
    reportFailure(status, e.what());
  } catch (...) {
    reportFailure(status, "unknown exception in a CoreListener callback");
  }
}

void onSnapshotEntry(uint64_t handle, WexoCoreBuffer payload, uint8_t* /*result*/,
                     WexoCoreCallStatus* status) noexcept {
  // A list of households is lifted by the core library's exports, the records by the model's.
  callbackEntry<std::vector<Household>>(
      handle, payload, status, BufferLibrary::core,
      [](CoreListener& l, std::vector<Household> v) { l.onSnapshot(std::move(v)); });
}

void onDeltaEntry(uint64_t handle, WexoCoreBuffer payload, uint8_t* /*result*/,
                  WexoCoreCallStatus* status) noexcept {
  callbackEntry<StateDelta>(handle, payload, status, BufferLibrary::model,
                            [](CoreListener& l, StateDelta v) { l.onDelta(std::move(v)); });
}

void onStatusEntry(uint64_t handle, WexoCoreBuffer payload, uint8_t* /*result*/,
                   WexoCoreCallStatus* status) noexcept {
  callbackEntry<CoreStatus>(handle, payload, status, BufferLibrary::model,
                            [](CoreListener& l, CoreStatus v) { l.onStatus(std::move(v)); });
}

const WexoCoreListenerTable kTable = {
    .free = &freeEntry,
    .clone = &cloneEntry,
    .on_snapshot = &onSnapshotEntry,
    .on_delta = &onDeltaEntry,
    .on_status = &onStatusEntry,
};

}  // namespace

const WexoCoreListenerTable& coreListenerTable() {
  return kTable;
}

uint64_t lowerListener(std::shared_ptr<CoreListener> listener) {
  return HandleMap::shared().insert(std::move(listener));
}

std::shared_ptr<CoreListener> liftListener(uint64_t handle) {
  return HandleMap::shared().lookup(handle);
}

}  // namespace ombrix
