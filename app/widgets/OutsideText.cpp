#include "widgets/OutsideText.h"

#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// A tooltip wraps its words at a width it chooses, well inside any screen; a run of characters
// with no place to break (a file name, a long URL, a title without spaces) would stay one line
// thousands of pixels wide and run off the screen. Such runs get a zero-width space after each
// character, which gives the tooltip's layout a place to wrap there and shows nothing.
constexpr qsizetype kLongestUnbrokenRun = 40;

QString breakableRuns(const QString& text) {
  QString result;
  result.reserve(text.size());
  qsizetype runStart = 0;
  const auto flushRun = [&](qsizetype end) {
    const QStringView run = QStringView(text).mid(runStart, end - runStart);
    if (run.size() <= kLongestUnbrokenRun) {
      result += run;
      return;
    }
    // Between whole characters only: a surrogate pair, a base and its combining marks or an
    // emoji sequence stay together.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, run.toString());
    qsizetype from = 0;
    for (qsizetype to = graphemes.toNextBoundary(); to > 0; to = graphemes.toNextBoundary()) {
      result += run.mid(from, to - from);
      if (to < run.size()) {
        result += QChar(0x200B);
      }
      from = to;
    }
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text.at(i).isSpace()) {
      flushRun(i);
      result += text.at(i);
      runStart = i + 1;
    }
  }
  flushRun(text.size());
  return result;
}

}  // namespace

namespace OutsideText {

QString forMenu(const QString& text) {
  QString doubled = text;
  return doubled.replace(u'&', u"&&"_s);
}

QString forTooltip(const QString& text) {
  if (text.isEmpty()) {
    return {};
  }
  return Qt::convertFromPlainText(breakableRuns(text), Qt::WhiteSpaceNormal);
}

void setToolTip(QWidget* widget, const QString& text) {
  const QString tip = forTooltip(text);
  if (widget->toolTip() != tip) {
    widget->setToolTip(tip);
  }
  if (widget->accessibleDescription() != text) {
    widget->setAccessibleDescription(text);
  }
}

}  // namespace OutsideText
