#include "content/ItemListView.h"

#include <QMenu>
#include <QScrollBar>
#include <QStyle>

#include "model/AppModel.h"
#include "widgets/BrowseItemDelegate.h"
#include "widgets/BrowseItems.h"
#include "widgets/BrowseItemsModel.h"
#include "widgets/ItemViewKeys.h"
#include "widgets/PlayMenu.h"

using namespace Qt::StringLiterals;
using ombrix::BrowseItem;

namespace {

constexpr double kMinColumn = 132;
constexpr double kMaxColumn = 170;
constexpr double kColumnSpacing = 18;
constexpr double kRowSpacing = 20;
constexpr double kGridPadding = 20;

}  // namespace

ItemListView::ItemListView(ombrix::AppModel& model, BrowseItemsModel* items, Layout layout,
                           QWidget* parent)
    : QListView(parent), m_model(model), m_items(items), m_layout(layout) {
  setModel(items);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setUniformItemSizes(true);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setFrameShape(QFrame::NoFrame);
  setContextMenuPolicy(Qt::CustomContextMenu);
  if (layout == Layout::grid) {
    setObjectName(u"favouritesGrid"_s);
    setItemDelegate(new BrowseTileDelegate(model, this));
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setSelectionRectVisible(false);
    setAccessibleName(u"Favourites"_s);
    // The selected tile's border shows the focus: no focus ring.
    setAttribute(Qt::WA_MacShowFocusRect, false);
  } else {
    setObjectName(u"itemList"_s);
    setItemDelegate(new BrowseRowDelegate(model, this));
    setAccessibleName(u"Items"_s);
  }
  connect(this, &QListView::customContextMenuRequested, this, &ItemListView::showMenu);
  ItemViewKeys::install(
      this, {.activate = [this](const std::vector<int>& rows) { return playRow(rows.front()); },
             .remove = {},
             .menu = [this](const QPoint& at) { showMenu(at); }});
  connect(this, &QListView::doubleClicked, this,
          [this](const QModelIndex& index) { playRow(index.row()); });
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    const std::optional<BrowseItem> item = selectedItem();
    Q_EMIT selectedIdChanged(item ? std::optional<QString>(QString::fromStdString(item->id))
                                  : std::nullopt);
  });
  layoutGrid();
}

ItemListView::~ItemListView() = default;

std::optional<BrowseItem> ItemListView::selectedItem() const {
  const QModelIndexList rows = selectionModel()->selectedIndexes();
  if (rows.isEmpty()) {
    return std::nullopt;
  }
  return m_items->item(rows.first().row());
}

void ItemListView::selectId(const std::optional<QString>& id) {
  const std::optional<int> row = id ? m_items->rowOf(*id) : std::nullopt;
  if (!row) {
    selectionModel()->clearSelection();
    return;
  }
  const QModelIndex index = m_items->index(*row);
  if (!selectionModel()->isSelected(index)) {
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  }
  scrollTo(index);
}

QMenu* ItemListView::contextMenuAt(const QPoint& pos) {
  const QModelIndex index = indexAt(pos);
  const std::optional<BrowseItem> item = m_items->item(index.row());
  if (!index.isValid() || !item) {
    return nullptr;
  }
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  return PlayMenu::build(m_model, *item, {}, {}, this);
}

void ItemListView::showMenu(const QPoint& pos) {
  if (QMenu* menu = contextMenuAt(pos)) {
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(viewport()->mapToGlobal(pos));
  }
}

bool ItemListView::playRow(int row) {
  const std::optional<BrowseItem> item = m_items->item(row);
  if (!item) {
    return false;
  }
  m_model.playItem(*item);
  return true;
}

int ItemListView::verticalOffset() const {
  const int offset = QListView::verticalOffset();
  return m_layout == Layout::grid ? offset - designPixels(kGridPadding) : offset;
}

void ItemListView::updateGeometries() {
  QListView::updateGeometries();
  if (m_layout != Layout::grid) {
    return;
  }
  const int height = contentsSize().height() + 2 * designPixels(kGridPadding);
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(0, std::max(0, height - viewport()->height()));
  bar->setPageStep(viewport()->height());
}

void ItemListView::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  layoutGrid();
}

std::pair<int, int> ItemListView::gridColumns(int width) {
  const int spacing = designPixels(kColumnSpacing);
  const int minimum = designPixels(kMinColumn);
  const int maximum = designPixels(kMaxColumn);
  // Columns with the spacing between them, inside the padding at either side.
  const int room = width - 2 * designPixels(kGridPadding);
  const int columns = std::max(1, (room + spacing) / (minimum + spacing));
  const int column = std::clamp((room - spacing * (columns - 1)) / columns, minimum, maximum);
  return {columns, column};
}

int ItemListView::horizontalOffset() const {
  return m_layout == Layout::grid ? QListView::horizontalOffset() - m_gridInset
                                  : QListView::horizontalOffset();
}

void ItemListView::layoutGrid() {
  if (m_layout != Layout::grid) {
    return;
  }
  // Each cell is a column and the spacing after it, the tile centred in it. The list wraps a row
  // whose cells pass the width it lays out in: the viewport's as if the scroll bar showed, which
  // it keeps while the bar comes and goes. So the columns are counted in the narrower of that
  // width and the viewport's own (the padding leaves room for the bar), and the row of cells is
  // then centred in the viewport.
  const int viewportWidth = std::max(1, viewport()->width());
  int layoutWidth = maximumViewportSize().width();
  if (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded) {
    layoutWidth -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
  }
  const int spacing = designPixels(kColumnSpacing);
  const int padding = designPixels(kGridPadding);
  auto [columns, column] =
      gridColumns(std::min(viewportWidth, layoutWidth + 2 * padding - spacing));
  const int cellWidth = column + spacing;
  const QSize cell(cellWidth, BrowseTileDelegate::tileSize().height() + designPixels(kRowSpacing));
  // Centred as painted: the tiles, each at the middle of its cell, from the first to the last.
  const int tile = BrowseTileDelegate::tileSize().width();
  const int tileInCell = std::max(0, (cellWidth - tile) / 2);
  m_gridInset = std::max(0, (viewportWidth - (columns - 1) * cellWidth - tile) / 2 - tileInCell);
  if (gridSize() != cell) {
    setGridSize(cell);
  } else {
    viewport()->update();
  }
}
