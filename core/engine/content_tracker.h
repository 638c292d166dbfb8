#pragma once

// What the engine remembers of the speakers' content directories, to tell a real change from a
// repeated notification: the last queue version per coordinator, and the last value of each
// evented content variable per household. The engine keeps one behind its own lock; the content
// event handling and the polling queue check read and write it.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace wexo_core::content {

struct ContentTracker {
  // Coordinator (player) id to the last queue version seen for it.
  std::map<std::string, uint32_t, std::less<>> queue_versions;
  // (household id, variable name) to the last value text seen.
  std::map<std::pair<std::string, std::string>, std::string, std::less<>> last_values;
};

}  // namespace wexo_core::content
