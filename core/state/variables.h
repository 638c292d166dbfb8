#pragma once

// The evented (and polled) state variables the store reads, and the rebuild of a group's playing
// state from the AVTransport variables last received for its coordinator.

#include <cstdint>
#include <optional>
#include <string_view>

#include "model/records.h"
#include "upnp/events.h"

namespace wexo_state {

// Variable name to value, as LastChange and polled replies give them.
using VariableMap = wexo_upnp::events::VariableMap;

// The AVTransport variables last received for one coordinator, merged across events: a group's
// playing state is always rebuilt from all of them, since an event repeats only what changed.
using AvRaw = VariableMap;

// "Volume" and "GroupVolume": an unsigned decimal up to 255 (optional "+"), taken as at most 100.
// None leaves the volume as it was.
std::optional<uint8_t> read_volume(std::string_view text);

// "Mute", "OutputFixed", "GroupMute", "CurrentCrossfadeMode": true exactly for "1".
bool read_flag(std::string_view text);

// Rebuilds transport, play mode, crossfade, source and now-playing of `group` from `raw`, in
// place. `base_url` is the coordinator's (empty when unknown); art keys are built on it. The
// position restarts at `now` when the track (its uri or title) changes.
void rebuild_group(wexo_model::Group& group, const AvRaw& raw, std::string_view base_url,
                   uint64_t now);

}  // namespace wexo_state
