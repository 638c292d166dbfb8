#pragma once

// Skin archives built byte by byte for tests and benchmarks: real little skins, archives that lie
// in their headers or unpack to far more than they weigh, and files that are two archives at
// once to readers that find their directory in different ways.

#include <zlib.h>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace ombrix::testing {

struct ZipEntry {
  QByteArray name;
  QByteArray packed;    // the bytes as stored in the archive
  uint16_t method = 0;  // 0 stored, 8 deflated
  uint32_t crc = 0;
  uint32_t size = 0;   // the unpacked size the headers claim
  uint16_t flags = 0;  // 0x0800: the name is UTF-8
};

inline ZipEntry storedEntry(const QByteArray& name, const QByteArray& data) {
  const auto crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
  return {name, data, 0, crc, static_cast<uint32_t>(data.size())};
}

// Raw deflate of `data`, flushed with `flush` (Z_FINISH ends the stream).
inline QByteArray deflateRaw(z_stream& z, const QByteArray& data, int flush) {
  QByteArray out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  z.avail_in = static_cast<uInt>(data.size());
  char buffer[64 * 1024];
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    deflate(&z, flush);
    out.append(buffer, static_cast<qsizetype>(sizeof buffer - z.avail_out));
  } while (z.avail_out == 0);
  return out;
}

inline ZipEntry deflatedEntry(const QByteArray& name, const QByteArray& data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  const QByteArray packed = deflateRaw(z, data, Z_FINISH);
  deflateEnd(&z);
  ZipEntry e = storedEntry(name, data);
  e.packed = packed;
  e.method = 8;
  return e;
}

// `head` and then zeros up to `mebibytes` MiB, deflated without ever holding them: each MiB of
// zeros packs to the same thousand bytes once the packer starts afresh for it. The headers claim
// `claimed` bytes.
inline ZipEntry zerosEntry(const QByteArray& name, uint32_t mebibytes, uint32_t claimed,
                           const QByteArray& head = {}) {
  const QByteArray mib(1024 * 1024, '\0');
  const QByteArray firstMib = head + mib.left(mib.size() - head.size());
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  const QByteArray first = deflateRaw(z, firstMib, Z_FULL_FLUSH);
  const QByteArray next = deflateRaw(z, mib, Z_FULL_FLUSH);
  const QByteArray end = deflateRaw(z, {}, Z_FINISH);
  deflateEnd(&z);
  QByteArray packed = first;
  for (uint32_t i = 1; i < mebibytes; ++i) {
    packed += next;
  }
  packed += end;
  const uLong mibCrc =
      crc32(0, reinterpret_cast<const Bytef*>(mib.constData()), static_cast<uInt>(mib.size()));
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(firstMib.constData()),
                    static_cast<uInt>(firstMib.size()));
  for (uint32_t i = 1; i < mebibytes; ++i) {
    crc = crc32_combine(crc, mibCrc, static_cast<z_off_t>(mib.size()));
  }
  return {name, packed, 8, static_cast<uint32_t>(crc), claimed};
}

inline void put16(QByteArray& out, uint32_t v) {
  out.append(static_cast<char>(v & 0xff));
  out.append(static_cast<char>((v >> 8) & 0xff));
}
inline void put32(QByteArray& out, uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

inline uint32_t get16(const QByteArray& b, qsizetype at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}

inline uint32_t get32(const QByteArray& b, qsizetype at) {
  return get16(b, at) | get16(b, at + 2) << 16;
}

inline QByteArray zipArchive(const std::vector<ZipEntry>& entries) {
  QByteArray out;
  QByteArray central;
  for (const ZipEntry& e : entries) {
    const auto offset = static_cast<uint32_t>(out.size());
    const auto fields = [&](QByteArray& to) {
      put16(to, 20);  // version needed
      put16(to, e.flags);
      put16(to, e.method);
      put16(to, 0);     // time
      put16(to, 0x21);  // 1 January 1980
      put32(to, e.crc);
      put32(to, static_cast<uint32_t>(e.packed.size()));
      put32(to, e.size);
      put16(to, static_cast<uint32_t>(e.name.size()));
      put16(to, 0);  // extra field
    };
    put32(out, 0x04034b50);
    fields(out);
    out += e.name;
    out += e.packed;
    put32(central, 0x02014b50);
    put16(central, 20);  // made by
    fields(central);
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, 0);  // external attributes
    put32(central, offset);
    central += e.name;
  }
  const auto centralAt = static_cast<uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint32_t>(entries.size()));
  put16(out, static_cast<uint32_t>(entries.size()));
  put32(out, static_cast<uint32_t>(central.size()));
  put32(out, centralAt);
  put16(out, 0);
  return out;
}

