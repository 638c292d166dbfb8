#pragma once

// Stored names of the enumerations in the topology cache, in variant order (the enums count
// from 1). Frozen: files written by earlier versions must keep loading. Internal to the
// discovery library.

#include <array>
#include <span>
#include <string_view>
#include <type_traits>

#include "model/records.h"

namespace wexo_discovery::detail {

inline constexpr std::array<std::string_view, 3> kGenNames = {"S1", "S2", "Unknown"};
inline constexpr std::array<std::string_view, 4> kTransportNames = {"Playing", "PausedPlayback",
                                                                    "Stopped", "Transitioning"};
inline constexpr std::array<std::string_view, 3> kRepeatNames = {"Off", "All", "One"};
inline constexpr std::array<std::string_view, 5> kSourceNames = {"Queue", "Radio", "LineIn", "Tv",
                                                                 "Other"};

template <class E>
constexpr std::span<const std::string_view> names_of() {
  if constexpr (std::is_same_v<E, wexo_model::SonosGen>) {
    return kGenNames;
  } else if constexpr (std::is_same_v<E, wexo_model::TransportState>) {
    return kTransportNames;
  } else if constexpr (std::is_same_v<E, wexo_model::RepeatMode>) {
    return kRepeatNames;
  } else {
    static_assert(std::is_same_v<E, wexo_model::SourceKind>);
    return kSourceNames;
  }
}

}  // namespace wexo_discovery::detail
