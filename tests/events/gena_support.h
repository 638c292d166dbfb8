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
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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
