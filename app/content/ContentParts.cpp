#include "content/ContentParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "model/PagedList.h"
#include "widgets/BrowseItemDelegate.h"
#include "widgets/Symbol.h"
#include "widgets/Typography.h"

using namespace Qt::StringLiterals;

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

QLabel* titleLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(u"screenTitle"_s);
  label->setTextFormat(Qt::PlainText);
  Typography::apply(label, TextStyle::title2, QFont::Bold);
  return label;
}

QToolButton* symbolButton(const QString& symbol, const QString& accessibleName,
                          QWidget* parent) {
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
  note->hide();
  return note;
}

void updateTruncationNote(QLabel* note, const ombrix::PagedListBase* list) {
  const bool truncated = list != nullptr && list->truncated();
  if (truncated) {
    note->setText(u"Only the first %1 entries are shown."_s.arg(
        QLocale().toString(ombrix::PagedListBase::kMaxRows)));
  }
  note->setVisible(truncated);
}

}  // namespace ContentParts