// The headers of a bitmap file: the file header and an info header of `infoSize` bytes (12 the
// old core header with 16-bit sides; 40, 52, 56, 108 or 124 with 32-bit ones, the rest zeros).
struct BitmapHeader {
  int32_t width = 1;
  int32_t height = 1;
  uint16_t bits = 24;
  uint32_t compression = 0;  // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
  uint32_t infoSize = 40;
};

// A bitmap file with `header`, a palette of `colours` entries and then `pixels`.
inline QByteArray bitmapFile(const BitmapHeader& header, const QByteArray& pixels = {},
                             uint32_t colours = 0) {
  QByteArray info;
  put32(info, header.infoSize);
  if (header.infoSize == 12) {
    put16(info, static_cast<uint32_t>(header.width));
    put16(info, static_cast<uint32_t>(header.height));
    put16(info, 1);  // planes
    put16(info, header.bits);
  } else {
    put32(info, static_cast<uint32_t>(header.width));
    put32(info, static_cast<uint32_t>(header.height));
    put16(info, 1);
    put16(info, header.bits);
    put32(info, header.compression);
    put32(info, static_cast<uint32_t>(pixels.size()));
    put32(info, 2835);  // 72 dpi
    put32(info, 2835);
    put32(info, colours);
    put32(info, 0);
    info += QByteArray(std::max<qsizetype>(0, header.infoSize - info.size()), '\0');
    info.truncate(header.infoSize);
  }
  const QByteArray palette(static_cast<qsizetype>(colours) * (header.infoSize == 12 ? 3 : 4),
                           '\x40');
  QByteArray out("BM");
  const auto offset = static_cast<uint32_t>(14 + info.size() + palette.size());
  put32(out, offset + static_cast<uint32_t>(pixels.size()));
  put32(out, 0);
  put32(out, offset);
  return out + info + palette + pixels;
}

// A 1 x 1 bitmap of 24 bits with `tag` after its pixel: a real little bitmap whose bytes are its
// own.
inline QByteArray bitmapBytes(const QByteArray& tag) {
  return bitmapFile({}, QByteArray("\x10\x20\x30\0", 4)) + tag;
}

// An RLE8 bitmap of `width` x `height` pixels in 1,080 bytes: its palette of 256 colours, then at
// once the code that ends the picture. A decoder that believes the header makes room for every
// pixel before it reads the first code.
inline QByteArray rleBitmap(int32_t width, int32_t height) {
  return bitmapFile({width, height, 8, 1, 40}, QByteArray("\0\x01", 2), 256);
}

// A little skin whose bitmaps of these names are RLE8 bitmaps of 1 KB declaring 16384 x 16384,
// with playlist colours.
inline QByteArray hugeBitmapSkin(const std::vector<QByteArray>& bitmaps) {
  std::vector<ZipEntry> entries;
  for (const QByteArray& name : bitmaps) {
    entries.push_back(deflatedEntry(name, rleBitmap(16384, 16384)));
  }
  entries.push_back(storedEntry(
      "pledit.txt", "[Text]\r\nNormal=#00FF00\r\nCurrent=#FFFFFF\r\nNormalBG=#000000\r\n"));
  return zipArchive(entries);
}

// A small skin: a main bitmap and a text file; `tag` makes its bytes its own.
inline QByteArray littleSkin(const QByteArray& tag = "one") {
  return zipArchive({storedEntry("Little/main.bmp", bitmapBytes(tag)),
                     deflatedEntry("Little/readme.txt", "A skin for tests. " + tag)});
}

// A main bitmap of 1 GiB (a bitmap's signature, then zeros) in about 1 MB; the headers claim
// `claimed` bytes.
inline QByteArray zipBomb(uint32_t claimed) {
  return zipArchive(
      {storedEntry("title.txt", "bomb"), zerosEntry("main.bmp", 1024, claimed, QByteArray("BM"))});
}

