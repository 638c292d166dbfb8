#include "widgets/PlaceholderScreen.h"

#include "widgets/Typography.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderScreen::PlaceholderScreen(const QString& screenName, QWidget* parent)
    : QWidget(parent), m_screenName(screenName) {
  setObjectName(QStringLiteral("placeholderScreen"));
  auto* label = new QLabel(screenName, this);
  label->setObjectName(QStringLiteral("screenNameLabel"));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  Typography::apply(label, TextStyle::title3, Tone::secondary);
}

PlaceholderScreen::~PlaceholderScreen() = default;
