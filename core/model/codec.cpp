/*
 * Turns the model's records, the enums with fields and WexoError into wire bytes and back. A plain
 * record is one list of fields, expanded into a writer and a reader that visit the fields' own
 * codecs in that order, so nested values need no extra code. Types whose fields depend on the case
 * put a 32-bit index first, and the reader checks its range before casting it or choosing a case.
 * A reader returns false at the first failure and leaves the text of it in the Reader.
 */
#include "model/codec.h"

#include <utility>

namespace wexo_model::buffer {

// One field list per record, shared by its writer and reader so the two cannot disagree.
#define WEXO_RECORD(T, ...)                     \
  void Codec<T>::write(Writer& w, const T& v) { \
    write_fields(w, __VA_ARGS__);               \
  }                                             \
  bool Codec<T>::read(Reader& r, T& v) {        \
    return read_fields(r, __VA_ARGS__);         \
  }

// The argument order is the wire order: swapping two fields of the same type still compiles but
// changes the format. Both generated functions call their parameter v, which the lists rely on. A
// failed read leaves the fields before the failure already overwritten in v.
WEXO_RECORD(PlayerCaps, v.line_in, v.tv_input, v.fixed_volume, v.is_portable)
WEXO_RECORD(Player, v.id, v.room_name, v.model_name, v.model_number, v.ip, v.software_version,
            v.icon, v.is_visible, v.capabilities, v.volume, v.muted, v.online)
WEXO_RECORD(PlayMode, v.shuffle, v.repeat)
WEXO_RECORD(NowPlaying, v.title, v.artist, v.album, v.station, v.duration_ms, v.art_key, v.uri,
            v.queue_position)
WEXO_RECORD(Group, v.id, v.coordinator_id, v.member_ids, v.display_name, v.transport, v.play_mode,
            v.crossfade, v.now_playing, v.position_ms, v.position_sampled_at_ms, v.group_volume,
            v.group_muted, v.sleep_timer_remaining_s, v.sleep_timer_sampled_at_ms, v.source)
WEXO_RECORD(Household, v.id, v.generation, v.players, v.groups, v.last_updated_ms, v.stale)
WEXO_RECORD(QueueItem, v.position, v.title, v.artist, v.album, v.duration_ms, v.art_key)
WEXO_RECORD(QueuePage, v.items, v.start, v.total, v.update_id)
WEXO_RECORD(BrowseItem, v.id, v.parent_id, v.title, v.subtitle, v.kind, v.art_key, v.playable,
            v.browsable, v.uri, v.metadata, v.queueable)
WEXO_RECORD(BrowsePage, v.items, v.start, v.total, v.update_id)
WEXO_RECORD(SearchResults, v.artists, v.albums, v.tracks)
WEXO_RECORD(SpeakerClock, v.local_time, v.utc_time, v.utc_offset_minutes)
WEXO_RECORD(Alarm, v.id, v.room_id, v.start_time, v.duration, v.recurrence, v.enabled,
            v.program_uri, v.program_title, v.program_metadata, v.play_mode, v.volume,
            v.include_linked_zones)
WEXO_RECORD(CoreConfig, v.cache_dir, v.manual_ips, v.preferred_interface, v.disable_ssdp,
            v.enable_s1_experimental, v.force_polling, v.command_timeout_ms, v.internet_art)

#undef WEXO_RECORD

// ---- Recurrence: days travel only with Custom. ----

void Codec<Recurrence>::write(Writer& w, const Recurrence& value) {
  // The enumerator's value goes out as it is, so the numbering of Kind is part of the format.
  w.write_enum_index(static_cast<int32_t>(value.kind));
  if (value.kind == Recurrence::Kind::Custom) {
    buffer::write(w, value.days);
  }
}

bool Codec<Recurrence>::read(Reader& r, Recurrence& out) {
  int32_t index = 0;
  // An index outside 1..5 fails here, before the cast below. A sixth kind would need this count
  // raised, or its values could be written but not read back.
  if (!r.read_enum_index("Recurrence", 5, index)) {
    return false;
  }
  // Fields are read into a local value, so a failure leaves out as it was. For kinds other than
  // Custom the days stay empty, whatever the written value held.
  Recurrence value{static_cast<Recurrence::Kind>(index), {}};
  if (value.kind == Recurrence::Kind::Custom && !buffer::read(r, value.days)) {
    return false;
  }
  out = std::move(value);
  return true;
}

// ---- CoreStatus: message and flag travel only with NetworkError. ----

void Codec<CoreStatus>::write(Writer& w, const CoreStatus& value) {
  w.write_enum_index(static_cast<int32_t>(value.kind));
  if (value.kind == CoreStatus::Kind::NetworkError) {
    write_fields(w, value.message, value.local_network_denied);
  }
}

bool Codec<CoreStatus>::read(Reader& r, CoreStatus& out) {
  int32_t index = 0;
  if (!r.read_enum_index("CoreStatus", 5, index)) {
    return false;
  }
  // The empty message and false flag are what a reader gets for each kind other than NetworkError.
  CoreStatus value{static_cast<CoreStatus::Kind>(index), {}, false};
  if (value.kind == CoreStatus::Kind::NetworkError &&
      !read_fields(r, value.message, value.local_network_denied)) {
    return false;
  }
  out = std::move(value);
  return true;
}

// ---- StateDelta: the variant index + 1 is the wire index. ----

namespace {

// One overload per kind of delta, chosen by static type from std::visit. An alternative of
// StateDelta that matches no overload stops the build.
void write_delta_fields(Writer& w, const HouseholdUpdated& d) {
  write_fields(w, d.household);
}
void write_delta_fields(Writer& w, const HouseholdRemoved& d) {
  write_fields(w, d.household_id);
}
void write_delta_fields(Writer& w, const GroupUpdated& d) {
  write_fields(w, d.household_id, d.group);
}
void write_delta_fields(Writer& w, const PlayerUpdated& d) {
  write_fields(w, d.household_id, d.player);
}
void write_delta_fields(Writer& w, const QueueChanged& d) {
  write_fields(w, d.household_id, d.coordinator_id);
}
void write_delta_fields(Writer& w, const ContentChanged& d) {
  write_fields(w, d.household_id, d.object_id);
}
void write_delta_fields(Writer& w, const AlarmsChanged& d) {
  write_fields(w, d.household_id);
}

// These lists are kept apart from the writers' lists above, so a field added or moved in one must
// be changed the same way in the other.
bool read_delta_fields(Reader& r, HouseholdUpdated& d) {
  return read_fields(r, d.household);
}
bool read_delta_fields(Reader& r, HouseholdRemoved& d) {
  return read_fields(r, d.household_id);
}
bool read_delta_fields(Reader& r, GroupUpdated& d) {
  return read_fields(r, d.household_id, d.group);
}
bool read_delta_fields(Reader& r, PlayerUpdated& d) {
  return read_fields(r, d.household_id, d.player);
}
bool read_delta_fields(Reader& r, QueueChanged& d) {
  return read_fields(r, d.household_id, d.coordinator_id);
}
bool read_delta_fields(Reader& r, ContentChanged& d) {
  return read_fields(r, d.household_id, d.object_id);
}
bool read_delta_fields(Reader& r, AlarmsChanged& d) {
  return read_fields(r, d.household_id);
}

// Turns the runtime index into a compile-time alternative by trying I = 0, 1, 2 and so on. With
// index 2, the calls for 0 and 1 pass it on and the call for 2 reads the fields. The constexpr
// test ends the recursion, since naming an alternative past the last one would not compile.
template <size_t I>
bool read_delta_case(Reader& r, size_t index, StateDelta& out) {
  if constexpr (I < std::variant_size_v<StateDelta>) {
    if (index != I) {
      return read_delta_case<I + 1>(r, index, out);
    }
    std::variant_alternative_t<I, StateDelta> value;
    if (!read_delta_fields(r, value)) {
      return false;
    }
    // The delta is replaced only once its fields have all been read.
    out.emplace<I>(std::move(value));
    return true;
  } else {
    return false;
  }
}

}  // namespace

void Codec<StateDelta>::write(Writer& w, const StateDelta& value) {
  w.write_enum_index(static_cast<int32_t>(value.index() + 1));
  std::visit([&w](const auto& d) { write_delta_fields(w, d); }, value);
}

bool Codec<StateDelta>::read(Reader& r, StateDelta& out) {
  int32_t index = 0;
  // The case count comes from the variant itself, so it follows when an alternative is added.
  // Reordering alternatives, however, renumbers the wire.
  if (!r.read_enum_index("StateDelta", static_cast<int32_t>(std::variant_size_v<StateDelta>),
                         index)) {
    return false;
  }
  // The range check guarantees an index of at least 1, so the subtraction cannot wrap: wire index
  // 1 becomes alternative 0.
  return read_delta_case<0>(r, static_cast<size_t>(index - 1), out);
}

// ---- WexoError ----

void Codec<WexoError>::write(Writer& w, const WexoError& value) {
  using Kind = WexoError::Kind;
  w.write_enum_index(static_cast<int32_t>(value.kind()));
  switch (value.kind()) {
    case Kind::Timeout:
    case Kind::NotCoordinator:
      return;
    // The code goes before the text, and the reader takes them in that order. Fault 714 with text
    // "x" is 13 bytes: index 3, code 714 and count 1 at four bytes each, then one byte of text.
    case Kind::UpnpFault:
      w.write_i32(value.code());
      w.write_text(value.text());
      return;
    case Kind::Unreachable:
    case Kind::Unsupported:
    case Kind::Parse:
    case Kind::Io:
    case Kind::NotFound:
    case Kind::NotPlayable:
      w.write_text(value.text());
      return;
  }
}

bool Codec<WexoError>::read(Reader& r, WexoError& out) {
  using Kind = WexoError::Kind;
  int32_t index = 0;
  if (!r.read_enum_index("WexoError", 9, index)) {
    return false;
  }
  const auto kind = static_cast<Kind>(index);
  // The two kinds without fields return before any text is read; otherwise the read would consume
  // bytes belonging to whatever follows the error.
  if (kind == Kind::Timeout) {
    out = WexoError::timeout();
    return true;
  }
  if (kind == Kind::NotCoordinator) {
    out = WexoError::not_coordinator();
    return true;
  }
  int32_t code = 0;
  // Only UpnpFault carries a code. For the other kinds the short circuit leaves the reader's
  // position alone, and the text comes next.
  if (kind == Kind::UpnpFault && !r.read_i32(code)) {
    return false;
  }
  std::string text;
  if (!r.read_text(text)) {
    return false;
  }
  // Each error is rebuilt through its factory, because the constructor is private, so its text
  // passes through the same UTF-8 cleaning as a locally made error.
  switch (kind) {
    case Kind::Unreachable:
      out = WexoError::unreachable(std::move(text));
      break;
    case Kind::UpnpFault:
      out = WexoError::upnp_fault(code, std::move(text));
      break;
    case Kind::Unsupported:
      out = WexoError::unsupported(std::move(text));
      break;
    case Kind::Parse:
      out = WexoError::parse(std::move(text));
      break;
    case Kind::Io:
      out = WexoError::io(std::move(text));
      break;
    case Kind::NotFound:
      out = WexoError::not_found(std::move(text));
      break;
    case Kind::NotPlayable:
      out = WexoError::not_playable(std::move(text));
      break;
    // Both kinds have returned above; they are listed so that the switch names every kind.
    case Kind::Timeout:
    case Kind::NotCoordinator:
      break;
  }
  return true;
}

}  // namespace wexo_model::buffer
