/*
 * Shows one message at a time in a child widget laid over its parent window. tell() sets the text,
 * fits the panel to the window and starts a timer; the timer or a click hides it again. An event
 * filter on the parent refits the panel while it is visible. The widget is reused from message to
 * message, never deleted on hiding.
 */
#include "retro/RetroNotice.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "widgets/SymbolImage.h"
#include "widgets/SymbolNames.h"
#include "widgets/Typography.h"

namespace ombrix {

using namespace Qt::StringLiterals;

namespace {

// Room left between the panel and the window's edges.
constexpr int kMargin = 6;

}  // namespace

RetroNotice::RetroNotice(Scheduler& scheduler, QWidget* window)
    : QWidget(window), m_scheduler(scheduler), m_label(new QLabel(this)) {
  setObjectName(u"retroNotice"_s);
  m_label->setObjectName(u"retroNoticeLabel"_s);
  // The text names a file the user or a page handed over: never markup.
  m_label->setTextFormat(Qt::PlainText);
  m_label->setWordWrap(true);
  m_label->setFont(Typography::font(TextStyle::callout));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 7, 10, 7);
  layout->setSpacing(6);
  layout->addWidget(new SymbolImage(QString(SymbolName::exclamationmarkCircle),
                                    Typography::symbolExtent(m_label->font()), Tone::primary, this),
                    0, Qt::AlignTop);
  layout->addWidget(m_label, 1);
  setAttribute(Qt::WA_TranslucentBackground);
  // An explicit hide keeps the panel from appearing along with its parent when the window is
  // shown.
  hide();
  window->installEventFilter(this);
}

RetroNotice::~RetroNotice() {
  m_timeout.cancel();
}

QString RetroNotice::message() const {
  return m_label->text();
}

void RetroNotice::tell(const QString& message) {
  m_label->setText(message);
  setAccessibleName(message);
  // Needs the new text already set, since the height is measured from it.
  place();
  show();
  raise();
  // Without this the previous message's timer would cut the new one short: told at 0 s and 4 s,
  // the panel stays until 10 s, not 6 s.
  m_timeout.cancel();
  m_timeout = m_scheduler.singleShot(kTimeout, this, [this] { hide(); });
}

void RetroNotice::place() {
  const QWidget* window = parentWidget();
  const int width = std::max(0, window->width() - 2 * kMargin);
  // Text too tall for the window is cut off at its lower margin. In a window 275 wide the panel is
  // 263 wide, and the height follows from that width.
  const int height = std::min(hasHeightForWidth() ? heightForWidth(width) : sizeHint().height(),
                              std::max(0, window->height() - 2 * kMargin));
  setGeometry(kMargin, kMargin, width, height);
}

bool RetroNotice::eventFilter(QObject* watched, QEvent* event) {
  // The window changes size with the page and its scale.
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
    place();
  }
  // The resize is only observed; returning true would keep it from the window itself.
  return false;
}

void RetroNotice::mousePressEvent(QMouseEvent*) {
  // Read, and out of the way of the player under it.
  m_timeout.cancel();
  hide();
}

void RetroNotice::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Inset by half a pixel so that the one-pixel border, centred on its path, falls on whole pixels
  // and is not clipped at the edges.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  constexpr qreal kRadius = 8;
  QColor border = palette().color(QPalette::Mid);
  border.setAlphaF(0.8);
  painter.setPen(QPen(border, 1));
  painter.setBrush(palette().color(QPalette::Window));
  painter.drawRoundedRect(r, kRadius, kRadius);
}

}  // namespace ombrix
