#include "widgets/AccessibleWidgets.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QSignalBlocker>
#include <QSlider>
#include <QVariant>

namespace {

constexpr char kValueText[] = "ombrixAccessibleValueText";
constexpr char kListItem[] = "ombrixAccessibleListItem";
constexpr char kSelected[] = "ombrixAccessibleSelected";
constexpr char kMerged[] = "ombrixAccessibleMerged";
constexpr char kLabelledCombo[] = "ombrixAccessibleLabelledCombo";
constexpr char kDisclosure[] = "ombrixAccessibleDisclosure";
constexpr char kExpanded[] = "ombrixAccessibleExpanded";
constexpr char kShowName[] = "ombrixAccessibleShowName";
constexpr char kHideName[] = "ombrixAccessibleHideName";
constexpr char kStateText[] = "ombrixAccessibleStateText";
constexpr char kSwitch[] = "ombrixAccessibleSwitch";

// A slider as Qt's own interface reads it, but with the value text its owner gives. Its value is
// where the handle is shown, which moves ahead of the slider's value while assistive tools are
// left to read a changing position when they ask (Tell::whenAsked).
class SliderInterface final : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit SliderInterface(QSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

  QString text(QAccessible::Text t) const override {
    const QString given = slider()->property(kValueText).toString();
    if (t == QAccessible::Value) {
      return given.isEmpty() ? QString::number(slider()->sliderPosition()) : given;
    }
    // Read where a reader reads no value text: over AT-SPI a value is only a number.
    if (t == QAccessible::Description && slider()->accessibleDescription().isEmpty() &&
        !given.isEmpty()) {
      return given;
    }
    return QAccessibleWidget::text(t);
  }

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::ValueInterface) {
      return static_cast<QAccessibleValueInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(t);
  }

  QVariant currentValue() const override { return slider()->sliderPosition(); }
  void setCurrentValue(const QVariant& value) override {
    // From where the handle is shown: a value equal to the slider's last one is still a change.
    if (slider()->value() != slider()->sliderPosition()) {
      const QSignalBlocker quiet(slider());
      slider()->setValue(slider()->sliderPosition());
    }
    slider()->setValue(value.toInt());
  }
  QVariant maximumValue() const override { return slider()->maximum(); }
  QVariant minimumValue() const override { return slider()->minimum(); }
  QVariant minimumStepSize() const override { return slider()->singleStep(); }

 private:
  QSlider* slider() const { return static_cast<QSlider*>(widget()); }
};

// A row of widgets read as one list item; the parts merged into it are left out of its children.
class ListItemInterface final : public AccessibleWidgets::PartsInterface {
 public:
  explicit ListItemInterface(QWidget* row) : PartsInterface(row, QAccessible::ListItem) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.selectable = true;
    state.selected = widget()->property(kSelected).toBool();
    state.focusable = widget()->focusPolicy() != Qt::NoFocus;
    return state;
  }

 private:
  QList<QWidget*> parts() const override {
    QList<QWidget*> shown;
    for (QObject* o : widget()->children()) {
      auto* w = qobject_cast<QWidget*>(o);
      if (w != nullptr && !w->isWindow() && !w->property(kMerged).toBool()) {
        shown.append(w);
      }
    }
    return shown;
  }
};

// A combo box named by its label; its choice is its value, and its actions open the list.
class LabelledComboInterface final : public QAccessibleWidget {
 public:
  explicit LabelledComboInterface(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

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

// A button pressed like any other, named by its text when it has no name of its own.
class ButtonInterface : public QAccessibleWidget {
 public:
  explicit ButtonInterface(QAbstractButton* button, QAccessible::Role role = QAccessible::Button)
      : QAccessibleWidget(button, role) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && button()->accessibleName().isEmpty()) {
      return button()->text();
    }
    return QAccessibleWidget::text(t);
  }
  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    names.prepend(QAccessibleActionInterface::pressAction());
    return names;
  }
  void doAction(const QString& name) override {
    if (name == QAccessibleActionInterface::pressAction()) {
      button()->click();
    } else {
      QAccessibleWidget::doAction(name);
    }
  }

 protected:
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// A button that shows or hides a section: read as expanded or collapsed.
class DisclosureInterface final : public ButtonInterface {
 public:
  using ButtonInterface::ButtonInterface;

