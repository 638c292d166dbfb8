#pragma once

// The SOAP actions a simulated speaker understands. Each one is a function from the call to its
// output arguments, listed in a table with its service; adding an action is one function and one
// table row. A handler refuses with `throw ActionFault{...}`, answered as a UPnP fault.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/household.h"
#include "sim/log.h"
#include "sim/state.h"
#include "sim/wire.h"

namespace wexo_sim {

struct ActionFault {
  int code;
  std::string description;
};

// Everything an action may read or change; the simulator holds its lock around every call.
struct World {
  Household& household;
  std::vector<SpeakerState>& speakers;  // index-aligned with household.players
  Shared& shared;
};

class Call {
 public:
  Call(World& world, size_t speaker, const Pairs& args)
      : m_world(world), m_speaker(speaker), m_args(args) {}

  World& world() { return m_world; }
  size_t speaker() const { return m_speaker; }
  const Player& player() const { return m_world.household.players[m_speaker]; }
  SpeakerState& self() { return m_world.speakers[m_speaker]; }
  // The state of the player's group coordinator (the player itself when it coordinates).
  size_t coordinator_index() const;
  SpeakerState& group() { return m_world.speakers[coordinator_index()]; }
  bool is_coordinator() const { return coordinator_index() == m_speaker; }

  // An input argument; a missing one is fault 402 "Invalid Args", as real speakers answer.
  const std::string& arg(std::string_view name) const;
  uint32_t arg_u32(std::string_view name) const;
  int32_t arg_i32(std::string_view name) const;
  bool arg_bool(std::string_view name) const;  // "0" / "1"

 private:
  World& m_world;
  size_t m_speaker;
  const Pairs& m_args;
};

using Handler = Pairs (*)(Call&);

// What serving an action may change, and so where the simulator looks for evented variables that
// changed: each look renders the property sets it covers, and a look over every speaker's services
// costs as much as the household is large.
enum class Reach {
  Household,  // anything: the groups, the shared content, the alarms
  Group,      // the state of the called speaker's group only (its speakers' SpeakerState)
  Nothing,    // a read: no look at all
};

struct ActionEntry {
  Service service;
  std::string_view action;
  Handler handler;
  bool coordinator_only = false;  // a group member answers 800, as it follows another room
  Reach reach = Reach::Household;
};

// A table row for an action that only reads.
constexpr ActionEntry reader(Service service, std::string_view action, Handler handler) {
  return ActionEntry{service, action, handler, false, Reach::Nothing};
}
// A table row for an action that changes the state of its speaker's group and nothing else.
constexpr ActionEntry group_change(Service service, std::string_view action, Handler handler,
                                   bool coordinator_only = false) {
  return ActionEntry{service, action, handler, coordinator_only, Reach::Group};
}

std::span<const ActionEntry> av_actions();     // actions_av.cpp
std::span<const ActionEntry> other_actions();  // actions.cpp
const ActionEntry* find_action(Service service, std::string_view action);

// Runs one action: the InstanceID check of the services that have instances, the coordinator
// check, then the handler. Throws ActionFault; 401 "Invalid Action" for an unknown action.
Pairs run_action(World& world, size_t speaker, Service service, std::string_view action,
                 const Pairs& args);

// The evented variables of one service of one speaker, as its NOTIFY property set carries them
// (a LastChange document for AVTransport and RenderingControl). events.cpp
Pairs event_variables(World& world, size_t speaker, Service service);
// The services whose evented variables come from speakers' state (SpeakerState) and not only from
// the household or its shared content: the ones a change of one group's state can change.
inline constexpr Service kSpeakerStateServices[] = {Service::AVTransport, Service::RenderingControl,
                                                    Service::GroupRenderingControl,
                                                    Service::ContentDirectory, Service::Queue};

// Queue helpers shared by the AVTransport and ContentDirectory actions.
std::string queue_uri(const Player& player);  // "x-rincon-queue:{uuid}#0"
void renumber_queue(SpeakerState& state);
bool is_queue_uri(std::string_view uri);
// The track a group plays: a queue entry or the stream; none when there is nothing.
const Item* current_track(const SpeakerState& group);
// That track's DIDL-Lite as speakers report it (ids "-1"); empty when there is none.
std::string current_track_metadata(const SpeakerState& group);
// The number of tracks GetMediaInfo and NumberOfTracks report.
size_t track_count(const SpeakerState& group);
// The objects a container holds, or none when the id is unknown.
const std::vector<Item>* container(World& world, size_t speaker, std::string_view id);
// The results of a library search container ("A:ARTIST:<term>", "A:ALBUM:<term>",
// "A:TRACKS:<term>": titles holding the term, any case), built into `storage`; null for any other
// id (library.cpp).
const std::vector<Item>* search_container(const Shared& shared, std::string_view id,
                                          std::vector<Item>& storage);

}  // namespace wexo_sim
