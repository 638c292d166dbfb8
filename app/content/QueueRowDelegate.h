#pragma once

// Paints one queue row: the number (or the current-track speaker), title and "artist — album",
// and the duration; a placeholder bar while the row's page is loading.

#include <QStyledItemDelegate>

class QueueRowDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit QueueRowDelegate(QObject* parent = nullptr);
  ~QueueRowDelegate() override;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