  QAccessible::State state() const override {
    QAccessible::State state = ButtonInterface::state();
    const bool expanded = button()->property(kExpanded).toBool();
    state.expandable = true;
    state.expanded = expanded;
    state.collapsed = !expanded;
    return state;
  }
};

// A button that reads its state in words as its value and its description.
class StateButtonInterface final : public ButtonInterface {
 public:
  using ButtonInterface::ButtonInterface;

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value || t == QAccessible::Description) {
      return button()->property(kStateText).toString();
    }
    return ButtonInterface::text(t);
  }
};

// An on/off switch that shows a state its owner holds: read as a check box, and its toggle, like
// its press, asks the owner for the other state. (Qt's own toggle would flip the switch behind
// the owner's back, showing a state nothing asked for.)
class SwitchInterface final : public ButtonInterface {
 public:
  explicit SwitchInterface(QAbstractButton* button)
      : ButtonInterface(button, QAccessible::CheckBox) {}

  QAccessible::State state() const override {
    QAccessible::State state = ButtonInterface::state();
    state.checkable = true;
    state.checked = button()->isChecked();
    return state;
  }
  QStringList actionNames() const override {
    QStringList names = ButtonInterface::actionNames();
    names.insert(1, QAccessibleActionInterface::toggleAction());
    return names;
  }
  void doAction(const QString& name) override {
    if (name == QAccessibleActionInterface::toggleAction()) {
      button()->click();
    } else {
      ButtonInterface::doAction(name);
    }
  }
};

// Answered for the most derived class only: Qt asks again for each base class. Qt asks about
// every object that takes the focus, Qt WebEngine's too, which is built without type information:
// the sanitizers' type check cannot read those, so this first look goes without it.
__attribute__((no_sanitize("vptr"))) QWidget* widgetOfClass(const QString& key, QObject* object) {
  const QMetaObject* meta = object != nullptr ? object->metaObject() : nullptr;
  if (meta == nullptr || key != QLatin1StringView(meta->className()) ||
      !meta->inherits(&QWidget::staticMetaObject)) {
    return nullptr;
  }
  return static_cast<QWidget*>(object);
}

QAccessibleInterface* factory(const QString& key, QObject* object) {
  QWidget* widget = widgetOfClass(key, object);
  if (widget == nullptr) {
    return nullptr;
  }
  if (widget->property(kListItem).toBool()) {
    return new ListItemInterface(widget);
  }
  if (widget->property(kLabelledCombo).toBool()) {
    return new LabelledComboInterface(static_cast<QComboBox*>(widget));
  }
  if (widget->property(kDisclosure).toBool()) {
    return new DisclosureInterface(static_cast<QAbstractButton*>(widget));
  }
  if (widget->property(kSwitch).toBool()) {
    return new SwitchInterface(static_cast<QAbstractButton*>(widget));
  }
  if (widget->property(kStateText).isValid()) {
    return new StateButtonInterface(static_cast<QAbstractButton*>(widget));
  }
  if (auto* slider = qobject_cast<QSlider*>(widget)) {
    return new SliderInterface(slider);
  }
  return nullptr;
}

