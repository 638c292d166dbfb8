#pragma once

// Shared bits of the runtime tests.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "runtime/runtime.h"

namespace wexo_runtime::testing {

inline std::unique_ptr<Runtime> start_runtime(RuntimeOptions options = {}) {
  auto rt = Runtime::start(std::move(options));
  if (!rt.ok()) {
    ADD_FAILURE() << "runtime did not start: " << rt.error().display();
    return nullptr;
  }
  return std::move(rt).value();
}

// Sets the flag when destroyed. Passed by value to a coroutine it lives in the coroutine's frame,
// so the flag shows that the frame was freed, whether or not the coroutine ever ran.
class SetOnExit {
 public:
  SetOnExit() = default;
  explicit SetOnExit(std::shared_ptr<std::atomic<bool>> flag) : m_flag(std::move(flag)) {}
  SetOnExit(SetOnExit&& other) noexcept : m_flag(std::move(other.m_flag)) {}
  SetOnExit& operator=(SetOnExit&&) = delete;
  ~SetOnExit() {
    if (m_flag) {
      m_flag->store(true);
    }
  }

 private:
  std::shared_ptr<std::atomic<bool>> m_flag;
};

inline std::shared_ptr<std::atomic<bool>> make_flag() {
  return std::make_shared<std::atomic<bool>>(false);
}

// Polls until pred() holds; false after a generous limit (which only a broken build reaches).
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace wexo_runtime::testing
