#pragma once

// Paints one queue row: the number (or the current-track speaker), title and "artist — album",
// and the duration; a placeholder bar while the row's page is loading. Texts are laid out once per
// text and width, so rows painted again cost no text shaping.

#include <QStyledItemDelegate>

#include "widgets/RowPainting.h"

class QueueRowDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit QueueRowDelegate(QObject* parent = nullptr);
  ~QueueRowDelegate() override;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  mutable RowTexts m_texts;
  mutable RowImages m_images;
};
