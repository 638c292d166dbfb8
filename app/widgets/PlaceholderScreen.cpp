/*
 * Lays out two fixed labels in the middle of an otherwise empty widget, all in the constructor;
 * afterwards only the name is kept, for callers to read back.
 */
#include "widgets/PlaceholderScreen.h"

#include "widgets/Typography.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderScreen::PlaceholderScreen(const QString& screenName, QWidget* parent)
    : QWidget(parent), m_screenName(screenName) {
  setObjectName(QStringLiteral("placeholderScreen"));
  auto* label = new QLabel(screenName, this);
  label->setObjectName(QStringLiteral("screenNameLabel"));
  // Keeps a name with markup characters from being read as rich text.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  // Said plainly, so that the empty column does not read as an empty list.
  auto* note = new QLabel(QStringLiteral("This screen comes in a later version of Ombrix."), this);
  note->setObjectName(QStringLiteral("laterVersionLabel"));
  note->setTextFormat(Qt::PlainText);
  note->setAlignment(Qt::AlignCenter);
  note->setWordWrap(true);
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(6);
  // This stretch and the equal one below the labels share the spare height, which holds the pair
  // at mid-height.
  layout->addStretch(1);
  layout->addWidget(label);
  layout->addWidget(note);
  layout->addStretch(1);
  Typography::apply(label, TextStyle::title3, QFont::Bold);
  Typography::apply(note, TextStyle::body, Tone::secondary);
}

PlaceholderScreen::~PlaceholderScreen() = default;
