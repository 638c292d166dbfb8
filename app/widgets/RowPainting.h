#pragma once

// What the row and tile delegates keep between paints, so that a row painted again (art arriving,
// hover, selection, scrolling back) costs a copy of pixels rather than shaping text and scaling
// images again:
//   RowTexts  - texts cut with an ellipsis to a width and laid out once;
//   RowImages - art cut to its rounded square at the device's pixel size, made off the GUI thread;
//               the placeholder tile (a symbol on the accent gradient) and the symbols beside the
//               text, each made once per look.

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QStaticText>
#include <QString>

#include <optional>

class QPainter;
class QPalette;

class RowTexts {
 public:
  // `text` in `font` cut to `width` pixels with an ellipsis when it is longer, laid out as plain
  // text.
  const QStaticText& elided(const QString& text, const QFont& font, int width);

  // Draws `text` (as elided() gives it) left-aligned in `rect`, centred vertically.
  void draw(QPainter& painter, const QRect& rect, const QString& text, const QFont& font);
  // The same, right-aligned in `rect` and never cut (numbers, durations).
  void drawRight(QPainter& painter, const QRect& rect, const QString& text, const QFont& font);

  qsizetype size() const { return m_texts.size(); }

 private:
  struct Key {
    QString text;
    QFont font;
    int width;
    friend bool operator==(const Key&, const Key&) = default;
    friend size_t qHash(const Key& key, size_t seed) {
      return qHashMulti(seed, key.text, key.font, key.width);
    }
  };
  QHash<Key, QStaticText> m_texts;
};

class RowImages final : public QObject {
  Q_OBJECT

 public:
  explicit RowImages(QObject* parent = nullptr);
  ~RowImages() override;
  Q_DISABLE_COPY(RowImages)

  // `image` cut to a rounded square of `side` pixels with corners of `radius`, made at `ratio`
  // device pixels to a pixel and drawn unscaled (QPainter::drawImage at a point); none while it
  // is being made on a worker thread, and artTileReady() is emitted when it is there.
  std::optional<QImage> artTile(const QImage& image, double side, double radius, double ratio);

  // The placeholder of an item without art: `symbol` in white over the accent gradient, opaque so
  // that it shows on a selected row as on any other. Made here, once per look.
  QImage placeholder(const QString& symbol, double side, double radius, double ratio,
                     const QPalette& palette);

  // `symbol` in `tint`, `side` pixels square (a chevron, a speaker beside a number).
  QImage symbol(const QString& symbol, const QColor& tint, int side, double ratio);

 Q_SIGNALS:
  void artTileReady();

 private:
  void tileMade(const QString& key, const QImage& made);

  QHash<QString, QImage> m_tiles;
  qsizetype m_tileBytes = 0;
  QSet<QString> m_making;
  QHash<QString, QImage> m_placeholders;
  QHash<QString, QImage> m_symbols;
};
