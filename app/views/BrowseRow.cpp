/*
 * Shows a symbol and a label as one focusable row that reports its route when clicked or activated
 * by key. It does not select itself: activation only emits a signal, and the selected state comes
 * in through setSelected. Selection and focus ring are painted by the row beneath its child
 * widgets.
 */
#include "views/BrowseRow.h"

#include "views/SidebarParts.h"

#include "widgets/AccessibleWidgets.h"
#include "widgets/SymbolImage.h"
#include "widgets/Typography.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

using namespace Qt::StringLiterals;
using namespace sidebarparts;
using ombrix::Route;

BrowseRow::BrowseRow(const QString& text, QLatin1StringView symbol, Route route, QWidget* parent)
    : QWidget(parent),
      m_route(route),
      m_symbol(new SymbolImage(symbol, Typography::symbolExtent(Typography::font(TextStyle::body)),
                               Tone::accent, this)),
      m_label(new QLabel(text, this)) {
  setObjectName(u"browseRow"_s);
  AccessibleWidgets::markListItem(this);
  setAccessibleName(text);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* layout = new QHBoxLayout(this);
  // The painted area starts at kRowMargin - 2, so the symbol sits 6 pixels inside the selection's
  // left edge.
  layout->setContentsMargins(kRowMargin + 4, 5, kRowMargin, 5);
  layout->setSpacing(8);
  layout->addWidget(m_symbol);
  // Keeps Qt from reading markup in the text, so "<b>" appears as typed.
  m_label->setTextFormat(Qt::PlainText);
  layout->addWidget(m_label, 1);
  Typography::apply(m_label, TextStyle::body);
}

BrowseRow::~BrowseRow() = default;

void BrowseRow::setSelected(bool selected) {
  if (selected != m_selected) {
    m_selected = selected;
    // The selection is only painted, so assistive technology has to be told separately.
    AccessibleWidgets::setSelected(this, selected);
    update();
  }
}

void BrowseRow::setDimmed(bool dimmed) {
  if (dimmed == m_dimmed) {
    return;
  }
  m_dimmed = dimmed;
  Typography::apply(m_label, TextStyle::body, dimmed ? Tone::secondary : Tone::primary);
  m_symbol->setTone(dimmed ? Tone::secondary : Tone::accent);
}

void BrowseRow::mousePressEvent(QMouseEvent* event) {
  // Acts on the press, without waiting for the release; other buttons emit nothing.
  if (event->button() == Qt::LeftButton) {
    Q_EMIT activated(m_route);
  }
}

void BrowseRow::keyPressEvent(QKeyEvent* event) {
  if (!isActivationKey(event)) {
    // The base class ignores the key, which lets it travel on to the parent widget.
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
  Q_EMIT activated(m_route);
}

void BrowseRow::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void BrowseRow::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void BrowseRow::paintEvent(QPaintEvent*) {
  const QRect area = rect().adjusted(kRowMargin - 2, 0, -kRowMargin + 2, 0);
  if (m_selected) {
    paintSelection(this, area);
  }
  // Painted after the selection, so the ring stays visible on a selected row.
  if (hasFocus()) {
    paintFocusRing(this, area);
  }
}
