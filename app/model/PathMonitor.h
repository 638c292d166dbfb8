#pragma once

// Watches the machine's network path (links, addresses, routes) and says when it changed.
//
// After start() a monitor reports the current path once, from the event loop, and then one
// update per change; a burst of kernel messages (an interface coming up brings several) is
// coalesced into one update. Updates are emitted on the monitor's own (GUI) thread.
//
// On Linux the monitor listens on an rtnetlink socket (link, IPv4/IPv6 address and route groups);
// where that socket cannot be opened it falls back to QNetworkInformation's reachability.

#include <memory>

#include <QObject>

#include "model/Scheduler.h"

class QSocketNotifier;

namespace ombrix {

class NetworkPathMonitor : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~NetworkPathMonitor() override;

  virtual void start() = 0;

 Q_SIGNALS:
  void pathUpdated();
};

// The rtnetlink monitor. It reads whatever arrives on the socket and treats any message as a
// change; updates come `quiet` after the last message of a burst.
class NetlinkPathMonitor final : public NetworkPathMonitor {
  Q_OBJECT

 public:
  static constexpr Duration kQuiet = std::chrono::milliseconds(200);

  // Opens its own rtnetlink socket; isValid() is false when that fails.
  explicit NetlinkPathMonitor(std::shared_ptr<Scheduler> scheduler, QObject* parent = nullptr);
  // Reads from `fd` (taken over, closed here) instead: a socket tests write bursts into.
  NetlinkPathMonitor(int fd, std::shared_ptr<Scheduler> scheduler, Duration quiet,
                     QObject* parent = nullptr);
  ~NetlinkPathMonitor() override;

  bool isValid() const { return m_fd >= 0; }
  void start() override;

 private:
  void readAvailable();

  std::shared_ptr<Scheduler> m_scheduler;
  Duration m_quiet;
  int m_fd = -1;
  QSocketNotifier* m_notifier = nullptr;
  TimerHandle m_pending;
};

// The fallback: QNetworkInformation's reachability changes, when a backend loads; without one
// only the first update is reported.
class QtNetworkPathMonitor final : public NetworkPathMonitor {
  Q_OBJECT

 public:
  using NetworkPathMonitor::NetworkPathMonitor;
  void start() override;
};

// The platform's monitor: rtnetlink, else the fallback.
std::unique_ptr<NetworkPathMonitor> makeSystemPathMonitor(std::shared_ptr<Scheduler> scheduler);

}  // namespace ombrix
