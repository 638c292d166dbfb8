#pragma once

// How a content item is shown in a list and what its menu offers: the symbol of its kind, a row
// painted by a delegate (artwork placeholder, title, second line, chevron for containers) and the
// play menu.

#include <QString>
#include <QStyledItemDelegate>

#include <functional>

#include "bindings/Records.h"

class QMenu;

namespace ombrix {
class AppModel;
}

namespace itemrows {

// Roles of a row's data: the item's title, its second line, its symbol name, and whether it is
// dimmed (a favourite that only the speakers' own app can start) or shows a chevron.
enum Role {
  titleRole = Qt::DisplayRole,
  detailRole = Qt::UserRole + 20,
  symbolRole,
  dimmedRole,
  browsableRole,
  headerRole,
};

bool isClosedFavourite(const ombrix::BrowseItem& item);
bool isStream(const ombrix::BrowseItem& item);
// The symbol of the item's kind ("star.fill", "music.mic" ...).
QString symbolName(const ombrix::BrowseItem& item);
// The second line: the closed-favourite hint, else the subtitle.
QString detailText(const ombrix::BrowseItem& item);
// The row's accessible description (what a double-click does).
QString hintText(const ombrix::BrowseItem& item);

// Paints item rows (two lines beside a symbol tile) and section headers (rows with headerRole).
class ItemRowDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit ItemRowDelegate(QObject* parent = nullptr);
  ~ItemRowDelegate() override;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Fills `menu` with the item's entries: "Open" and a divider when `onOpen` is given and the item
// is a container, then the play actions its flags allow.
void fillPlayMenu(QMenu& menu, ombrix::AppModel& model, const ombrix::BrowseItem& item,
                  std::function<void()> onOpen);

}  // namespace itemrows
