/*
 * Keeps a record per host and two queues of waiting URLs, manual and answered. offer enters a URL
 * in its host's record and in a queue, start turns one from waiting to running, and finish frees
 * its host for the next. The counts in a record must match the queues, so a URL leaving a queue
 * either passes through unqueue or becomes the running one in start. settle puts a host with no
 * work left on the idle list, from which record evicts.
 */
#include "discovery/probe_queue.h"

#include <algorithm>

#include "upnp/zgt.h"

namespace wexo_discovery {

using wexo_upnp::zgt::host_of;

ProbeQueue::Host* ProbeQueue::record(const std::string& key, Origin origin) {
  if (const auto it = m_hosts.find(key); it != m_hosts.end()) {
    return &it->second;
  }
  if (m_hosts.size() >= kHostsKept) {
    // Only idle hosts are evicted, since a queued or running URL still needs its record. With
    // every host busy, a manual address still gets one, so m_hosts can grow past kHostsKept.
    if (!m_idle.empty()) {
      m_hosts.erase(m_idle.front());
      m_idle.pop_front();
    } else if (origin == Origin::Answer) {
      return nullptr;
    }
  }
  return &m_hosts[key];
}

void ProbeQueue::leave_idle(Host& host) {
  if (host.idle) {
    m_idle.erase(*host.idle);
    host.idle.reset();
  }
}

void ProbeQueue::settle(const std::string& key, Host& host) {
  if (host.running || host.waiting > 0 || host.idle) {
    return;
  }
  // A host whose only URL was pushed out unprobed has no address left; without a record, that URL
  // can be taken again.
  if (host.addresses.empty()) {
    m_hosts.erase(key);
    return;
  }
  host.idle = m_idle.insert(m_idle.end(), key);
}

bool ProbeQueue::offer(const std::string& url, Origin origin) {
  const std::string key = host_of(url);
  Host* host = record(key, origin);
  if (host == nullptr) {
    ++m_dropped;
    return false;
  }
  if (std::find(host->addresses.begin(), host->addresses.end(), url) != host->addresses.end()) {
    return false;
  }
  if (origin == Origin::Answer && host->answered >= kAddressesPerHost) {
    ++m_dropped;
    settle(key, *host);
    return false;
  }
  leave_idle(*host);
  host->addresses.push_back(url);
  ++host->waiting;
  if (origin == Origin::Manual) {
    m_manual.push_back(url);
    return true;
  }
  ++host->answered;
  if (m_answers.size() >= kWaitingAnswers) {
    // The one that has waited longest makes room; should it answer again, it may come back.
    const std::string oldest = std::move(m_answers.front());
    m_answers.pop_front();
    // The new URL is already counted, so if the oldest is of the same host, settle sees waiting
    // above zero and keeps the record.
    unqueue(oldest, Origin::Answer);
    ++m_dropped;
  }
  m_answers.push_back(url);
  return true;
}

void ProbeQueue::unqueue(const std::string& url, Origin origin) {
  const std::string key = host_of(url);
  const auto it = m_hosts.find(key);
  if (it == m_hosts.end()) {
    return;
  }
  Host& host = it->second;
  std::erase(host.addresses, url);
  --host.waiting;
  if (origin == Origin::Answer) {
    --host.answered;
  }
  settle(key, host);
}

std::optional<std::string> ProbeQueue::start() {
  if (m_running >= kProbesAtOnce) {
    return std::nullopt;
  }
  const auto free = [this](const std::string& url) { return !m_hosts[host_of(url)].running; };
  std::string url;
  if (const auto manual = std::find_if(m_manual.begin(), m_manual.end(), free);
      manual != m_manual.end()) {
    url = std::move(*manual);
    m_manual.erase(manual);
  } else if (const auto answer = std::find_if(m_answers.rbegin(), m_answers.rend(), free);
             answer != m_answers.rend()) {
    url = std::move(*answer);
    // A reverse iterator's base is one element further on; for the newest entry, base is end() and
    // next(answer).base() is the entry itself.
    m_answers.erase(std::next(answer).base());
  } else {
    return std::nullopt;
  }
  Host& host = m_hosts[host_of(url)];
  --host.waiting;
  host.running = true;
  ++m_running;
  return url;
}

void ProbeQueue::finish(const std::string& url) {
  const std::string key = host_of(url);
  const auto it = m_hosts.find(key);
  if (it == m_hosts.end() || !it->second.running) {
    return;
  }
  // The URL stays in addresses, so a repeat is refused until its host is evicted.
  it->second.running = false;
  --m_running;
  settle(key, it->second);
}

std::size_t ProbeQueue::drop_waiting() {
  const std::size_t count = waiting();
  while (!m_manual.empty()) {
    const std::string url = std::move(m_manual.front());
    m_manual.pop_front();
    unqueue(url, Origin::Manual);
  }
  while (!m_answers.empty()) {
    const std::string url = std::move(m_answers.front());
    m_answers.pop_front();
    unqueue(url, Origin::Answer);
  }
  m_dropped += count;
  return count;
}

}  // namespace wexo_discovery
