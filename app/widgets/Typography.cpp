/*
 * Derives fonts and text colours from the application's font and palette, and keeps styled widgets
 * in step with both. Applying a style finds or creates one StyleKeeper per widget, which remembers
 * the style and sets font and palette through the public functions below. Later changes arrive by
 * two routes: a new application font through a relay shared by the keepers, and palette or parent
 * changes through the keeper's own event filter on its widget. The application object must exist
 * before a widget is styled.
 */
#include "widgets/Typography.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

const QString kStyleKeeperName = QStringLiteral("typographyStyleKeeper");

// The body size the design's point sizes are relative to.
constexpr qreal kDesignBody = 13.0;

qreal designPoints(TextStyle style) {
  switch (style) {
    case TextStyle::title:
      return 22;
    case TextStyle::title2:
      return 17;
    case TextStyle::title3:
      return 15;
    case TextStyle::headline:
    case TextStyle::body:
      return 13;
    case TextStyle::callout:
      return 12;
    case TextStyle::subheadline:
      return 11;
    case TextStyle::caption:
    case TextStyle::caption2:
      return 10;
  }
  // Reached only by a value outside the enumerators.
  return kDesignBody;
}

// Blends channel by channel and drops alpha: 240 over 40 with share 0.6 gives 144 + 16 = 160.
QColor mix(const QColor& over, const QColor& under, qreal share) {
  const auto channel = [share](int a, int b) {
    return static_cast<int>(std::lround(a * share + b * (1.0 - share)));
  };
  return QColor(channel(over.red(), under.red()), channel(over.green(), under.green()),
                channel(over.blue(), under.blue()));
}

class StyleKeeper;

// Tells every styled widget when the application font changed. Qt announces that to the
// application object at once, but to windows only later and then passes on to a child only what
// it has not set itself, which a styled widget has (its size).
class FontChangeRelay final : public QObject {
 public:
  static void add(StyleKeeper* keeper) {
    // The relay is a child of the application object, so the QPointer is null before the first
    // keeper and again once the application is destroyed.
    if (relay() == nullptr) {
      relay() = new FontChangeRelay(QCoreApplication::instance());
    }
    relay()->m_keepers.insert(keeper);
  }

  // Also after the application object (and the relay with it) is gone.
  static void remove(StyleKeeper* keeper) {
    if (relay() != nullptr) {
      relay()->m_keepers.remove(keeper);
    }
  }

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit FontChangeRelay(QObject* app) : QObject(app) { app->installEventFilter(this); }

  static QPointer<FontChangeRelay>& relay() {
    static QPointer<FontChangeRelay> instance;
    return instance;
  }

  // Not owned: keepers enter in their constructor and leave in their destructor, so no pointer
  // here outlasts its keeper.
  QSet<StyleKeeper*> m_keepers;
};

// Keeps a widget in its style: its font follows the application font (the desktop's font
// changed), its text colour the palette around it (a dark palette switched on while the window is
// open).
class StyleKeeper final : public QObject {
 public:
  explicit StyleKeeper(QWidget* widget) : QObject(widget), m_widget(widget) {
    setObjectName(kStyleKeeperName);
    widget->installEventFilter(this);
    FontChangeRelay::add(this);
  }

  ~StyleKeeper() override { FontChangeRelay::remove(this); }

  // The fields are stored first because both apply steps read them.
  void set(TextStyle style, QFont::Weight weight, Tone tone) {
    m_style = style;
    m_weight = weight;
    m_tone = tone;
    applyFont();
    applyTone();
  }

  void applyFont() {
    // Starts from the application's font for this kind of widget, not the widget's current font;
    // otherwise each font change would scale an already scaled size again.
    QFont f = Typography::font(m_style, QApplication::font(m_widget));
    // Overrides the weight font() gives a headline, so callers pass the semibold weight
    // themselves.
    f.setWeight(m_weight);
    m_applying = true;
    m_widget->setFont(f);
    m_applying = false;
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // setPalette() in applyTone() sends a PaletteChange straight back to this filter; `m_applying`
    // stops that from recursing. A new parent counts too, since the tone is taken from the
    // parent's palette.
    if (watched == m_widget && !m_applying &&
        (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)) {
      applyTone();
    }
    return false;
  }

 private:
  void applyTone() {
    const QWidget* parent = m_widget->parentWidget();
    // The widget's own palette already holds the toned colour, and mixing from it would fade the
    // text further each time: 255 on 0 at 0.6 gives 153, then 92.
    const QPalette around = parent != nullptr ? parent->palette() : QApplication::palette(m_widget);
    QPalette own = m_widget->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
      QPalette groupPalette = around;
      // Typography::color() reads the palette's current group, so each group is selected on a
      // copy. The disabled group is not touched.
      groupPalette.setCurrentColorGroup(group);
      const QColor colour = Typography::color(m_tone, groupPalette);
      // Labels, text fields and buttons draw their text with different roles, so all three are
      // set.
      own.setColor(group, QPalette::WindowText, colour);
      own.setColor(group, QPalette::Text, colour);
      own.setColor(group, QPalette::ButtonText, colour);
    }
    m_applying = true;
    m_widget->setPalette(own);
    m_applying = false;
  }

  QWidget* m_widget;  // the parent: outlives this
  TextStyle m_style = TextStyle::body;
  QFont::Weight m_weight = QFont::Normal;
  Tone m_tone = Tone::primary;
  bool m_applying = false;
};

