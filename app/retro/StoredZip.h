#pragma once

// A ZIP archive of stored (uncompressed) entries, written as they come. Every field is one this
// code chooses: one directory, one end record at the very end, no comment, no extra fields, the
// sizes and checksums of the bytes written. Two readers of it cannot find different entries.
// Skin bitmaps are small, and every reader of the format takes stored entries.

#include <QByteArray>

namespace ombrix {

class StoredZipWriter {
 public:
  // The bytes an entry adds besides its name (twice) and its data, and those of the end record.
  static constexpr qsizetype kEntryOverhead = 30 + 46;
  static constexpr qsizetype kEndSize = 22;

  void reserve(qsizetype bytes) { m_out.reserve(bytes); }
  // An entry whose bytes come in parts: begin, append as often as needed, end.
  void begin(const QByteArray& name);
  void append(const char* data, qsizetype size);
  void end();
  // An entry whose bytes are all at hand.
  void add(const QByteArray& name, const QByteArray& data);
  // The archive, with its directory and end record; the writer is left empty.
  QByteArray finish();

 private:
  void commonFields(QByteArray& out) const;
  QByteArray localHeader() const;
  QByteArray directoryHeader() const;

  QByteArray m_out;
  QByteArray m_directory;
  quint32 m_count = 0;
  qsizetype m_header = 0;
  QByteArray m_name;
  quint32 m_crc = 0;
  quint32 m_size = 0;
};

}  // namespace ombrix
