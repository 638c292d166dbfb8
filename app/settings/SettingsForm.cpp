#include "settings/SettingsForm.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "widgets/Typography.h"

namespace ombrix::settingsform {

QVBoxLayout* page(QWidget* tab) {
  auto* outer = new QVBoxLayout(tab);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(tab);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 14, 16, 14);
  column->setSpacing(12);
  scroll->setWidget(content);
  outer->addWidget(scroll);
  return column;
}

QGroupBox* section(QVBoxLayout* column, const QString& header) {
  auto* box = new QGroupBox(header);
  auto* layout = new QVBoxLayout(box);
  layout->setSpacing(8);
  column->addWidget(box);
  return box;
}

QVBoxLayout* rows(QGroupBox* section) {
  return static_cast<QVBoxLayout*>(section->layout());
}

QLabel* caption(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  Typography::apply(label, TextStyle::caption, Tone::secondary);
  return label;
}

QWidget* labelledRow(const QString& label, QWidget* field, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* title = new QLabel(label, row);
  title->setTextFormat(Qt::PlainText);
  title->setBuddy(field);
  layout->addWidget(title);
  layout->addStretch(1);
  field->setParent(row);
  layout->addWidget(field);
  return row;
}

}  // namespace ombrix::settingsform
