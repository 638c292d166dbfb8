/*
 * Builds the two palettes that the view tests paint with. The light one is copied from a temporary
 * Fusion style, whatever style the application runs; the dark one is set role by role from fixed
 * colours.
 */
#include "app/views/Palettes.h"

#include <QColor>
#include <QStyle>
#include <QStyleFactory>

#include <memory>

namespace testpalettes {

QPalette light() {
  const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
  return fusion->standardPalette();
}

QPalette dark() {
  QPalette p;
  const QColor window(0x2b, 0x2b, 0x2b);
  const QColor base(0x1e, 0x1e, 0x1e);
  const QColor text(0xe8, 0xe8, 0xe8);
  const QColor disabledText(0x7a, 0x7a, 0x7a);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::ToolTipBase, base);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, disabledText);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, Qt::red);
  p.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4a));
  p.setColor(QPalette::Midlight, QColor(0x3e, 0x3e, 0x3e));
  p.setColor(QPalette::Mid, QColor(0x25, 0x25, 0x25));
  p.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
  p.setColor(QPalette::Shadow, Qt::black);
  p.setColor(QPalette::Highlight, QColor(0x3d, 0x8e, 0xe6));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, QColor(0x5a, 0xa8, 0xff));
  // This must come last: setColor() without a colour group sets the role for all groups, the
  // disabled one included, so the calls above would overwrite these greys if they ran later.
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, disabledText);
  }
  return p;
}

}  // namespace testpalettes
