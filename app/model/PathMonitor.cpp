/*
 * Turns raw rtnetlink datagrams into one answer: did the links, addresses or default routes
 * change? NetlinkPathState walks the messages and compares each with its maps. It is fed from two
 * sources, the dump in loadCurrentPath and the notifications that readAvailable drains from the
 * monitor's own socket. A true result restarts a quiet timer, and that timer emits pathUpdated.
 * The baseline is read at construction, so start() only has to attach the socket to the event
 * loop.
 */
#include "model/PathMonitor.h"

#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <optional>

#include <QMetaObject>
#include <QNetworkInformation>
#include <QSocketNotifier>

namespace ombrix {

namespace {

int openRtnetlink() {
  // Non-blocking because readAvailable reads until recv fails; a blocking socket would hang the
  // event loop there once it was empty.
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

// Rounds up to a multiple of four: 16 stays 16, 17 becomes 20. Netlink pads messages and
// attributes to this boundary but leaves the padding out of their length fields.
std::size_t align4(std::size_t n) {
  return (n + 3) & ~std::size_t(3);
}

template <class T>
std::optional<T> readAt(const unsigned char* data, std::size_t size, std::size_t offset = 0) {
  // The offset is tested first so that the subtraction cannot wrap: padding after a last item can
  // move it past the end, say to 20 in 18 bytes.
  if (offset > size || size - offset < sizeof(T)) {
    return std::nullopt;
  }
  T value;
  // Copied rather than cast, since the bytes need not be aligned for T.
  std::memcpy(&value, data + offset, sizeof(T));
  return value;
}

// The route attributes after a fixed header of `headerSize` bytes, by type.
std::map<unsigned, std::string> attributes(const unsigned char* body, std::size_t size,
                                           std::size_t headerSize) {
  std::map<unsigned, std::string> found;
  std::size_t offset = align4(headerSize);
  while (const std::optional<rtattr> a = readAt<rtattr>(body, size, offset)) {
    // A length shorter than its own header must end the walk: a zero would never advance the
    // offset. One past the end would read outside the body.
    if (a->rta_len < sizeof(rtattr) || a->rta_len > size - offset) {
      break;
    }
    // The value is kept as raw bytes without its 4-byte header, so an IPv4 address with rta_len 8
    // gives a string of 4. When a type repeats, the first one stays.
    found.emplace(a->rta_type,
                  std::string(reinterpret_cast<const char*>(body) + offset + sizeof(rtattr),
                              a->rta_len - sizeof(rtattr)));
    offset += align4(a->rta_len);
  }
  return found;
}

// Each part is preceded by its length because raw address bytes may contain any character, ':'
// included. "1" and "23" give "1:12:23", while "12" and "3" give "2:121:3", so different parts
// cannot share a key.
std::string keyOf(std::initializer_list<std::string> parts) {
  std::string key;
  for (const std::string& part : parts) {
    key += std::to_string(part.size());
    key += ':';
    key += part;
  }
  return key;
}

// A missing attribute and an empty one look the same to the caller.
std::string attribute(const std::map<unsigned, std::string>& attrs, unsigned type) {
  const auto it = attrs.find(type);
  return it == attrs.end() ? std::string() : it->second;
}

}  // namespace

bool NetlinkPathState::apply(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  bool changed = false;
  std::size_t offset = 0;
  while (const std::optional<nlmsghdr> header = readAt<nlmsghdr>(bytes, size, offset)) {
    if (header->nlmsg_len < sizeof(nlmsghdr) || header->nlmsg_len > size - offset) {
      break;
    }
    const std::size_t bodyOffset = offset + align4(sizeof(nlmsghdr));
    const std::size_t bodySize =
        header->nlmsg_len - std::min<std::size_t>(header->nlmsg_len, align4(sizeof(nlmsghdr)));
    // The |= does not short-circuit, so messages after the first change are still applied.
    changed |= applyOne(header->nlmsg_type, bytes + bodyOffset, bodySize);
    offset += align4(header->nlmsg_len);
  }
  return changed;
}

bool NetlinkPathState::applyOne(int type, const unsigned char* body, std::size_t size) {
  switch (type) {
    case RTM_NEWLINK:
    case RTM_DELLINK: {
      const std::optional<ifinfomsg> link = readAt<ifinfomsg>(body, size);
      if (!link) {
        return false;
      }
      if (type == RTM_DELLINK) {
        // Removing a link that was not known is no change.
        return m_links.erase(link->ifi_index) > 0;
      }
      // Statistics and other attributes change all the time; only up and running count.
      const unsigned state = link->ifi_flags & (IFF_UP | IFF_RUNNING | IFF_LOWER_UP);
      // try_emplace leaves an existing entry alone, so it->second still holds the old state for
      // the comparison below.
      const auto [it, added] = m_links.try_emplace(link->ifi_index, state);
      if (added || it->second == state) {
        return added;
      }
      it->second = state;
      return true;
    }
    case RTM_NEWADDR:
    case RTM_DELADDR: {
      const std::optional<ifaddrmsg> address = readAt<ifaddrmsg>(body, size);
      if (!address) {
        return false;
      }
      const auto attrs = attributes(body, size, sizeof(ifaddrmsg));
      // On a point-to-point link IFA_ADDRESS is the peer's address and IFA_LOCAL our own, so the
      // local one is preferred.
      std::string local = attribute(attrs, IFA_LOCAL);
      if (local.empty()) {
        local = attribute(attrs, IFA_ADDRESS);
      }
      // The flags stay out of the key: an address whose flags change updates its entry instead of
      // adding a second one.
      const std::string key =
          keyOf({std::to_string(address->ifa_family), std::to_string(address->ifa_index),
                 std::to_string(address->ifa_prefixlen), local});
      if (type == RTM_DELADDR) {
        return m_addresses.erase(key) > 0;
      }
      unsigned flags = address->ifa_flags;
      // The header's flag field has only eight bits; the attribute carries all 32 and replaces it
      // when present.
      if (const auto full = attrs.find(IFA_FLAGS);
          full != attrs.end() && full->second.size() == sizeof(uint32_t)) {
        uint32_t value = 0;
        std::memcpy(&value, full->second.data(), sizeof value);
        flags = value;
      }
      // An address that becomes usable (its duplicate check passed) or stops being preferred
      // is a change; a refreshed lifetime is not.
      flags &= IFA_F_TENTATIVE | IFA_F_DEPRECATED | IFA_F_DADFAILED;
      const auto [it, added] = m_addresses.try_emplace(key, flags);
      if (added || it->second == flags) {
        return added;
      }
      it->second = flags;
      return true;
    }
    case RTM_NEWROUTE:
    case RTM_DELROUTE: {
      const std::optional<rtmsg> route = readAt<rtmsg>(body, size);
      // A destination prefix of length 0 matches every address, which makes it a default route.
      // Requiring unicast leaves out entries such as unreachable or blackhole.
      if (!route || route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST) {
        return false;
      }
      const auto attrs = attributes(body, size, sizeof(rtmsg));
      std::string table = attribute(attrs, RTA_TABLE);
      // rtm_table is a single byte, so a larger table number fits only in the attribute.
      if (table.empty()) {
        table = std::to_string(route->rtm_table);
      }
      // The priority is part of the key, so two default routes through one gateway with different
      // metrics are separate entries. A route without a gateway has an empty part there.
      const std::string key =
          keyOf({std::to_string(route->rtm_family), table, attribute(attrs, RTA_OIF),
                 attribute(attrs, RTA_GATEWAY), attribute(attrs, RTA_PRIORITY)});
      if (type == RTM_DELROUTE) {
        return m_defaultRoutes.erase(key) > 0;
      }
      return m_defaultRoutes.insert(key).second;
    }
    default:
      return false;
  }
}

// Sends three dump requests in turn, reading each answer to its end before the next request.
// Entries are only merged into `state`, so a caller that wants stale ones gone must pass an empty
// state.
bool loadCurrentPath(NetlinkPathState& state) {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) {
    return false;
  }
  // The kernel answers at once; the timeout only guards against a socket that never does.
  timeval timeout{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  bool ok = true;
  uint32_t sequence = 0;
  for (const int request : {RTM_GETLINK, RTM_GETADDR, RTM_GETROUTE}) {
    struct {
      nlmsghdr header;
      rtgenmsg body;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = static_cast<uint16_t>(request);
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.header.nlmsg_seq = ++sequence;
    message.body.rtgen_family = AF_UNSPEC;
    if (::send(fd, &message, sizeof message, 0) != static_cast<ssize_t>(sizeof message)) {
      ok = false;
      break;
    }
    std::array<unsigned char, 32768> buffer{};
    bool done = false;
    while (!done) {
      const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) {
        // A signal only interrupts the wait. Any other failure, the timeout included, gives up,
        // and what was applied so far stays in `state`.
        if (n < 0 && errno == EINTR) {
          continue;
        }
        ok = false;
        break;
      }
      state.apply(buffer.data(), static_cast<std::size_t>(n));
      // The dump ends with NLMSG_DONE (or an error) in the last datagram.
      std::size_t offset = 0;
      const auto size = static_cast<std::size_t>(n);
      while (const std::optional<nlmsghdr> header = readAt<nlmsghdr>(buffer.data(), size, offset)) {
        if (header->nlmsg_len < sizeof(nlmsghdr)) {
          break;
        }
        if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) {
          done = true;
        }
        offset += align4(header->nlmsg_len);
      }
    }
    if (!ok) {
      break;
    }
  }
  ::close(fd);
  return ok;
}

NetworkPathMonitor::~NetworkPathMonitor() = default;

NetlinkPathMonitor::NetlinkPathMonitor(std::shared_ptr<Scheduler> scheduler, QObject* parent)
    : NetlinkPathMonitor(openRtnetlink(), std::move(scheduler), kQuiet, parent) {
  // Listening first, then reading what is there: a change in between shows up on the socket and,
  // when the dump already had it, changes nothing.
  if (m_fd >= 0) {
    // If this fails the monitor still listens; a message about an item missing from the state then
    // counts as a change.
    loadCurrentPath(m_state);
  }
}

NetlinkPathMonitor::NetlinkPathMonitor(int fd, std::shared_ptr<Scheduler> scheduler, Duration quiet,
                                       QObject* parent)
    : NetworkPathMonitor(parent), m_scheduler(std::move(scheduler)), m_quiet(quiet), m_fd(fd) {}

NetlinkPathMonitor::~NetlinkPathMonitor() {
  m_pending.cancel();
  // Deleted by hand, before the close: as a child object it would otherwise live on until the
  // QObject destructor and watch a closed descriptor.
  delete m_notifier;
  if (m_fd >= 0) {
    ::close(m_fd);
  }
}

void NetlinkPathMonitor::start() {
  // A second call adds no second notifier but does queue another update. Messages that arrived
  // since construction are still in the socket and wake the notifier.
  if (m_fd >= 0 && m_notifier == nullptr) {
    m_notifier = new QSocketNotifier(static_cast<qintptr>(m_fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &NetlinkPathMonitor::readAvailable);
  }
  // The current path, reported once from the event loop.
  QMetaObject::invokeMethod(this, &NetworkPathMonitor::pathUpdated, Qt::QueuedConnection);
}

void NetlinkPathMonitor::readAvailable() {
  // The socket is non-blocking: drain it. An overrun (ENOBUFS) means changes were lost, which
  // counts as a change.
  std::array<char, 16384> buffer{};
  bool changed = false;
  for (;;) {
    const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
    if (n > 0) {
      changed |= m_state.apply(buffer.data(), static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == ENOBUFS) {
      // What the lost messages said is unknown: read the path afresh.
      m_state = NetlinkPathState();
      // The state is emptied first because a dump names only what exists: an address removed in a
      // lost message would otherwise stay known.
      loadCurrentPath(m_state);
      changed = true;
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // Normally reached with EAGAIN, when the socket is empty.
    break;
  }
  if (!changed) {
    return;
  }
  // Each change of a burst pushes the update back; one update when the burst is over.
  m_pending.cancel();
  // With a quiet time of 200 ms, changes at 0, 150 and 300 ms give one update at 500 ms. The old
  // handle is cancelled above because overwriting it would leave its timer running.
  m_pending = m_scheduler->singleShot(m_quiet, this, [this] { Q_EMIT pathUpdated(); });
}

void QtNetworkPathMonitor::start() {
  // The second load is tried only when the default backend fails. Reachability signals are passed
  // straight on, without a quiet timer.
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
  // Validity covers only opening and binding the socket, not the first dump.
  if (netlink->isValid()) {
    return netlink;
  }
  return std::make_unique<QtNetworkPathMonitor>();
}

}  // namespace ombrix
