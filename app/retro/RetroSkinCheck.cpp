// The check every skin archive passes before it is installed or handed to the page, with libzip,
// and the archive the page is handed: written here from what the check unpacked, each file the
// page reads under the plain name it looks it up by.

#include <zip.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "retro/RetroSkinPictures.h"
#include "retro/RetroSkinStore.h"
#include "retro/StoredZip.h"

namespace ombrix {

namespace {

using Kind = RetroSkinError::Kind;

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

bool isMainBitmap(QByteArrayView name) {
  const QByteArrayView last = name.sliced(name.lastIndexOf('/') + 1);
  return last.compare("main.bmp", Qt::CaseInsensitive) == 0;
}

// A file the page is handed: the name it is filed under, and the entry it is written from.
struct PageFile {
  QByteArray name;
  zip_uint64_t index = 0;
  qint64 size = 0;
};

// What the entries unpacked so far add up to.
struct Tally {
  qint64 bytes = 0;
  qint64 pixels = 0;  // that the page's pictures ask the engine for
  bool mainBitmap = false;
  // The page's files by the name it looks them up by, the last entry of each: the page takes the
  // last of several that match.
  std::vector<std::pair<QByteArray, PageFile>> page;
};

struct Refusal {
  Kind kind;
  QByteArray file;  // the page's name of the picture at fault, where there is one
};

// Unpacks entry `index` to nowhere, adding it to `tally`, and notes it in `tally.page` when it is
// a file the page reads. The page's unpacker knows only these two methods; anything else would
// leave the page with a broken skin. An entry is read by its name as stored, byte for byte: one
// whose name the page's unpacker could read otherwise (RetroSkinPictures.h) is counted, but is
// nothing the page is handed. Of a picture the page decodes, what its headers need is kept until
// they are read.
std::optional<Refusal> unpackEntry(zip_t* archive, zip_uint64_t index, Tally& tally) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &stat) != 0 ||
      (stat.valid & ZIP_STAT_NAME) == 0) {
    return Refusal{Kind::damaged, {}};
  }
  if ((stat.valid & ZIP_STAT_COMP_METHOD) != 0 && stat.comp_method != ZIP_CM_STORE &&
      stat.comp_method != ZIP_CM_DEFLATE) {
    return Refusal{Kind::damaged, {}};
  }
  // An honest header is enough to refuse; a lying one is caught below.
  if ((stat.valid & ZIP_STAT_SIZE) != 0 &&
      stat.size > static_cast<zip_uint64_t>(RetroSkinLimits::entryBytes)) {
    return Refusal{Kind::unpacksTooLarge, {}};
  }
  const std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(archive, index, 0));
  if (file == nullptr) {
    return Refusal{Kind::damaged, {}};
  }
  const QByteArrayView name(stat.name);
  const bool plain = skinEntryNameIsPlain(name);
  // A folder's own entry carries nothing the page needs.
  const bool folder = name.endsWith('/');
  const bool main = plain && !folder && isMainBitmap(name);
  const SkinFile role = plain && !folder ? skinFileOf(name) : SkinFile{};
  QByteArray bytes;
  bool allOfPicture = false;
  std::array<char, 64 * 1024> buffer;
  qint64 size = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
    if (n < 0) {
      return Refusal{Kind::damaged, {}};  // also a checksum or size that does not match
    }
    if (n == 0) {
      break;
    }
    if (main && size == 0 && (n < 2 || buffer[0] != 'B' || buffer[1] != 'M')) {
      return Refusal{Kind::notASkin, {}};
    }
    if (size == 0) {
      allOfPicture = skinPictureNeedsAll(role.kind, QByteArrayView(buffer.data(), n));
    }
    size += n;
    tally.bytes += n;
    if (size > RetroSkinLimits::entryBytes || tally.bytes > RetroSkinLimits::totalBytes) {
      return Refusal{Kind::unpacksTooLarge, {}};
    }
    if (allOfPicture) {
      bytes.append(buffer.data(), n);
    } else if (role.kind != SkinPicture::none) {
      bytes.append(buffer.data(), std::clamp<qsizetype>(kSkinPictureHead - bytes.size(), 0, n));
    }
  }
  if (main && size == 0) {
    return Refusal{Kind::notASkin, {}};
  }
  if (role.kind == SkinPicture::none) {
    return std::nullopt;
  }
  const QByteArray pageName =
      role.base.toByteArray() + '.' + skinPageExtension(role.kind, bytes).toByteArray();
  if (!skinPictureAllowed(role.kind, bytes)) {
    return Refusal{Kind::unfitPicture,
                   role.base.toByteArray() + '.' + role.extension.toByteArray()};
  }
  const std::optional<qint64> pixels = skinPicturePixels(role.kind, bytes);
  if (!pixels) {
    return Refusal{Kind::unfitPicture, pageName};
  }
  tally.pixels += *pixels;
  if (tally.pixels > RetroSkinLimits::picturePixels) {
    return Refusal{Kind::pictureTooLarge, pageName};
  }
  tally.mainBitmap = tally.mainBitmap || (main && size > 0);
  // Sheets and cursors are looked up by name alone, and so is a text file.
  const QByteArray key = QByteArray::number(static_cast<int>(role.kind)) + role.base.toByteArray();
  const auto same = std::find_if(tally.page.begin(), tally.page.end(),
                                 [&](const auto& entry) { return entry.first == key; });
  const PageFile pageFile{pageName, index, size};
  if (same != tally.page.end()) {
    same->second = pageFile;
  } else {
    tally.page.emplace_back(key, pageFile);
  }
  return std::nullopt;
}

