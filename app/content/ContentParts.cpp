/*
 * Builds the small pieces content screens share: their column and header row, loading page, title,
 * buttons and truncation note. Widgets are created as children of the given parent, which deletes
 * them; placing them in a layout is left to the caller. updateTruncationNote is the counterpart of
 * truncationNote and decides whether the note shows. A private tool button class draws the arrow
 * of the More button itself.
 */
#include "content/ContentParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "model/PagedList.h"
#include "widgets/BrowseItemDelegate.h"
#include "widgets/ElidedLabel.h"
#include "widgets/Symbol.h"
#include "widgets/Typography.h"

using namespace Qt::StringLiterals;

namespace {

// A text button that reserves a strip the width of the style's menu indicator on its trailing
// side. sizeHint adds the strip and paintEvent leaves it out of the label's rectangle; both use
// indicator(), so the text keeps the room it asked for.
class MenuToolButton final : public QToolButton {
 public:
  using QToolButton::QToolButton;

  QSize sizeHint() const override {
    QSize size = QToolButton::sizeHint();
    size.rwidth() += indicator();
    return size;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The panel where the style puts it, the text in the room left of the arrow, and the arrow
    // centred beside the text (the style would tuck it into the bottom corner).
    QStyleOptionToolButton panel = option;
    // The style draws text and menu arrow as part of the complex control, so both are taken out
    // here and drawn separately below.
    panel.text.clear();
    panel.features &= ~QStyleOptionToolButton::HasMenu;
    painter.drawComplexControl(QStyle::CC_ToolButton, panel);
    QStyleOptionToolButton label = option;
    label.rect =
        QStyle::visualRect(layoutDirection(), rect(), rect().adjusted(0, 0, -indicator(), 0));
    painter.drawControl(QStyle::CE_ToolButtonLabel, label);
    QStyleOption arrow = option;
    // For a button 72 wide and 30 high with an indicator of 12, side is 6 and the box starts at x
    // 60, y 11. visualRect mirrors it to the left in right-to-left layouts.
    const int side = qMax(indicator() - 6, 4);
    const QRect box(rect().right() - indicator() + (indicator() - side) / 2 - 2,
                    rect().center().y() - side / 2, side, side);
    arrow.rect = QStyle::visualRect(layoutDirection(), rect(), box);
    painter.drawPrimitive(QStyle::PE_IndicatorArrowDown, arrow);
  }

 private:
  int indicator() const {
    return style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, this);
  }
};

}  // namespace

namespace ContentParts {

QVBoxLayout* screenColumn(QWidget* screen) {
  auto* column = new QVBoxLayout(screen);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  return column;
}

QHBoxLayout* headerRow(QVBoxLayout* column) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(designPixels(20), designPixels(12), designPixels(14), designPixels(8));
  column->addLayout(row);
  return row;
}

QWidget* loadingPage(QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName(u"loadingPage"_s);
  auto* layout = new QVBoxLayout(page);
  auto* bar = new QProgressBar(page);
  bar->setObjectName(u"loadingIndicator"_s);
  // A minimum and maximum of 0 make the bar a busy indicator without a percentage.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedWidth(designPixels(120));
  bar->setAccessibleName(u"Loading"_s);
  layout->addStretch();
  layout->addWidget(bar, 0, Qt::AlignCenter);
  layout->addStretch();
  return page;
}

ElidedLabel* titleLabel(const QString& text, QWidget* parent) {
  auto* label = new ElidedLabel(text, parent);
  label->setObjectName(u"screenTitle"_s);
  Typography::apply(label, TextStyle::title2, QFont::Bold);
  return label;
}

QToolButton* moreButton(QWidget* parent) {
  auto* button = new MenuToolButton(parent);
  button->setText(u"More"_s);
  button->setPopupMode(QToolButton::InstantPopup);
  return button;
}

QToolButton* symbolButton(const QString& symbol, const QString& accessibleName, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setIcon(Symbol::icon(symbol, Tone::primary));
  button->setAutoRaise(true);
  button->setAccessibleName(accessibleName);
  button->setToolTip(accessibleName);
  return button;
}

QLabel* truncationNote(QWidget* parent) {
  auto* note = new QLabel(parent);
  note->setObjectName(u"truncationNote"_s);
  note->setTextFormat(Qt::PlainText);
  note->setWordWrap(true);
  note->setContentsMargins(designPixels(12), designPixels(6), designPixels(12), designPixels(6));
  Typography::apply(note, TextStyle::caption, Tone::secondary);
  // Hidden explicitly, or it would appear empty along with its parent before updateTruncationNote
  // first runs.
  note->hide();
  return note;
}

void updateTruncationNote(QLabel* note, const ombrix::PagedListBase* list) {
  // A null list counts as not truncated, so this can run before the first load.
  const bool truncated = list != nullptr && list->truncated();
  if (truncated) {
    note->setText(u"Only the first %1 entries are shown."_s.arg(
        QLocale().toString(ombrix::PagedListBase::kMaxRows)));
  }
  note->setVisible(truncated);
}

}  // namespace ContentParts
