#pragma once

// A ZIP archive of stored (uncompressed) entries, enough for a skin archive. Skin bitmaps are
// small; readers of the format accept stored entries.

#include <QByteArray>
#include <QString>
#include <vector>

namespace skintool {

class ZipWriter {
 public:
  void add(const QString& name, const QByteArray& data);
  QByteArray finish() const;

 private:
  struct Entry {
    QByteArray name;
    QByteArray data;
    quint32 crc = 0;
    quint32 offset = 0;
  };
  std::vector<Entry> m_entries;
};

quint32 crc32(const QByteArray& data);

}  // namespace skintool
