#pragma once

// The user's Retro Mode skins: ".wsz"/".zip" archives in one folder, listed after the built-in
// skin, installed from a dropped or chosen file and removed by id. The app never unpacks a skin;
// the page does.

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

// Why an install failed: the bytes are not a ZIP archive, or the folder or file could not be
// written (the system's reason in `detail`).
struct RetroSkinError {
  enum class Kind { notASkin, io };
  Kind kind = Kind::notASkin;
  QString name;    // the name the caller gave
  QString detail;  // io only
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
  // file holds exactly these bytes. Data that does not start like a ZIP archive is refused.
  RetroSkinInstall installSkin(const QString& name, const QByteArray& data) const;
  // Deletes a user skin's file. The built-in id and ids that are not plain file names do
  // nothing; failures are not reported.
  void removeSkin(const QString& id) const;
  // The bytes of the user skin file with this id, when the id is a plain file name.
  std::optional<QByteArray> readSkin(const QString& id) const;

 private:
  QString m_directory;
};

// The safe base name for a new skin file made from `name`: its last extension dropped, every
// character but letters, marks, numbers, space and "-_.()" replaced by "_", trimmed, at most 80
// characters; "Skin" when nothing is left.
QString skinDisplayName(const QString& name);

// The listed name of a skin file: the name without its extension, "_" shown as a space.
QString skinNameOfFile(const QString& fileName);

// `name` when it is a plain file name: not empty, not "." or "..", no "/" or NUL.
std::optional<QString> plainFileName(const QString& name);

}  // namespace ombrix
