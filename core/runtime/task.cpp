#include "runtime/task.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>

#include "runtime/log.h"

namespace wexo_runtime {

namespace {

constexpr std::string_view kTarget = "wexo_runtime";

bool is_operation_aborted(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const boost::system::system_error& error) {
    return error.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

std::string exception_text(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

namespace detail {

TaskCore::TaskCore(Executor strand, std::string name)
    : m_strand(std::move(strand)), m_name(std::move(name)) {}

void TaskCore::abort() {
  std::lock_guard lock(m_mutex);
  if (m_finished || m_abort_requested) {
    return;
  }
  m_abort_requested = true;
  // The signal is only touched on the task's strand: the coroutine re-targets the slot at every
  // co_await, so an emit from another thread would race with it. Posting under the mutex keeps it
  // from reaching a runtime that has already dropped the task.
  asio::post(m_strand, [self = shared_from_this()] {
    if (!self->finished()) {
      self->m_signal.emit(asio::cancellation_type::terminal);
    }
  });
}

bool TaskCore::abort_requested() const {
  std::lock_guard lock(m_mutex);
  return m_abort_requested;
}

bool TaskCore::finished() const {
  std::lock_guard lock(m_mutex);
  return m_finished;
}

void TaskCore::mark_finished() {
  Executor strand;
  std::lock_guard lock(m_mutex);
  m_finished = true;
  strand.swap(m_strand);
}

namespace {

// Turns an escaped exception into the task's error, logging it unless it is the expected end of
// an aborted task.
TaskError task_error(const TaskCore& core, std::exception_ptr e) {
  if (core.abort_requested() && is_operation_aborted(e)) {
    return TaskError{TaskError::Kind::aborted, {}};
  }
  std::string what = exception_text(e);
  WEXO_ERROR(kTarget, "task failed", {"task", core.name()}, {"error", what});
  return TaskError{TaskError::Kind::failed, std::move(what)};
}

// The co_spawn completion handler of every task. Invoked: classifies the end. Destroyed without
// being invoked (the runtime dropped the task): reports it aborted.
//
// It carries the task's cancellation slot itself rather than through bind_cancellation_slot: a
// bound handler has an associated executor, and co_spawn would then park a copy of the strand in
// the slot, which outlives the io_context whenever a handle outlives the runtime.
class TaskCompletion {
 public:
  using cancellation_slot_type = asio::cancellation_slot;

  TaskCompletion(std::shared_ptr<TaskCore> core, TaskEnd end)
      : m_slot(core->slot()), m_core(std::move(core)), m_end(std::move(end)) {}
  TaskCompletion(TaskCompletion&& other) noexcept
      : m_slot(other.m_slot), m_core(std::move(other.m_core)), m_end(std::move(other.m_end)) {}
  TaskCompletion& operator=(TaskCompletion&&) = delete;
  ~TaskCompletion() {
    if (m_core) {
      finish(TaskError{TaskError::Kind::aborted, {}});
    }
  }

  cancellation_slot_type get_cancellation_slot() const noexcept { return m_slot; }

  void operator()(std::exception_ptr e) {
    if (e) {
      finish(task_error(*m_core, e));
    } else {
      finish(std::nullopt);
    }
  }

 private:
  void finish(std::optional<TaskError> error) {
    auto core = std::move(m_core);
    core->mark_finished();
    m_end(std::move(error));
  }

  asio::cancellation_slot m_slot;
  std::shared_ptr<TaskCore> m_core;
  TaskEnd m_end;
};

}  // namespace

std::shared_ptr<TaskCore> start_task(const Executor& ex, asio::awaitable<void> task,
                                     std::string name, TaskEnd end) {
  auto strand = asio::make_strand(ex);
  auto core = std::make_shared<TaskCore>(Executor(strand), std::move(name));
  asio::co_spawn(strand, std::move(task), TaskCompletion(core, std::move(end)));
  return core;
}

}  // namespace detail

void LogEscaped::operator()(std::exception_ptr e) const {
  if (!e || is_operation_aborted(e)) {
    return;
  }
  WEXO_ERROR(kTarget, "task failed", {"task", task}, {"error", exception_text(e)});
}

}  // namespace wexo_runtime