// Installed once the application's own factories are: a factory installed later is asked first.
// Qt keeps the interface it made first for a widget (a name set in a constructor makes one while
// a tool listens), so a widget marked here drops one it made before.
void adopt(QWidget* widget) {
  static const bool installed = [] {
    QAccessible::installFactory(factory);
    return true;
  }();
  (void)installed;
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
  if (made != nullptr && dynamic_cast<SliderInterface*>(made) == nullptr &&
      dynamic_cast<ListItemInterface*>(made) == nullptr &&
      dynamic_cast<LabelledComboInterface*>(made) == nullptr &&
      dynamic_cast<ButtonInterface*>(made) == nullptr) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
  }
}

}  // namespace

namespace AccessibleWidgets {

void setValueText(QSlider* slider, const QString& text, Tell tell) {
  if (slider->property(kValueText).toString() == text) {
    return;
  }
  if (!slider->property(kValueText).isValid()) {
    adopt(slider);
  }
  slider->setProperty(kValueText, text);
  if (tell == Tell::now && QAccessible::isActive()) {
    QAccessibleValueChangeEvent event(slider, slider->sliderPosition());
    QAccessible::updateAccessibility(&event);
    // Over AT-SPI the text is the slider's description, which a reader keeps until told.
    if (slider->accessibleDescription().isEmpty()) {
      QAccessibleEvent described(slider, QAccessible::DescriptionChanged);
      QAccessible::updateAccessibility(&described);
    }
  }
}

QString valueText(const QSlider* slider) {
  return slider->property(kValueText).toString();
}

void setStateText(QAbstractButton* button, const QString& text, Tell tell) {
  const bool first = !button->property(kStateText).isValid();
  if (!first && button->property(kStateText).toString() == text) {
    return;
  }
  button->setProperty(kStateText, text);
  if (first) {
    adopt(button);
  }
  // Over AT-SPI a button has no value: its description is what changed.
  if (tell == Tell::now && QAccessible::isActive()) {
    QAccessibleEvent event(button, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
  }
}

void markListItem(QWidget* row) {
  row->setProperty(kListItem, true);
  adopt(row);
}

void setSelected(QWidget* row, bool selected) {
  if (row->property(kSelected).toBool() == selected) {
    return;
  }
  row->setProperty(kSelected, selected);
  if (QAccessible::isActive()) {
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(row, changed);
    QAccessible::updateAccessibility(&event);
  }
}

void mergeIntoParent(QWidget* part) {
  part->setProperty(kMerged, true);
}

void nameByLabel(QComboBox* box, const QString& label) {
  box->setProperty(kLabelledCombo, true);
  adopt(box);
  box->setAccessibleName(label);
}

void markDisclosure(QAbstractButton* button, const QString& showName, const QString& hideName) {
  button->setProperty(kDisclosure, true);
  button->setProperty(kShowName, showName);
  button->setProperty(kHideName, hideName);
  adopt(button);
  button->setAccessibleName(isExpanded(button) ? hideName : showName);
}

void setExpanded(QAbstractButton* button, bool expanded) {
  if (button->property(kExpanded).isValid() && isExpanded(button) == expanded) {
    return;
  }
  button->setProperty(kExpanded, expanded);
  // Tells of the new name itself.
  button->setAccessibleName(button->property(expanded ? kHideName : kShowName).toString());
  if (QAccessible::isActive()) {
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
  }
}

void markSwitch(QAbstractButton* button) {
  button->setProperty(kSwitch, true);
  adopt(button);
}

bool isExpanded(const QAbstractButton* button) {
  return button->property(kExpanded).toBool();
}

int PartsInterface::childCount() const {
  return static_cast<int>(parts().size());
}

QAccessibleInterface* PartsInterface::child(int index) const {
  const QList<QWidget*> shown = parts();
  if (index < 0 || index >= shown.size()) {
    return nullptr;
  }
  return QAccessible::queryAccessibleInterface(shown.at(index));
}

int PartsInterface::indexOfChild(const QAccessibleInterface* child) const {
  if (child == nullptr) {
    return -1;
  }
  return static_cast<int>(parts().indexOf(qobject_cast<QWidget*>(child->object())));
}

}  // namespace AccessibleWidgets
