#pragma once

// What assistive tools read from widgets Qt describes too plainly: a slider's value as a person
// says it ("1:01 of 4:05", "38 percent") instead of the raw number, a button's state in words, a
// row made of several widgets read as one selectable list item whose parts are not read again one
// by one, a combo box named by its label rather than its current choice, and a button that shows
// or hides a section read as expanded or collapsed.
//
// Qt caches a widget's accessible interface on first use: mark a widget before it is shown.

#include <QAccessibleWidget>
#include <QList>
#include <QString>

class QAbstractButton;
class QComboBox;
class QSlider;
class QWidget;

namespace AccessibleWidgets {

// Whether assistive tools are told of a change at once (a screen reader reads the new text aloud
// when the widget has the focus) or read it when they next ask: a text that changes by itself
// every second, a playing track's position or a countdown, would otherwise be read aloud every
// second. Over AT-SPI a reader keeps the texts it read until it is told, so a text it reads must
// not change untold: what changes by itself is told at a coarser step instead.
enum class Tell { now, whenAsked };

// The value text of `slider`; the number itself stays its current value. A slider without a
// description of its own is described by it too.
void setValueText(QSlider* slider, const QString& text, Tell tell = Tell::now);
QString valueText(const QSlider* slider);

// `button`'s state in words ("29:57 left", "Off"): its value and its description.
void setStateText(QAbstractButton* button, const QString& text, Tell tell);

// `row` reads as one list item (selectable, focusable) named by its accessible name.
void markListItem(QWidget* row);
// The row's selected state; tells assistive tools when it changes.
void setSelected(QWidget* row, bool selected);
// `part`, a child of a list item, is read as part of the item and not on its own.
void mergeIntoParent(QWidget* part);

// `box` is named `label`, with its current choice as its value. (On Linux Qt names a combo box
// by its current choice and leaves the label to a relation that not every reader follows.)
void nameByLabel(QComboBox* box, const QString& label);

// `button` shows or hides a section: it reads as expandable, expanded or collapsed, and is named
// by what pressing it does: `showName` while the section is hidden, `hideName` while it shows.
// (Qt's AT-SPI bridge drops the change of an expanded state; a reader, which keeps what it read,
// hears of the new name.)
void markDisclosure(QAbstractButton* button, const QString& showName, const QString& hideName);
// Its state; tells assistive tools when it changes.
void setExpanded(QAbstractButton* button, bool expanded);
bool isExpanded(const QAbstractButton* button);

// `button` is an on/off switch whose owner sets its state: a screen reader's toggle asks for the
// other state as a click does, and leaves the switch as it is.
void markSwitch(QAbstractButton* button);

// The interface of a widget whose accessible children are the widgets parts() names, in order.
class PartsInterface : public QAccessibleWidget {
 public:
  using QAccessibleWidget::QAccessibleWidget;

  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;

 protected:
  virtual QList<QWidget*> parts() const = 0;
};

}  // namespace AccessibleWidgets
