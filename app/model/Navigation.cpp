/*
 * Converts the library segments and default play choices to their raw texts and back, and a play
 * choice to the core's action. The reverse lookups run the kAll arrays through rawValue, so each
 * text is spelled in one place, but a case left out of its array could be written and never read
 * back.
 */
#include "model/Navigation.h"

namespace ombrix {

QString rawValue(LibrarySegment segment) {
  switch (segment) {
    case LibrarySegment::artists:
      return QStringLiteral("artists");
    case LibrarySegment::albumArtists:
      return QStringLiteral("albumArtists");
    case LibrarySegment::albums:
      return QStringLiteral("albums");
    case LibrarySegment::tracks:
      return QStringLiteral("tracks");
    case LibrarySegment::genres:
      return QStringLiteral("genres");
    case LibrarySegment::composers:
      return QStringLiteral("composers");
    case LibrarySegment::folders:
      return QStringLiteral("folders");
  }
  // Only a value outside the enum gets here. The switch has no default, so a compiler can warn
  // about a case that was added but not handled.
  return {};
}

QString rawValue(DefaultPlayAction action) {
  switch (action) {
    case DefaultPlayAction::replaceQueue:
      return QStringLiteral("replaceQueue");
    case DefaultPlayAction::playNext:
      return QStringLiteral("playNext");
    case DefaultPlayAction::addToEnd:
      return QStringLiteral("addToEnd");
  }
  return {};
}

std::optional<LibrarySegment> librarySegmentFromRaw(const QString& raw) {
  for (const LibrarySegment segment : kAllLibrarySegments) {
    if (rawValue(segment) == raw) {
      return segment;
    }
  }
  return std::nullopt;
}

std::optional<DefaultPlayAction> defaultPlayActionFromRaw(const QString& raw) {
  for (const DefaultPlayAction action : kAllDefaultPlayActions) {
    if (rawValue(action) == raw) {
      return action;
    }
  }
  return std::nullopt;
}

PlayAction toPlayAction(DefaultPlayAction action) {
  switch (action) {
    case DefaultPlayAction::replaceQueue:
      return PlayAction::replaceQueue;
    case DefaultPlayAction::playNext:
      return PlayAction::playNext;
    case DefaultPlayAction::addToEnd:
      return PlayAction::addToEnd;
  }
  // A value outside the enum falls back to replacing the queue.
  return PlayAction::replaceQueue;
}

}  // namespace ombrix
