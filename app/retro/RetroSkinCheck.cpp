// The check every skin archive passes before it is installed or handed to the page, with libzip,
// and the archive the page is handed: written here from what the check unpacked.

#include <zip.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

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

bool isMainBitmap(const char* name) {
  const QString path = QString::fromUtf8(name);
  const QString last = path.mid(path.lastIndexOf(u'/') + 1);
  return last.compare(QLatin1StringView("main.bmp"), Qt::CaseInsensitive) == 0;
}

// What the entries unpacked so far add up to.
struct Tally {
  qint64 bytes = 0;
  qint64 pixels = 0;  // that the page's pictures ask the engine for
  bool mainBitmap = false;
};

// Unpacks entry `index` into `page` (to nowhere when there is none), adding it to `tally`. The
// page's unpacker knows only these two methods; anything else would leave the page with a broken
// skin. Of a picture the page decodes, what its headers need is kept until they are read.
std::optional<Kind> unpackEntry(zip_t* archive, zip_uint64_t index, Tally& tally,
                                StoredZipWriter* page) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
    return Kind::damaged;
  }
  if ((stat.valid & ZIP_STAT_COMP_METHOD) != 0 && stat.comp_method != ZIP_CM_STORE &&
      stat.comp_method != ZIP_CM_DEFLATE) {
    return Kind::damaged;
  }
  // An honest header is enough to refuse; a lying one is caught below.
  if ((stat.valid & ZIP_STAT_SIZE) != 0 &&
      stat.size > static_cast<zip_uint64_t>(RetroSkinLimits::entryBytes)) {
    return Kind::unpacksTooLarge;
  }
  const std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(archive, index, 0));
  if (file == nullptr) {
    return Kind::damaged;
  }
  const bool main = isMainBitmap(stat.name);
  const SkinPicture picture = skinPictureOf(stat.name);
  QByteArray pictureBytes;
  bool allOfPicture = false;
  // A folder's own entry carries nothing the page needs.
  const bool folder = QByteArrayView(stat.name).endsWith('/');
  if (page != nullptr && !folder) {
    page->begin(QByteArray(stat.name));
  }
  std::array<char, 64 * 1024> buffer;
  qint64 size = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
    if (n < 0) {
      return Kind::damaged;  // also a checksum or size that does not match what was unpacked
    }
    if (n == 0) {
      break;
    }
    if (main && size == 0 && (n < 2 || buffer[0] != 'B' || buffer[1] != 'M')) {
      return Kind::notASkin;
    }
    if (size == 0) {
      allOfPicture = skinPictureNeedsAll(picture, QByteArrayView(buffer.data(), n));
    }
    size += n;
    tally.bytes += n;
    if (size > RetroSkinLimits::entryBytes || tally.bytes > RetroSkinLimits::totalBytes) {
      return Kind::unpacksTooLarge;
    }
    if (picture != SkinPicture::none) {
      const qsizetype keep =
          allOfPicture ? n : std::clamp<qsizetype>(kSkinPictureHead - pictureBytes.size(), 0, n);
      pictureBytes.append(buffer.data(), keep);
    }
    if (page != nullptr && !folder) {
      page->append(buffer.data(), n);
    }
  }
  if (page != nullptr && !folder) {
    page->end();
  }
  const std::optional<qint64> pixels = skinPicturePixels(picture, pictureBytes);
  if (!pixels) {
    return Kind::notASkin;
  }
  tally.pixels += *pixels;
  if (tally.pixels > RetroSkinLimits::picturePixels) {
    return Kind::notASkin;
  }
  tally.mainBitmap = tally.mainBitmap || (main && size > 0);
  return std::nullopt;
}

// What the page archive of these entries takes if their headers tell the truth, within the caps:
// room made once instead of growing it entry by entry, which copies what was written each time.
qsizetype claimedSize(zip_t* archive, zip_int64_t count) {
  qint64 size = 0;
  qint64 names = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0) {
      continue;
    }
    if ((stat.valid & ZIP_STAT_SIZE) != 0) {
      size += static_cast<qint64>(std::min<zip_uint64_t>(stat.size, RetroSkinLimits::entryBytes));
    }
    if ((stat.valid & ZIP_STAT_NAME) != 0) {
      names += static_cast<qint64>(std::strlen(stat.name));
    }
  }
  return static_cast<qsizetype>(std::min(size, RetroSkinLimits::totalBytes) + 2 * names +
                                count * StoredZipWriter::kEntryOverhead +
                                StoredZipWriter::kEndSize);
}

std::optional<Kind> check(const QByteArray& data, StoredZipWriter* page) {
  if (data.size() > RetroSkinLimits::fileBytes) {
    return Kind::tooLarge;
  }
  if (!data.startsWith("PK")) {
    return Kind::notASkin;
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_buffer_create(data.constData(), static_cast<zip_uint64_t>(data.size()), 0, &error);
  if (source == nullptr) {
    zip_error_fini(&error);
    return Kind::damaged;
  }
  const std::unique_ptr<zip_t, ArchiveCloser> archive(
      zip_open_from_source(source, ZIP_RDONLY, &error));
  const int code = zip_error_code_zip(&error);
  zip_error_fini(&error);
  if (archive == nullptr) {
    zip_source_free(source);
    return code == ZIP_ER_NOZIP ? Kind::notASkin : Kind::damaged;
  }
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) {
    return Kind::damaged;
  }
  if (count > RetroSkinLimits::entries) {
    return Kind::tooManyFiles;
  }
  if (page != nullptr) {
    page->reserve(claimedSize(archive.get(), count));
  }
  Tally tally;
  for (zip_int64_t i = 0; i < count; ++i) {
    if (const std::optional<Kind> refused =
            unpackEntry(archive.get(), static_cast<zip_uint64_t>(i), tally, page)) {
      return refused;
    }
  }
  if (!tally.mainBitmap) {
    return Kind::notASkin;
  }
  return std::nullopt;
}

}  // namespace

std::optional<RetroSkinError> checkSkinArchive(const QString& name, const QByteArray& data) {
  if (const std::optional<Kind> refused = check(data, nullptr)) {
    return RetroSkinError{*refused, name, {}};
  }
  return std::nullopt;
}

RetroSkinPack packSkinForPage(const QString& name, const QByteArray& data) {
  StoredZipWriter page;
  if (const std::optional<Kind> refused = check(data, &page)) {
    return {std::nullopt, RetroSkinError{*refused, name, {}}};
  }
  return {page.finish(), std::nullopt};
}

}  // namespace ombrix
