// The tarpit: one thread, poll(2) over a listening socket, the connections and a wake-up pipe.

#include "sim/tarpit.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

namespace wexo_sim {

namespace {

constexpr std::string_view kNotFound =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

void set_nonblocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
}

}  // namespace

// While it runs, the io thread alone touches connections. Callers of Tarpit read the figures under
// the mutex and steer the thread through the two atomic flags and the pipe.
struct Tarpit::Impl {
  struct Connection {
    std::string buffer;
    bool head = false;  // a whole request head has arrived
  };

  std::string ip;
  uint16_t port = 0;
  int listener = -1;
  int wake[2] = {-1, -1};
  std::thread thread;
  std::atomic<bool> stopping{false};
  std::atomic<bool> released{false};

  mutable std::mutex mutex;  // the figures below
  size_t max_open = 0;
  size_t accepted = 0;
  bool gave_up = false;
  std::vector<std::string> requests;

  std::map<int, Connection> connections;  // io thread only, size read under mutex
  size_t open_now = 0;

  // A byte in the pipe makes poll return at once instead of after its 200 ms timeout. Callers
  // store their flag first, so the woken thread finds it set. The pipe is non-blocking: when it is
  // full, the write fails, but poll already has bytes to wake on.
  void poke() const {
    const char byte = 1;
    (void)!::write(wake[1], &byte, 1);
  }

  void close_connection(int fd, bool by_peer) {
    ::close(fd);
    // A peer that closes after release() has not given up, so the flag decides, not whether a
    // request head had arrived.
    const bool unanswered = !released.load();
    connections.erase(fd);
    std::lock_guard lock(mutex);
    open_now = connections.size();
    if (by_peer && unanswered) {
      gave_up = true;
    }
  }

  // Answers and closes the connection once its head is in and the pit is released.
  bool answer_if_due(int fd, Connection& c) {
    // Called from both sides: by read_from when a head arrives after the release, and by run for
    // heads that were waiting when the release came.
    if (!c.head || !released.load()) {
      return false;
    }
    (void)!::send(fd, kNotFound.data(), kNotFound.size(), MSG_NOSIGNAL);
    close_connection(fd, false);
    return true;
  }

