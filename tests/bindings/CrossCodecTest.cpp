// The app's codec against the core's: bytes the app writes are what the core reads, field by
// field, and the other way round. This executable reaches into the core's model library, which
// the bindings themselves never see.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bindings/BufferConverters.h"
#include "model/codec.h"

namespace {

namespace app = ombrix;
namespace core = wexo_model;

// ---- The core's value for each app value, field by field ----

template <class CoreEnum, class AppEnum>
CoreEnum toCoreEnum(AppEnum value) {
  // Carries the number across and not the name, so it is right only while both enums number their
  // cases alike.
  return static_cast<CoreEnum>(static_cast<int32_t>(value));
}

// These must be declared ahead of the list templates below. A template finds an unqualified toCore
// either among the declarations visible at its definition or in the namespaces of the argument
// types, and this unnamed namespace is not one of those. They also let records convert nested
// records that are defined further down.
core::Recurrence toCore(const app::Recurrence& v);
core::PlayerCaps toCore(const app::PlayerCaps& v);
core::Player toCore(const app::Player& v);
core::PlayMode toCore(const app::PlayMode& v);
core::NowPlaying toCore(const app::NowPlaying& v);
core::Group toCore(const app::Group& v);
core::Household toCore(const app::Household& v);
core::QueueItem toCore(const app::QueueItem& v);
core::QueuePage toCore(const app::QueuePage& v);
core::BrowseItem toCore(const app::BrowseItem& v);
core::BrowsePage toCore(const app::BrowsePage& v);
core::SearchResults toCore(const app::SearchResults& v);
core::SpeakerClock toCore(const app::SpeakerClock& v);
core::Alarm toCore(const app::Alarm& v);
core::CoreConfig toCore(const app::CoreConfig& v);
core::CoreStatus toCore(const app::CoreStatus& v);
core::StateDelta toCore(const app::StateDelta& v);
core::WexoError toCore(const app::WexoError& v);

core::PlayAction toCore(app::PlayAction v) {
  return toCoreEnum<core::PlayAction>(v);
}

// T is the core's element type and has to be named by the caller. Order and duplicates are kept,
// and an empty list gives an empty vector.
template <class T>
std::vector<T> toCoreList(const auto& items) {
  std::vector<T> out;
  for (const auto& item : items) {
    out.push_back(toCore(item));
  }
  return out;
}

// Lets crossesBothWays take a whole list as its value. The call to front() sits inside decltype
// and is never evaluated, so an empty list is fine here.
template <class T>
auto toCore(const std::vector<T>& items) {
  return toCoreList<decltype(toCore(items.front()))>(items);
}

// The app keeps one type per case, with days only in Custom, while the core has a kind beside a
// list of days. For the other cases the list stays empty.
core::Recurrence toCore(const app::Recurrence& v) {
  std::vector<core::Weekday> days;
  if (const auto* custom = v.as<app::Recurrence::Custom>()) {
    for (const app::Weekday d : custom->days) {
      days.push_back(toCoreEnum<core::Weekday>(d));
    }
  }
  return core::Recurrence{toCoreEnum<core::Recurrence::Kind>(v.kind()), days};
}

// Values are passed by position, here and in the record conversions below. Two neighbours of the
// same type in the wrong order would still compile, which is why the samples give neighbouring
// fields different values.
core::PlayerCaps toCore(const app::PlayerCaps& v) {
  return {v.lineIn, v.tvInput, v.fixedVolume, v.isPortable};
}

// Mostly texts in a row, so the order of this list is what ties each app field to its core field.
core::Player toCore(const app::Player& v) {
  return {v.id,          v.roomName,  v.modelName,
          v.modelNumber, v.ip,        v.softwareVersion,
          v.icon,        v.isVisible, toCore(v.capabilities),
          v.volume,      v.muted,     v.online};
}

core::PlayMode toCore(const app::PlayMode& v) {
  return {v.shuffle, toCoreEnum<core::RepeatMode>(v.repeat)};
}

core::NowPlaying toCore(const app::NowPlaying& v) {
  return {v.title, v.artist, v.album, v.station, v.durationMs, v.artKey, v.uri, v.queuePosition};
}

// An optional record needs its own step, since its content has to be converted too. Optionals of
// plain values, such as the sleep timer, pass through as they are.
core::Group toCore(const app::Group& v) {
  std::optional<core::NowPlaying> nowPlaying;
  if (v.nowPlaying) {
    nowPlaying = toCore(*v.nowPlaying);
  }
  return {v.id,
          v.coordinatorId,
          v.memberIds,
          v.displayName,
          toCoreEnum<core::TransportState>(v.transport),
          toCore(v.playMode),
          v.crossfade,
          nowPlaying,
          v.positionMs,
          v.positionSampledAtMs,
          v.groupVolume,
          v.groupMuted,
          v.sleepTimerRemainingS,
          v.sleepTimerSampledAtMs,
          toCoreEnum<core::SourceKind>(v.source)};
}

// Players and groups are converted element by element, and each group in turn converts its play
// mode and track.
core::Household toCore(const app::Household& v) {
  return {v.id,
          toCoreEnum<core::SonosGen>(v.generation),
          toCoreList<core::Player>(v.players),
          toCoreList<core::Group>(v.groups),
          v.lastUpdatedMs,
          v.stale};
}

core::QueueItem toCore(const app::QueueItem& v) {
  return {v.position, v.title, v.artist, v.album, v.durationMs, v.artKey};
}

core::QueuePage toCore(const app::QueuePage& v) {
  return {toCoreList<core::QueueItem>(v.items), v.start, v.total, v.updateId};
}

core::BrowseItem toCore(const app::BrowseItem& v) {
  return {v.id,       v.parentId, v.title,     v.subtitle, toCoreEnum<core::ItemKind>(v.kind),
          v.artKey,   v.playable, v.browsable, v.uri,      v.metadata,
          v.queueable};
}

core::BrowsePage toCore(const app::BrowsePage& v) {
  return {toCoreList<core::BrowseItem>(v.items), v.start, v.total, v.updateId};
}

// All three lists have the same element type, so only their order keeps artists, albums and tracks
// apart.
core::SearchResults toCore(const app::SearchResults& v) {
  return {toCoreList<core::BrowseItem>(v.artists), toCoreList<core::BrowseItem>(v.albums),
          toCoreList<core::BrowseItem>(v.tracks)};
}

core::SpeakerClock toCore(const app::SpeakerClock& v) {
  return {v.localTime, v.utcTime, v.utcOffsetMinutes};
}

core::Alarm toCore(const app::Alarm& v) {
  return {v.id,
          v.roomId,
          v.startTime,
          v.duration,
          toCore(v.recurrence),
          v.enabled,
          v.programUri,
          v.programTitle,
          v.programMetadata,
          toCore(v.playMode),
          v.volume,
          v.includeLinkedZones};
}

core::CoreConfig toCore(const app::CoreConfig& v) {
  return {v.cacheDir,
          v.manualIps,
          v.preferredInterface,
          v.disableSsdp,
          v.enableS1Experimental,
          v.forcePolling,
          v.commandTimeoutMs,
          v.internetArt};
}

// The core's status always has a message and a flag. Cases other than NetworkError leave them at
// the empty text and false given here.
core::CoreStatus toCore(const app::CoreStatus& v) {
  core::CoreStatus out{toCoreEnum<core::CoreStatus::Kind>(v.kind()), "", false};
  if (const auto* error = v.as<app::CoreStatus::NetworkError>()) {
    out.message = error->message;
    out.local_network_denied = error->localNetworkDenied;
  }
  return out;
}

// Tries one case after another; as() gives null for a case the delta does not hold.
core::StateDelta toCore(const app::StateDelta& v) {
  using D = app::StateDelta;
  if (const auto* c = v.as<D::HouseholdUpdated>()) {
    return core::HouseholdUpdated{toCore(c->household)};
  }
  if (const auto* c = v.as<D::HouseholdRemoved>()) {
    return core::HouseholdRemoved{c->householdId};
  }
  if (const auto* c = v.as<D::GroupUpdated>()) {
    return core::GroupUpdated{c->householdId, toCore(c->group)};
  }
  if (const auto* c = v.as<D::PlayerUpdated>()) {
    return core::PlayerUpdated{c->householdId, toCore(c->player)};
  }
  if (const auto* c = v.as<D::QueueChanged>()) {
    return core::QueueChanged{c->householdId, c->coordinatorId};
  }
  if (const auto* c = v.as<D::ContentChanged>()) {
    return core::ContentChanged{c->householdId, c->objectId};
  }
  // The pointer is dereferenced without a test, so AlarmsChanged has to be the one case left at
  // this point. A case added to StateDelta needs its own branch above.
  return core::AlarmsChanged{v.as<D::AlarmsChanged>()->householdId};
}

// The core's errors are built through one named function per case, so no numeric tag is cast here
// and a case paired with the wrong function shows up as a mismatch in crossesBothWays.
core::WexoError toCore(const app::WexoError& v) {
  using E = app::WexoError;
  if (const auto* c = v.as<E::Unreachable>()) {
    return core::WexoError::unreachable(c->playerId);
  }
  if (const auto* c = v.as<E::UpnpFault>()) {
    return core::WexoError::upnp_fault(c->code, c->description);
  }
  // This case has no payload, so testing for its presence is enough.
  if (v.as<E::NotCoordinator>() != nullptr) {
    return core::WexoError::not_coordinator();
  }
  if (const auto* c = v.as<E::Unsupported>()) {
    return core::WexoError::unsupported(c->feature);
  }
  if (const auto* c = v.as<E::Parse>()) {
    return core::WexoError::parse(c->context);
  }
  if (const auto* c = v.as<E::Io>()) {
    return core::WexoError::io(c->message);
  }
  if (const auto* c = v.as<E::NotFound>()) {
    return core::WexoError::not_found(c->id);
  }
  if (const auto* c = v.as<E::NotPlayable>()) {
    return core::WexoError::not_playable(c->message);
  }
  // Timeout is what remains after the branches above. An error case added without a branch would
  // also end up here and fail the comparison.
  return core::WexoError::timeout();
}

// Both directions for one value: the app's bytes read by the core give the core's value, the
// core's bytes are the app's bytes, and the app reads them back to the same value.
template <class App>
void crossesBothWays(const App& value) {
  // The expected value comes from the field-by-field conversion and not from either codec, which
  // gives both codecs an independent reference.
  const auto expected = toCore(value);
  using Core = std::decay_t<decltype(expected)>;
  // Order of the checks: the core reads the app's bytes, the core's own bytes must be identical,
  // and the app then reads the core's bytes. Equal bytes alone would not prove that either side
  // reads them into the right fields.
  const std::vector<uint8_t> appBytes = app::encodeValue(value);
  const auto coreRead = core::buffer::read_whole<Core>(appBytes);
  // Fatal because value() is used next. It leaves this helper only; the calling test carries on
  // with its next value.
  ASSERT_TRUE(coreRead.ok()) << coreRead.error();
  EXPECT_TRUE(coreRead.value() == expected);
  EXPECT_EQ(core::buffer::encode(expected), appBytes);
  EXPECT_EQ(app::decodeValue<App>(core::buffer::encode(expected)), value);
}

// ---- Samples: every field set to something its neighbours are not ----

app::NowPlaying nowPlaying() {
  // The album is absent between a present artist and station, so a codec that confused the three
  // would put a text in the wrong place.
  return {.title = "Song",
          .artist = "Artist",
          .album = std::nullopt,
          .station = "Station",
          .durationMs = 215000,
          .artKey = "/getaa?s=1&u=x",
          .uri = "x-file-cifs://nas/a.flac",
          .queuePosition = 12};
}

// The capabilities alternate between true and false, so swapping two neighbours changes the
// result.
app::Player player(const std::string& id) {
  return {
      .id = id,
      .roomName = "Kitchen",
      .modelName = "Five",
      .modelNumber = "S22",
      .ip = "192.168.1.20",
      .softwareVersion = "79.1",
      .icon = std::nullopt,
      .isVisible = true,
      .capabilities = {.lineIn = true, .tvInput = false, .fixedVolume = true, .isPortable = false},
      .volume = 23,
      .muted = true,
      .online = false};
}

// The two sample times differ in their last digits, 123 and 456, so that mixing them up is
// noticed.
app::Group group(const std::string& id) {
  return {.id = id,
          .coordinatorId = "RINCON_A",
          .memberIds = {"RINCON_A", "RINCON_B"},
          .displayName = "Kitchen + 1",
          .transport = app::TransportState::transitioning,
          .playMode = {.shuffle = true, .repeat = app::RepeatMode::one},
          .crossfade = true,
          .nowPlaying = nowPlaying(),
          .positionMs = 61000,
          .positionSampledAtMs = 1700000000123,
          .groupVolume = 41,
          .groupMuted = false,
          .sleepTimerRemainingS = 900,
          .sleepTimerSampledAtMs = 1700000000456,
          .source = app::SourceKind::lineIn};
}

// Puts a group with track and timer next to one without either. The second group's bytes are
// shorter, so a misread optional in one group would throw off whatever follows it.
app::Household household() {
  app::Group idle = group("G2");
  idle.nowPlaying = std::nullopt;
  idle.sleepTimerRemainingS = std::nullopt;
  return {.id = "Sonos_H1",
          .generation = app::SonosGen::s2,
          .players = {player("RINCON_A"), player("RINCON_B")},
          .groups = {group("G1"), idle},
          .lastUpdatedMs = 1700000000789,
          .stale = true};
}

// Differs from the sample item of the buffer tests in its optionals: here the subtitle is absent,
// and the art key and metadata are present.
app::BrowseItem browseItem(const std::string& id) {
  return {.id = id,
          .parentId = "A:ALBUM",
          .title = "Title",
          .subtitle = std::nullopt,
          .kind = app::ItemKind::composer,
          .artKey = "art",
          .playable = false,
          .browsable = true,
          .uri = "x-rincon-playlist:RINCON_A#A:ALBUM/x",
          .metadata = "<DIDL-Lite/>",
          .queueable = true};
}

// The recurrence is a parameter so that one sample alarm can carry each of its cases.
app::Alarm alarm(app::Recurrence recurrence) {
  return {.id = "14",
          .roomId = "RINCON_A",
          .startTime = "06:45:00",
          .duration = "01:30:00",
          .recurrence = std::move(recurrence),
          .enabled = true,
          .programUri = "x-rincon-buzzer:0",
          .programTitle = std::nullopt,
          .programMetadata = "",
          .playMode = {.shuffle = false, .repeat = app::RepeatMode::all},
          .volume = 255,
          .includeLinkedZones = true};
}

TEST(CrossCodec, Records) {
  // The reverse of the pattern in player(), so across both samples each flag is seen as true and
  // as false.
  crossesBothWays(
      app::PlayerCaps{.lineIn = false, .tvInput = true, .fixedVolume = false, .isPortable = true});
  crossesBothWays(player("RINCON_A"));
  crossesBothWays(app::PlayMode{.shuffle = true, .repeat = app::RepeatMode::off});
  crossesBothWays(nowPlaying());
  crossesBothWays(group("G1"));
  crossesBothWays(household());
  const app::QueueItem item{.position = 3,
                            .title = "Q",
                            .artist = std::nullopt,
                            .album = "Album",
                            .durationMs = std::nullopt,
                            .artKey = "k"};
  crossesBothWays(item);
  // The total of 250 is unrelated to the two items sent: the codec must carry it as given and not
  // derive it from the list.
  crossesBothWays(app::QueuePage{.items = {item, item}, .start = 100, .total = 250, .updateId = 9});
  crossesBothWays(browseItem("A:ALBUM/x"));
  crossesBothWays(app::BrowsePage{
      .items = {browseItem("1"), browseItem("2")}, .start = 0, .total = 2, .updateId = 77});
  // Lists of one, none and two entries, so a list read into the wrong place changes the counts.
  crossesBothWays(app::SearchResults{
      .artists = {browseItem("A")}, .albums = {}, .tracks = {browseItem("T1"), browseItem("T2")}});
  // The negative offset checks that the minutes are carried as a signed number.
  crossesBothWays(app::SpeakerClock{.localTime = "2024-03-31 02:30:00",
                                    .utcTime = "2024-03-31 00:30:00",
                                    .utcOffsetMinutes = -345});
  // Sunday before Wednesday is deliberate: days must keep the order given, and a codec that sorted
  // them would fail.
  crossesBothWays(alarm(app::Recurrence::Custom{{app::Weekday::sun, app::Weekday::wed}}));
  crossesBothWays(app::CoreConfig{.cacheDir = "/home/u/.cache/ombrix",
                                  .manualIps = {"10.0.0.2", "10.0.0.3"},
                                  .preferredInterface = "eth0",
                                  .disableSsdp = false,
                                  .enableS1Experimental = true,
                                  .forcePolling = false,
                                  .commandTimeoutMs = 4000,
                                  .internetArt = true});
  // Goes through the vector overload of toCore. The default household puts empty texts and lists
  // right behind a full one.
  crossesBothWays(std::vector<app::Household>{household(), app::Household{}});
  crossesBothWays(std::vector<app::Alarm>{alarm(app::Recurrence::Daily{})});
}

TEST(CrossCodec, EveryCaseOfEveryEnum) {
  // The loops here walk the tags from 1 to the number of cases, so adding a case to an enum means
  // raising its bound. SonosGen and RepeatMode share this loop because both have three.
  for (int32_t tag = 1; tag <= 3; ++tag) {
    crossesBothWays(app::Household{.id = "H",
                                   .generation = static_cast<app::SonosGen>(tag),
                                   .players = {},
                                   .groups = {},
                                   .lastUpdatedMs = 0,
                                   .stale = false});
    crossesBothWays(app::PlayMode{.shuffle = false, .repeat = static_cast<app::RepeatMode>(tag)});
  }
  for (int32_t tag = 1; tag <= 4; ++tag) {
    // The enum is tested inside a full group, so a tag of the wrong width would also shift the
    // fields behind it.
    app::Group g = group("G");
    g.transport = static_cast<app::TransportState>(tag);
    crossesBothWays(g);
  }
  for (int32_t tag = 1; tag <= 5; ++tag) {
    app::Group g = group("G");
    g.source = static_cast<app::SourceKind>(tag);
    crossesBothWays(g);
  }
  for (int32_t tag = 1; tag <= 10; ++tag) {
    app::BrowseItem item = browseItem("I");
    item.kind = static_cast<app::ItemKind>(tag);
    crossesBothWays(item);
  }
  // Recurrence cases can carry data, so they are listed as values and not counted through as tags.
  crossesBothWays(alarm(app::Recurrence::Once{}));
  crossesBothWays(alarm(app::Recurrence::Daily{}));
  crossesBothWays(alarm(app::Recurrence::Weekdays{}));
  crossesBothWays(alarm(app::Recurrence::Weekends{}));
  // Custom without days must stay Custom and not turn into one of the cases that have no list.
  crossesBothWays(alarm(app::Recurrence::Custom{}));
  crossesBothWays(alarm(app::Recurrence::Custom{
      {app::Weekday::mon, app::Weekday::tue, app::Weekday::wed, app::Weekday::thu,
       app::Weekday::fri, app::Weekday::sat, app::Weekday::sun}}));

  // NetworkError is given a message and a true flag, since the defaults in toCore would hide a
  // lost one.
  for (const app::CoreStatus& s : std::vector<app::CoreStatus>{
           app::CoreStatus::Discovering{}, app::CoreStatus::Ready{},
           app::CoreStatus::PollingFallback{}, app::CoreStatus::NoSpeakers{},
           app::CoreStatus::NetworkError{"No route to host", true}}) {
    crossesBothWays(s);
  }
  // One value for each branch of the StateDelta conversion, including its final fall-through. The
  // first three cases with records inside also nest a full household, group and player.
  for (const app::StateDelta& d : std::vector<app::StateDelta>{
           app::StateDelta::HouseholdUpdated{household()}, app::StateDelta::HouseholdRemoved{"H1"},
           app::StateDelta::GroupUpdated{"H1", group("G1")},
           app::StateDelta::PlayerUpdated{"H1", player("RINCON_B")},
           app::StateDelta::QueueChanged{"H1", "RINCON_A"},
           app::StateDelta::ContentChanged{"H1", "SQ:"}, app::StateDelta::AlarmsChanged{"H1"}}) {
    crossesBothWays(d);
  }
  // The fault code -714 is negative on purpose: as a signed 32-bit number it is FF FF FD 36 on the
  // wire, and a reader that took it as unsigned would return a large positive code.
  for (const app::WexoError& e : std::vector<app::WexoError>{
           app::WexoError::Timeout{}, app::WexoError::Unreachable{"RINCON_A"},
           app::WexoError::UpnpFault{-714, "Illegal MIME-Type"}, app::WexoError::NotCoordinator{},
           app::WexoError::Unsupported{"S1"}, app::WexoError::Parse{"alarm 7"},
           app::WexoError::Io{"EOF"}, app::WexoError::NotFound{"G9"},
           app::WexoError::NotPlayable{"x"}}) {
    crossesBothWays(e);
  }
  for (int32_t tag = 1; tag <= 4; ++tag) {
    // Here the enum itself is the whole message, four bytes with nothing around them.
    crossesBothWays(static_cast<app::PlayAction>(tag));
  }
}

}  // namespace
