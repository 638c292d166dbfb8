/*
 * Compares the version and checksums reported by each library with the constants this code was
 * compiled with. Each library has its own once flag and stored outcome: runOnce runs the check on
 * the first call, and every call then passes the outcome to stopOnMismatch. The core check also
 * registers the listener table and brings in the model check, so one core call covers both
 * libraries.
 */
#include "bindings/InterfaceCheck.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "bindings/CoreFunctions.h"
#include "bindings/Fatal.h"
#include "bindings/ListenerBridge.h"
#include "wexo/wexo_interface.h"

namespace ombrix {

namespace {

enum class Outcome : uint8_t { notRun, ok, contractVersionMismatch, checksumMismatch };

constexpr std::string_view kCoreLayer = "WexoCore bindings: ";
constexpr std::string_view kModelLayer = "WexoModel bindings: ";

void stopOnMismatch(Outcome outcome, std::string_view layer) {
  switch (outcome) {
    case Outcome::contractVersionMismatch:
      fatalError(std::string(layer) +
                 "contract version mismatch: try cleaning and rebuilding your project");
    case Outcome::checksumMismatch:
      fatalError(std::string(layer) +
                 "API checksum mismatch: try cleaning and rebuilding your project");
    case Outcome::notRun:
    case Outcome::ok:
      break;
  }
}

// The version is compared first; checksums are read only when it matches.
Outcome checkModel() {
  if (OMBRIX_EXPORT(ffi_wexo_model_contract_version)() != WEXO_INTERFACE_CONTRACT_VERSION) {
    return Outcome::contractVersionMismatch;
  }
  if (OMBRIX_EXPORT(wexo_model_checksum_func_wexo_error_message)() !=
      wexo_interface::model::checksum_func_wexo_error_message) {
    return Outcome::checksumMismatch;
  }
  return Outcome::ok;
}

// This runs inside coreOnce, so it calls the exports directly: makeBuffer or releaseBuffer for the
// core would enter the same flag again and never finish.
Outcome checkCore() {
  if (OMBRIX_EXPORT(ffi_wexo_core_contract_version)() != WEXO_INTERFACE_CONTRACT_VERSION) {
    return Outcome::contractVersionMismatch;
  }
  // In the definition's order; the first difference ends the check.
#define OMBRIX_COMPARE_CHECKSUM(suffix, signature)                                               \
  if (OMBRIX_EXPORT(wexo_core_checksum_##suffix)() != wexo_interface::core::checksum_##suffix) { \
    return Outcome::checksumMismatch;                                                            \
  }
  // Expands to one comparison and early return for each function in the list.
  WEXO_CORE_INTERFACE_FUNCTIONS(OMBRIX_COMPARE_CHECKSUM)
#undef OMBRIX_COMPARE_CHECKSUM
  OMBRIX_EXPORT(wexo_core_fn_init_callback_vtable_corelistener)(&coreListenerTable());
  // Has its own flag, so it can run while coreOnce is still held, and it does not run again if the
  // model was checked earlier. A mismatch there stops the process before the core outcome is
  // stored.
  ensureWexoModelInitialized();
  return Outcome::ok;
}

// Runs `check` once per process; concurrent first callers wait for the one run. The outcome is
// one byte read by every later call.
void runOnce(std::once_flag& once, std::atomic<Outcome>& outcome, Outcome (*check)(),
             std::string_view layer) {
  // When call_once returns, the outcome has been stored, by this thread or another, so the load
  // below does not see notRun.
  std::call_once(once, [&] { outcome.store(check(), std::memory_order_release); });
  stopOnMismatch(outcome.load(std::memory_order_acquire), layer);
}

// These are initialized at compile time, so a check started from another file's static initializer
// finds them ready.
std::once_flag coreOnce;
std::atomic<Outcome> coreOutcome{Outcome::notRun};
std::once_flag modelOnce;
std::atomic<Outcome> modelOutcome{Outcome::notRun};

}  // namespace

void ensureWexoCoreInitialized() {
  runOnce(coreOnce, coreOutcome, &checkCore, kCoreLayer);
}

void ensureWexoModelInitialized() {
  runOnce(modelOnce, modelOutcome, &checkModel, kModelLayer);
}

}  // namespace ombrix
