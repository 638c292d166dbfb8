#pragma once

// Pictures of the views for people to look at, written to build/<preset>/screenshots/*.png: the
// Fusion style while one is taken, the file's place, and the rendering.

#include <QImage>
#include <QPalette>
#include <QString>

class QWidget;

namespace screenshots {

// Fusion (and optionally a palette for the whole application) for the life of the object.
class Look {
 public:
  explicit Look(const QPalette* palette = nullptr);
  ~Look();
  Look(const Look&) = delete;
  Look& operator=(const Look&) = delete;

 private:
  QString m_style;
  QPalette m_palette;
};

QString path(const QString& name);

// Renders `widget` (shown first) at `dpr` and saves it as `name`.png; false when it could not be
// written or came out blank.
bool save(QWidget& widget, const QString& name, qreal dpr = 1.0);

// A stand-in album cover of `side` pixels: a blue-to-plum gradient with a pale moon.
QImage albumArt(int side);

}  // namespace screenshots
