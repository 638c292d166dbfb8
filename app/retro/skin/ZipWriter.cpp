/*
 * Builds a ZIP archive of uncompressed entries in memory. add() keeps a copy of the name and data
 * with their checksum; finish() writes a header and the data for each entry, then a directory that
 * points back to those headers, then the end record. Entries keep the order in which they were
 * added.
 */
#include "ZipWriter.h"

#include <array>

namespace skintool {

namespace {

// Low byte first, as ZIP wants it. Bits above 16 are dropped: 70000 would be written as 4464.
void put16(QByteArray& out, quint32 v) {
  out.append(static_cast<char>(v & 0xff));
  out.append(static_cast<char>((v >> 8) & 0xff));
}

void put32(QByteArray& out, quint32 v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// A fixed time stamp (1 January 2020, 00:00) so the archive is the same on every build.
constexpr quint32 kDosTime = 0;
// Packed as years since 1980, month and day: 40 * 512 + 1 * 32 + 1 = 20513.
constexpr quint32 kDosDate = ((2020 - 1980) << 9) | (1 << 5) | 1;

}  // namespace

quint32 crc32(const QByteArray& data) {
  // Built once, on the first call, and then shared.
  static const std::array<quint32, 256> table = [] {
    std::array<quint32, 256> t{};
    for (quint32 i = 0; i < 256; ++i) {
      quint32 c = i;
      for (int k = 0; k < 8; ++k) {
        c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      }
      t[i] = c;
    }
    return t;
  }();
  // Starting from all ones and inverting at the end is part of the standard CRC-32; empty data
  // gives 0.
  quint32 c = 0xffffffffu;
  for (const char byte : data) {
    c = table[(c ^ static_cast<unsigned char>(byte)) & 0xff] ^ (c >> 8);
  }
  return c ^ 0xffffffffu;
}

void ZipWriter::add(const QString& name, const QByteArray& data) {
  m_entries.push_back({name.toUtf8(), data, crc32(data), 0});
}

QByteArray ZipWriter::finish() const {
  QByteArray out;
  // A copy, because the offsets are filled in below while finish() is const.
  std::vector<Entry> entries = m_entries;
  for (Entry& e : entries) {
    e.offset = static_cast<quint32>(out.size());
    put32(out, 0x04034b50);  // local file header
    put16(out, 10);          // version needed
    put16(out, 0);           // flags
    put16(out, 0);           // stored
    put16(out, kDosTime);
    put16(out, kDosDate);
    put32(out, e.crc);
    // Compressed and uncompressed size, equal for stored data.
    put32(out, static_cast<quint32>(e.data.size()));
    put32(out, static_cast<quint32>(e.data.size()));
    put16(out, static_cast<quint32>(e.name.size()));
    put16(out, 0);
    out.append(e.name);
    out.append(e.data);
  }
  const quint32 directory = static_cast<quint32>(out.size());
  for (const Entry& e : entries) {
    put32(out, 0x02014b50);  // central directory header
    put16(out, 20);          // made by
    put16(out, 10);
    put16(out, 0);
    put16(out, 0);
    put16(out, kDosTime);
    put16(out, kDosDate);
    put32(out, e.crc);
    put32(out, static_cast<quint32>(e.data.size()));
    put32(out, static_cast<quint32>(e.data.size()));
    put16(out, static_cast<quint32>(e.name.size()));
    put16(out, 0);  // extra
    put16(out, 0);  // comment
    put16(out, 0);  // disk
    put16(out, 0);  // internal attributes
    put32(out, 0);  // external attributes
    put32(out, e.offset);
    out.append(e.name);
  }
  // Measured before the end record is added, which must not count.
  const quint32 size = static_cast<quint32>(out.size()) - directory;
  put32(out, 0x06054b50);  // end of central directory
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<quint32>(entries.size()));
  put16(out, static_cast<quint32>(entries.size()));
  put32(out, size);
  put32(out, directory);
  put16(out, 0);
  return out;
}

}  // namespace skintool
