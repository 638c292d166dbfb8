#include "model/PathMonitor.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include <QMetaObject>
#include <QNetworkInformation>
#include <QSocketNotifier>

namespace ombrix {

namespace {

int openRtnetlink() {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) {
    return -1;
  }
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups =
      RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

NetworkPathMonitor::~NetworkPathMonitor() = default;

NetlinkPathMonitor::NetlinkPathMonitor(std::shared_ptr<Scheduler> scheduler, QObject* parent)
    : NetlinkPathMonitor(openRtnetlink(), std::move(scheduler), kQuiet, parent) {}

NetlinkPathMonitor::NetlinkPathMonitor(int fd, std::shared_ptr<Scheduler> scheduler, Duration quiet,
                                       QObject* parent)
    : NetworkPathMonitor(parent), m_scheduler(std::move(scheduler)), m_quiet(quiet), m_fd(fd) {}

NetlinkPathMonitor::~NetlinkPathMonitor() {
  m_pending.cancel();
  delete m_notifier;
  if (m_fd >= 0) {
    ::close(m_fd);
  }
}

void NetlinkPathMonitor::start() {
  if (m_fd >= 0 && m_notifier == nullptr) {
    m_notifier = new QSocketNotifier(static_cast<qintptr>(m_fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &NetlinkPathMonitor::readAvailable);
  }
  // The current path, reported once from the event loop.
  QMetaObject::invokeMethod(this, &NetworkPathMonitor::pathUpdated, Qt::QueuedConnection);
}

void NetlinkPathMonitor::readAvailable() {
  // The socket is non-blocking: drain it. What changed does not matter, only that something did
  // (an overrun, ENOBUFS, means changes were lost, which is a change too).
  std::array<char, 16384> buffer{};
  bool changed = false;
  for (;;) {
    const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
    if (n > 0 || (n < 0 && errno == ENOBUFS)) {
      changed = true;
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    break;
  }
  if (!changed) {
    return;
  }
  // Each message of a burst pushes the update back; one update when the burst is over.
  m_pending.cancel();
  m_pending = m_scheduler->singleShot(m_quiet, this, [this] { Q_EMIT pathUpdated(); });
}

void QtNetworkPathMonitor::start() {
  if (QNetworkInformation::loadDefaultBackend() ||
      QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
    if (QNetworkInformation* info = QNetworkInformation::instance()) {
      connect(info, &QNetworkInformation::reachabilityChanged, this,
              &NetworkPathMonitor::pathUpdated);
    }
  }
  QMetaObject::invokeMethod(this, &NetworkPathMonitor::pathUpdated, Qt::QueuedConnection);
}

std::unique_ptr<NetworkPathMonitor> makeSystemPathMonitor(std::shared_ptr<Scheduler> scheduler) {
  auto netlink = std::make_unique<NetlinkPathMonitor>(std::move(scheduler));
  if (netlink->isValid()) {
    return netlink;
  }
  return std::make_unique<QtNetworkPathMonitor>();
}

}  // namespace ombrix
