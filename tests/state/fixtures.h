/*
 * Finds the directory of captured event bodies and pulls one named variable out of a body with the
 * real property-set parser. A test uses REQUIRE_FIXTURES first, so it is skipped where the
 * directory is absent. After that, a body that does not parse or lacks the variable is recorded as
 * a failure and gives an empty string.
 */
#pragma once

// Captured speaker bodies from ../shared/fixtures, unwrapped the way the engine receives them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "upnp/events.h"

namespace wexo_state::testing {

inline std::filesystem::path fixtures_dir() {
  namespace fs = std::filesystem;
  for (const fs::path& candidate :
       {fs::path(OMBRIX_SOURCE_DIR) / ".." / "shared" / "fixtures" / "node-sonos-discovery",
        fs::path("/work/shared/fixtures/node-sonos-discovery")}) {
    if (fs::is_directory(candidate)) {
      return candidate;
    }
  }
  return {};
}

// GTEST_SKIP returns from the enclosing function, so this has to be a macro used in the test body:
// inside a helper it would leave only the helper.
#define REQUIRE_FIXTURES()                                                      \
  if (::wexo_state::testing::fixtures_dir().empty()) {                          \
    GTEST_SKIP() << "captured bodies not found (../shared/fixtures is absent)"; \
  }

// The value of one evented variable of a captured NOTIFY body.
inline std::string fixture_property(std::string_view file, std::string_view variable) {
  std::ifstream in(fixtures_dir() / file, std::ios::binary);
  std::ostringstream body;
  body << in.rdbuf();
  const auto properties = wexo_upnp::events::parse_property_set(body.str());
  if (!properties) {
    ADD_FAILURE() << file << ": " << properties.error().display();
    return {};
  }
  for (const auto& [name, value] : *properties) {
    if (name == variable) {
      return value;
    }
  }
  ADD_FAILURE() << file << " has no " << variable;
  return {};
}

}  // namespace wexo_state::testing
