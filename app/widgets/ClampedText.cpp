#include "widgets/ClampedText.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>

#include "widgets/OutsideText.h"

using namespace Qt::StringLiterals;

namespace {

// The lines `text` takes at `width`, counted up to `limit` + 1; `lastStart` gets where line
// `limit` starts.
int countLines(const QString& text, const QFont& font, int width, const QTextOption& option,
               int limit, int* lastStart = nullptr) {
  QTextLayout layout(text, font);
  layout.setTextOption(option);
  layout.beginLayout();
  int lines = 0;
  while (lines <= limit) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
      break;
    }
    line.setLineWidth(width);
    ++lines;
    if (lines == limit && lastStart != nullptr) {
      *lastStart = line.textStart();
    }
  }
  layout.endLayout();
  return lines;
}

}  // namespace

QTextOption ClampedText::option(const QString& text, Qt::Alignment alignment) {
  const Qt::LayoutDirection direction = text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
  // A text layout reads its alignment as absolute.
  QTextOption option(QStyle::visualAlignment(direction, alignment));
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTextDirection(direction);
  return option;
}

ClampedText::Fitted ClampedText::fit(const QString& text, const QFont& font, int width,
                                     int maxLines, const QTextOption& option) {
  width = std::max(1, width);
  maxLines = std::max(1, maxLines);
  int lastStart = 0;
  const int lines = countLines(text, font, width, option, maxLines, &lastStart);
  if (lines <= maxLines) {
    return {text, false, std::max(1, lines)};
  }
  // The lines before the last stay as they wrapped; a line separator (no new paragraph) keeps
  // them apart from the rest, which is cut to the last line. The ellipsis is measured on its
  // own, so the laid-out line is checked and cut a little shorter should it still not fit.
  QString head = text.left(lastStart);
  while (!head.isEmpty() && head.back().isSpace()) {
    head.chop(1);
  }
  if (!head.isEmpty()) {
    head += QChar::LineSeparator;
  }
  const QString rest = text.mid(lastStart).trimmed();
  const QFontMetrics metrics(font);
  const int step = std::max(1, metrics.averageCharWidth());
  for (int room = width;; room -= step) {
    QString cut = metrics.elidedText(rest, Qt::ElideRight, std::max(0, room));
    if (cut.isEmpty()) {
      // Narrower than a letter: the ellipsis alone says there is more.
      cut = QString(QChar(0x2026));
    }
    const QString shown = head + cut;
    if (room <= 0 || countLines(shown, font, width, option, maxLines) <= maxLines) {
      return {shown, cut != rest, maxLines};
    }
  }
}

ClampedLabel::ClampedLabel(int maxLines, QWidget* parent)
    : QWidget(parent), m_maxLines(std::max(1, maxLines)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

ClampedLabel::~ClampedLabel() = default;

void ClampedLabel::setText(const QString& text) {
  const QString paragraph = text.simplified();
  if (paragraph == m_text) {
    return;
  }
  m_text = paragraph;
  setAccessibleName(m_text);
  refresh(true);
  updateGeometry();
}

void ClampedLabel::setAlignment(Qt::Alignment alignment) {
  m_alignment = alignment;
  refresh(true);
}

int ClampedLabel::heightForWidth(int width) const {
  if (width == m_fittedWidth) {
    return m_fitted.lines * fontMetrics().lineSpacing();
  }
  auto at = m_linesAt.constFind(width);
  if (at == m_linesAt.cend()) {
    // A window dragged wider asks for every width on the way; only the last few are kept.
    if (m_linesAt.size() >= 16) {
      m_linesAt.clear();
    }
    at = m_linesAt.insert(width, ClampedText::fit(m_text, font(), width, m_maxLines,
                                                  ClampedText::option(m_text, m_alignment))
                                     .lines);
  }
  return *at * fontMetrics().lineSpacing();
}

QSize ClampedLabel::sizeHint() const {
  const QFontMetrics metrics = fontMetrics();
  if (!m_advance) {
    m_advance = metrics.horizontalAdvance(m_text);
  }
  const int width =
      std::clamp(*m_advance + 1, minimumSizeHint().width(), metrics.averageCharWidth() * 40);
  return {width, heightForWidth(width)};
}

QSize ClampedLabel::minimumSizeHint() const {
  const QFontMetrics metrics = fontMetrics();
  return {metrics.horizontalAdvance(u"\u2026"_s), metrics.lineSpacing()};
}

void ClampedLabel::layOut(QTextLayout& layout) const {
  layout.setText(m_fitted.text);
  layout.setFont(font());
  layout.setTextOption(ClampedText::option(m_text, m_alignment));
  const int lineSpacing = fontMetrics().lineSpacing();
  layout.beginLayout();
  for (int y = 0;; y += lineSpacing) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
      break;
    }
    line.setLineWidth(width());
    line.setPosition(QPointF(0, y));
  }
  layout.endLayout();
}

QStringList ClampedLabel::lines() const {
  QStringList shown;
  if (m_fitted.text.isEmpty() || width() <= 0) {
    return shown;
  }
  QTextLayout layout;
  layOut(layout);
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    QString text = m_fitted.text.mid(line.textStart(), line.textLength());
    text.remove(QChar::LineSeparator);
    shown.append(text.trimmed());
  }
  return shown;
}

void ClampedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
  QTextLayout layout;
  layOut(layout);
  layout.draw(&painter, QPointF(0, 0));
}

void ClampedLabel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  refresh(false);
}

void ClampedLabel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    refresh(true);
    updateGeometry();
  }
  QWidget::changeEvent(event);
}

void ClampedLabel::refresh(bool textChanged) {
  if (textChanged) {
    m_linesAt.clear();
    m_advance.reset();
  } else if (width() == m_fittedWidth) {
    // Only the height changed: the lines are as they were.
    return;
  }
  m_fittedWidth = width();
  m_fitted = ClampedText::fit(m_text, font(), m_fittedWidth, m_maxLines,
                              ClampedText::option(m_text, m_alignment));
  // The tooltip holds the whole text: it is made again only when the text changes or the cut
  // comes or goes, not at every width.
  if (textChanged || m_fitted.elided != m_tipShown) {
    m_tipShown = m_fitted.elided;
    OutsideText::setToolTip(this, m_tipShown ? m_text : QString());
  }
  update();
}
