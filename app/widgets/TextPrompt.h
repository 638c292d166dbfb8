#pragma once

// A small modal prompt for one line of text: a title, an optional message, the field and two
// buttons. It is kept by its owner, so a cancelled text is still there the next time it opens.

#include <QString>

#include <functional>

class QChar;
class QDialog;
class QLineEdit;
class QWidget;

namespace textprompt {

struct Prompt {
  QDialog* dialog = nullptr;
  QLineEdit* field = nullptr;
};

// Accepting runs `onAccept`; the cancel button only closes.
Prompt make(QWidget* parent, const QString& objectName, const QString& title,
            const QString& message, const QString& placeholder, const QString& fieldName,
            const QString& acceptText, std::function<void()> onAccept);

// `text` without the characters `blank` holds for at either end.
QString trimmed(const QString& text, const std::function<bool(QChar)>& blank);

}  // namespace textprompt
