#include "lib/blocking.h"

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>

#include <exception>

#include "runtime/caller.h"
#include "runtime/time.h"

namespace wexo_core::detail {

namespace {

// How the body ended, written by its completion on the calling thread. Also owns the signal that
// cancels the body: the coroutine keeps state in the signal's slot for as long as it lives, so the
// signal lives as long as the completion handler (the coroutine's own) does.
struct CallEnd {
  asio::cancellation_signal cancel;
  bool ended = false;
  std::exception_ptr failure;
};

// The body's co_spawn completion. It carries the cancellation slot itself rather than through
// bind_cancellation_slot, so that it has no associated executor: co_spawn then delivers a
// cancellation straight to the coroutine instead of posting it to the queue that is about to
// close.
class CallCompletion {
 public:
  using cancellation_slot_type = asio::cancellation_slot;

  explicit CallCompletion(std::shared_ptr<CallEnd> end)
      : m_slot(end->cancel.slot()), m_end(std::move(end)) {}

  cancellation_slot_type get_cancellation_slot() const noexcept { return m_slot; }

  void operator()(std::exception_ptr e) {
    m_end->failure = e;
    m_end->ended = true;
  }

 private:
  asio::cancellation_slot m_slot;
  std::shared_ptr<CallEnd> m_end;
};

}  // namespace

bool run_on_caller(const wexo_runtime::Executor& runtime, Clock::duration limit,
                   asio::awaitable<void> body) {
  auto queue = std::make_shared<wexo_runtime::CallerQueue>(runtime);
  auto end = std::make_shared<CallEnd>();
  const std::optional<Clock::time_point> deadline =
      wexo_runtime::deadline_after(Clock::now(), limit);
  // While it waits, this thread counts as a core thread: a nested blocking call is refused.
  const wexo_runtime::detail::CoreThreadMark mark;
  try {
    asio::co_spawn(wexo_runtime::CallerExecutor(queue), std::move(body), CallCompletion(end));
    const auto ended = [&end] { return end->ended; };
    for (;;) {
      const bool ran = queue->run_batch_until(deadline, ended);
      if (end->ended) {
        break;
      }
      if (!ran || (deadline && Clock::now() >= *deadline)) {
        // Cancelled here, on the only thread that runs the body, and only then closed: what the
        // cancellation completes at once is queued and destroyed with the rest.
        end->cancel.emit(asio::cancellation_type::terminal);
        queue->close();
        return false;
      }
    }
  } catch (...) {
    queue->close();
    throw;
  }
  queue->close();
  if (end->failure) {
    std::rethrow_exception(end->failure);
  }
  return true;
}

}  // namespace wexo_core::detail
