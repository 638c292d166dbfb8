#pragma once

// The core's side of the application's listener. The application keeps its listener in its own
// handle map and registers one table of five C entry points (wexo_core.h) for the whole process;
// `ForeignCoreListener` holds one listener handle, encodes each report into a buffer and calls the
// matching entry of that table.
//
// `ListenerCalls` is the shape of the three reports as this library sees them: each returns
// success or the text of its failure and never throws. The engine's own listener interface (which
// fails a report by throwing) is implemented over it by a thin adapter:
//   void on_delta(StateDelta d) override {
//     if (auto r = m_proxy->on_delta(d); !r.ok()) throw std::runtime_error(r.failure());
//   }

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/records.h"
#include "wexo/wexo_core.h"

namespace wexo_core::ffi {

// The outcome of one listener callback: success, or the text of its failure.
class [[nodiscard]] CallbackResult {
 public:
  static CallbackResult success() { return CallbackResult(std::nullopt); }
  static CallbackResult failure(std::string message) {
    return CallbackResult(std::optional<std::string>(std::move(message)));
  }

  bool ok() const { return !m_failure.has_value(); }
  // The failure's text; empty on success.
  const std::string& failure() const {
    static const std::string kNone;
    return m_failure ? *m_failure : kNone;
  }

 private:
  explicit CallbackResult(std::optional<std::string> failure) : m_failure(std::move(failure)) {}
  std::optional<std::string> m_failure;
};

class ListenerCalls {
 public:
  virtual ~ListenerCalls() = default;
  virtual CallbackResult on_snapshot(const std::vector<wexo_model::Household>& households) = 0;
  virtual CallbackResult on_delta(const wexo_model::StateDelta& delta) = 0;
  virtual CallbackResult on_status(const wexo_model::CoreStatus& status) = 0;
};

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
class ForeignCoreListener final : public ListenerCalls {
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
