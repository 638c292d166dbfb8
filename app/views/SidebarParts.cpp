/*
 * Shared pieces for the sidebar's rows: colours derived from the palette, painting of selection
 * and focus, a header label and the text for what a group plays. They keep no state. The two paint
 * functions open their own painter on the row, so they belong inside its paint event, with no
 * other painter active on it.
 */
#include "views/SidebarParts.h"

#include <QPainterPath>

#include "widgets/FocusRing.h"
#include "widgets/Typography.h"

using namespace Qt::StringLiterals;
using ombrix::Group;
using ombrix::TransportState;

namespace sidebarparts {

// A group between tracks counts as playing too.
bool isPlaying(const Group& group) {
  return group.transport == TransportState::playing ||
         group.transport == TransportState::transitioning;
}

// Two parts window to one part base per channel: 0.9 and 0.6 give (1.8 + 0.6) / 3 = 0.8.
QColor columnShade(const QPalette& palette) {
  const QColor window = palette.color(QPalette::Window);
  const QColor base = palette.color(QPalette::Base);
  return QColor::fromRgbF((window.redF() * 2 + base.redF()) / 3,
                          (window.greenF() * 2 + base.greenF()) / 3,
                          (window.blueF() * 2 + base.blueF()) / 3);
}

QColor selectionFill(const QPalette& palette) {
  QColor fill = palette.color(QPalette::Highlight);
  fill.setAlphaF(Typography::isDark(palette) ? 0.45 : 0.22);
  return fill;
}

void paintSelection(QWidget* row, const QRect& area) {
  QPainter painter(row);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(selectionFill(row->palette()));
  // The half-pixel inset keeps the smoothed edge inside the area.
  painter.drawRoundedRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

void paintFocusRing(QWidget* row, const QRect& area) {
  QPainter painter(row);
  FocusRing::paint(painter, row->palette(), QRectF(area));
}

bool isActivationKey(const QKeyEvent* event) {
  return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

QLabel* sectionHeader(const QString& text, QWidget* parent) {
  auto* header = new QLabel(text, parent);
  header->setObjectName(u"sectionHeaderLabel"_s);
  header->setTextFormat(Qt::PlainText);
  header->setContentsMargins(kRowMargin + 4, 10, kRowMargin, 2);
  Typography::apply(header, TextStyle::caption, QFont::DemiBold, Tone::secondary);
  return header;
}

// An empty artist is treated like none, so no dash is left hanging after the title.
QString playingLine(const Group& group) {
  if (group.nowPlaying) {
    QString line = qs(group.nowPlaying->title);
    if (group.nowPlaying->artist && !group.nowPlaying->artist->empty()) {
      line += u" — "_s + qs(*group.nowPlaying->artist);
    }
    return line;
  }
  return isPlaying(group) ? u"Playing"_s : u"Nothing playing"_s;
}

}  // namespace sidebarparts
