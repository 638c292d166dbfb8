#pragma once

// The album art of the current item as a rounded square, or the source's placeholder symbol on
// an accent gradient while there is no image. The image is loaded through the model while the
// view is on screen; every view of the same art and pixel bucket shares one cached image.

#include <optional>
#include <string>

#include <QImage>
#include <QString>
#include <QWidget>

#include "bindings/Records.h"
#include "widgets/TaskSlot.h"

class QPainter;

namespace ombrix {
class AppModel;
}

class ArtworkView final : public QWidget {
  Q_OBJECT

 public:
  // `size` is the side of the square and `cornerRadius` its rounding, both in points.
  ArtworkView(ombrix::AppModel& model, double size, double cornerRadius, QWidget* parent = nullptr);
  ~ArtworkView() override;
  Q_DISABLE_COPY(ArtworkView)

  // The item's art key (none: no art) and the source that picks the placeholder symbol.
  void setArt(const std::optional<std::string>& artKey, ombrix::SourceKind source);
  // A symbol that replaces the source's placeholder; none restores it.
  void setSymbol(const std::optional<QString>& symbol);
  void setArtSize(double size);
  double artSize() const { return m_size; }

  // The symbol the placeholder shows now.
  QString placeholderSymbol() const;
  static QString placeholderSymbol(ombrix::SourceKind source);
  // Whether a cached image is shown instead of the placeholder.
  bool showsImage() const;
  // The running load's identity: "<art key>#<pixel bucket>"; empty while nothing loads.
  QString loadIdentity() const { return m_loadIdentity; }

  QSize sizeHint() const override;

  // Paints art into `frame` as the view does: the image when there is one, else the placeholder
  // `symbol` on the accent gradient. For delegates that draw art without a widget per item.
  static void paintArt(QPainter& painter, const QRectF& frame, double cornerRadius,
                       const std::optional<QImage>& image, const QString& symbol,
                       const QPalette& palette);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void restartLoad();
  void artImagesChanged();

  ombrix::AppModel& m_model;
  double m_size;
  double m_cornerRadius;
  std::optional<std::string> m_artKey;
  ombrix::SourceKind m_source = ombrix::SourceKind::queue;
  std::optional<QString> m_symbol;
  QString m_loadIdentity;
  TaskSlot m_load;
  // Whether the model held this view's image at its last change.
  bool m_hadImage = false;
};
