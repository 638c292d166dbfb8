#pragma once

// Shared bits of the content operations' tests: the household's id, the SOAP steps a speaker
// received in order, and the deltas the engine queued.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "facade_support.h"

namespace wexo_core::testing {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// One SOAP action as a speaker received it.
struct Step {
  std::string action;
  Pairs args;
  bool operator==(const Step&) const = default;
};

inline void PrintTo(const Step& step, std::ostream* os) {
  *os << step.action << "(";
  for (const auto& [name, value] : step.args) {
    *os << name << "=\"" << value << "\" ";
  }
  *os << ")";
}

// The SOAP actions among the requests, in order.
inline std::vector<Step> steps_of(const std::vector<sim::Request>& requests) {
  std::vector<Step> steps;
  for (const sim::Request& r : requests) {
    if (r.method == "POST") {
      steps.push_back({r.action, r.args});
    }
  }
  return steps;
}

inline std::string household_id(Rig& rig) {
  return rig.sim().household().id;
}

// The speaker that answers the household's browses (the engine's browse target).
inline sim::Speaker& answering(Rig& rig) {
  const auto target = rig.engine->browse_target(household_id(rig));
  EXPECT_TRUE(target.ok());
  return rig.sim().speaker(target.ok() ? target->player_id : rig.living().uuid());
}

// The deltas queued on the outgoing channel since the last drain.
inline std::vector<wexo_model::StateDelta> queued_deltas(Rig& rig) {
  return deltas_of(drain(rig.outgoing));
}

// The arguments of a Browse of the direct children.
inline Pairs browse_args(const std::string& object_id, uint32_t start, uint32_t count) {
  return {{"ObjectID", object_id},
          {"BrowseFlag", "BrowseDirectChildren"},
          {"Filter", "dc:title,res,dc:creator,upnp:artist,upnp:album,upnp:albumArtURI"},
          {"StartingIndex", std::to_string(start)},
          {"RequestedCount", std::to_string(count)},
          {"SortCriteria", ""}};
}

}  // namespace wexo_core::testing
