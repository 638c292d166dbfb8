#pragma once

// The centred empty state of a screen: a symbol, a title and an optional message.

#include <QString>
#include <QWidget>

class QLabel;
class SymbolImage;

class ContentMessage final : public QWidget {
  Q_OBJECT

 public:
  // An empty `message` shows none.
  ContentMessage(const QString& symbol, const QString& title, const QString& message = {},
                 QWidget* parent = nullptr);
  ~ContentMessage() override;
  Q_DISABLE_COPY(ContentMessage)

  QString symbol() const;
  QString title() const;
  QString message() const;

  void setSymbol(const QString& symbol);
  void setTitle(const QString& title);
  void setMessage(const QString& message);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyFonts();
  int symbolExtent() const;

  SymbolImage* m_symbol;
  QLabel* m_title;
  QLabel* m_message;
};
