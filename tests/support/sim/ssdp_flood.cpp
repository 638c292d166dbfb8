// The flood responder: one thread with a blocking receive with a short time-out (so that it
// notices when it is to stop), and a thread per search sending its answers, so that a long flood
// answering one search does not hold up the answers to the next.

#include "sim/ssdp_flood.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace wexo_sim {

namespace {

// The port comes in host byte order and is converted here. inet_pton takes numeric dotted
// addresses only and looks up no names, so a host name or an empty string throws.
sockaddr_in ipv4(const std::string& ip, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (::inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1) {
    throw std::runtime_error("ssdp flood: not an IPv4 address: " + ip);
  }
  return address;
}

}  // namespace

// The location goes in exactly as given, neither checked nor escaped, so a line break in it would
// start another header line. ST and USN are fixed: two answers made here differ in LOCATION alone.
std::string ssdp_answer_at(std::string_view location) {
  return fmt::format(
      "HTTP/1.1 200 OK\r\n"
      "CACHE-CONTROL: max-age = 1800\r\n"
      "EXT:\r\n"
      "LOCATION: {}\r\n"
      "SERVER: Linux UPnP/1.0 Sonos/79.1-56030 (ZPS18)\r\n"
      "ST: urn:schemas-upnp-org:device:ZonePlayer:1\r\n"
      "USN: uuid:RINCON_F100000000001400::urn:schemas-upnp-org:device:ZonePlayer:1\r\n"
      "\r\n",
      location);
}

// Shared by the owner's thread, the receive thread and one thread per search. The answers
// callback, socket and port are set before the receive thread starts and only read afterwards; the
// mutex guards `searches` and `answered`; the other counters and flags are atomic. Searches can
// overlap, so a callback that changes state of its own has to lock it.
struct SsdpFlood::Impl {
  Answers answers;
  int socket = -1;
  uint16_t port = 0;
  std::thread thread;
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> sent{0};
  std::atomic<std::size_t> burst{0};
  std::atomic<std::chrono::microseconds::rep> pause_us{0};
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::size_t searches = 0;
  std::size_t answered = 0;
  std::vector<std::thread> answering;  // receive thread only

  void run() {
    std::array<char, 4096> buffer{};
    while (!stopping.load()) {
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n = ::recvfrom(socket, buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &length);
      // A time-out gives -1, and the loop then looks at `stopping` again. The test of n has to
      // come first: -1 cast to size_t would make an enormous view over the buffer.
      if (n <= 0 || !std::string_view(buffer.data(), static_cast<size_t>(n))
                         .starts_with("M-SEARCH * HTTP/1.1\r\n")) {
        continue;
      }
      std::size_t search = 0;
      {
        // Numbered here rather than in the new thread, so that search numbers follow the order of
        // arrival however the threads are scheduled.
        std::lock_guard lock(mutex);
        search = searches++;
      }
      // `search` and `from` are captured by value because both end with this pass of the loop,
      // while the thread runs on.
      answering.emplace_back([this, search, from] {
        answer(search, from);
        {
          std::lock_guard lock(mutex);
          ++answered;
        }
        changed.notify_all();
      });
    }
    // Finished threads also stay in the vector until here. Joining them before run() returns means
    // that none can touch this Impl once the destructor has joined the receive thread.
    for (std::thread& t : answering) {
      t.join();
    }
  }

  void answer(std::size_t search, const sockaddr_in& to) {
    int out = -1;
    std::string bound;
    // i also advances when a send fails, so the callback sees 0, 1, 2 ... without gaps, while
    // `sent` counts successes only.
    for (std::size_t i = 0; !stopping.load(); ++i) {
      std::optional<SsdpAnswer> next = answers(search, i);
      if (!next) {
        break;
      }
      // Only the latest socket is kept: sources A, A, B take two sockets, but A, B, A take three.
      // Port 0 in the bind below lets the system pick the source port, which may thus change with
      // each new socket.
      if (out < 0 || next->from_ip != bound) {
        if (out >= 0) {
          ::close(out);
        }
        out = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in source = ipv4(next->from_ip, 0);
        if (out < 0 ||
            ::bind(out, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
          throw std::runtime_error("ssdp flood: cannot bind " + next->from_ip);
        }
        bound = next->from_ip;
      }
      if (::sendto(out, next->bytes.data(), next->bytes.size(), 0,
                   reinterpret_cast<const sockaddr*>(&to), sizeof to) >= 0) {
        sent.fetch_add(1);
      }
      // A burst of 0 means no pauses and also avoids a division by zero. With a burst of 100 the
      // thread sleeps after i = 99, 199 and so on.
      if (const std::size_t every = burst.load(); every > 0 && (i + 1) % every == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us.load()));
      }
    }
    if (out >= 0) {
      ::close(out);
    }
  }
};

SsdpFlood::SsdpFlood(std::string ip, uint16_t port, Answers answers, std::string group,
                     std::string interface_ip)
    : m_impl(std::make_unique<Impl>()) {
  Impl& d = *m_impl;
  d.answers = std::move(answers);
  d.socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(d.socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Wakes the receive now and then, so that the destructor is not kept waiting.
  const timeval tick{0, 50'000};
  ::setsockopt(d.socket, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
  sockaddr_in address = ipv4(ip, port);
  if (d.socket < 0 ||
      ::bind(d.socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error(fmt::format("ssdp flood: cannot bind {}:{}", ip, port));
  }
  if (!group.empty()) {
    ip_mreq membership{};
    membership.imr_multiaddr = ipv4(group, 0).sin_addr;
    membership.imr_interface = ipv4(interface_ip, 0).sin_addr;
    if (::setsockopt(d.socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) !=
        0) {
      throw std::runtime_error("ssdp flood: cannot join " + group);
    }
  }
  // For port 0 the system has chosen the port in bind; reading the address back gives port() the
  // real number.
  socklen_t length = sizeof address;
  ::getsockname(d.socket, reinterpret_cast<sockaddr*>(&address), &length);
  d.port = ntohs(address.sin_port);
  // Started last, since run() reads the fields set above without a lock. The reference stays good
  // because the Impl lives on the heap.
  d.thread = std::thread([&d] { d.run(); });
}

// The socket is closed only after the join, as the receive thread uses it until then. That thread
// notices the flag within about 50 ms, then waits for the answering threads, which check it before
// each answer.
SsdpFlood::~SsdpFlood() {
  m_impl->stopping.store(true);
  m_impl->thread.join();
  ::close(m_impl->socket);
}

void SsdpFlood::set_pace(std::size_t burst, std::chrono::microseconds pause) {
  m_impl->burst.store(burst);
  m_impl->pause_us.store(pause.count());
}

uint16_t SsdpFlood::port() const {
  return m_impl->port;
}

std::size_t SsdpFlood::searches() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->searches;
}

std::size_t SsdpFlood::sent() const {
  return m_impl->sent.load();
}

// `n` is a total since construction, not a number of further searches: after two answered
// searches, waiting for 2 returns true at once, and a third needs 3.
bool SsdpFlood::wait_answered(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(m_impl->mutex);
  return m_impl->changed.wait_for(lock, limit, [&] { return m_impl->answered >= n; });
}

}  // namespace wexo_sim