  // Reads until the socket would block. When the peer has closed or the read fails,
  // close_connection erases the entry that c refers to, so the function returns without touching c
  // again.
  void read_from(int fd) {
    Connection& c = connections[fd];
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        c.buffer.append(buffer, static_cast<size_t>(n));
        // The whole buffer is searched because the blank line can be split between two reads. As
        // head stays set, a connection adds at most one line to requests, however many requests it
        // sends.
        if (!c.head && c.buffer.find("\r\n\r\n") != std::string::npos) {
          c.head = true;
          const size_t line_end = c.buffer.find("\r\n");
          std::string line = c.buffer.substr(0, line_end);
          // "GET /x HTTP/1.1" is stored as "GET /x".
          if (const size_t space = line.rfind(' '); space != std::string::npos) {
            line.resize(space);  // without the HTTP version
          }
          std::lock_guard lock(mutex);
          requests.push_back(std::move(line));
        }
        // Past 1 MiB the last 1024 bytes are kept: a peer that keeps sending cannot grow the
        // buffer without end, and a blank line split over two reads is still found.
        if (c.buffer.size() > 1 << 20) {
          c.buffer.erase(0, c.buffer.size() - 1024);
        }
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        close_connection(fd, true);
        return;
      }
      break;
    }
    answer_if_due(fd, c);
  }

  void run() {
    while (!stopping.load()) {
      // Slot 0 is the pipe, slot 1 the listener, and connections start at slot 2; the checks below
      // rely on this order.
      std::vector<pollfd> fds;
      fds.push_back({wake[0], POLLIN, 0});
      fds.push_back({listener, POLLIN, 0});
      for (const auto& [fd, c] : connections) {
        fds.push_back({fd, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR) {
        return;
      }
      if (fds[0].revents != 0) {
        // Emptied until the read fails, or the next poll would return at once for the old bytes.
        char drain[64];
        while (::read(wake[0], drain, sizeof drain) > 0) {
        }
      }
      // Closed connections first, every one of them before a new one is taken (a close may have
      // come after poll looked at its connection): a peer that closes one connection and then
      // opens another never counts as holding both.
      for (size_t i = 2; i < fds.size(); ++i) {
        if ((fds[i].revents != 0 || fds[1].revents != 0) && connections.contains(fds[i].fd)) {
          read_from(fds[i].fd);
        }
      }
      if (fds[1].revents != 0) {
        std::vector<int> taken;
        for (;;) {
          const int fd = ::accept(listener, nullptr, nullptr);
          if (fd < 0) {
            break;
          }
          // On Linux an accepted socket does not inherit O_NONBLOCK from its listener, and the
          // loop in read_from would block on a quiet connection.
          set_nonblocking(fd);
          connections.emplace(fd, Connection{});
          taken.push_back(fd);
        }
        // A connection can wait to be taken until after its peer has closed it (this thread was
        // slow to come round): it is read before it counts, and one already closed never does.
        for (const int fd : taken) {
          if (connections.contains(fd)) {
            read_from(fd);
          }
        }
        std::lock_guard lock(mutex);
        // Connections that were already closed count as accepted, but max_open sees what is left
        // after the reads.
        accepted += taken.size();
        open_now = connections.size();
        max_open = std::max(max_open, open_now);
      }
      if (released.load()) {
        // Collected first, because answering erases entries from the map being walked.
        std::vector<int> due;
        for (const auto& [fd, c] : connections) {
          if (c.head) {
            due.push_back(fd);
          }
        }
        for (const int fd : due) {
          answer_if_due(fd, connections[fd]);
        }
      }
    }
  }
};

Tarpit::Tarpit(std::string ip, uint16_t port) : m_impl(std::make_unique<Impl>()) {
  Impl& d = *m_impl;
  d.ip = std::move(ip);
  if (::pipe2(d.wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    throw std::runtime_error("tarpit: pipe");
  }
  d.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int on = 1;
  ::setsockopt(d.listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (::inet_pton(AF_INET, d.ip.c_str(), &address.sin_addr) != 1 ||
      ::bind(d.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(d.listener, 4096) != 0) {
    throw std::runtime_error("tarpit: cannot listen on " + d.ip);
  }
  // With port 0 the system picks a free port, so the real one is read back.
  socklen_t length = sizeof address;
  ::getsockname(d.listener, reinterpret_cast<sockaddr*>(&address), &length);
  d.port = ntohs(address.sin_port);
  // Started last, when the sockets are ready. The thread refers to the Impl on the heap, not to
  // the Tarpit object.
  d.thread = std::thread([&d] { d.run(); });
}

Tarpit::~Tarpit() {
  // Flag, wake-up, join, in this order. After the join no other thread uses the connections, so
  // they are closed without the lock.
  m_impl->stopping.store(true);
  m_impl->poke();
  m_impl->thread.join();
  for (const auto& [fd, c] : m_impl->connections) {
    ::close(fd);
  }
  ::close(m_impl->listener);
  ::close(m_impl->wake[0]);
  ::close(m_impl->wake[1]);
}

std::string Tarpit::ip() const { return m_impl->ip; }
uint16_t Tarpit::port() const { return m_impl->port; }

void Tarpit::release() {
  m_impl->released.store(true);
  m_impl->poke();
}

size_t Tarpit::open() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->open_now;
}
size_t Tarpit::max_open() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->max_open;
}
size_t Tarpit::accepted() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->accepted;
}
std::vector<std::string> Tarpit::requests() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->requests;
}
// The match is at the start of the line and includes a space, so counting "SUBSCRIBE" leaves out
// "UNSUBSCRIBE /x".
size_t Tarpit::count(const std::string& method) const {
  std::lock_guard lock(m_impl->mutex);
  return static_cast<size_t>(std::count_if(
      m_impl->requests.begin(), m_impl->requests.end(),
      [&](const std::string& line) { return line.starts_with(method + " "); }));
}
bool Tarpit::peer_gave_up() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->gave_up;
}

}  // namespace wexo_sim