// Writes the page's files into `page`, unpacked again from the archive the check read.
bool writePage(zip_t* archive, const Tally& tally, StoredZipWriter& page) {
  qsizetype size = StoredZipWriter::kEndSize;
  for (const auto& entry : tally.page) {
    size += entry.second.size + 2 * entry.second.name.size() + StoredZipWriter::kEntryOverhead;
  }
  page.reserve(size);
  std::array<char, 64 * 1024> buffer;
  for (const auto& entry : tally.page) {
    const std::unique_ptr<zip_file_t, EntryCloser> file(
        zip_fopen_index(archive, entry.second.index, 0));
    if (file == nullptr) {
      return false;
    }
    page.begin(entry.second.name);
    qint64 written = 0;
    for (zip_int64_t n = 0; (n = zip_fread(file.get(), buffer.data(), buffer.size())) != 0;) {
      written += n;
      if (n < 0 || written > entry.second.size) {
        return false;
      }
      page.append(buffer.data(), n);
    }
    if (written != entry.second.size) {
      return false;
    }
    page.end();
  }
  return true;
}

std::optional<Refusal> check(const QByteArray& data, Tally& tally, StoredZipWriter* page) {
  if (data.size() > RetroSkinLimits::fileBytes) {
    return Refusal{Kind::tooLarge, {}};
  }
  if (!data.startsWith("PK")) {
    return Refusal{Kind::notASkin, {}};
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_buffer_create(data.constData(), static_cast<zip_uint64_t>(data.size()), 0, &error);
  if (source == nullptr) {
    zip_error_fini(&error);
    return Refusal{Kind::damaged, {}};
  }
  const std::unique_ptr<zip_t, ArchiveCloser> archive(
      zip_open_from_source(source, ZIP_RDONLY, &error));
  const int code = zip_error_code_zip(&error);
  zip_error_fini(&error);
  if (archive == nullptr) {
    zip_source_free(source);
    return Refusal{code == ZIP_ER_NOZIP ? Kind::notASkin : Kind::damaged, {}};
  }
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) {
    return Refusal{Kind::damaged, {}};
  }
  if (count > RetroSkinLimits::entries) {
    return Refusal{Kind::tooManyFiles, {}};
  }
  for (zip_int64_t i = 0; i < count; ++i) {
    if (std::optional<Refusal> refused =
            unpackEntry(archive.get(), static_cast<zip_uint64_t>(i), tally)) {
      return refused;
    }
  }
  if (!tally.mainBitmap) {
    return Refusal{Kind::notASkin, {}};
  }
  if (page != nullptr && !writePage(archive.get(), tally, *page)) {
    return Refusal{Kind::damaged, {}};
  }
  return std::nullopt;
}

RetroSkinError errorOf(const QString& name, const Refusal& refusal) {
  return RetroSkinError{refusal.kind, name, QString::fromLatin1(refusal.file)};
}

}  // namespace

std::optional<RetroSkinError> checkSkinArchive(const QString& name, const QByteArray& data) {
  Tally tally;
  if (const std::optional<Refusal> refused = check(data, tally, nullptr)) {
    return errorOf(name, *refused);
  }
  return std::nullopt;
}

RetroSkinPack packSkinForPage(const QString& name, const QByteArray& data) {
  Tally tally;
  StoredZipWriter page;
  if (const std::optional<Refusal> refused = check(data, tally, &page)) {
    return {std::nullopt, errorOf(name, *refused)};
  }
  return {page.finish(), std::nullopt};
}

}  // namespace ombrix
