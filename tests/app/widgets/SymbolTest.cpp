#include "widgets/Symbol.h"

#include "widgets/SymbolNames.h"
#include "widgets/Typography.h"

#include "app/views/Palettes.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A tint far from the drawings' own black, so an untinted drawing fails.
const QColor kTint(0x12, 0x80, 0xe0);

struct Coverage {
  int painted = 0;    // pixels with any opacity
  int offColour = 0;  // well-covered pixels whose colour is not the expected one
  int maxAlpha = 0;
};

Coverage inspect(const QImage& source, const QColor& expected) {
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  Coverage c;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor px = image.pixelColor(x, y);
      if (px.alpha() == 0) {
        continue;
      }
      ++c.painted;
      c.maxAlpha = std::max(c.maxAlpha, px.alpha());
      // Edge pixels lose precision when premultiplied; judge the well-covered ones.
      if (px.alpha() >= 128 &&
          (std::abs(px.red() - expected.red()) > 3 || std::abs(px.green() - expected.green()) > 3 ||
           std::abs(px.blue() - expected.blue()) > 3)) {
        ++c.offColour;
      }
    }
  }
  return c;
}

// Every name the views use has a drawing that renders, tinted, sharp at 1x and 2x.
TEST(Symbol, EveryListedNameRendersTintedAtOneAndTwoTimes) {
  QStringList failures;
  for (const QLatin1StringView name : SymbolName::all) {
    const QString n = name;
    const QIcon icon = Symbol::icon(n, kTint);
    if (icon.isNull()) {
      failures << n + u": no icon"_s;
      continue;
    }
    for (const qreal dpr : {1.0, 2.0}) {
      const QPixmap pm = icon.pixmap(QSize(16, 16), dpr);
      const QSize pixels(qRound(16 * dpr), qRound(16 * dpr));
      if (pm.size() != pixels || pm.devicePixelRatio() != dpr) {
        failures << u"%1 at %2x: %3x%4 pixels at ratio %5"_s.arg(n)
                        .arg(dpr)
                        .arg(pm.width())
                        .arg(pm.height())
                        .arg(pm.devicePixelRatio());
        continue;
      }
      const Coverage c = inspect(pm.toImage(), kTint);
      // A drawing covers a fair part of its square with strokes that show.
      if (c.painted < pixels.width() * pixels.height() / 12 || c.maxAlpha < 160) {
        failures
            << u"%1 at %2x: %3 pixels painted, max alpha %4"_s.arg(n).arg(dpr).arg(c.painted).arg(
                   c.maxAlpha);
      }
      if (c.offColour != 0) {
        failures << u"%1 at %2x: %3 pixels not in the tint"_s.arg(n).arg(dpr).arg(c.offColour);
      }
    }
  }
  EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
}

TEST(Symbol, UnknownNamesGiveNoIcon) {
  for (const QString& name : {u""_s, u"no.such.symbol"_s, u"../symbols/play.fill"_s}) {
    EXPECT_FALSE(Symbol::exists(name)) << name.toStdString();
    EXPECT_TRUE(Symbol::icon(name, kTint).isNull()) << name.toStdString();
  }
}

// The colour follows the icon mode: faded when disabled, the highlighted-text colour on a
// selected row, and the same drawing whatever the colour.
TEST(Symbol, ModesPaintTheirColours) {
  const QColor highlighted =
      QApplication::palette().color(QPalette::Active, QPalette::HighlightedText);
  QColor faded = kTint;
  faded.setAlphaF(0.4);
  const struct {
    QIcon::Mode mode;
    QColor colour;
  } cases[] = {
      {QIcon::Normal, kTint},
      {QIcon::Active, kTint},
      {QIcon::Disabled, faded},
      {QIcon::Selected, highlighted},
  };
  const QIcon icon = Symbol::icon(SymbolName::playFill, kTint);
  const int reference = inspect(icon.pixmap(QSize(24, 24), 1.0).toImage(), kTint).painted;
  for (const auto& c : cases) {
    const QImage image = icon.pixmap(QSize(24, 24), 1.0, c.mode).toImage();
    QColor opaque = c.colour;
    opaque.setAlpha(255);
    const Coverage cov = inspect(image, opaque);
    EXPECT_EQ(cov.painted, reference) << c.mode;
    EXPECT_NEAR(cov.maxAlpha, c.colour.alpha(), 2) << c.mode;
    if (c.colour.alpha() == 255) {
      EXPECT_EQ(cov.offColour, 0) << c.mode;
    }
  }
}

// Painting onto a 2x surface draws the 2x rendering, not a blown-up 1x one.
TEST(Symbol, PaintUsesTheDevicePixelRatio) {
  const QIcon icon = Symbol::icon(SymbolName::speakerWave2Fill, kTint);
  QImage canvas(32, 32, QImage::Format_ARGB32_Premultiplied);
  canvas.setDevicePixelRatio(2.0);
  canvas.fill(Qt::transparent);
  {
    QPainter p(&canvas);
    icon.paint(&p, QRect(0, 0, 16, 16));
  }
  QImage expected = icon.pixmap(QSize(16, 16), 2.0).toImage().convertToFormat(canvas.format());
  expected.setDevicePixelRatio(2.0);
  EXPECT_EQ(canvas, expected);
}

// An icon in a tone repaints in the new colour when the application switches to a dark palette.
TEST(Symbol, ToneIconsFollowTheApplicationPalette) {
  const QPalette before = QApplication::palette();
  const QIcon icon = Symbol::icon(SymbolName::moonZzz, Tone::secondary);
  for (const QPalette& palette : {testpalettes::light(), testpalettes::dark()}) {
    QApplication::setPalette(palette);
    const Coverage c = inspect(icon.pixmap(QSize(24, 24), 1.0).toImage(),
                               Typography::color(Tone::secondary, palette));
    EXPECT_GT(c.painted, 0);
    EXPECT_EQ(c.offColour, 0) << Typography::isDark(palette);
  }
  QApplication::setPalette(before);
}

}  // namespace
