#include "retro/StoredZip.h"

#include <zlib.h>

#include <utility>

namespace ombrix {

namespace {

constexpr qsizetype kLocalHeaderSize = 30;
constexpr quint32 kUtf8Names = 0x0800;
// 1 January 2020, 00:00: the same archive on every build, and the page reads no times.
constexpr quint32 kDosDate = ((2020 - 1980) << 9) | (1 << 5) | 1;

void put16(QByteArray& out, quint32 v) {
  out.append(static_cast<char>(v & 0xff));
  out.append(static_cast<char>((v >> 8) & 0xff));
}

void put32(QByteArray& out, quint32 v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

}  // namespace

void StoredZipWriter::begin(const QByteArray& name) {
  m_header = m_out.size();
  m_name = name;
  m_crc = static_cast<quint32>(crc32(0, nullptr, 0));
  m_size = 0;
  m_out += localHeader();
}

void StoredZipWriter::append(const char* data, qsizetype size) {
  m_crc = static_cast<quint32>(
      crc32(m_crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size)));
  m_size += static_cast<quint32>(size);
  m_out.append(data, size);
}

void StoredZipWriter::end() {
  // The header went out before the bytes: its checksum and sizes are known now.
  m_out.replace(m_header, kLocalHeaderSize + m_name.size(), localHeader());
  m_directory += directoryHeader();
  ++m_count;
}

void StoredZipWriter::add(const QByteArray& name, const QByteArray& data) {
  begin(name);
  append(data.constData(), data.size());
  end();
}

QByteArray StoredZipWriter::finish() {
  const auto at = static_cast<quint32>(m_out.size());
  m_out += m_directory;
  put32(m_out, 0x06054b50);
  put16(m_out, 0);  // this disk
  put16(m_out, 0);  // the directory's disk
  put16(m_out, m_count);
  put16(m_out, m_count);
  put32(m_out, static_cast<quint32>(m_directory.size()));
  put32(m_out, at);
  put16(m_out, 0);  // comment
  m_directory.clear();
  m_count = 0;
  return std::exchange(m_out, {});
}

// The fields a local header and a directory header share, from "version needed" on.
void StoredZipWriter::commonFields(QByteArray& out) const {
  put16(out, 10);  // version needed: stored entries
  put16(out, kUtf8Names);
  put16(out, 0);  // stored
  put16(out, 0);  // time
  put16(out, kDosDate);
  put32(out, m_crc);
  put32(out, m_size);
  put32(out, m_size);
  put16(out, static_cast<quint32>(m_name.size()));
  put16(out, 0);  // extra field
}

QByteArray StoredZipWriter::localHeader() const {
  QByteArray out;
  put32(out, 0x04034b50);
  commonFields(out);
  out += m_name;
  return out;
}

QByteArray StoredZipWriter::directoryHeader() const {
  QByteArray out;
  put32(out, 0x02014b50);
  put16(out, 20);  // made by
  commonFields(out);
  put16(out, 0);  // comment
  put16(out, 0);  // disk
  put16(out, 0);  // internal attributes
  put32(out, 0);  // external attributes
  put32(out, static_cast<quint32>(m_header));
  out += m_name;
  return out;
}

}  // namespace ombrix
