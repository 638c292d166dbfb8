/*
 * Builds a modal dialog for one line of text, and separately strips chosen characters from the
 * ends of a string. The dialog holds the widgets made here and is itself a child of `parent`, so
 * the two pointers handed back stay valid only while the dialog lives. Nothing is opened here;
 * that is left to the caller.
 */
#include "widgets/TextPrompt.h"

#include "widgets/Typography.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace textprompt {

Prompt make(QWidget* parent, const QString& objectName, const QString& title,
            const QString& message, const QString& placeholder, const QString& fieldName,
            const QString& acceptText, std::function<void()> onAccept) {
  Prompt prompt;
  prompt.dialog = new QDialog(parent);
  prompt.dialog->setObjectName(objectName);
  prompt.dialog->setWindowTitle(title);
  prompt.dialog->setModal(true);
  auto* layout = new QVBoxLayout(prompt.dialog);
  layout->setSpacing(10);
  auto* heading = new QLabel(title, prompt.dialog);
  heading->setObjectName(u"titleLabel"_s);
  // Left to itself, QLabel guesses the format and would render markup in a title instead of
  // showing it literally.
  heading->setTextFormat(Qt::PlainText);
  Typography::apply(heading, TextStyle::headline);
  layout->addWidget(heading);
  if (!message.isEmpty()) {
    auto* text = new QLabel(message, prompt.dialog);
    text->setObjectName(u"messageLabel"_s);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(text);
  }
  prompt.field = new QLineEdit(prompt.dialog);
  prompt.field->setObjectName(u"promptLineEdit"_s);
  prompt.field->setAccessibleName(fieldName);
  prompt.field->setPlaceholderText(placeholder);
  prompt.field->setMinimumWidth(280);
  layout->addWidget(prompt.field);
  auto* box = new QDialogButtonBox(prompt.dialog);
  auto* accept = box->addButton(acceptText, QDialogButtonBox::AcceptRole);
  accept->setObjectName(u"acceptButton"_s);
  accept->setAccessibleName(acceptText);
  accept->setDefault(true);
  auto* cancel = box->addButton(u"Cancel"_s, QDialogButtonBox::RejectRole);
  cancel->setObjectName(u"cancelButton"_s);
  cancel->setAccessibleName(u"Cancel"_s);
  layout->addWidget(box);
  QDialog* dialog = prompt.dialog;
  QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  // With the dialog as context, the connection ends when it does. QDialog hides before it emits
  // accepted, and the callback runs on every acceptance.
  QObject::connect(dialog, &QDialog::accepted, dialog, std::move(onAccept));
  return prompt;
}

QString trimmed(const QString& text, const std::function<bool(QChar)>& blank) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && blank(text.at(begin))) {
    ++begin;
  }
  // Stopping at `begin` makes an all-blank text come out empty. With spaces as blanks, "  a b "
  // gives begin 2 and end 5, hence "a b".
  while (end > begin && blank(text.at(end - 1))) {
    --end;
  }
  return text.mid(begin, end - begin);
}

}  // namespace textprompt
