// The check every skin archive passes before it is installed or handed to the page, with libzip.

#include <zip.h>

#include <array>
#include <memory>

#include "retro/RetroSkinStore.h"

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

// Unpacks entry `index` to nowhere, adding its size to `total`. The page's unpacker knows only
// these two methods; anything else would leave the page with a broken skin.
std::optional<Kind> unpackEntry(zip_t* archive, zip_uint64_t index, qint64& total,
                                bool& mainBitmap) {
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
    size += n;
    total += n;
    if (size > RetroSkinLimits::entryBytes || total > RetroSkinLimits::totalBytes) {
      return Kind::unpacksTooLarge;
    }
  }
  mainBitmap = mainBitmap || (main && size > 0);
  return std::nullopt;
}

std::optional<Kind> check(const QByteArray& data) {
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
  qint64 total = 0;
  bool mainBitmap = false;
  for (zip_int64_t i = 0; i < count; ++i) {
    if (const std::optional<Kind> refused =
            unpackEntry(archive.get(), static_cast<zip_uint64_t>(i), total, mainBitmap)) {
      return refused;
    }
  }
  if (!mainBitmap) {
    return Kind::notASkin;
  }
  return std::nullopt;
}

}  // namespace

std::optional<RetroSkinError> checkSkinArchive(const QString& name, const QByteArray& data) {
  if (const std::optional<Kind> refused = check(data)) {
    return RetroSkinError{*refused, name, {}};
  }
  return std::nullopt;
}

}  // namespace ombrix
