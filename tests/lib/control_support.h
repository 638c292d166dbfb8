#pragma once

// What the control and extras tests share beyond the core rig: a quiet rig, and a second
// household of one room on a simulator of its own, for the refusals that cross households.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>

#include "facade_support.h"

namespace wexo_core::testing {

// The core rig with a command timeout long enough that the reads of its set-up never time out
// on a loaded machine.
class ControlRig : public Rig {
 public:
  explicit ControlRig(uint32_t command_timeout_ms = kRigTimeoutMs,
                      sim::Household household = sim::Household::three_rooms())
      : Rig(command_timeout_ms, std::move(household)) {}
};

// One room, "Garage", with a line input and a TV input, in a household of its own.
inline sim::Household garage_household() {
  sim::Household h;
  h.id = "Sonos_sim0000000000000000000002";
  sim::Player p;
  p.uuid = "RINCON_0000000000AA01400";
  p.room = "Garage";
  p.line_in = true;
  p.tv = true;
  h.players.push_back(p);
  h.groups.push_back(sim::Group{p.uuid + ":1", p.uuid, {p.uuid}});
  return h;
}

// Reads a second simulated household into the rig's store.
inline void add_household(Rig& rig, sim::Sim& other) {
  auto ids = rig.core->runtime()->block_on(
      Engine::fetch_topology(rig.engine, other.speaker(0).base_url()));
  ASSERT_TRUE(ids.ok()) << ids.error().display();
  (void)drain(rig.outgoing);
}

// The id of the rig's household as the store holds it.
inline std::string household_id(Rig& rig) {
  return rig.engine->snapshot().at(0).id;
}

}  // namespace wexo_core::testing
