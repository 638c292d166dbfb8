#pragma once

// The row and the tile of a content item, painted by item delegates: a list of ten thousand
// entries costs no widget per row. Both read the item from BrowseItems::ItemRole and the number
// from BrowseItems::NumberRole of the view's model (see BrowseItems.h).
//
// A row: the number (when there is one), the artwork, the title with its second line, and a
// chevron for a container; a loading row shows grey shapes instead. A tile: the artwork with the
// selection's border and a shadow, the title on up to two lines and a second line. A favourite
// that only plays from the phone app is dimmed in both. A row with BrowseItems::SectionRole is a
// section header: its title in the headline font, over the rows of its section.
//
// Art is drawn from the model's cached images, cut to the row's or tile's rounded square off the
// GUI thread (RowImages). The rows painted ask for the art they lack once per delegate, in one
// batch after the paint, and the view repaints when an image it waits for arrives. Texts are laid
// out once per text and width (RowTexts).

#include <QList>
#include <QPersistentModelIndex>
#include <QSet>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTimer>

#include <optional>
#include <string>
#include <utility>

#include "widgets/RowPainting.h"

namespace ombrix {
class AppModel;
}

// Points of the design as pixels of the application font (13 points of body text).
int designPixels(double points);

class BrowseItemDelegateBase : public QStyledItemDelegate {
  Q_OBJECT

 public:
  // `view` is the item view whose viewport repaints when art arrives.
  BrowseItemDelegateBase(ombrix::AppModel& model, QAbstractItemView* view);
  ~BrowseItemDelegateBase() override;
  Q_DISABLE_COPY(BrowseItemDelegateBase)

 protected:
  // Paints the art of `artKey` (or the placeholder symbol) into `frame` of the row `index`,
  // asking for the image when it is not cached yet.
  void paintArt(QPainter& painter, const QModelIndex& index, const QRectF& frame, double points,
                double cornerRadius, const std::optional<std::string>& artKey,
                const QString& symbol, const QPalette& palette) const;
  // `symbol` in `tint` in the square `rect`.
  void paintSymbol(QPainter& painter, const QRect& rect, const QString& symbol,
                   const QColor& tint) const;

  ombrix::AppModel& m_model;
  mutable RowTexts m_texts;

 private:
  void requestArt(const std::string& artKey, double points) const;
  void sendArtRequests();
  void artArrived();
  void waitForArt(const QModelIndex& index) const;
  // Repaints the rows painted without their art since the last call.
  void repaintWaitingRows();

  QAbstractItemView* m_view;
  mutable RowImages m_images;
  // Art already asked for: a key that fails is not fetched again on every repaint.
  mutable QSet<QString> m_requested;
  // Asked for by the last paints, sent once the paint is over.
  mutable QList<std::pair<std::string, double>> m_toRequest;
  // Asked for and not there yet: the view repaints when one of them arrives.
  mutable QList<std::pair<std::string, double>> m_awaited;
  mutable QTimer m_sendRequests;
  // Rows painted with the placeholder while their art was on its way.
  mutable QList<QPersistentModelIndex> m_waitingRows;
  qsizetype m_knownImages = 0;
};

class BrowseRowDelegate final : public BrowseItemDelegateBase {
  Q_OBJECT

 public:
  static constexpr double kArtPoints = 34;

  BrowseRowDelegate(ombrix::AppModel& model, QAbstractItemView* view);
  ~BrowseRowDelegate() override;
  Q_DISABLE_COPY(BrowseRowDelegate)

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The height of every item row (rows are uniform, so a list without section headers can skip
  // measuring them), and of a section header.
  static int rowHeight();
  static int sectionHeight();

 private:
  void paintSection(QPainter& painter, const QStyleOptionViewItem& option,
                    const QString& title) const;
};

class BrowseTileDelegate final : public BrowseItemDelegateBase {
  Q_OBJECT

 public:
  static constexpr double kTilePoints = 132;

  BrowseTileDelegate(ombrix::AppModel& model, QAbstractItemView* view);
  ~BrowseTileDelegate() override;
  Q_DISABLE_COPY(BrowseTileDelegate)

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The tile's own size: 132 points wide, art, two title lines and the second line.
  static QSize tileSize();

 private:
  // The title laid out, by title, font and width.
  mutable QHash<QString, QStaticText> m_titleLines;
};
