#pragma once

// The core's side of the application's listener. The application keeps its listener in its own
// handle map and registers one table of five C entry points (wexo_core.h) for the whole process;
// `ForeignCoreListener` holds one listener handle, encodes each report into a buffer and calls the
// matching entry of that table.
//
// The proxy is the engine's listener (engine/listener.h) itself: the listener pump calls it like
// any other, and a failed report comes back as a CallbackResult carrying the application's text.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/listener.h"
#include "model/records.h"
#include "wexo/wexo_core.h"

namespace wexo_core::ffi {

// The outcome of one listener callback: the engine's type.
using CallbackResult = wexo_core::CallbackResult;

// The one process-wide table address. Stored with release and read with acquire ordering, so a
// core thread that sees the address also sees the table it points to. Never cleared by the
// interface (null is accepted for tests).
void set_listener_table(const WexoCoreListenerTable* table) noexcept;
const WexoCoreListenerTable* listener_table() noexcept;

// The failure of a callback made before any table was registered.
inline constexpr std::string_view kNoListenerTable = "CoreListener callback table was never set";

// Owns one application listener handle. Not copyable: the handle goes back to the application
// through the table's free entry exactly once, when the proxy is destroyed (the table's clone
// entry is never used). Callbacks are synchronous and may come from any thread, one at a time.
class ForeignCoreListener final : public CoreListener {
 public:
  explicit ForeignCoreListener(uint64_t handle) noexcept : m_handle(handle) {}
  // Calls the table's free entry with the handle. Without a registered table there is nobody to
  // hand it back to: nothing is called.
  ~ForeignCoreListener() override;
  ForeignCoreListener(const ForeignCoreListener&) = delete;
  ForeignCoreListener& operator=(const ForeignCoreListener&) = delete;

  uint64_t handle() const { return m_handle; }

  CallbackResult on_snapshot(const std::vector<wexo_model::Household>& households) override;
  CallbackResult on_delta(const wexo_model::StateDelta& delta) override;
  CallbackResult on_status(const wexo_model::CoreStatus& status) override;

 private:
  uint64_t m_handle;
};

}  // namespace wexo_core::ffi
