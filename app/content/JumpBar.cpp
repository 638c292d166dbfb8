/*
 * Builds a column of flat letter buttons and turns a click on one into letterPressed with that
 * button's label. The constructor fills m_buttons in the order of letters(), so a label has the
 * same index in both lists, and button() relies on that. Font, colours and cell size come from
 * applyStyle(), which runs once the buttons exist and again when the palette or the application
 * font changes.
 */
#include "content/JumpBar.h"

#include <QEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/BrowseItemDelegate.h"
#include "widgets/Typography.h"

using namespace Qt::StringLiterals;

// Built on the first call and shared by every bar afterwards: "#" at index 0, "A" at 1, "Z" at 26.
const QStringList& JumpBar::letters() {
  static const QStringList labels = [] {
    QStringList list{u"#"_s};
    for (char16_t c = u'A'; c <= u'Z'; ++c) {
      list << QString(QChar(c));
    }
    return list;
  }();
  return labels;
}

JumpBar::JumpBar(QWidget* parent) : QWidget(parent) {
  setObjectName(u"jumpBar"_s);
  // Opaque in the list's colour: nothing behind the bar is painted again for it.
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(0);
  layout->setContentsMargins(0, designPixels(6), designPixels(4), designPixels(6));
  // The bar fills the list's trailing column from top to bottom; the letters stand in its middle.
  layout->addStretch(1);
  for (const QString& label : letters()) {
    auto* button = new QToolButton(this);
    // "#" is spelled out, giving "jump_numbers" beside "jump_A".
    button->setObjectName(u"jump_"_s + (label == u"#"_s ? u"numbers"_s : label));
    button->setText(label);
    button->setAutoRaise(true);
    // A click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAccessibleName(u"Jump to "_s + (label == u"#"_s ? u"numbers"_s : label));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(button, &QToolButton::clicked, this, [this, label] { Q_EMIT letterPressed(label); });
    layout->addWidget(button, 0, Qt::AlignHCenter);
    m_buttons << button;
  }
  layout->addStretch(1);
  applyStyle();
}

JumpBar::~JumpBar() = default;

// "B" is found at index 2 and gives m_buttons[2]; an unknown label is found at -1 and gives null.
QToolButton* JumpBar::button(const QString& label) const {
  const qsizetype at = letters().indexOf(label);
  return at < 0 ? nullptr : m_buttons.value(at);
}

// The style sheet holds its colours as literal values, so a new palette reaches the letters only
// when applyStyle() writes the sheet again.
void JumpBar::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationFontChange) {
    applyStyle();
  }
}

void JumpBar::applyStyle() {
  QFont font = Typography::scaledFont(9);
  font.setWeight(QFont::DemiBold);
  const QColor accent = Typography::color(Tone::accent, palette());
  const QSize cell(designPixels(16), designPixels(13));
  for (QToolButton* button : std::as_const(m_buttons)) {
    button->setFont(font);
    // No button chrome: the letter alone, in the accent colour (faded while the bar is off).
    button->setStyleSheet(
        u"QToolButton { border: none; padding: 0; color: %1; background: transparent; }"
        "QToolButton:disabled { color: %2; }"_s.arg(
            accent.name(QColor::HexArgb),
            Typography::color(Tone::tertiary, palette()).name(QColor::HexArgb)));
    button->setFixedSize(cell);
  }
}
