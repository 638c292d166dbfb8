#pragma once

// A host that takes every connection and answers nothing until released: what a topology
// document can aim a control point at (a hanging or hostile device, or a third party). It counts
// the connections it holds, the most it held at once and the requests' first lines. Once
// released it answers each request "404 Not Found" and closes the connection.
//
//   sim::Tarpit pit("127.97.41.10");          // port 1400
//   ... the code under test connects to it ...
//   pit.max_open();  pit.release();

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wexo_sim {

class Tarpit {
 public:
  explicit Tarpit(std::string ip, uint16_t port = 1400);
  ~Tarpit();
  Tarpit(const Tarpit&) = delete;
  Tarpit& operator=(const Tarpit&) = delete;

  std::string ip() const;
  uint16_t port() const;

  // From now on every request is answered 404 and its connection closed, held ones first.
  void release();

  size_t open() const;      // connections held now
  size_t max_open() const;  // the most held at once
  size_t accepted() const;  // connections taken in all
  // "GET /xml/device_description.xml", "SUBSCRIBE /MediaRenderer/...": one per request head read.
  std::vector<std::string> requests() const;
  // How many request heads started with this method.
  size_t count(const std::string& method) const;
  // Whether the peer has closed (or reset) a connection while it was still held unanswered.
  bool peer_gave_up() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};

}  // namespace wexo_sim
