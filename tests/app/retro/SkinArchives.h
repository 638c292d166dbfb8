#pragma once

// Skin archives built byte by byte for tests and benchmarks: real little skins, and archives
// that lie in their headers or unpack to far more than they weigh.

#include <zlib.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace ombrix::testing {

struct ZipEntry {
  QByteArray name;
  QByteArray packed;    // the bytes as stored in the archive
  uint16_t method = 0;  // 0 stored, 8 deflated
  uint32_t crc = 0;
  uint32_t size = 0;  // the unpacked size the headers claim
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

inline QByteArray zipArchive(const std::vector<ZipEntry>& entries) {
  QByteArray out;
  QByteArray central;
  for (const ZipEntry& e : entries) {
    const auto offset = static_cast<uint32_t>(out.size());
    const auto fields = [&](QByteArray& to) {
      put16(to, 20);  // version needed
      put16(to, 0);   // flags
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

// A bitmap's signature and a little more: enough for the check, which reads no further.
inline QByteArray bitmapBytes(const QByteArray& tag) {
  return QByteArray("BM") + QByteArray(64, 'x') + tag;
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

}  // namespace ombrix::testing
