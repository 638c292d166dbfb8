// Draws one of our skins and writes it as a classic skin archive:
//   ombrix_skin_tool <palette> <output.wsz>
// The built-in skin is the "classic" palette; "dusk" is a second one for pictures and tests.

#include <QFile>
#include <QSaveFile>
#include <QString>

#include <cstdio>

#include "SkinArt.h"
#include "retro/StoredZip.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s classic|dusk <output.wsz>\n", argv[0]);
    return 2;
  }
  skintool::Palette palette;
  if (!skintool::paletteNamed(QString::fromLocal8Bit(argv[1]), &palette)) {
    std::fprintf(stderr, "no palette named %s\n", argv[1]);
    return 2;
  }
  ombrix::StoredZipWriter zip;
  for (const skintool::SkinFile& f : skintool::drawSkin(palette)) {
    zip.add(f.name.toUtf8(), f.data);
  }
  QSaveFile out(QString::fromLocal8Bit(argv[2]));
  const QByteArray bytes = zip.finish();
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
    std::fprintf(stderr, "could not write %s: %s\n", argv[2], qPrintable(out.errorString()));
    return 1;
  }
  return 0;
}
