#pragma once

// An SSDP responder that answers every search with the datagrams a test makes up, each sent from
// the source address it names: what a hostile or broken device on the network can send (any
// number of answers, from any number of addresses, LOCATIONs of any spelling). Threads of its own:
// each search is answered on one, so that a long flood does not hold up the answers to the next.
//
//   sim::SsdpFlood flood("127.0.0.1", 0, [&](size_t search, size_t i)
//                            -> std::optional<sim::SsdpAnswer> {
//     if (i == 3000) return std::nullopt;                     // 3000 answers per search
//     return sim::SsdpAnswer{host, sim::ssdp_answer_at(location(i))};
//   });
//   ... point the search at flood.ip():flood.port() ...
//
// Answers are sent as fast as the sockets take them, or with a pause after every `burst` of them
// (set_pace), so that a reader on loopback, which has no link to slow the sender down, keeps up as
// it would with a LAN's rate. Consecutive answers from one address share a socket. Datagrams that
// are not searches are ignored.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace wexo_sim {

struct SsdpAnswer {
  std::string from_ip;
  std::string bytes;
};

// An answer in the form speakers send, with `location` as its LOCATION line's value.
std::string ssdp_answer_at(std::string_view location);

class SsdpFlood {
 public:
  // The i-th answer to the search-th search (both from 0); none ends the answers to that search.
  using Answers = std::function<std::optional<SsdpAnswer>(std::size_t search, std::size_t i)>;

  // Binds ip:port (port 0: a free one); with `group`, joins that multicast group on the
  // interface of `interface_ip` (a search sent to the group reaches it). Throws when it cannot.
  SsdpFlood(std::string ip, uint16_t port, Answers answers, std::string group = {},
            std::string interface_ip = {});
  ~SsdpFlood();
  SsdpFlood(const SsdpFlood&) = delete;
  SsdpFlood& operator=(const SsdpFlood&) = delete;

  // Call before the first search comes.
  void set_pace(std::size_t burst, std::chrono::microseconds pause);

  uint16_t port() const;
  std::size_t searches() const;  // searches received
  std::size_t sent() const;      // answers sent
  // Waits until `n` searches have been received and answered; false after `limit`.
  bool wait_answered(std::size_t n, std::chrono::milliseconds limit) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};

}  // namespace wexo_sim
