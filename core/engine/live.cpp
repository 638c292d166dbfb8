// Live updates: the event loop that applies the speakers' notifications and the one-second live
// loop with its polling fallback.
//
// NOT BUILT YET. These three entry points are where the event handling and the live loop go; the
// run loop, the command confirmations and the tests already call them. Until then the event loop
// only keeps its channel open (the callback server still answers every accepted NOTIFY), the live
// loop returns at once, and a topology poll does nothing.

#include "engine/engine.h"

namespace wexo_core::engine {

asio::awaitable<void> Engine::event_loop(std::shared_ptr<Engine> self,
                                         wexo_events::EventReceiver events) {
  (void)self;
  for (;;) {
    std::optional<wexo_events::GenaEvent> event = co_await events.async_receive();
    if (!event) {
      break;
    }
  }
}

asio::awaitable<void> Engine::poll_loop(std::shared_ptr<Engine> self) {
  (void)self;
  co_return;
}

asio::awaitable<void> Engine::poll_topology(std::shared_ptr<Engine> self) {
  (void)self;
  co_return;
}

}  // namespace wexo_core::engine
