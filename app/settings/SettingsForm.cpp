#include "settings/SettingsForm.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "widgets/AccessibleWidgets.h"
#include "widgets/Typography.h"

namespace ombrix::settingsform {
namespace {

// A page scrolls up and down, never sideways, so it asks for the width its content needs: the
// window then grows to it instead of cutting the rows off at a large font.
//
// It is a container and takes no focus itself; a row that takes it, however it came there (Tab
// from the row of tabs, Shift+Tab round the window), is scrolled into view.
class PageScrollArea final : public QScrollArea {
 public:
  explicit PageScrollArea(QWidget* parent) : QScrollArea(parent) {
    setFocusPolicy(Qt::NoFocus);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
      if (now != nullptr && widget() != nullptr && widget()->isAncestorOf(now)) {
        ensureWidgetVisible(now);
      }
    });
  }

  QSize minimumSizeHint() const override {
    QSize size = QScrollArea::minimumSizeHint();
    if (widget() != nullptr) {
      const int frame = 2 * frameWidth();
      size.setWidth(widget()->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width() +
                    frame);
    }
    return size;
  }
};

using namespace Qt::StringLiterals;

}  // namespace

QVBoxLayout* page(QWidget* tab) {
  auto* outer = new QVBoxLayout(tab);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new PageScrollArea(tab);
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
  // A screen reader names the field by its row, not by the value it shows.
  if (field->accessibleName().isEmpty() && qobject_cast<QLabel*>(field) == nullptr) {
    if (auto* combo = qobject_cast<QComboBox*>(field)) {
      AccessibleWidgets::nameByLabel(combo, label);
    } else {
      field->setAccessibleName(label);
    }
  }
  layout->addWidget(title);
  layout->addStretch(1);
  field->setParent(row);
  layout->addWidget(field);
  return row;
}

}  // namespace ombrix::settingsform
