#include "widgets/OutsideText.h"

#include <QTextDocument>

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

}  // namespace OutsideText
