#pragma once

// The update feed: one JSON document served over HTTPS,
//
//   {"entries": [{"version": "1.4.0", "build": "140", "channel": "beta",
//                 "url": "https://example.invalid/Ombrix-1.4.0.AppImage", "length": 73400320,
//                 "sha256": "<64 hex digits>", "ed25519": "<base64 of the 64-byte signature>"}]}
//
// "build" and "channel" may be left out ("" and "stable"). The signature covers the text that
// `signedMessage` builds from the entry (version, build, channel, length and checksum), so an entry
// cannot be relabelled as a newer version or moved to another channel, and the checksum ties the
// signature to the downloaded bytes. Field names and the signed text are frozen: release tooling
// writes them.

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

namespace ombrix::update {

struct UpdateEntry {
  QString version;
  QString build;
  QString channel;  // "stable" or "beta"
  QUrl url;
  qint64 length = 0;
  QByteArray sha256;     // 32 raw bytes
  QByteArray signature;  // 64 raw bytes

  // "1.4.0 (140)", or the version alone without a build.
  QString displayVersion() const;
};

struct ParsedFeed {
  QList<UpdateEntry> entries;
  int skipped = 0;  // entries that were malformed or named an unknown channel
};

// Largest feed document read; anything longer is an error rather than an allocation.
inline constexpr qint64 kMaxFeedBytes = 1 << 20;
// Largest update accepted.
inline constexpr qint64 kMaxUpdateBytes = qint64{2} << 30;

// Reads a feed document. std::nullopt when it is not a JSON object with an "entries" array; a
// malformed entry is skipped (counted) and the others are kept.
std::optional<ParsedFeed> parseUpdateFeed(const QByteArray& json);

// Orders two versions: dotted numbers ("1.4", "1.4.0" and "1.4.0.0" are equal), then a release
// above its pre-releases ("1.4.0-beta.2" < "1.4.0"), pre-release identifiers compared as semantic
// versions do. Returns <0, 0 or >0; std::nullopt when either does not read as a version.
std::optional<int> compareVersions(const QString& a, const QString& b);

// Whether `entry` is newer than the running version: a higher version, or the same version with a
// higher numeric build. Anything that does not read as newer is not newer.
bool isNewer(const UpdateEntry& entry, const QString& currentVersion, const QString& currentBuild);

// The newest entry that is newer than the running version and whose channel may be offered:
// "stable" always, any other channel only when it is in `allowedChannels`.
std::optional<UpdateEntry> selectUpdate(const QList<UpdateEntry>& entries,
                                        const QSet<QString>& allowedChannels,
                                        const QString& currentVersion, const QString& currentBuild);

// The exact bytes the entry's Ed25519 signature is made over.
QByteArray signedMessage(const UpdateEntry& entry);

}  // namespace ombrix::update
