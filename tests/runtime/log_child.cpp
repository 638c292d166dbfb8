// Child process of the log tests: installs the log output the way the core does at start and
// writes events, so the parent can read standard output as a user would see it.
//
//   wexo_log_child catalogue   every event the core writes, with sample fields
//   wexo_log_child hostile     one event whose field carries line breaks and escape sequences
//   wexo_log_child twice       a second installation (trace, colour) that must be discarded

#include <cstdio>
#include <cstring>

#include "log_catalogue.h"
#include "runtime/log.h"

namespace {

void catalogue() {
  for (const auto& event : wexo_runtime::testing::catalogue()) {
    std::vector<wexo_runtime::log::Field> fields;
    for (const auto& [name, value] : event.fields) {
      fields.emplace_back(name, value);
    }
    if (wexo_runtime::log::enabled(event.level, event.target)) {
      // Through the same formatting path the macros use.
      wexo_runtime::log::write_event(event.level, event.target, event.message, fields);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "catalogue";
  const bool installed = wexo_runtime::log::install_from_env();
  std::fprintf(stderr, "installed=%d\n", installed ? 1 : 0);
  if (std::strcmp(mode, "catalogue") == 0) {
    catalogue();
  } else if (std::strcmp(mode, "hostile") == 0) {
    WEXO_WARN("wexo_events", "unparseable NOTIFY", {"code", 7},
              {"error", "line one\nFAKE  INFO forged\r\x1b[2J\x07tab\there \xff\xfe end"});
  } else if (std::strcmp(mode, "twice") == 0) {
    auto trace = wexo_runtime::log::Filter::parse("trace");
    const bool second = wexo_runtime::log::install(std::move(*trace), true);
    std::fprintf(stderr, "second=%d\n", second ? 1 : 0);
    WEXO_INFO("wexo_core", "kept");
    WEXO_TRACE("wexo_core", "dropped");
  } else {
    return 2;
  }
  return 0;
}
