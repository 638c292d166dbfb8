#include "content/ContentParts.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/BrowseItemDelegate.h"
#include "widgets/ElidedLabel.h"
#include "widgets/Symbol.h"
#include "widgets/Typography.h"

using namespace Qt::StringLiterals;

namespace {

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
    // The panel and the arrow where the style puts them, the text in the room left of the arrow.
    QStyleOptionToolButton panel = option;
    panel.text.clear();
    painter.drawComplexControl(QStyle::CC_ToolButton, panel);
    QStyleOptionToolButton label = option;
    label.rect =
        QStyle::visualRect(layoutDirection(), rect(), rect().adjusted(0, 0, -indicator(), 0));
    painter.drawControl(QStyle::CE_ToolButtonLabel, label);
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

}  // namespace ContentParts
