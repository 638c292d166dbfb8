#pragma once

// One kind of command for one group (its transport, its seek, a step to the next or previous
// track) that the user can give far faster than a speaker should be asked: media keys held down,
// a flood of D-Bus calls, a button clicked in a hurry. At most one command of the lane is with
// the core at a time, and sends are at least `interval` apart; what comes meanwhile waits, each
// command replacing the one that waited, and only the latest is sent once the lane is free.
//
// The model shows every command at once, so the latest carries everything the user asked for:
// a play/pause pressed three times sends the state the third press shows, not three toggles.
// A failure of the merged command rolls back to the group as it was before the first of the
// commands it stands for.
//
// Everything runs on the GUI thread. Time comes from the injected continuous clock and
// scheduler; a delayed send is dropped when the lane goes first.

#include <functional>
#include <memory>
#include <optional>

#include <QObject>

#include "bindings/Records.h"
#include "bindings/WexoCoreProtocol.h"
#include "model/AppClock.h"
#include "model/Scheduler.h"

namespace ombrix {

class CommandLane : public QObject {
  Q_OBJECT

 public:
  static constexpr Duration kDefaultInterval = std::chrono::milliseconds(100);

  struct Command {
    std::function<void(WexoCoreProtocol&)> op;
    // The group before the change this command stands for and after it (none: nothing to roll
    // back on failure).
    std::optional<Group> saved;
    std::optional<Group> optimistic;
  };
  // Queues the command for the core and calls `finished` on the GUI thread once the core has
  // answered it (after any rollback and toast); false when nothing was queued (no core).
  using Submit = std::function<bool(Command command, std::function<void()> finished)>;

  CommandLane(std::shared_ptr<AppClock> clock, std::shared_ptr<Scheduler> scheduler, Submit submit,
              Duration interval = kDefaultInterval, QObject* parent = nullptr);
  ~CommandLane() override;
  Q_DISABLE_COPY(CommandLane)

  // Sends `command` now when the lane is free, else keeps it as the one to send next.
  void run(Command command);

  bool isInFlight() const { return m_inFlight; }
  bool isWaiting() const { return m_waiting.has_value(); }

 private:
  void sendWaiting();

  std::shared_ptr<AppClock> m_clock;
  std::shared_ptr<Scheduler> m_scheduler;
  Submit m_submit;
  const Duration m_interval;
  std::optional<Command> m_waiting;
  bool m_inFlight = false;
  std::optional<ContinuousTime> m_lastSent;
  TimerHandle m_scheduled;
};

}  // namespace ombrix
