#pragma once

// Watches the machine's network path (links, addresses, routes) and says when it changed.
//
// After start() a monitor reports the current path once, from the event loop, and then one
// update per change; a burst of kernel messages (an interface coming up brings several) is
// coalesced into one update. Updates are emitted on the monitor's own (GUI) thread.
//
// On Linux the monitor listens on an rtnetlink socket (link, IPv4/IPv6 address and route groups);
// where that socket cannot be opened it falls back to QNetworkInformation's reachability.
//
// Only a real change of the path counts: a link going up or down, an address added or removed
// (or becoming usable), a default route added or removed. The kernel also reports the same
// address or route again whenever its lifetime is refreshed (every IPv6 router advertisement);
// those repeat what is known and change nothing.

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>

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

// The path as rtnetlink messages describe it: links with their up/running state, addresses, and
// default routes.
class NetlinkPathState {
 public:
  // Applies every message of one datagram; true when one of them changed the path.
  bool apply(const void* data, std::size_t size);

 private:
  bool applyOne(int type, const unsigned char* body, std::size_t size);

  std::map<int, unsigned> m_links;
  std::map<std::string, unsigned> m_addresses;
  std::set<std::string> m_defaultRoutes;
};

// Fills `state` with the machine's current links, addresses and routes (an rtnetlink dump on a
// socket of its own); false when that fails.
bool loadCurrentPath(NetlinkPathState& state);

// The rtnetlink monitor. Messages that change the path start an update; updates come `quiet`
// after the last such message of a burst.
class NetlinkPathMonitor final : public NetworkPathMonitor {
  Q_OBJECT

 public:
  static constexpr Duration kQuiet = std::chrono::milliseconds(200);

  // Opens its own rtnetlink socket; isValid() is false when that fails.
  explicit NetlinkPathMonitor(std::shared_ptr<Scheduler> scheduler, QObject* parent = nullptr);
  // Reads from `fd` (taken over, closed here) instead, starting from an empty path: a socket tests
  // write messages into.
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
  NetlinkPathState m_state;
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
