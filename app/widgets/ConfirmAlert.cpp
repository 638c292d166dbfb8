#include "widgets/ConfirmAlert.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>

#include <algorithm>

#include "widgets/BrowseItemDelegate.h"

using namespace Qt::StringLiterals;

ConfirmAlert::ConfirmAlert(const QString& question, const QString& message, const QString& action,
                           QWidget* parent)
    : QMessageBox(QMessageBox::Warning, question, QString(), QMessageBox::NoButton, parent) {
  setTextFormat(Qt::PlainText);
  setText(question);
  setInformativeText(message);
  if (auto* informative = findChild<QLabel*>(u"qt_msgbox_informativelabel"_s)) {
    informative->setTextFormat(Qt::PlainText);
  }
  setWindowModality(Qt::WindowModal);
  m_action = addButton(action, QMessageBox::DestructiveRole);
  QPushButton* cancel = addButton(QMessageBox::Cancel);
  setDefaultButton(cancel);
  setEscapeButton(cancel);
  // Told before the box hides and the window under it is activated again.
  connect(this, &QMessageBox::buttonClicked, this, [this](QAbstractButton* clicked) {
    if (clicked == m_action) {
      Q_EMIT confirming();
    }
  });
  // A message box is as narrow as its texts allow, and the window manager then cuts the
  // question in the title bar: the alert is wide enough for the question (a long name wraps in
  // the text and is cut in the title bar only past a sensible width).
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
    QFont bold = font();
    bold.setBold(true);
    const int titleBar = QFontMetrics(bold).horizontalAdvance(question) + designPixels(120);
    const int width = std::clamp(titleBar, designPixels(360), designPixels(520));
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
}

ConfirmAlert::~ConfirmAlert() = default;

bool ConfirmAlert::confirmed() const {
  return clickedButton() == m_action;
}

ConfirmAlert* ConfirmAlert::clearQueue(const QString& room, QWidget* parent) {
  auto* alert = new ConfirmAlert(u"Clear the queue?"_s,
                                 u"This removes every track from "_s + room + u"'s queue."_s,
                                 u"Clear Queue"_s, parent);
  alert->actionButton()->setObjectName(u"clearQueueButton"_s);
  return alert;
}
