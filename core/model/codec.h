#pragma once

// The wire form of every record and enum of the model. Field and case order is the order of
// records.h and error.h (frozen): a record is its fields in order, an enum its index from 1 and
// then the fields of that case.

#include <cstdint>
#include <string_view>

#include "model/buffer.h"
#include "model/error.h"
#include "model/records.h"

namespace wexo_model::buffer {

#define WEXO_BUFFER_ENUM(E, text, count)           \
  template <>                                      \
  struct EnumTraits<E> {                           \
    static constexpr std::string_view name = text; \
    static constexpr int32_t case_count = count;   \
  };

WEXO_BUFFER_ENUM(SonosGen, "SonosGen", 3)
WEXO_BUFFER_ENUM(TransportState, "TransportState", 4)
WEXO_BUFFER_ENUM(RepeatMode, "RepeatMode", 3)
WEXO_BUFFER_ENUM(SourceKind, "SourceKind", 5)
WEXO_BUFFER_ENUM(ItemKind, "ItemKind", 10)
WEXO_BUFFER_ENUM(PlayAction, "PlayAction", 4)
WEXO_BUFFER_ENUM(Weekday, "Weekday", 7)

#undef WEXO_BUFFER_ENUM

#define WEXO_BUFFER_CODEC(T)                      \
  template <>                                     \
  struct Codec<T> {                               \
    static void write(Writer& w, const T& value); \
    static bool read(Reader& r, T& out);          \
  };

WEXO_BUFFER_CODEC(PlayerCaps)
WEXO_BUFFER_CODEC(Player)
WEXO_BUFFER_CODEC(PlayMode)
WEXO_BUFFER_CODEC(NowPlaying)
WEXO_BUFFER_CODEC(Group)
WEXO_BUFFER_CODEC(Household)
WEXO_BUFFER_CODEC(QueueItem)
WEXO_BUFFER_CODEC(QueuePage)
WEXO_BUFFER_CODEC(BrowseItem)
WEXO_BUFFER_CODEC(BrowsePage)
WEXO_BUFFER_CODEC(SearchResults)
WEXO_BUFFER_CODEC(SpeakerClock)
WEXO_BUFFER_CODEC(Alarm)
WEXO_BUFFER_CODEC(CoreConfig)
WEXO_BUFFER_CODEC(Recurrence)
WEXO_BUFFER_CODEC(StateDelta)
WEXO_BUFFER_CODEC(CoreStatus)

#undef WEXO_BUFFER_CODEC

template <>
struct Codec<WexoError> {
  static void write(Writer& w, const WexoError& value);
  static bool read(Reader& r, WexoError& out);
  static WexoError blank() { return WexoError::timeout(); }
};

}  // namespace wexo_model::buffer
