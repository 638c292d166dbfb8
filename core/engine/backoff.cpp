#include "engine/backoff.h"

#include <algorithm>

namespace wexo_core::engine {

bool HostBackoff::due(std::string_view host, Clock::time_point now) const {
  const auto it = m_hosts.find(host);
  return it == m_hosts.end() || now >= it->second.next;
}

void HostBackoff::failed(std::string_view host, Clock::time_point now) {
  auto it = m_hosts.find(host);
  if (it == m_hosts.end()) {
    m_hosts.emplace(std::string(host), Entry{m_first, now + m_first});
    return;
  }
  Entry& entry = it->second;
  if (now < entry.next) {
    return;
  }
  if (!m_speakers.contains(host)) {
    entry.wait = entry.wait > m_max / 2 ? m_max : std::min(m_max, entry.wait * 2);
  }
  entry.next = now + entry.wait;
}

void HostBackoff::answered_otherwise(std::string_view host, Clock::time_point now) {
  if (const auto it = m_speakers.find(host); it != m_speakers.end()) {
    m_speakers.erase(it);
  }
  failed(host, now);
}

void HostBackoff::heard(std::string_view host) {
  if (const auto it = m_hosts.find(host); it != m_hosts.end()) {
    m_hosts.erase(it);
  }
  if (!m_speakers.contains(host)) {
    m_speakers.emplace(host);
  }
}

void HostBackoff::retain(const std::set<std::string, std::less<>>& hosts) {
  std::erase_if(m_hosts, [&hosts](const auto& entry) { return !hosts.contains(entry.first); });
  std::erase_if(m_speakers, [&hosts](const std::string& host) { return !hosts.contains(host); });
}

HostBackoff::Clock::duration HostBackoff::wait_of(std::string_view host) const {
  const auto it = m_hosts.find(host);
  return it == m_hosts.end() ? Clock::duration::zero() : it->second.wait;
}

}  // namespace wexo_core::engine
