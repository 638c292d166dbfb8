/*
 * Holds one fixed table of sample log events, with the text each should produce once the time and
 * level are cut off. The writing side passes an entry's level, target, message and fields to the
 * log; the reading side filters the same table by level and target and compares rest() with the
 * lines it got back. Both walk the table from front to back, so entry order is also the expected
 * output order.
 */
#pragma once

// Every event the core writes (level, target, message) with sample field values; shared by the
// log child process, which writes them, and the tests, which predict what a filter lets through.

#include <string>
#include <utility>
#include <vector>

#include "runtime/log.h"

namespace wexo_runtime::testing {

// Holds bare pointers, so the strings must outlive the table, as the literals below do. The target
// only steers filtering and is not part of the written line.
struct CatalogueEvent {
  log::Level level;
  const char* target;
  const char* message;
  std::vector<std::pair<const char*, const char*>> fields;

  // The line after "<time> <level> ".
  std::string rest() const {
    // The unsubscribed event gives "unsubscribed timed_out=false"; an event without fields gives
    // the message alone, with no trailing space. Nothing is escaped here, so a sample containing a
    // line break or a backslash would no longer match what the log writes.
    std::string s = message;
    for (const auto& [name, value] : fields) {
      s += std::string(" ") + name + "=" + value;
    }
    return s;
  }
};

inline const std::vector<CatalogueEvent>& catalogue() {
  using L = log::Level;
  // Built on the first call and then shared, so references to its entries stay valid until the
  // program's statics are destroyed.
  static const std::vector<CatalogueEvent> events = {
      {L::error, "wexo_core", "could not start the core runtime", {}},
      {L::debug, "wexo_core", "unsubscribed", {{"timed_out", "false"}}},
      {L::info, "wexo_core::engine", "core status", {{"status", "Ready"}}},
      {L::warn,
       "wexo_core::engine",
       "GENA server failed to start; polling instead",
       {{"error", "timed out"}}},
      {L::warn,
       "wexo_core::engine",
       "topology fetch failed",
       {{"url", "http://127.0.0.1:1400/status/topology"}, {"error", "timed out"}}},
      {L::info, "wexo_core::engine", "discovery pass finished", {{"report", "found=2"}}},
      {L::warn, "wexo_core::engine", "topology cache write failed", {{"error", "I/O error: x"}}},
      {L::error, "wexo_core::engine", "shell listener failed; update dropped", {}},
      {L::debug, "wexo_core::live", "subscriptions updated", {{"report", "added=1"}}},
      {L::debug,
       "wexo_core::live",
       "group refresh failed",
       {{"coordinator_id", "RINCON_1"}, {"error", "timed out"}}},
      {L::warn, "wexo_core::live", "unparseable ZoneGroupState event", {}},
      {L::warn,
       "wexo_core::live",
       "no GENA events within 10 s of subscribing; switching to polling",
       {}},
      {L::debug, "wexo_core::live", "topology poll failed", {{"error", "timed out"}}},
      {L::debug, "wexo_core::art", "art disk cache write failed", {{"error", "I/O error: x"}}},
      {L::info,
       "wexo_core::content",
       "direct play failed; using the queue",
       {{"code", "714"}, {"title", "Song"}}},
      {L::warn, "wexo_events", "unparseable NOTIFY", {{"error", "parse error: NOTIFY"}}},
      {L::warn,
       "wexo_events",
       "SUBSCRIBE failed",
       {{"player", "RINCON_1"}, {"service", "AVTransport"}, {"error", "timed out"}}},
      {L::info,
       "wexo_events",
       "renewal failed; resubscribing",
       {{"player", "RINCON_1"}, {"service", "AVTransport"}, {"error", "timed out"}}},
      {L::warn,
       "wexo_events",
       "resubscribe failed; retrying in 30 s",
       {{"player", "RINCON_1"}, {"error", "timed out"}}},
      {L::debug,
       "wexo_discovery",
       "non-Sonos SSDP responder ignored",
       {{"url", "http://127.0.0.1:49152/desc.xml"}}},
      {L::debug,
       "wexo_upnp::soap",
       "soap call",
       {{"url", "http://127.0.0.1:1400/MediaRenderer/AVTransport/Control"},
        {"action", "Play"},
        {"args", "InstanceID=0 Speed=1"}}},
      {L::trace, "wexo_upnp::soap", "soap response", {{"action", "Play"}, {"body", "<ok/>"}}},
  };
  return events;
}

}  // namespace wexo_runtime::testing
