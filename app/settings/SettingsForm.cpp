#include "settings/SettingsForm.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "widgets/Typography.h"

namespace ombrix::settingsform {
namespace {

// A page scrolls up and down, never sideways, so it asks for the width its content needs: the
// window then grows to it instead of cutting the rows off at a large font.
class PageScrollArea final : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;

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

constexpr auto kLabelledProperty = "ombrixLabelledField";

// Qt names a combo box after its current choice and leaves its label to a relation that not every
// reader follows; a row's combo box is named by its label, with the choice as its value.
class LabelledComboAccessible final : public QAccessibleWidget {
 public:
  explicit LabelledComboAccessible(QComboBox* box)
      : QAccessibleWidget(box, QAccessible::ComboBox) {}

  QString text(QAccessible::Text t) const override {
    switch (t) {
      case QAccessible::Name:
        return box()->accessibleName();
      case QAccessible::Value:
        return box()->currentText();
      default:
        return QAccessibleWidget::text(t);
    }
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.hasPopup = true;
    return state;
  }
  QStringList actionNames() const override {
    return {QAccessibleActionInterface::showMenuAction(),
            QAccessibleActionInterface::pressAction()};
  }
  void doAction(const QString& name) override {
    if (name == QAccessibleActionInterface::showMenuAction() ||
        name == QAccessibleActionInterface::pressAction()) {
      box()->showPopup();
    }
  }

 private:
  QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* labelledAccessible(const QString& className, QObject* object) {
  if (className == u"QComboBox"_s && object->property(kLabelledProperty).toBool()) {
    return new LabelledComboAccessible(static_cast<QComboBox*>(object));
  }
  return nullptr;
}

}  // namespace

QVBoxLayout* page(QWidget* tab) {
  // Before the tab makes its rows: an accessible interface is made once per object and kept.
  static const bool installed = [] {
    QAccessible::installFactory(labelledAccessible);
    return true;
  }();
  Q_UNUSED(installed)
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
    field->setProperty(kLabelledProperty, true);
    field->setAccessibleName(label);
    // Filling the combo box may have made Qt's interface for it already; it is made again.
    if (auto* combo = qobject_cast<QComboBox*>(field)) {
      QAccessibleInterface* made = QAccessible::queryAccessibleInterface(combo);
      if (made != nullptr && dynamic_cast<LabelledComboAccessible*>(made) == nullptr) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
      }
    }
  }
  layout->addWidget(title);
  layout->addStretch(1);
  field->setParent(row);
  layout->addWidget(field);
  return row;
}

}  // namespace ombrix::settingsform
