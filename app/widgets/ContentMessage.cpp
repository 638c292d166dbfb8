/*
 * Builds a centred column of a symbol, a title and a message, with equal stretches above and below
 * that keep it in the middle of the height it gets. The child widgets hold the state: getters and
 * setters pass straight through to them, so there is no second copy to keep in step. The
 * constructor lays the children out first, then sizes them and fills in the texts through the same
 * setters that callers use later.
 */
#include "widgets/ContentMessage.h"

#include "widgets/SymbolImage.h"
#include "widgets/Typography.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int kPadding = 30;
constexpr int kSpacing = 10;
constexpr int kMessageMaxWidth = 380;
constexpr qreal kSymbolPoints = 38;

QLabel* makeLabel(const QString& objectName, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(objectName);
  // Plain text, so a title or message with angle brackets in it is shown as it stands.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setWordWrap(true);
  return label;
}

}  // namespace

ContentMessage::ContentMessage(const QString& symbol, const QString& title, const QString& message,
                               QWidget* parent)
    : QWidget(parent),
      m_symbol(new SymbolImage(symbol, 0, Tone::secondary, this)),
      m_title(makeLabel(QStringLiteral("titleLabel"), this)),
      m_message(makeLabel(QStringLiteral("messageLabel"), this)) {
  setObjectName(QStringLiteral("contentMessage"));
  m_symbol->setObjectName(QStringLiteral("symbolImage"));
  // With the padding of 30 on both sides, this limit can be reached only once the widget is at
  // least 440 wide.
  m_message->setMaximumWidth(kMessageMaxWidth);
  m_message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  layout->setSpacing(kSpacing);
  layout->addStretch(1);
  layout->addWidget(m_symbol, 0, Qt::AlignHCenter);
  layout->addWidget(m_title);
  // The message takes the width on offer up to its limit and stays centred: by its far larger
  // stretch it gets the room first, and what it cannot take goes to the spacers in equal parts.
  auto* messageRow = new QHBoxLayout;
  messageRow->setContentsMargins(0, 0, 0, 0);
  messageRow->addStretch(1);
  messageRow->addWidget(m_message, 1000);
  messageRow->addStretch(1);
  layout->addLayout(messageRow);
  layout->addStretch(1);

  // The symbol was made with extent 0; this call gives it its real size.
  applyFonts();
  setTitle(title);
  setMessage(message);
}

ContentMessage::~ContentMessage() = default;

QString ContentMessage::symbol() const {
  return m_symbol->symbol();
}

QString ContentMessage::title() const {
  return m_title->text();
}

QString ContentMessage::message() const {
  return m_message->text();
}

void ContentMessage::setSymbol(const QString& symbol) {
  m_symbol->setSymbol(symbol);
}

void ContentMessage::setTitle(const QString& title) {
  m_title->setText(title);
}

void ContentMessage::setMessage(const QString& message) {
  m_message->setText(message);
  // An empty message hides its label; a later text shows it again.
  m_message->setVisible(!message.isEmpty());
}

void ContentMessage::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {  // the application font changed
    // The extent is a number worked out from the font, so it has to be set again when the font
    // changes; applyFonts runs only in the constructor.
    m_symbol->setExtent(symbolExtent());
  }
  QWidget::changeEvent(event);
}

int ContentMessage::symbolExtent() const {
  return Typography::symbolExtent(Typography::scaledFont(kSymbolPoints, QApplication::font(this)));
}

void ContentMessage::applyFonts() {
  m_symbol->setExtent(symbolExtent());
  Typography::apply(m_title, TextStyle::title3, QFont::Bold);
  Typography::apply(m_message, TextStyle::body, Tone::secondary);
}
