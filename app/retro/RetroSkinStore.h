#pragma once

// The user's Retro Mode skins: ".wsz"/".zip" archives in one folder, listed after the built-in
// skin, installed from a dropped or chosen file and removed by id. The page unpacks a skin; the
// app opens every archive first (checkSkinArchive) and hands the page an archive of its own
// making from what it unpacked (packSkinForPage), so that what reaches the page is what was
// checked, a skin of a size real skins have.

#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

namespace ombrix {

struct RetroSkin {
  QString id;    // the file name with its extension; also the stored setting
  QString name;  // the name shown to the user
  bool operator==(const RetroSkin&) const = default;
};
size_t qHash(const RetroSkin& skin, size_t seed = 0) noexcept;

// Why an install failed: the bytes are not a skin archive (not a ZIP archive, or none holding
// a main bitmap), the archive is larger than a skin is, holds too many files, unpacks to more
// than a skin does, or is damaged; its pictures are larger than a skin's, or one is not what a
// skin has in its place (its name as the page looks it up in `detail`); or the folder or file
// could not be written (the system's reason in `detail`).
struct RetroSkinError {
  enum class Kind {
    notASkin,
    tooLarge,
    tooManyFiles,
    unpacksTooLarge,
    damaged,
    pictureTooLarge,
    unfitPicture,
    io
  };
  Kind kind = Kind::notASkin;
  QString name;    // the name the caller gave
  QString detail;  // io, and the picture of pictureTooLarge and unfitPicture
  bool operator==(const RetroSkinError&) const = default;
  // What the user is told.
  QString description() const;
};

struct RetroSkinInstall {
  std::optional<RetroSkin> skin;
  std::optional<RetroSkinError> error;
  explicit operator bool() const { return skin.has_value(); }
};

class RetroSkinStore {
 public:
  static constexpr const char* kBuiltInId = "ombrix-classic.wsz";
  static constexpr const char* kBuiltInName = "Ombrix Classic";
  static RetroSkin builtIn();

  // The folder does not need to exist; it is created by the first install.
  explicit RetroSkinStore(QString directory);

  // $XDG_DATA_HOME/Ombrix/Skins (the temporary folder when no data folder is known).
  static QString defaultDirectory();
  const QString& directory() const { return m_directory; }

  // The built-in skin, then the folder's skins by name as a file browser orders them.
  std::vector<RetroSkin> skins() const;
  // The first listed skin with this id.
  std::optional<RetroSkin> skin(const QString& id) const;
  // Writes `data` as a new ".wsz" under a safe, unused name, or returns the listed skin whose
  // file holds exactly these bytes (found by size and a hash kept per skin, RetroSkinHashes.h:
  // the other skins are not read). Data that checkSkinArchive refuses is refused, and nothing is
  // written. May run on any thread, and should run off the GUI thread.
  RetroSkinInstall installSkin(const QString& name, const QByteArray& data) const;
  // Why the user skin with this id would not be handed to the page: unreadable, or refused by
  // checkSkinArchive; none when it passes. May run on any thread.
  std::optional<RetroSkinError> checkSkin(const QString& id) const;
  // Deletes a user skin's file. The built-in id and ids that are not plain file names do
  // nothing; failures are not reported.
  void removeSkin(const QString& id) const;
  // The bytes of the user skin file with this id, when the id is a plain file name naming a
  // regular file (not a link) of at most RetroSkinLimits::fileBytes. Never waits on the file.
  std::optional<QByteArray> readSkin(const QString& id) const;

 private:
  QString m_directory;
};

// What a skin archive may be. Real classic skins are a few hundred KB packed and one or two MB
// unpacked (their largest files are bitmaps of a few hundred KB); the caps leave them room and
// stop an archive built to expand. Sizes are bytes. Their pictures are a few hundred pixels a
// side, some 400,000 pixels in all; the page's engine takes 4 bytes a pixel to decode them, and
// the caps keep that to 16 MB.
struct RetroSkinLimits {
  static constexpr qint64 fileBytes = 8 * 1024 * 1024;
  static constexpr qint64 entries = 512;
  static constexpr qint64 entryBytes = 4 * 1024 * 1024;
  static constexpr qint64 totalBytes = 16 * 1024 * 1024;
  static constexpr qint64 pictureSide = 1024;
  static constexpr qint64 picturePixels = 4 * 1024 * 1024;
};

// Opens `data` as a ZIP archive and unpacks every entry to nowhere, counting: refused when the
// data is over the file cap, the archive has too many entries, an entry or all of them unpack to
// more than the caps (counted while unpacking: the sizes in the headers can lie), an entry cannot
// be read (damaged, encrypted, a method the page cannot unpack), no "main.bmp" bitmap is in it,
// or the pictures the page would decode from it are no skin's (RetroSkinPictures.h): a side over
// the cap or more pixels in all than the cap (pictureTooLarge); anything but a bitmap or PNG file
// where a sheet is, or an icon, cursor or animated cursor where a cursor is, or such a file with
// an odd header (unfitPicture). Memory stays at the
// archive, two small buffers (one for a picture's headers) and, for an animated cursor, that
// cursor, whatever the archive claims. `name` is the name the error reports. None when the
// archive passes.
std::optional<RetroSkinError> checkSkinArchive(const QString& name, const QByteArray& data);

// What the Retro page is handed for a skin file: the check above, and an archive written from
// the entries it unpacked, never the file as it came: the files the page reads (its sheets,
// cursors and text files; for each the last entry that the check took for it), stored, each under
// the plain ASCII name the page looks it up by ("PLEDIT.bmp", "NORMAL.cur"). Two readers of one
// file can disagree on what it holds (a second directory at its end, or one hidden in a comment)
// and on what a name says (a "." or ".." segment, an overlong UTF-8 form): the page's reader then
// finds only what the check read, where the check read it. The page's files are unpacked again to
// be written. Memory: the archive, the archive written (the page's files, at most
// RetroSkinLimits::totalBytes, and their headers) and two small buffers.
struct RetroSkinPack {
  std::optional<QByteArray> archive;
  std::optional<RetroSkinError> error;
};
RetroSkinPack packSkinForPage(const QString& name, const QByteArray& data);

// A skin file read without ever waiting on it (a FIFO would hold the open until some writer
// came): `bytes` holds at most `limit` bytes of a regular file. Otherwise `error` is the system's
// reason, or empty when the path names something else than a regular file (a FIFO, a device, a
// folder; where links are not followed, a link).
struct RetroSkinRead {
  std::optional<QByteArray> bytes;
  QString error;
};
// A file the user chose: links are followed, unless `followLinks` is false.
RetroSkinRead readSkinFile(const QString& path, qint64 limit, bool followLinks = true);

// The safe base name for a new skin file made from `name`: its last extension dropped, every
// character but letters, marks, numbers, space and "-_.()" replaced by "_", trimmed, at most 80
// characters and at most kMaxNameBytes in UTF-8 (cut between characters where one fits, else
// between code points); "Skin" when nothing is left.
QString skinDisplayName(const QString& name);
// Room left in a file name of 255 bytes for " <number>.wsz".
inline constexpr qsizetype kMaxNameBytes = 240;

// Whether a file of this name is a skin the store lists: its extension is "wsz" or "zip", in any
// case.
bool isSkinFileName(const QString& fileName);

// The listed name of a skin file: the name without its extension, "_" shown as a space.
QString skinNameOfFile(const QString& fileName);

// `name` when it is a plain file name: not empty, not "." or "..", no "/" or NUL.
std::optional<QString> plainFileName(const QString& name);

}  // namespace ombrix
