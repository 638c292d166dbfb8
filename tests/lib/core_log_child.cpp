// Child process of the core's log tests: starts a core the way the application does, so the
// parent reads the core's own log lines on standard output as a user would see them.
//
//   wexo_core_log_child no-runtime   a core whose runtime cannot start
//   wexo_core_log_child statuses     a core that finds no speakers, then shuts down
//
// Standard error carries "released=N" (how often the listener was let go) for the parent.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "lib/facade.h"

namespace {

using namespace std::chrono_literals;
using wexo_model::CoreStatus;

int g_released = 0;

class Listener : public wexo_core::CoreListener {
 public:
  ~Listener() override { ++g_released; }

  wexo_core::CallbackResult on_snapshot(const std::vector<wexo_model::Household>&) override {
    return {};
  }
  wexo_core::CallbackResult on_delta(const wexo_model::StateDelta&) override { return {}; }
  wexo_core::CallbackResult on_status(const CoreStatus& status) override {
    {
      std::lock_guard lock(m_mutex);
      m_last = status.kind;
    }
    m_changed.notify_all();
    return {};
  }

  bool wait_for(CoreStatus::Kind kind) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, 10s, [&] { return m_last == kind; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::optional<CoreStatus::Kind> m_last;
};

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  wexo_model::CoreConfig config;
  config.disable_ssdp = true;
  config.force_polling = true;
  wexo_core::StartOptions options;
  options.timing.search_time = 50ms;
  auto listener = std::make_shared<Listener>();
  std::weak_ptr<Listener> watch = listener;

  if (std::strcmp(mode, "no-runtime") == 0) {
    options.runtime.worker_threads = 0;
    auto core = wexo_core::core_start(config, std::move(listener), options);
    std::fprintf(stderr, "released=%d\n", g_released);
    return core->runtime() == nullptr ? 0 : 1;
  }
  if (std::strcmp(mode, "statuses") == 0) {
    auto core = wexo_core::core_start(config, listener, options);
    const bool none = listener->wait_for(CoreStatus::Kind::NoSpeakers);
    listener.reset();
    core->shutdown();
    core.reset();
    return none ? 0 : 1;
  }
  return 2;
}
