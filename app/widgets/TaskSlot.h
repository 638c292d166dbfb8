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

#include "model/Continuations.h"

class TaskSlot {
 public:
  TaskSlot() = default;
  ~TaskSlot() = default;
  Q_DISABLE_COPY_MOVE(TaskSlot)

  // Runs `onResult(value)` (`onResult()` for a QFuture<void>) on the GUI thread when `future`
  // finishes with a result, or `onFailure(std::exception_ptr)` when it fails, unless another task
  // was started, `cancel` was called or the slot was destroyed first. A cancelled future calls
  // neither. Never called back inside `start`, even for a future that has already finished.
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

  // The slot says on arrival whether the result is still wanted. A failed future is a cancelled
  // one that also holds its exception: waiting on it rethrows that. A cancelled one ends the task.
  auto arrived = [weak, ticket, onResult = std::move(onResult),
                  onFailure = std::move(onFailure)](QFuture<T> done) mutable {
    if (!claim(weak, ticket)) {
      return;
    }
    std::exception_ptr error;
    try {
      done.waitForFinished();
    } catch (...) {
      error = std::current_exception();
    }
    if (error) {
      onFailure(error);
      return;
    }
    if (done.isCanceled()) {
      return;
    }
    if constexpr (std::is_void_v<T>) {
      onResult();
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
  };
  ombrix::whenFinished(std::move(future), std::move(arrived));
}
