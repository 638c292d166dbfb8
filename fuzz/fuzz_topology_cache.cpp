// The topology cache reader on arbitrary bytes: it must refuse or accept without crashing, and
// whatever it accepts must survive a write and a second read unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "discovery/topology_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = wexo_discovery::read_topology(text);
  if (!read.ok()) {
    return 0;
  }
  const auto written = wexo_discovery::write_topology(*read);
  if (!written.ok()) {
    std::abort();
  }
  const auto again = wexo_discovery::read_topology(*written);
  if (!again.ok() || *again != *read) {
    std::abort();
  }
  return 0;
}
