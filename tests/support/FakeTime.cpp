/*
 * Keeps scheduled callbacks in a plain unsorted list and runs them from advance(), on the caller's
 * thread. The three scheduling calls differ just in how they work out the deadline and interval
 * they give add(). advance() picks the earliest entry on each pass, and the handle shares the
 * entry's state, so clearing its active flag cancels the callback.
 */
#include "support/FakeTime.h"

#include <algorithm>

namespace ombrix {

FakeTime::FakeTime()
    // 2026-01-01T00:00:00Z, and a machine up for 1000 s.
    : m_wall(std::chrono::seconds(1'767'225'600)), m_continuous(std::chrono::seconds(1000)) {}

TimerHandle FakeTime::add(ContinuousTime deadline, QObject* context, std::function<void()> fn,
                          Duration interval) {
  auto state = std::make_shared<TimerHandle::State>();
  m_entries.push_back(Entry{deadline, m_order++, context, std::move(fn), interval, state});
  return TimerHandle(state);
}

TimerHandle FakeTime::singleShotAt(ContinuousTime deadline, QObject* context,
                                   std::function<void()> fn) {
  return add(deadline, context, std::move(fn), Duration::zero());
}

TimerHandle FakeTime::singleShot(Duration delay, QObject* context, std::function<void()> fn) {
  return add(m_continuous + delay, context, std::move(fn), Duration::zero());
}

TimerHandle FakeTime::repeating(Duration interval, QObject* context, std::function<void()> fn) {
  return add(m_continuous + interval, context, std::move(fn), interval);
}

void FakeTime::advance(Duration d) {
  const ContinuousTime target = m_continuous + d;
  for (;;) {
    // Entries are dropped here, before each callback, because the previous one may have cancelled
    // a timer or destroyed a context.
    std::erase_if(m_entries, [](const Entry& e) { return !e.state->active || e.context.isNull(); });
    auto next =
        std::min_element(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
          return a.deadline != b.deadline ? a.deadline < b.deadline : a.order < b.order;
        });
    if (next == m_entries.end() || next->deadline > target) {
      break;
    }
    // An overdue entry runs without turning the clocks back.
    if (next->deadline > m_continuous) {
      m_wall += next->deadline - m_continuous;
      m_continuous = next->deadline;
    }
    std::function<void()> fn = next->fn;
    if (next->interval > Duration::zero()) {
      // Counts from the old deadline, so there is no drift: with a 10 s interval, advance(25 s)
      // runs it at 10 and 20 and leaves 30 pending.
      next->deadline += next->interval;
      next->order = m_order++;
    } else {
      next->state->active = false;
    }
    // May schedule more (m_entries can grow): nothing refers into it past this point.
    fn();
  }
  m_wall += target - m_continuous;
  m_continuous = target;
}

size_t FakeTime::pendingCount() const {
  return static_cast<size_t>(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& e) {
    return e.state->active && !e.context.isNull();
  }));
}

}  // namespace ombrix
