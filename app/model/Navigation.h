#pragma once

// The main window's destinations, the library browser's segments and the user's default play
// choice. Route and LibrarySegment are never stored; DefaultPlayAction is stored in the settings
// by its raw text, so its raw texts are frozen.

#include <array>
#include <optional>

#include <QString>

#include "bindings/Records.h"

namespace ombrix {

enum class Route { nowPlaying, favourites, playlists, radio, library, search, alarms };

enum class LibrarySegment { artists, albumArtists, albums, tracks, genres, composers, folders };

enum class DefaultPlayAction { replaceQueue, playNext, addToEnd };

// Every case, in declaration order.
inline constexpr std::array<LibrarySegment, 7> kAllLibrarySegments = {
    LibrarySegment::artists, LibrarySegment::albumArtists, LibrarySegment::albums,
    LibrarySegment::tracks,  LibrarySegment::genres,       LibrarySegment::composers,
    LibrarySegment::folders};
inline constexpr std::array<DefaultPlayAction, 3> kAllDefaultPlayActions = {
    DefaultPlayAction::replaceQueue, DefaultPlayAction::playNext, DefaultPlayAction::addToEnd};

// Raw texts: the case names ("albumArtists", "replaceQueue").
QString rawValue(LibrarySegment segment);
QString rawValue(DefaultPlayAction action);
// The case whose raw text is `raw` exactly; none for any other text.
std::optional<LibrarySegment> librarySegmentFromRaw(const QString& raw);
std::optional<DefaultPlayAction> defaultPlayActionFromRaw(const QString& raw);

// The core's play action of the same name.
PlayAction toPlayAction(DefaultPlayAction action);

}  // namespace ombrix
