#pragma once

// What the skin store knows of the skin files in its folder without reading them: their sizes
// (from the folder's listing) and, kept in the folder as ".skin-hashes.json", a CRC-32 of each
// file as it was when last hashed, with the size and modification time it had then. An install
// compares the new skin with the files of its size only, and with each of those by its hash; a
// file is read only when no hash of it is known (put there by other means, or changed since), and
// a file whose hash matches is read to be sure, so the hash need not be one that cannot be forged
// and can be one that is quick to take. Adding a skin beside a thousand others reads none of them.
//
// The hash file lies in the user's folder like the skins: it is read with a cap and checked entry
// by entry, and what does not read is hashed again. It never leaves the store.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace ombrix {

// A skin file of the folder as its listing shows it.
struct SkinFileStat {
  QString name;
  qint64 size = 0;
  qint64 modifiedNs = 0;  // modification time, nanoseconds since the epoch
};

// The folder's skin files (isSkinFileName, regular files only, links not followed), in no
// particular order: the files RetroSkinStore::skins lists.
std::vector<SkinFileStat> listSkinFiles(const QString& directory);

// One file of the folder, when it is a regular file.
std::optional<SkinFileStat> statSkinFile(const QString& directory, const QString& name);

// The digest a skin is compared by.
QByteArray skinDigest(const QByteArray& data);

class SkinHashes {
 public:
  // The hashes kept in `directory`; none when the file is missing or does not read.
  static SkinHashes load(const QString& directory);

  // The hash of `file` when one is known for its present size and modification time.
  std::optional<QByteArray> known(const SkinFileStat& file) const;
  void remember(const SkinFileStat& file, const QByteArray& digest);
  // Forgets the files that are not in `present`.
  void keepOnly(const std::vector<SkinFileStat>& present);
  // Writes the hashes back when they changed. A failure only costs hashing again later.
  void save(const QString& directory) const;

  // The file's name in the skins folder (its extension is not a skin's, so it is never listed).
  static const QString& fileName();

 private:
  struct Entry {
    qint64 size = 0;
    qint64 modifiedNs = 0;
    QByteArray digest;
  };
  QHash<QString, Entry> m_entries;
  bool m_changed = false;
};

}  // namespace ombrix
