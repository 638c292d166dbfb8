#pragma once

// The artwork of our skins, drawn in code: every bitmap of a classic skin archive plus its two
// colour files, in one of a few colour schemes.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <vector>

namespace skintool {

struct Palette {
  QColor body;       // the windows' face
  QColor bodyDark;   // shadows, grooves
  QColor bodyLight;  // highlights
  QColor accent;     // title bars, thumbs, lit controls
  QColor accentDark;
  QColor screen;     // the displays' background
  QColor screenText; // text and digits on the displays
  QColor screenDim;  // unlit segments
  QColor label;      // engraved labels on the face
};

// "classic" (the built-in skin) or "dusk"; nothing for another name.
bool paletteNamed(const QString& name, Palette* out);

struct SkinFile {
  QString name;
  QByteArray data;
};

// Every file of the archive, in the order they are packed.
std::vector<SkinFile> drawSkin(const Palette& palette);

}  // namespace skintool
