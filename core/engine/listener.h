#pragma once

// The application's listener as the core sees it. The engine's listener pump is its only caller:
// one call at a time, in the order of the store and status changes, on a core thread.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/records.h"

namespace wexo_core {

// Success, or the text of the reason a callback failed ("Callback interface failure: ..."). A
// failure is logged by the pump and the update is dropped; nothing is retried. Callbacks may
// throw instead; the pump treats an exception the same way.
class [[nodiscard]] CallbackResult {
 public:
  CallbackResult() = default;
  static CallbackResult success() { return CallbackResult(); }
  static CallbackResult failure(std::string message) {
    CallbackResult r;
    r.m_failure = std::move(message);
    return r;
  }

  bool ok() const { return !m_failure.has_value(); }
  explicit operator bool() const { return ok(); }
  // The failure's text; empty on success.
  const std::string& failure() const {
    static const std::string kNone;
    return m_failure ? *m_failure : kNone;
  }

 private:
  std::optional<std::string> m_failure;
};

class CoreListener {
 public:
  virtual ~CoreListener() = default;
  virtual CallbackResult on_snapshot(const std::vector<wexo_model::Household>& households) = 0;
  virtual CallbackResult on_delta(const wexo_model::StateDelta& delta) = 0;
  virtual CallbackResult on_status(const wexo_model::CoreStatus& status) = 0;
};

}  // namespace wexo_core
