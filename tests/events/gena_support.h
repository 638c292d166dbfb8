#pragma once

// Test side of the callback server: a blocking HTTP client on loopback that can choose its source
// address, a subscription-table gate, and NOTIFY request texts.

#include <gtest/gtest.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fmt/format.h>

#include "events/gena.h"

namespace wexo_events::testing {

namespace http = boost::beast::http;
using asio::ip::tcp;
using Headers = std::vector<std::pair<std::string, std::string>>;

inline const std::string kPropertySet =
    R"(<e:propertyset xmlns:e="urn:schemas-upnp-org:event-1-0"><e:property>)"
    R"(<LastChange>&lt;Event/&gt;</LastChange></e:property></e:propertyset>)";

inline const Headers kSidSeq = {{"SID", "uuid:RINCON_1-sub"}, {"SEQ", "0"}};

// The head of a request, without a body.
inline std::string request_head(std::string_view method, std::string_view target,
                                const Headers& headers) {
  std::string head = fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1\r\n", method, target);
  for (const auto& [name, value] : headers) {
    head += fmt::format("{}: {}\r\n", name, value);
  }
  return head;
}

// A whole request with a Content-Length body, the way speakers send their notifications.
inline std::string notify(std::string_view target, std::string_view body = kPropertySet,
                          const Headers& headers = kSidSeq, std::string_view method = "NOTIFY") {
  return request_head(method, target, headers) +
         fmt::format(
             "NT: upnp:event\r\nNTS: upnp:propchange\r\nContent-Type: text/xml\r\n"
             "Content-Length: {}\r\n\r\n",
             body.size()) +
         std::string(body);
}

struct Answer {
  int status = 0;  // 0: no response (the connection ended or failed first)
  std::string raw_head;
  boost::system::error_code error;
};

// One connection to the server, from a chosen loopback source address. Every operation gives up
// after a few seconds so a server that never answers fails the test instead of hanging it.
class Client {
 public:
  Client(uint16_t port, std::string_view source = "127.0.0.1") : m_socket(m_io) {
    boost::system::error_code error;
    m_socket.open(tcp::v4(), error);
    if (!error) {
      m_socket.bind(tcp::endpoint(asio::ip::make_address(source), 0), error);
    }
    if (!error) {
      m_socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), error);
    }
    m_connect_error = error;
  }

  const boost::system::error_code& connect_error() const { return m_connect_error; }

  bool send(std::string_view bytes) {
    boost::system::error_code result;
    asio::async_write(m_socket, asio::buffer(bytes),
                      [&](boost::system::error_code e, std::size_t) { result = e; });
    run();
    return !result;
  }

  // Reads the next response head and body.
  Answer receive() {
    Answer answer;
    http::response_parser<http::string_body> parser;
    http::async_read(m_socket, m_buffer, parser,
                     [&](boost::system::error_code e, std::size_t) { answer.error = e; });
    run();
    if (!answer.error) {
      answer.status = static_cast<int>(parser.get().result_int());
      std::ostringstream head;
      head << parser.get().base();
      answer.raw_head = head.str();
    }
    return answer;
  }

  Answer exchange(std::string_view request) {
    if (!send(request)) {
      return Answer{};
    }
    return receive();
  }

  // True when the server has closed the connection (what is still buffered is skipped).
  bool closed_by_server() {
    boost::system::error_code result;
    std::vector<char> sink(4096);
    for (;;) {
      asio::async_read(m_socket, asio::buffer(sink),
                       [&](boost::system::error_code e, std::size_t) { result = e; });
      run();
      if (result) {
        return result == asio::error::eof || result == asio::error::connection_reset;
      }
    }
  }

  void shutdown_send() {
    boost::system::error_code ignored;
    m_socket.shutdown(tcp::socket::shutdown_send, ignored);
  }

 private:
  void run() {
    m_io.restart();
    m_io.run_for(std::chrono::seconds(10));
    if (!m_io.stopped()) {
      ADD_FAILURE() << "the server did not answer in time";
      m_socket.cancel();
      m_io.restart();
      m_io.run();
    }
  }

  asio::io_context m_io;
  tcp::socket m_socket;
  boost::beast::flat_buffer m_buffer;
  boost::system::error_code m_connect_error;
};

