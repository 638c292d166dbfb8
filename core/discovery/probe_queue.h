#pragma once

// Which addresses one discovery pass probes, and in what order. Anyone on the network can answer a
// search, as often and with as many addresses as it likes, so what a pass keeps and starts is
// bounded however many answers come:
//
//   * at most kProbesAtOnce probes run at a time, and one host's probes one after the other;
//   * at most kAddressesPerHost addresses (scheme and port) of one host are taken from answers;
//   * at most kWaitingAnswers answered addresses wait for a probe; when one more comes, the one
//     that has waited longest is dropped, and the newest waiting goes first, so that a speaker
//     answering after a flood is probed as soon as a probe ends;
//   * at most kHostsKept hosts are remembered; beyond that the host idle longest is forgotten.
//
// Manual addresses are the user's own: they go first, in list order, and no per-host cap or
// dropping applies to them (the limit on probes at once does).
//
//   ProbeQueue queue;
//   queue.offer(url, ProbeQueue::Origin::Answer);
//   while (auto next = queue.start()) spawn(probe(*next));   // on a probe's end: queue.finish(url)

#include <cstddef>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace wexo_discovery {

inline constexpr std::size_t kProbesAtOnce = 8;
inline constexpr std::size_t kAddressesPerHost = 3;
inline constexpr std::size_t kWaitingAnswers = 64;
inline constexpr std::size_t kHostsKept = 1024;

class ProbeQueue {
 public:
  enum class Origin { Manual, Answer };

  // Takes a base URL (its host as wexo_upnp::zgt::host_of reads it). False when it is not queued:
  // already taken this pass, over its host's cap, or no room is left for its host.
  bool offer(const std::string& url, Origin origin);
  // The next address to probe now: none while kProbesAtOnce run, or when every waiting address's
  // host has a probe running.
  std::optional<std::string> start();
  // The probe of `url` (as start gave it) has ended.
  void finish(const std::string& url);
  // Forgets every waiting address; returns how many there were.
  std::size_t drop_waiting();

  std::size_t running() const { return m_running; }
  std::size_t waiting() const { return m_manual.size() + m_answers.size(); }
  std::size_t hosts() const { return m_hosts.size(); }
  // Addresses offered and not probed: not queued (over a cap, no room), dropped from the queue,
  // or still waiting at drop_waiting. Repeats of an address taken this pass are not counted.
  std::size_t dropped() const { return m_dropped; }

 private:
  struct Host {
    std::vector<std::string> addresses;  // taken this pass: waiting, running or probed
    std::size_t answered = 0;            // how many of them came from answers
    std::size_t waiting = 0;
    bool running = false;
    // Its place among the idle hosts (nothing waiting or running), if it is one.
    std::optional<std::list<std::string>::iterator> idle;
  };

  // The record of `key`, made when there is none (forgetting the host idle longest when
  // kHostsKept are kept); null when every kept host is busy and `origin` is an answer.
  Host* record(const std::string& key, Origin origin);
  void leave_idle(Host& host);
  // After a change to `host`: an idle host joins the idle list, or is forgotten with nothing left.
  void settle(const std::string& key, Host& host);
  // Takes a waiting address out of its host's record.
  void unqueue(const std::string& url, Origin origin);

  std::unordered_map<std::string, Host> m_hosts;
  std::list<std::string> m_idle;  // the longest idle first
  std::deque<std::string> m_manual;
  std::deque<std::string> m_answers;  // the newest at the back
  std::size_t m_running = 0;
  std::size_t m_dropped = 0;
};

}  // namespace wexo_discovery
