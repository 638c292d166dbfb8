#pragma once

// Outside text as one paragraph on a few lines: wrapped between words (inside a word only where
// the word is longer than a line), the last line cut with an ellipsis when the text goes on.
// Laid out as one paragraph, so a right-to-left title with a left-to-right run in it keeps its
// order across the line break.
//
// ClampedLabel shows such a text in a widget: as tall as its lines, never wider than it is given
// (however long a word in it), the whole text its tooltip once it is cut. The text is never read
// as markup; colour and font come from the palette and font (Typography::apply works on it).

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTextOption>
#include <QWidget>

#include <optional>

class QFont;
class QTextLayout;

namespace ClampedText {

// How a paragraph of `text` is laid out: wrapped as above, in the direction of its first strong
// character, `alignment` read in that direction (Qt::AlignLeading starts a right-to-left text at
// the right).
QTextOption option(const QString& text, Qt::Alignment alignment);

struct Fitted {
  // What to lay out with the option: the text as given when it fits, else its first lines as
  // they wrapped, a line separator and the rest cut to one line with an ellipsis.
  QString text;
  bool elided = false;
  int lines = 0;
};

// `text` on at most `maxLines` lines of `width` pixels in `font`.
Fitted fit(const QString& text, const QFont& font, int width, int maxLines,
           const QTextOption& option);

}  // namespace ClampedText

class ClampedLabel final : public QWidget {
  Q_OBJECT

 public:
  explicit ClampedLabel(int maxLines, QWidget* parent = nullptr);
  ~ClampedLabel() override;
  Q_DISABLE_COPY(ClampedLabel)

  // Line breaks and tabs in `text` read as spaces: the label makes its own lines.
  QString text() const { return m_text; }
  void setText(const QString& text);

  // Qt::AlignLeading by default; Qt::AlignHCenter centres every line.
  void setAlignment(Qt::Alignment alignment);

  // At the current width: the lines shown and whether the text is cut.
  int lineCount() const { return m_fitted.lines; }
  QStringList lines() const;
  bool isElided() const { return m_fitted.elided; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  // As wide as the text on one line (up to a few hundred pixels); it gives way down to an
  // ellipsis.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Measures the text again at the current width; `textChanged` also when the font or alignment
  // did, which changes the lines at every width.
  void refresh(bool textChanged);
  // The shown text laid out at the current width, a line every line spacing.
  void layOut(QTextLayout& layout) const;

  const int m_maxLines;
  QString m_text;
  Qt::Alignment m_alignment = Qt::AlignLeading;
  ClampedText::Fitted m_fitted;
  int m_fittedWidth = -1;
  // Layouts ask for the height at a few widths on every pass (a ticking position label starts
  // one a second): each width is measured once per text, font and alignment.
  mutable QHash<int, int> m_linesAt;
  mutable std::optional<int> m_advance;
  bool m_tipShown = false;
};
