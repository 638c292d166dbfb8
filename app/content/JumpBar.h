#pragma once

// A narrow column of letters ("#", "A" … "Z") beside the rows of a long alphabetical list, in the
// list's colour. It knows nothing of lists: pressing a letter reports its label.

#include <QStringList>
#include <QWidget>

class QToolButton;

class JumpBar final : public QWidget {
  Q_OBJECT

 public:
  explicit JumpBar(QWidget* parent = nullptr);
  ~JumpBar() override;
  Q_DISABLE_COPY(JumpBar)

  // The 27 labels, "#" first.
  static const QStringList& letters();
  // The button of `label`; null for a label the bar does not have.
  QToolButton* button(const QString& label) const;

 Q_SIGNALS:
  void letterPressed(const QString& label);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyStyle();

  QList<QToolButton*> m_buttons;
};