// A bare blocking connection from a chosen loopback source address: one descriptor and no event
// loop of its own, for tests that hold hundreds at once. Sends give up after a few seconds.
class RawConnection {
 public:
  RawConnection(uint16_t port, std::string_view source) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    const std::string source_text(source);
    const timeval limit{5, 0};
    m_connected = m_fd >= 0 && ::inet_pton(AF_INET, source_text.c_str(), &from.sin_addr) == 1 &&
                  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr) == 1 &&
                  ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0 &&
                  ::bind(m_fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0 &&
                  ::connect(m_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
  }
  ~RawConnection() {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return m_connected; }

  // False when the server closed the connection before it took all the bytes.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) {
        return false;
      }
      bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
  }

  // Whether the server has closed (or reset) the connection; takes what it has sent meanwhile
  // into received(). Never waits.
  bool closed() {
    while (!m_closed) {
      char chunk[4096];
      const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (got > 0) {
        m_received.append(chunk, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        m_closed = true;
      } else {
        break;
      }
    }
    return m_closed;
  }

  const std::string& received() const { return m_received; }

 private:
  int m_fd = -1;
  bool m_connected = false;
  bool m_closed = false;
  std::string m_received;
};

// The descriptors of this process that are connections accepted on `port` (the listener left
// out): sockets whose inode /proc/net/tcp lists with that local port.
inline size_t server_descriptors(uint16_t port) {
  std::set<std::string> inodes;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    const size_t colon = local.find(':');
    if (colon != std::string::npos && std::stoul(local.substr(colon + 1), nullptr, 16) == port &&
        state != "0A" && inode != "0") {
      inodes.insert(inode);
    }
  }
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.starts_with("socket:[") &&
        inodes.count(target.substr(8, target.size() - 9)) != 0) {
      ++count;
    }
  }
  return count;
}

// All descriptors this process has open.
inline size_t open_descriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// Lowers this process's soft limit of open files (never raises it) for the guard's life.
class OpenFileLimit {
 public:
  explicit OpenFileLimit(rlim_t soft) {
    m_saved = ::getrlimit(RLIMIT_NOFILE, &m_before) == 0;
    if (m_saved && soft < m_before.rlim_cur) {
      rlimit lowered = m_before;
      lowered.rlim_cur = soft;
      ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
  }
  ~OpenFileLimit() {
    if (m_saved) {
      ::setrlimit(RLIMIT_NOFILE, &m_before);
    }
  }
  OpenFileLimit(const OpenFileLimit&) = delete;
  OpenFileLimit& operator=(const OpenFileLimit&) = delete;

 private:
  rlimit m_before{};
  bool m_saved = false;
};

// What the subscription manager will be: held and in-flight subscriptions by (player, service),
// each with the host of its base URL and its SID once known. Until set_allow_all(false) it lets
// everything pass. Records every question it is asked.
class TableGate final : public NotifyGate {
 public:
  struct Call {
    std::string target_id;
    Service service;
    asio::ip::address peer;
    std::string sid;
  };

  void set_allow_all(bool allow) {
    std::lock_guard lock(m_mutex);
    m_allow_all = allow;
  }

  void add(std::string id, Service service, std::string host, std::string sid = {}) {
    std::lock_guard lock(m_mutex);
    m_rows.push_back(Row{std::move(id), service, asio::ip::make_address(host), std::move(sid)});
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }

  bool accept(std::string_view target_id, Service service, const asio::ip::address& peer,
              std::string_view sid) const override {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(Call{std::string(target_id), service, peer, std::string(sid)});
    if (m_allow_all) {
      return true;
    }
    for (const Row& row : m_rows) {
      if (row.id == target_id && row.service == service) {
        return row.host == peer && (row.sid.empty() || row.sid == sid);
      }
    }
    return false;
  }

 private:
  struct Row {
    std::string id;
    Service service;
    asio::ip::address host;
    std::string sid;  // empty while the SUBSCRIBE is in flight
  };
  mutable std::mutex m_mutex;
  bool m_allow_all = true;
  std::vector<Row> m_rows;
  mutable std::vector<Call> m_calls;
};

}  // namespace wexo_events::testing
