#pragma once

// One running task of a view (a load, a search), whose result is wanted only while it is the
// latest: starting a new task, cancelling, or destroying the slot drops the old task's
// continuation. The old work itself runs to its end (its future may be shared with others).

#include <QFuture>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "model/CoreBridge.h"

class TaskSlot {
 public:
  TaskSlot() = default;
  ~TaskSlot() = default;
  Q_DISABLE_COPY_MOVE(TaskSlot)

  // Runs `onResult(value)` (`onResult()` for a QFuture<void>) on the GUI thread when `future`
  // finishes with a result, or `onFailure(std::exception_ptr)` when it fails, unless another task
  // was started, `cancel` was called or the slot was destroyed first. A cancelled future calls
  // neither. A future that has already finished calls back before `start` returns.
  template <typename T, typename OnResult, typename OnFailure>
  void start(QFuture<T> future, OnResult onResult, OnFailure onFailure);

  template <typename T, typename OnResult>
  void start(QFuture<T> future, OnResult onResult) {
    start(std::move(future), std::move(onResult), [](const std::exception_ptr&) {});
  }

  // Drops the running task's continuation.
  void cancel() {
    ++m_state->generation;
    m_state->pending = false;
  }

  // Whether a task was started and has neither called back nor been dropped.
  bool isPending() const { return m_state->pending; }

 private:
  struct State {
    quint64 generation = 0;
    bool pending = false;
  };

  // The continuation of task `ticket` may run: the slot lives and no later task replaced it.
  // Claiming it ends the task's pending state.
  static bool claim(const std::weak_ptr<State>& weak, quint64 ticket) {
    const auto state = weak.lock();
    if (!state || state->generation != ticket || !state->pending) {
      return false;
    }
    state->pending = false;
    return true;
  }

  std::shared_ptr<State> m_state = std::make_shared<State>();
};

template <typename T, typename OnResult, typename OnFailure>
void TaskSlot::start(QFuture<T> future, OnResult onResult, OnFailure onFailure) {
  const quint64 ticket = ++m_state->generation;
  m_state->pending = true;
  const std::weak_ptr<State> weak = m_state;

  // Taking the whole future, the continuation runs for a result and for a failure alike; a
  // cancelled future skips it and ends the task in onCanceled. Neither takes a Qt context (Qt 6.4
  // asserts when a context, the application object at quit included, died before the future
  // finished): both post to the GUI thread, and the slot says whether the result is still wanted.
  future
      .then([weak, ticket, onResult = std::move(onResult),
             onFailure = std::move(onFailure)](QFuture<T> done) mutable {
        ombrix::postToGuiThread([weak, ticket, onResult = std::move(onResult),
                                 onFailure = std::move(onFailure),
                                 done = std::move(done)]() mutable {
          if (!claim(weak, ticket)) {
            return;
          }
          std::exception_ptr error;
          if constexpr (std::is_void_v<T>) {
            try {
              done.waitForFinished();
            } catch (...) {
              error = std::current_exception();
            }
            if (error) {
              onFailure(error);
            } else {
              onResult();
            }
          } else {
            std::optional<T> value;
            try {
              value.emplace(done.result());
            } catch (...) {
              error = std::current_exception();
            }
            if (error) {
              onFailure(error);
            } else {
              onResult(std::move(*value));
            }
          }
        });
      })
      .onCanceled([weak, ticket] {
        ombrix::postToGuiThread([weak, ticket] { claim(weak, ticket); });
      });
}
