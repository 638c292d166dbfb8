/*
 * Encodes and decodes records and enums with fields, one field after another, through BufferReader
 * and BufferWriter. Nested values go back through readValue and writeValue, so reading a Household
 * runs the converters of Player and Group, and a Group in turn those of PlayMode and NowPlaying.
 * The bytes carry no field names or types, so a read and its write must agree on order and width,
 * and a change to one needs the same change in the other. An enum starts with a tag that selects
 * which fields follow. liftText and lowerText stand apart: they move a bare text to or from a
 * whole buffer.
 */
#include "bindings/BufferConverters.h"

#include <type_traits>
#include <variant>

namespace ombrix {

// Records are read with designated initializers: the compiler holds them to declaration order, and
// the elements of a braced list are evaluated in order, so the fields are read in wire order.

Recurrence BufferConverter<Recurrence>::read(BufferReader& r) {
  // The tag is cast to Kind with no adjustment, and write casts kind() back the same way, so the
  // enumerator's number is the wire tag. The 5 is the number of cases and must grow with them, or
  // readEnumTag rejects the new tag with unexpectedEnumCase.
  switch (static_cast<Recurrence::Kind>(r.readEnumTag(5))) {
    case Recurrence::Kind::once:
      return Recurrence::Once{};
    case Recurrence::Kind::daily:
      return Recurrence::Daily{};
    case Recurrence::Kind::weekdays:
      return Recurrence::Weekdays{};
    case Recurrence::Kind::weekends:
      return Recurrence::Weekends{};
    // The case with fields leaves the switch and is read below it, which gives the function a
    // return on every path. The other enum readers here do the same with their last case.
    case Recurrence::Kind::custom:
      break;
  }
  // The days are a counted list of enum tags. A Custom with two days takes 16 bytes: 4 for the
  // tag, 4 for the count and 4 for each day.
  return Recurrence::Custom{readValue<std::vector<Weekday>>(r)};
}
void BufferConverter<Recurrence>::write(BufferWriter& w, const Recurrence& v) {
  w.writeEnumTag(static_cast<int32_t>(v.kind()));
  // The four cases without fields are complete after the tag, so they take 4 bytes. Read relies on
  // this and consumes nothing more for them.
  if (const auto* custom = v.as<Recurrence::Custom>()) {
    writeValue(w, custom->days);
  }
}

PlayerCaps BufferConverter<PlayerCaps>::read(BufferReader& r) {
  // One byte per flag. Swapping two of them on one side would go unnoticed at run time, because
  // each byte value is a valid boolean.
  return PlayerCaps{.lineIn = r.readBool(),
                    .tvInput = r.readBool(),
                    .fixedVolume = r.readBool(),
                    .isPortable = r.readBool()};
}
void BufferConverter<PlayerCaps>::write(BufferWriter& w, const PlayerCaps& v) {
  w.writeBool(v.lineIn);
  w.writeBool(v.tvInput);
  w.writeBool(v.fixedVolume);
  w.writeBool(v.isPortable);
}

Player BufferConverter<Player>::read(BufferReader& r) {
  // With empty texts and no icon a Player takes 33 bytes: 24 for the six text counts, 1 for the
  // icon's tag, 4 for the capabilities and 4 for the remaining single-byte fields.
  return Player{.id = r.readText(),
                .roomName = r.readText(),
                .modelName = r.readText(),
                .modelNumber = r.readText(),
                .ip = r.readText(),
                .softwareVersion = r.readText(),
                .icon = readValue<std::optional<std::string>>(r),
                .isVisible = r.readBool(),
                .capabilities = readValue<PlayerCaps>(r),
                .volume = r.readU8(),
                .muted = r.readBool(),
                .online = r.readBool()};
}
// The compiler checks the order of the designated initializers in read, but not the order of these
// statements. A field moved in the struct has to be moved here by hand.
void BufferConverter<Player>::write(BufferWriter& w, const Player& v) {
  w.writeText(v.id);
  w.writeText(v.roomName);
  w.writeText(v.modelName);
  w.writeText(v.modelNumber);
  w.writeText(v.ip);
  w.writeText(v.softwareVersion);
  writeValue(w, v.icon);
  w.writeBool(v.isVisible);
  writeValue(w, v.capabilities);
  w.writeU8(v.volume);
  w.writeBool(v.muted);
  w.writeBool(v.online);
}

PlayMode BufferConverter<PlayMode>::read(BufferReader& r) {
  // Five bytes: one for shuffle and a four-byte tag for repeat, which goes through the generic
  // enum converter and its case count.
  return PlayMode{.shuffle = r.readBool(), .repeat = readValue<RepeatMode>(r)};
}
void BufferConverter<PlayMode>::write(BufferWriter& w, const PlayMode& v) {
  w.writeBool(v.shuffle);
  writeValue(w, v.repeat);
}

NowPlaying BufferConverter<NowPlaying>::read(BufferReader& r) {
  // An absent optional is a single 0 byte, a present one a 1 followed by the value. So durationMs
  // takes 1 byte or 9, and the position of a later field depends on what came before; fields can't
  // be skipped or read out of order.
  return NowPlaying{.title = r.readText(),
                    .artist = readValue<std::optional<std::string>>(r),
                    .album = readValue<std::optional<std::string>>(r),
                    .station = readValue<std::optional<std::string>>(r),
                    .durationMs = readValue<std::optional<uint64_t>>(r),
                    .artKey = readValue<std::optional<std::string>>(r),
                    .uri = r.readText(),
                    .queuePosition = readValue<std::optional<uint32_t>>(r)};
}
void BufferConverter<NowPlaying>::write(BufferWriter& w, const NowPlaying& v) {
  w.writeText(v.title);
  writeValue(w, v.artist);
  writeValue(w, v.album);
  writeValue(w, v.station);
  writeValue(w, v.durationMs);
  writeValue(w, v.artKey);
  w.writeText(v.uri);
  writeValue(w, v.queuePosition);
}

Group BufferConverter<Group>::read(BufferReader& r) {
  // Both volume fields are single bytes, the times are 64-bit, and the sleep timer's remaining
  // seconds are an optional 32-bit number. Using a read of another width would shift each field
  // after it.
  return Group{.id = r.readText(),
               .coordinatorId = r.readText(),
               .memberIds = readValue<std::vector<std::string>>(r),
               .displayName = r.readText(),
               .transport = readValue<TransportState>(r),
               .playMode = readValue<PlayMode>(r),
               .crossfade = r.readBool(),
               .nowPlaying = readValue<std::optional<NowPlaying>>(r),
               .positionMs = r.readU64(),
               .positionSampledAtMs = r.readU64(),
               .groupVolume = r.readU8(),
               .groupMuted = r.readBool(),
               .sleepTimerRemainingS = readValue<std::optional<uint32_t>>(r),
               .sleepTimerSampledAtMs = r.readU64(),
               .source = readValue<SourceKind>(r)};
}
void BufferConverter<Group>::write(BufferWriter& w, const Group& v) {
  w.writeText(v.id);
  w.writeText(v.coordinatorId);
  writeValue(w, v.memberIds);
  w.writeText(v.displayName);
  writeValue(w, v.transport);
  writeValue(w, v.playMode);
  w.writeBool(v.crossfade);
  // Without a current item this is one 0 byte; otherwise the whole NowPlaying record follows the
  // tag inline.
  writeValue(w, v.nowPlaying);
  w.writeU64(v.positionMs);
  w.writeU64(v.positionSampledAtMs);
  w.writeU8(v.groupVolume);
  w.writeBool(v.groupMuted);
  writeValue(w, v.sleepTimerRemainingS);
  // Written even when sleepTimerRemainingS is absent. The sample time has no tag of its own, and
  // read expects its 8 bytes in both cases.
  w.writeU64(v.sleepTimerSampledAtMs);
  writeValue(w, v.source);
}

Household BufferConverter<Household>::read(BufferReader& r) {
  // A failure in a nested player or group passes straight through, and no partial Household is
  // returned. The reader then stands part way into the record, since only the single failing read
  // restores its offset, so decoding can't resume from there.
  return Household{.id = r.readText(),
                   .generation = readValue<SonosGen>(r),
                   .players = readValue<std::vector<Player>>(r),
                   .groups = readValue<std::vector<Group>>(r),
                   .lastUpdatedMs = r.readU64(),
                   .stale = r.readBool()};
}
void BufferConverter<Household>::write(BufferWriter& w, const Household& v) {
  w.writeText(v.id);
  writeValue(w, v.generation);
  // On reading, the count is checked against one byte per element, not the real size. A count of 3
  // with 40 bytes left is accepted, and the overflow is reported later, while the second player is
  // read, as one needs at least 33 bytes.
  writeValue(w, v.players);
  writeValue(w, v.groups);
  w.writeU64(v.lastUpdatedMs);
  w.writeBool(v.stale);
}

QueueItem BufferConverter<QueueItem>::read(BufferReader& r) {
  // Position comes first here and is a plain 32-bit number, unlike the optional queuePosition of
  // NowPlaying, which has a tag byte in front.
  return QueueItem{.position = r.readU32(),
                   .title = r.readText(),
                   .artist = readValue<std::optional<std::string>>(r),
                   .album = readValue<std::optional<std::string>>(r),
                   .durationMs = readValue<std::optional<uint64_t>>(r),
                   .artKey = readValue<std::optional<std::string>>(r)};
}
void BufferConverter<QueueItem>::write(BufferWriter& w, const QueueItem& v) {
  w.writeU32(v.position);
  w.writeText(v.title);
  writeValue(w, v.artist);
  writeValue(w, v.album);
  writeValue(w, v.durationMs);
  writeValue(w, v.artKey);
}

namespace {

// BrowsePage and QueuePage share one layout: the items, then start, total and updateId.
template <class Page>
Page readPage(BufferReader& r) {
  using Item = typename decltype(Page::items)::value_type;
  // Item is taken from the type of the page's items member, so the right element converter is
  // chosen without naming it. An empty page takes 16 bytes: a zero count and three 32-bit numbers.
  return Page{.items = readValue<std::vector<Item>>(r),
              .start = r.readU32(),
              .total = r.readU32(),
              .updateId = r.readU32()};
}

// The mirror of readPage. A field added to just one of the two page types can't go through these
// shared templates; that type then needs its own read and write.
template <class Page>
void writePage(BufferWriter& w, const Page& v) {
  writeValue(w, v.items);
  w.writeU32(v.start);
  w.writeU32(v.total);
  w.writeU32(v.updateId);
}

}  // namespace

// Page can't be deduced from the reader, so read names it, while write lets the compiler deduce it
// from the value.
QueuePage BufferConverter<QueuePage>::read(BufferReader& r) {
  return readPage<QueuePage>(r);
}
void BufferConverter<QueuePage>::write(BufferWriter& w, const QueuePage& v) {
  writePage(w, v);
}

BrowseItem BufferConverter<BrowseItem>::read(BufferReader& r) {
  // The optional texts are tagged one by one, so uri can be present without metadata. An absent
  // text and an empty one stay distinct: the first is one 0 byte, the second a 1 and a zero count,
  // 5 bytes.
  return BrowseItem{.id = r.readText(),
                    .parentId = r.readText(),
                    .title = r.readText(),
                    .subtitle = readValue<std::optional<std::string>>(r),
                    .kind = readValue<ItemKind>(r),
                    .artKey = readValue<std::optional<std::string>>(r),
                    .playable = r.readBool(),
                    .browsable = r.readBool(),
                    .uri = readValue<std::optional<std::string>>(r),
                    .metadata = readValue<std::optional<std::string>>(r),
                    .queueable = r.readBool()};
}
void BufferConverter<BrowseItem>::write(BufferWriter& w, const BrowseItem& v) {
  w.writeText(v.id);
  w.writeText(v.parentId);
  w.writeText(v.title);
  writeValue(w, v.subtitle);
  writeValue(w, v.kind);
  writeValue(w, v.artKey);
  w.writeBool(v.playable);
  w.writeBool(v.browsable);
  writeValue(w, v.uri);
  writeValue(w, v.metadata);
  w.writeBool(v.queueable);
}

BrowsePage BufferConverter<BrowsePage>::read(BufferReader& r) {
  return readPage<BrowsePage>(r);
}
void BufferConverter<BrowsePage>::write(BufferWriter& w, const BrowsePage& v) {
  writePage(w, v);
}

SearchResults BufferConverter<SearchResults>::read(BufferReader& r) {
  // Three lists of the same element type, told apart by position alone. Swapping two would still
  // decode without an error but file the items under the wrong heading. With no results the
  // encoding is three zero counts, 12 bytes.
  return SearchResults{.artists = readValue<std::vector<BrowseItem>>(r),
                       .albums = readValue<std::vector<BrowseItem>>(r),
                       .tracks = readValue<std::vector<BrowseItem>>(r)};
}
void BufferConverter<SearchResults>::write(BufferWriter& w, const SearchResults& v) {
  writeValue(w, v.artists);
  writeValue(w, v.albums);
  writeValue(w, v.tracks);
}

SpeakerClock BufferConverter<SpeakerClock>::read(BufferReader& r) {
  return SpeakerClock{
      .localTime = r.readText(), .utcTime = r.readText(), .utcOffsetMinutes = r.readI32()};
}
void BufferConverter<SpeakerClock>::write(BufferWriter& w, const SpeakerClock& v) {
  w.writeText(v.localTime);
  w.writeText(v.utcTime);
  // Signed, so an offset can be negative: -300 is written as its two's complement bytes FF FF FE
  // D4 and readI32 turns it back into -300.
  w.writeI32(v.utcOffsetMinutes);
}

Alarm BufferConverter<Alarm>::read(BufferReader& r) {
  // The recurrence sits in the middle and varies in length, so its reader must consume exactly
  // what its writer produced. One byte too many or too few and enabled would be taken from the
  // wrong place.
  return Alarm{.id = r.readText(),
               .roomId = r.readText(),
               .startTime = r.readText(),
               .duration = r.readText(),
               .recurrence = readValue<Recurrence>(r),
               .enabled = r.readBool(),
               .programUri = readValue<std::optional<std::string>>(r),
               .programTitle = readValue<std::optional<std::string>>(r),
               .programMetadata = readValue<std::optional<std::string>>(r),
               .playMode = readValue<PlayMode>(r),
               .volume = r.readU8(),
               .includeLinkedZones = r.readBool()};
}
void BufferConverter<Alarm>::write(BufferWriter& w, const Alarm& v) {
  w.writeText(v.id);
  w.writeText(v.roomId);
  w.writeText(v.startTime);
  w.writeText(v.duration);
  writeValue(w, v.recurrence);
  w.writeBool(v.enabled);
  writeValue(w, v.programUri);
  writeValue(w, v.programTitle);
  writeValue(w, v.programMetadata);
  // The same five-byte PlayMode record that a Group carries, so a change to its converter alters
  // the encoding of both.
  writeValue(w, v.playMode);
  w.writeU8(v.volume);
  w.writeBool(v.includeLinkedZones);
}

CoreConfig BufferConverter<CoreConfig>::read(BufferReader& r) {
  // Manual addresses are a list, where none is a zero count of 4 bytes; the preferred interface is
  // an optional, where none is a single 0 byte.
  return CoreConfig{.cacheDir = r.readText(),
                    .manualIps = readValue<std::vector<std::string>>(r),
                    .preferredInterface = readValue<std::optional<std::string>>(r),
                    .disableSsdp = r.readBool(),
                    .enableS1Experimental = r.readBool(),
                    .forcePolling = r.readBool(),
                    .commandTimeoutMs = r.readU32(),
                    .internetArt = r.readBool()};
}
void BufferConverter<CoreConfig>::write(BufferWriter& w, const CoreConfig& v) {
  w.writeText(v.cacheDir);
  writeValue(w, v.manualIps);
  writeValue(w, v.preferredInterface);
  w.writeBool(v.disableSsdp);
  w.writeBool(v.enableS1Experimental);
  w.writeBool(v.forcePolling);
  w.writeU32(v.commandTimeoutMs);
  w.writeBool(v.internetArt);
}

CoreStatus BufferConverter<CoreStatus>::read(BufferReader& r) {
  // NetworkError is the case with fields; the others end with the tag. As with Recurrence, the 5
  // has to match the number of cases.
  switch (static_cast<CoreStatus::Kind>(r.readEnumTag(5))) {
    case CoreStatus::Kind::discovering:
      return CoreStatus::Discovering{};
    case CoreStatus::Kind::ready:
      return CoreStatus::Ready{};
    case CoreStatus::Kind::pollingFallback:
      return CoreStatus::PollingFallback{};
    case CoreStatus::Kind::noSpeakers:
      return CoreStatus::NoSpeakers{};
    case CoreStatus::Kind::networkError:
      break;
  }
  // The braces guarantee that message is read before localNetworkDenied. As arguments of an
  // ordinary function call the two reads could run in either order.
  return CoreStatus::NetworkError{.message = r.readText(), .localNetworkDenied = r.readBool()};
}
void BufferConverter<CoreStatus>::write(BufferWriter& w, const CoreStatus& v) {
  w.writeEnumTag(static_cast<int32_t>(v.kind()));
  if (const auto* error = v.as<CoreStatus::NetworkError>()) {
    w.writeText(error->message);
    w.writeBool(error->localNetworkDenied);
  }
}

StateDelta BufferConverter<StateDelta>::read(BufferReader& r) {
  using D = StateDelta;
  // QueueChanged and ContentChanged have the same payload of two texts, as HouseholdRemoved and
  // AlarmsChanged have of one. The tag alone separates them, so a wrong tag would decode cleanly
  // into the wrong change.
  switch (static_cast<D::Kind>(r.readEnumTag(7))) {
    case D::Kind::householdUpdated:
      return D::HouseholdUpdated{readValue<Household>(r)};
    case D::Kind::householdRemoved:
      return D::HouseholdRemoved{r.readText()};
    case D::Kind::groupUpdated:
      // The household id comes before the group, since a Group doesn't carry the id of its
      // household.
      return D::GroupUpdated{.householdId = r.readText(), .group = readValue<Group>(r)};
    case D::Kind::playerUpdated:
      return D::PlayerUpdated{.householdId = r.readText(), .player = readValue<Player>(r)};
    case D::Kind::queueChanged:
      return D::QueueChanged{.householdId = r.readText(), .coordinatorId = r.readText()};
    case D::Kind::contentChanged:
      return D::ContentChanged{.householdId = r.readText(), .objectId = r.readText()};
    case D::Kind::alarmsChanged:
      break;
  }
  return D::AlarmsChanged{r.readText()};
}
void BufferConverter<StateDelta>::write(BufferWriter& w, const StateDelta& v) {
  using D = StateDelta;
  // The tag comes from kind() and the payload from the alternative held in v.value. The two must
  // agree, or the reader would apply one case's layout to another case's bytes.
  w.writeEnumTag(static_cast<int32_t>(v.kind()));
  std::visit(
      [&w](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        // The branches are chosen at compile time for each alternative. A plain if would not
        // compile, because the fields named in one branch don't exist in the other types.
        if constexpr (std::is_same_v<C, D::HouseholdUpdated>) {
          writeValue(w, c.household);
        } else if constexpr (std::is_same_v<C, D::HouseholdRemoved> ||
                             std::is_same_v<C, D::AlarmsChanged>) {
          w.writeText(c.householdId);
        } else if constexpr (std::is_same_v<C, D::GroupUpdated>) {
          w.writeText(c.householdId);
          writeValue(w, c.group);
        } else if constexpr (std::is_same_v<C, D::PlayerUpdated>) {
          w.writeText(c.householdId);
          writeValue(w, c.player);
        } else if constexpr (std::is_same_v<C, D::QueueChanged>) {
          w.writeText(c.householdId);
          w.writeText(c.coordinatorId);
        } else {
          // Stops the build when an alternative is added without a branch of its own, instead of
          // letting it fall into this one.
          static_assert(std::is_same_v<C, D::ContentChanged>);
          w.writeText(c.householdId);
          w.writeText(c.objectId);
        }
      },
      v.value);
}

WexoError BufferConverter<WexoError>::read(BufferReader& r) {
  using E = WexoError;
  // Nine cases, of which Timeout and NotCoordinator have no fields and end with the tag.
  switch (static_cast<E::Kind>(r.readEnumTag(9))) {
    case E::Kind::Timeout:
      return E::Timeout{};
    case E::Kind::Unreachable:
      return E::Unreachable{r.readText()};
    case E::Kind::UpnpFault:
      // The code is read as a signed number before the description, the order in which write puts
      // them.
      return E::UpnpFault{.code = r.readI32(), .description = r.readText()};
    case E::Kind::NotCoordinator:
      return E::NotCoordinator{};
    case E::Kind::Unsupported:
      return E::Unsupported{r.readText()};
    case E::Kind::Parse:
      return E::Parse{r.readText()};
    case E::Kind::Io:
      return E::Io{r.readText()};
    case E::Kind::NotFound:
      return E::NotFound{r.readText()};
    case E::Kind::NotPlayable:
      break;
  }
  return E::NotPlayable{r.readText()};
}
void BufferConverter<WexoError>::write(BufferWriter& w, const WexoError& v) {
  using E = WexoError;
  w.writeEnumTag(static_cast<int32_t>(v.kind()));
  // An alternative that matches no branch adds nothing after the tag, which is what Timeout and
  // NotCoordinator need. There is no final static_assert here, so a new case with fields compiles
  // without a branch; add one together with its read.
  std::visit(
      [&w](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, E::Unreachable>) {
          w.writeText(c.playerId);
        } else if constexpr (std::is_same_v<C, E::UpnpFault>) {
          w.writeI32(c.code);
          w.writeText(c.description);
        } else if constexpr (std::is_same_v<C, E::Unsupported>) {
          w.writeText(c.feature);
        } else if constexpr (std::is_same_v<C, E::Parse>) {
          w.writeText(c.context);
        } else if constexpr (std::is_same_v<C, E::Io> || std::is_same_v<C, E::NotPlayable>) {
          w.writeText(c.message);
        } else if constexpr (std::is_same_v<C, E::NotFound>) {
          w.writeText(c.id);
        }
      },
      v.value());
}

// The bytes are a view into the buffer, so they must be copied into the string before the buffer
// is released. The library passed has to be the one the buffer belongs to.
std::string liftText(WexoCoreBuffer buffer, BufferLibrary library) {
  const std::span<const uint8_t> bytes = detail::bufferBytes(buffer);
  std::string text(bytes.begin(), bytes.end());
  detail::releaseBuffer(buffer, library);
  return text;
}

// Without a count the length of the buffer is the length of the text: "ab" gives 2 bytes here but
// 6 through writeText. Such a buffer must be read with liftText, not liftFromBuffer.
WexoCoreBuffer lowerText(const std::string& text, BufferLibrary library) {
  return detail::makeBuffer(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
      library);
}

}  // namespace ombrix