// Two archives in one file, each with its own end-of-central-directory record, for readers that
// pick different ones. `shown` keeps the first record; `hidden` keeps the last, which a reader
// that looks from the end of the file takes. The hidden directory's headers differ from their
// entries' own (the time), so a reader that compares the two takes the first. With `inComment`
// the first record's comment runs to the end of the file and holds the hidden directory, so that
// nothing follows the first record but its comment. Both must be archives built by zipArchive.
inline QByteArray twoDirectories(const QByteArray& shown, const QByteArray& hidden,
                                 bool inComment) {
  const auto set16 = [](QByteArray& b, qsizetype at, uint32_t v) {
    b[at] = static_cast<char>(v & 0xff);
    b[at + 1] = static_cast<char>((v >> 8) & 0xff);
  };
  const auto set32 = [&](QByteArray& b, qsizetype at, uint32_t v) {
    set16(b, at, v & 0xffff);
    set16(b, at + 2, v >> 16);
  };
  struct Parts {
    QByteArray entries;
    QByteArray directory;
    uint32_t count;
  };
  const auto split = [&](const QByteArray& zip) {
    const qsizetype end = zip.size() - 22;  // no comment
    const uint32_t size = get32(zip, end + 12);
    const uint32_t at = get32(zip, end + 16);
    return Parts{zip.left(at), zip.mid(at, size), get16(zip, end + 10)};
  };
  const auto endRecord = [&](const Parts& p, uint32_t at, uint32_t comment) {
    QByteArray out;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, p.count);
    put16(out, p.count);
    put32(out, static_cast<uint32_t>(p.directory.size()));
    put32(out, at);
    put16(out, comment);
    return out;
  };
  const Parts first = split(shown);
  Parts second = split(hidden);
  // The hidden entries follow the shown ones: their offsets move, and their times change in the
  // directory only.
  for (qsizetype at = 0; at < second.directory.size();) {
    set32(second.directory, at + 42,
          get32(second.directory, at + 42) + static_cast<uint32_t>(first.entries.size()));
    set16(second.directory, at + 12, get16(second.directory, at + 12) ^ 0x0821);
    at += 46 + get16(second.directory, at + 28) + get16(second.directory, at + 30) +
          get16(second.directory, at + 32);
  }
  QByteArray out = first.entries + second.entries;
  const auto firstAt = static_cast<uint32_t>(out.size());
  out += first.directory;
  const auto secondAt = static_cast<uint32_t>(out.size() + 22);
  const QByteArray secondPart = second.directory + endRecord(second, secondAt, 0);
  out += endRecord(first, firstAt, inComment ? static_cast<uint32_t>(secondPart.size()) : 0);
  out += secondPart;
  return out;
}

// The entries of an archive of stored entries with no data descriptors (StoredZipWriter's), walked
// by their local headers.
inline std::vector<ZipEntry> storedEntries(const QByteArray& zip) {
  std::vector<ZipEntry> entries;
  for (qsizetype at = 0; at + 30 <= zip.size() && get32(zip, at) == 0x04034b50;) {
    const uint32_t size = get32(zip, at + 18);
    const uint32_t nameLength = get16(zip, at + 26);
    const qsizetype data = at + 30 + nameLength + get16(zip, at + 28);
    entries.push_back(storedEntry(zip.mid(at + 30, nameLength), zip.mid(data, size)));
    at = data + size;
  }
  return entries;
}

// What a reader that looks for the last end-of-central-directory record of `zip` finds there:
// each entry's name and the unpacked size its directory header claims. Empty when no record is
// found or it points outside the data.
inline std::vector<std::pair<QByteArray, uint32_t>> lastDirectory(const QByteArray& zip) {
  std::vector<std::pair<QByteArray, uint32_t>> entries;
  const qsizetype end = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
  if (end < 0 || end + 22 > zip.size()) {
    return entries;
  }
  const uint32_t count = get16(zip, end + 10);
  qsizetype at = get32(zip, end + 16);
  for (uint32_t i = 0; i < count && at + 46 <= zip.size(); ++i) {
    const uint32_t nameLength = get16(zip, at + 28);
    entries.emplace_back(zip.mid(at + 46, nameLength), get32(zip, at + 24));
    at += 46 + nameLength + get16(zip, at + 30) + get16(zip, at + 32);
  }
  return entries;
}

}  // namespace ombrix::testing
