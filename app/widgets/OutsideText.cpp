#include "widgets/OutsideText.h"

#include <QTextDocument>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace OutsideText {

QString forMenu(const QString& text) {
  QString doubled = text;
  return doubled.replace(u'&', u"&&"_s);
}

QString forTooltip(const QString& text) {
  if (text.isEmpty()) {
    return {};
  }
  return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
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
