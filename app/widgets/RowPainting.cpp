#include "widgets/RowPainting.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPointer>
#include <QThreadPool>

#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "model/CoreBridge.h"
#include "widgets/ArtworkView.h"
#include "widgets/Symbol.h"
#include "widgets/Typography.h"

using namespace Qt::StringLiterals;

namespace {

// A list shows a few dozen rows at a time; these bounds keep many screens of them.
constexpr qsizetype kTextLimit = 4000;
constexpr qsizetype kTileBytes = qsizetype(24) << 20;
constexpr qsizetype kPlaceholderLimit = 64;

int devicePixels(double side, double ratio) {
  return qRound(side * ratio);
}

QImage blankTile(int pixels) {
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

QPainterPath roundedSquare(int side, double radius) {
  QPainterPath path;
  path.addRoundedRect(QRectF(0, 0, side, side), radius, radius);
  return path;
}

// Safe on any thread: QImage and QPainter on an image only.
QImage cutTile(const QImage& image, int pixels, double radius, double ratio) {
  QImage tile = blankTile(pixels);
  {
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipPath(roundedSquare(pixels, radius * ratio));
    // Stretched to the square, as the art is meant to be square.
    painter.drawImage(QRectF(0, 0, pixels, pixels), image);
  }
  tile.setDevicePixelRatio(ratio);
  return tile;
}

}  // namespace

// ---- RowTexts

const QStaticText& RowTexts::elided(const QString& text, const QFont& font, int width) {
  Key key{text, font, width};
  if (auto it = m_texts.constFind(key); it != m_texts.cend()) {
    return *it;
  }
  if (m_texts.size() >= kTextLimit) {
    m_texts.clear();
  }
  // A line break or tab in a title would be drawn as nothing, gluing the words on either side:
  // on one line each run of white space is one space.
  const QString line = text.simplified();
  QStaticText laid(width < 0 ? line : QFontMetrics(font).elidedText(line, Qt::ElideRight, width));
  laid.setTextFormat(Qt::PlainText);
  laid.setPerformanceHint(QStaticText::AggressiveCaching);
  laid.prepare(QTransform(), font);
  return *m_texts.insert(std::move(key), std::move(laid));
}

void RowTexts::draw(QPainter& painter, const QRect& rect, const QString& text, const QFont& font) {
  const QStaticText& laid = elided(text, font, rect.width());
  painter.setFont(font);
  const double top = rect.top() + (rect.height() - laid.size().height()) / 2.0;
  painter.drawStaticText(QPointF(rect.left(), top), laid);
}

void RowTexts::drawRight(QPainter& painter, const QRect& rect, const QString& text,
                         const QFont& font) {
  const QStaticText& laid = elided(text, font, -1);
  painter.setFont(font);
  const QSizeF size = laid.size();
  painter.drawStaticText(
      QPointF(rect.right() + 1 - size.width(), rect.top() + (rect.height() - size.height()) / 2.0),
      laid);
}

// ---- RowImages

RowImages::RowImages(QObject* parent) : QObject(parent) {}

RowImages::~RowImages() = default;

std::optional<QImage> RowImages::artTile(const QImage& image, double side, double radius,
                                         double ratio) {
  const int pixels = devicePixels(side, ratio);
  if (pixels <= 0 || image.isNull()) {
    return std::nullopt;
  }
  // The image's cache key names its pixels: another image of the same art is another tile.
  const QString key = QString::number(image.cacheKey()) + u'|' + QString::number(pixels) + u'|' +
                      QString::number(radius) + u'|' + QString::number(ratio);
  if (auto it = m_tiles.constFind(key); it != m_tiles.cend()) {
    return *it;
  }
  if (!m_making.contains(key)) {
    m_making.insert(key);
    // The tile comes back as a value, to these images only while they exist: a view (and its
    // delegate) may go while a tile is being cut.
    // The task posts the tile itself: nothing is attached to its future (see whenFinished).
    (void)QtConcurrent::run(
        QThreadPool::globalInstance(),
        [image, pixels, radius, ratio, guard = QPointer<RowImages>(this), key] {
          ombrix::postToGuiThread([guard, key, made = cutTile(image, pixels, radius, ratio)] {
            if (guard) {
              guard->tileMade(key, made);
            }
          });
        });
  }
  return std::nullopt;
}

void RowImages::tileMade(const QString& key, const QImage& made) {
  m_making.remove(key);
  if (m_tileBytes + made.sizeInBytes() > kTileBytes) {
    m_tiles.clear();
    m_tileBytes = 0;
  }
  m_tiles.insert(key, made);
  m_tileBytes += made.sizeInBytes();
  Q_EMIT artTileReady();
}

QImage RowImages::placeholder(const QString& symbol, double side, double radius, double ratio,
                              const QPalette& palette) {
  const int pixels = std::max(1, devicePixels(side, ratio));
  const QColor base = palette.color(QPalette::Base);
  const QColor accent = Typography::color(Tone::accent, palette);
  const QString key = symbol + u'|' + QString::number(pixels) + u'|' + QString::number(radius) +
                      u'|' + QString::number(ratio) + u'|' + QString::number(base.rgba(), 16) +
                      u'|' + QString::number(accent.rgba(), 16);
  if (auto it = m_placeholders.constFind(key); it != m_placeholders.cend()) {
    return *it;
  }
  if (m_placeholders.size() >= kPlaceholderLimit) {
    m_placeholders.clear();
  }
  QImage tile = blankTile(pixels);
  {
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath clip = roundedSquare(pixels, radius * ratio);
    // The list's own colour under the translucent gradient: on a selected row the tile keeps the
    // look it has everywhere else instead of melting into the selection.
    QColor under = base;
    under.setAlpha(255);
    painter.fillPath(clip, under);
    ArtworkView::paintArt(painter, QRectF(0, 0, pixels, pixels), radius * ratio, std::nullopt,
                          symbol, palette);
  }
  tile.setDevicePixelRatio(ratio);
  m_placeholders.insert(key, tile);
  return tile;
}

QImage RowImages::symbol(const QString& symbol, const QColor& tint, int side, double ratio) {
  const int pixels = std::max(1, devicePixels(side, ratio));
  const QString key = symbol + u'|' + QString::number(pixels) + u'|' + QString::number(ratio) +
                      u'|' + QString::number(tint.rgba(), 16);
  if (auto it = m_symbols.constFind(key); it != m_symbols.cend()) {
    return *it;
  }
  if (m_symbols.size() >= kPlaceholderLimit) {
    m_symbols.clear();
  }
  QImage image = blankTile(pixels);
  {
    QPainter painter(&image);
    Symbol::icon(symbol, tint).paint(&painter, image.rect());
  }
  image.setDevicePixelRatio(ratio);
  m_symbols.insert(key, image);
  return image;
}
