#pragma once

// One line of outside text, cut with an ellipsis when it does not fit; the whole text is then
// its tooltip. The text is never read as markup. Colour and font come from the palette and font
// (Typography::apply works on it).

#include <QString>
#include <QWidget>

#include <optional>

class ElidedLabel final : public QWidget {
  Q_OBJECT

 public:
  explicit ElidedLabel(QWidget* parent = nullptr);
  explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);
  ~ElidedLabel() override;
  Q_DISABLE_COPY(ElidedLabel)

  QString text() const { return m_text; }
  void setText(const QString& text);

  Qt::Alignment alignment() const { return m_alignment; }
  void setAlignment(Qt::Alignment alignment);

  // Whether the text is cut at the current width.
  bool isElided() const;

  // Wide enough for the whole text; it can shrink to an ellipsis.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The text as shown at the current width, measured once per text, font and width.
  const QString& shownText() const;
  // `textChanged` also when the font did.
  void refresh(bool textChanged);

  QString m_text;
  // Line breaks and tabs in outside text would not fit one line; each run of white space reads
  // as one space.
  QString m_oneLine;
  Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
  mutable QString m_shown;
  mutable int m_shownWidth = -1;
  mutable std::optional<qreal> m_advance;
  bool m_tipShown = false;
};
