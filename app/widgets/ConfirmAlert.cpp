#include "widgets/ConfirmAlert.h"

#include <QLabel>
#include <QPushButton>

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