bool FontChangeRelay::eventFilter(QObject* watched, QEvent* event) {
  // A filter on the application object sees the events of other objects as well, hence the check
  // of the receiver.
  if (watched == parent() && event->type() == QEvent::ApplicationFontChange) {
    // Setting a font can run code that destroys styled widgets and so changes `m_keepers`. The
    // loop walks a copy and skips keepers that have left the set meanwhile.
    const QSet<StyleKeeper*> keepers = m_keepers;
    for (StyleKeeper* keeper : keepers) {
      if (m_keepers.contains(keeper)) {
        keeper->applyFont();
      }
    }
  }
  return false;
}

}  // namespace

namespace Typography {

QFont font(TextStyle style) {
  return font(style, QApplication::font());
}

QFont font(TextStyle style, const QFont& base) {
  QFont f = scaledFont(designPoints(style), base);
  if (style == TextStyle::headline) {
    f.setWeight(QFont::DemiBold);
  }
  return f;
}

// A 10-point base with `points` 22 gives 10 * 22 / 13, about 16.9 points; a 20-pixel base with 10
// gives 15 pixels. A base with neither size is returned unchanged.
QFont scaledFont(qreal points, const QFont& base) {
  QFont f = base;
  const qreal factor = points / kDesignBody;
  if (base.pointSizeF() > 0) {
    f.setPointSizeF(base.pointSizeF() * factor);
  } else if (base.pixelSize() > 0) {
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(base.pixelSize() * factor))));
  }
  return f;
}

int symbolExtent(const QFont& font) {
  return std::max(8, static_cast<int>(std::lround(QFontMetricsF(font).height())));
}

// Non-digits are measured together as one string. If the widest digit is 7.2 and ":" is 3.1,
// "00:00" takes 31.9, rounded up to 32 so that the text is not cut off.
int digitsWidth(const QFont& font, QStringView pattern) {
  const QFontMetricsF metrics(font);
  qreal widestDigit = 0;
  for (char16_t d = u'0'; d <= u'9'; ++d) {
    widestDigit = std::max(widestDigit, metrics.horizontalAdvance(QChar(d)));
  }
  QString others;
  int digits = 0;
  for (const QChar c : pattern) {
    if (c.isDigit()) {
      ++digits;
    } else {
      others.append(c);
    }
  }
  return static_cast<int>(std::ceil(widestDigit * digits + metrics.horizontalAdvance(others)));
}

// Only the relation of the two colours counts; equal lightness is taken as light.
bool isDark(const QPalette& palette) {
  return palette.color(QPalette::Window).lightnessF() <
         palette.color(QPalette::WindowText).lightnessF();
}

QColor color(Tone tone, const QPalette& palette) {
  const QColor text = palette.color(QPalette::WindowText);
  const QColor window = palette.color(QPalette::Window);
  const bool dark = isDark(palette);
  switch (tone) {
    case Tone::primary:
      return text;
    case Tone::secondary:
      return mix(text, window, dark ? 0.6 : 0.55);
    case Tone::tertiary:
      return mix(text, window, dark ? 0.35 : 0.3);
    case Tone::accent:
      return palette.color(QPalette::Highlight);
    case Tone::orange:
      return dark ? QColor(0xff, 0x9f, 0x0a) : QColor(0xf0, 0x8a, 0x00);
    case Tone::yellow:
      return dark ? QColor(0xff, 0xd6, 0x0a) : QColor(0xe6, 0xb8, 0x00);
  }
  return text;
}

void apply(QWidget* widget, TextStyle style, Tone tone) {
  apply(widget, style, style == TextStyle::headline ? QFont::DemiBold : QFont::Normal, tone);
}

void apply(QWidget* widget, TextStyle style, QFont::Weight weight, Tone tone) {
  // Searching direct children only matters: a styled child widget has a keeper of the same name,
  // and a recursive search could return that one. The lookup goes through QObject and a cast
  // because StyleKeeper has no Q_OBJECT macro for findChild() to match.
  auto* keeper = dynamic_cast<StyleKeeper*>(
      widget->findChild<QObject*>(kStyleKeeperName, Qt::FindDirectChildrenOnly));
  if (keeper == nullptr) {
    // The widget owns its keeper as a child, so it is deleted with the widget.
    keeper = new StyleKeeper(widget);
  }
  keeper->set(style, weight, tone);
}

}  // namespace Typography
