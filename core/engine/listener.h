#pragma once

// The application's listener as the core sees it. The engine's listener pump is its only caller:
// one call at a time, in the order of the store and status changes, on a core thread.

#include <string>
#include <utility>
#include <vector>

#include "model/records.h"

namespace wexo_core {

// Success, or the reason a callback failed ("Callback interface failure: ..."). A failure is
// logged by the pump and the update is dropped; nothing is retried.
class CallbackResult {
 public:
  CallbackResult() = default;
  static CallbackResult failure(std::string message) {
    CallbackResult r;
    r.m_ok = false;
    r.m_message = std::move(message);
    return r;
  }

  bool ok() const { return m_ok; }
  explicit operator bool() const { return m_ok; }
  const std::string& message() const { return m_message; }

 private:
  bool m_ok = true;
  std::string m_message;
};

class CoreListener {
 public:
  virtual ~CoreListener() = default;
  virtual CallbackResult on_snapshot(const std::vector<wexo_model::Household>& households) = 0;
  virtual CallbackResult on_delta(const wexo_model::StateDelta& delta) = 0;
  virtual CallbackResult on_status(const wexo_model::CoreStatus& status) = 0;
};

}  // namespace wexo_core
