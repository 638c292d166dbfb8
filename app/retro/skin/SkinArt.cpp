/*
 * Paints the bitmaps of a skin with QPainter from one palette of nine colours and pairs them, and
 * two small text files, with their file names. drawSkin() puts one Art on the caller's palette; a
 * sheet method fills a fresh image, draws on it with the shared helpers for bevels, pixel text and
 * symbols, and bmp() turns the result into file bytes in memory. The sheets share nothing but the
 * palette, so the order in which they are drawn does not matter. Within a sheet it does: later
 * fills cover earlier ones, so backgrounds come before buttons and text.
 */
#include "SkinArt.h"

#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include <tuple>

#include "PixelFont.h"

namespace skintool {

namespace {

using namespace Qt::StringLiterals;

// Where each character sits in the display font's sheet (row, column): letters, then digits
// and signs, then the few letters with marks. The sheet's layout is the skin format's.
constexpr std::string_view kFontRow0 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ\"@";
// A character's index is its column, so the order here is the layout. The 31 characters at 5
// pixels each fill the 155 pixels of textSheet() exactly. The 32-bit type keeps the ellipsis a
// single element, at index 10 and so x 50.
constexpr std::u32string_view kFontRow1 = U"0123456789\u2026.:()-'!_+\\/[]^&%,=$#";
constexpr std::u32string_view kFontRow2 = U"\u00C5\u00D6\u00C4?*";

// Holds the palette by reference and nothing else; the methods are const and return finished
// images or text by value.
class Art {
 public:
  explicit Art(const Palette& p) : c(p) {}

  QImage image(int w, int h, const QColor& fill) const {
    // A QImage made from a size and a format starts with undefined pixels, so the fill is needed:
    // the sheets leave gaps between their pieces.
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    return img;
  }

  // A raised face with a light top-left edge and a dark bottom-right edge; sunken swaps them.
  void bevel(QPainter& p, const QRect& r, const QColor& face, bool sunken = false) const {
    // The face goes down first and the edges over it. QRect's right() and bottom() are the last
    // pixel inside, so the lines stay within r. The dark pair is drawn after the light one and so
    // takes the top-right and bottom-left corners.
    p.fillRect(r, face);
    // Factors are percentages: lighter(150) is one and a half times as bright, darker(190) divides
    // the brightness by 1.9. Both edges derive from the face, so a new palette needs no edge
    // colours of its own.
    const QColor light = sunken ? face.darker(170) : face.lighter(150);
    const QColor dark = sunken ? face.lighter(140) : face.darker(190);
    p.setPen(light);
    p.drawLine(r.left(), r.top(), r.right(), r.top());
    p.drawLine(r.left(), r.top(), r.left(), r.bottom());
    p.setPen(dark);
    p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    p.drawLine(r.right(), r.top(), r.right(), r.bottom());
  }

  // Draws with fixed-pitch glyphs 4 wide and 5 high, with x and y at the top-left corner. It fills
  // rectangles rather than drawing lines, so the painter's pen and brush play no part and stay as
  // they were.
  void text(QPainter& p, int x, int y, std::u32string_view s, const QColor& colour,
            int scale = 1) const {
    for (const char32_t ch : s) {
      if (const Glyph* g = glyphOf(ch)) {
        for (int row = 0; row < 5; ++row) {
          for (int col = 0; col < 4; ++col) {
            if (g->rows[static_cast<size_t>(row)][static_cast<size_t>(col)] == '#') {
              p.fillRect(x + col * scale, y + row * scale, scale, scale, colour);
            }
          }
        }
      }
      // The step is 4 pixels of glyph and 1 of gap. It is taken for a character without a glyph
      // too, which leaves an empty cell and keeps the rest of the text in place.
      x += 5 * scale;
    }
  }

  // The gap after the last character is not counted: "MONO" is 4 * 5 - 1 = 19 pixels wide. An
  // empty string gives -1, which the centring in titlebar() meets for its untitled bars.
  static int textWidth(std::u32string_view s, int scale = 1) {
    return static_cast<int>(s.size()) * 5 * scale - scale;
  }

  // The flat side is at x and the tip at x + w when it points right, the reverse when it points
  // left. It leaves the painter without a pen, so outlines drawn afterwards must set one again.
  void triangle(QPainter& p, int x, int y, int w, int h, bool right, const QColor& colour) const {
    QPolygon poly;
    if (right) {
      poly << QPoint(x, y) << QPoint(x + w, y + h / 2) << QPoint(x, y + h);
    } else {
      poly << QPoint(x + w, y) << QPoint(x, y + h / 2) << QPoint(x + w, y + h);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(poly);
  }

  // The transport symbols, in a cell of w x h with an offset for a pressed button.
  void symbol(QPainter& p, const QString& name, const QRect& r, const QColor& colour) const {
    // Only the centre of r counts: the symbols have fixed sizes and do not scale with the cell.
    // Moving r by a pixel therefore moves the whole symbol, which is how cbuttons() shows a press.
    // A name that matches no branch draws nothing.
    const int cx = r.center().x();
    const int cy = r.center().y();
    p.setPen(Qt::NoPen);
    if (name == "previous"_L1) {
      p.fillRect(cx - 6, cy - 4, 2, 9, colour);
      triangle(p, cx - 4, cy - 4, 5, 8, false, colour);
      triangle(p, cx + 1, cy - 4, 5, 8, false, colour);
    } else if (name == "play"_L1) {
      triangle(p, cx - 3, cy - 5, 7, 10, true, colour);
    } else if (name == "pause"_L1) {
      p.fillRect(cx - 4, cy - 4, 3, 9, colour);
      p.fillRect(cx + 1, cy - 4, 3, 9, colour);
    } else if (name == "stop"_L1) {
      p.fillRect(cx - 4, cy - 4, 9, 9, colour);
    } else if (name == "next"_L1) {
      triangle(p, cx - 6, cy - 4, 5, 8, true, colour);
      triangle(p, cx - 1, cy - 4, 5, 8, true, colour);
      p.fillRect(cx + 4, cy - 4, 2, 9, colour);
    } else if (name == "eject"_L1) {
      QPolygon poly;
      poly << QPoint(cx - 5, cy + 1) << QPoint(cx, cy - 5) << QPoint(cx + 5, cy + 1);
      p.setBrush(colour);
      p.drawPolygon(poly);
      p.fillRect(cx - 5, cy + 3, 11, 2, colour);
    }
  }

  QImage main() const {
    QImage img = image(275, 116, c.body);
    QPainter p(&img);
    // The shading starts at y 14, and the rows above it keep the plain body colour under the
    // outline.
    QLinearGradient face(0, 14, 0, 116);
    face.setColorAt(0, c.body.lighter(115));
    face.setColorAt(1, c.body.darker(125));
    p.fillRect(0, 14, 275, 102, face);
    p.setPen(c.bodyLight);
    // With a one-pixel pen drawRect covers one pixel more than the given width and height, so 274
    // x 115 reaches the last column and row of the 275 x 116 image.
    p.drawRect(0, 0, 274, 115);
    // The clock and visualiser display, and the song display.
    bevel(p, QRect(9, 22, 96, 40), c.screen, true);
    bevel(p, QRect(107, 22, 160, 17), c.screen, true);
    // The bit-rate and sample-rate boxes and their labels.
    bevel(p, QRect(110, 42, 17, 9), c.screen, true);
    bevel(p, QRect(155, 42, 12, 9), c.screen, true);
    text(p, 129, 44, U"KBPS", c.label);
    text(p, 169, 44, U"KHZ", c.label);
    // The sliders' grooves.
    bevel(p, QRect(106, 56, 70, 15), c.bodyDark, true);
    bevel(p, QRect(176, 56, 40, 15), c.bodyDark, true);
    // One pixel larger on each side than the 248 x 10 track that posbar() draws.
    bevel(p, QRect(15, 71, 250, 12), c.bodyDark, true);
    // A plate under the transport buttons and our name.
    bevel(p, QRect(14, 86, 118, 22), c.bodyDark, true);
    text(p, 242, 93, U"OMBRIX", c.label);
    // As wide as the name above it: six characters make 6 * 5 - 1 = 29 pixels.
    p.fillRect(242, 100, 29, 1, c.accent);
    return img;
  }

  QImage titlebar() const {
    QImage img = image(344, 87, c.bodyDark);
    QPainter p(&img);
    // Draws one bar, 275 x 14, from x 27 on. The columns to its left are kept for the loose button
    // pieces, whose last one ends at 18 + 9 = 27.
    auto bar = [&](int y, bool active, std::u32string_view title) {
      const QColor base = active ? c.accent : c.body;
      QLinearGradient g(0, y, 0, y + 14);
      g.setColorAt(0, base.lighter(130));
      g.setColorAt(1, base.darker(140));
      p.fillRect(27, y, 275, 14, g);
      // "OMBRIX RETRO" is 59 pixels wide, so tx is 27 + 108 = 135.
      const int tw = textWidth(title);
      const int tx = 27 + (275 - tw) / 2;
      // Grip lines either side of the title.
      for (int gy = y + 4; gy <= y + 9; gy += 2) {
        // The left grip runs from x 47, clear of the options button, to 6 pixels before the title;
        // the right one from 6 pixels after it up to x 266, short of the minimise button at 271.
        // For the 59-pixel title at 135 that is 47 to 128 and 200 to 265. Without a title the two
        // nearly meet, at 158 and 170.
        p.fillRect(27 + 20, gy, tx - 27 - 26, 1, base.darker(170));
        p.fillRect(tx + tw + 6, gy, 27 + 275 - 36 - (tx + tw + 6), 1, base.darker(170));
      }
      text(p, tx, y + 4, title, active ? QColor(Qt::white) : c.label);
    };
    // The small buttons: options, minimise, close, shade; pressed ones below.
    auto button = [&](int x, int y, bool pressed, const char* kind) {
      bevel(p, QRect(x, y, 9, 9), pressed ? c.accentDark : c.body, pressed);
      const QColor ink = pressed ? QColor(Qt::white) : c.label;
      // Wrapped in a string_view so that == compares the characters; on the bare pointer it would
      // compare addresses. A kind without a branch gives a button with no mark.
      const std::string_view k(kind);
      if (k == "options") {
        p.fillRect(x + 2, y + 3, 5, 1, ink);
        p.fillRect(x + 2, y + 5, 5, 1, ink);
      } else if (k == "minimize") {
        p.fillRect(x + 2, y + 6, 5, 1, ink);
      } else if (k == "close") {
        // Two diagonals of five pixels, one from each side, that cross at x + 4, y + 4 when i is
        // 2.
        for (int i = 0; i < 5; ++i) {
          p.fillRect(x + 2 + i, y + 2 + i, 1, 1, ink);
          p.fillRect(x + 6 - i, y + 2 + i, 1, 1, ink);
        }
      } else if (k == "shade") {
        p.fillRect(x + 2, y + 2, 5, 1, ink);
        p.fillRect(x + 2, y + 4, 5, 1, ink);
      }
    };
    // The title bars, with the buttons drawn in at rest (the pressed ones are separate).
    for (const auto& [y, active, title] :
         {std::tuple{0, true, U"OMBRIX RETRO"}, std::tuple{15, false, U"OMBRIX RETRO"},
          std::tuple{29, true, U""}, std::tuple{42, false, U""},
          std::tuple{57, true, U"OMBRIX RETRO"}, std::tuple{72, false, U"OMBRIX RETRO"}}) {
      // The bar has to come before its buttons, as its gradient fills the full width and would
      // cover them. The offsets after 27 are positions within the bar.
      bar(y, active, title);
      button(27 + 6, y + 3, false, "options");
      button(27 + 244, y + 3, false, "minimize");
      button(27 + 254, y + 3, false, "shade");
      button(27 + 264, y + 3, false, "close");
    }
    button(0, 0, false, "options");
    button(0, 9, true, "options");
    button(9, 0, false, "minimize");
    button(9, 9, true, "minimize");
    button(18, 0, false, "close");
    button(18, 9, true, "close");
    // The shade pairs lie side by side, at rest in column 0 and pressed in column 9, while the
    // three kinds above have the pressed form below the one at rest.
    button(0, 18, false, "shade");
    button(9, 18, true, "shade");
    button(0, 27, false, "shade");
    button(9, 27, true, "shade");
    // The shaded window's position bar.
    p.fillRect(0, 36, 17, 7, c.screen);
    p.fillRect(17, 36, 9, 7, c.accent);
    // The clutter bar: five small buttons on a strip, lit and unlit.
    bevel(p, QRect(304, 0, 8, 43), c.bodyDark, true);
    bevel(p, QRect(312, 0, 8, 43), c.bodyDark, true);
    // The lit lamps, one to each 8-pixel column, step down the way they stand on the strip: each
    // begins on the row where the one before ends, 47 + 8 = 55, 55 + 7 = 62, 62 + 7 = 69, 69 + 8 =
    // 77.
    p.fillRect(304, 47, 8, 8, c.accent);
    p.fillRect(312, 55, 8, 7, c.accent);
    p.fillRect(320, 62, 8, 7, c.accent);
    p.fillRect(328, 69, 8, 8, c.accent);
    p.fillRect(336, 77, 8, 7, c.accent);
    return img;
  }

  // The widths of the six cells add up to the sheet: 4 * 23 + 2 * 22 = 136. The height holds two
  // rows of 18.
  QImage cbuttons() const {
    QImage img = image(136, 36, c.body);
    QPainter p(&img);
    const struct {
      int x, w, h;
      const char* name;
    } buttons[] = {{0, 23, 18, "previous"}, {23, 23, 18, "play"}, {46, 23, 18, "pause"},
                   {69, 23, 18, "stop"},    {92, 22, 18, "next"}, {114, 22, 16, "eject"}};
    for (const auto& b : buttons) {
      for (int pressed = 0; pressed < 2; ++pressed) {
        // The pressed row begins at the button's own height, so it is y 18 for the first five and
        // y 16 for eject, which leaves the last four rows under eject in the body colour.
        const QRect r(b.x, pressed * b.h, b.w, b.h);
        bevel(p, r, pressed ? c.accentDark : c.body.lighter(110), pressed != 0);
        // Adding the same amount to all four edges moves the cell without resizing it: a pressed
        // symbol sits one pixel right and down.
        symbol(p, QString::fromLatin1(b.name), r.adjusted(pressed, pressed, pressed, pressed),
               pressed ? QColor(Qt::white) : c.label.lighter(130));
      }
    }
    return img;
  }

  QImage posbar() const {
    QImage img = image(307, 10, c.bodyDark);
    QPainter p(&img);
    bevel(p, QRect(0, 0, 248, 10), c.bodyDark, true);
    p.fillRect(3, 4, 242, 2, c.screen);
    // The thumb at rest follows the 248-pixel track directly; column 277 separates it from the
    // pressed thumb, and 278 + 29 = 307 is the sheet's width.
    bevel(p, QRect(248, 0, 29, 10), c.accent);
    bevel(p, QRect(278, 0, 29, 10), c.accent.lighter(125), true);
    // Three grip lines on each thumb, at the same offsets of 10, 14 and 18 from its left edge.
    for (int x : {258, 262, 266, 288, 292, 296}) {
      p.fillRect(x, 3, 1, 4, c.accentDark);
    }
    return img;
  }

  // 28 steps of a level bar, then the thumb (pressed at x 0, normal at x 15).
  QImage levels(int x0, int width, bool centred) const {
    // The height is 28 steps of 15 rows, 420 in all, then two spare rows and the 11 of the thumb:
    // 422 + 11 = 433. A step draws 13 of its rows, and the other two stay as a gap.
    QImage img = image(68, 433, c.bodyDark);
    QPainter p(&img);
    for (int i = 0; i < 28; ++i) {
      const int y = i * 15;
      bevel(p, QRect(x0, y, width, 13), c.bodyDark, true);
      // Dividing by 27, not 28, makes the last step exactly 1, so it gets the pure accent colour;
      // the first gets pure screenDim.
      const double level = i / 27.0;
      QColor fill = c.screenDim;
      fill = QColor::fromRgbF(fill.redF() + (c.accent.redF() - fill.redF()) * level,
                              fill.greenF() + (c.accent.greenF() - fill.greenF()) * level,
                              fill.blueF() + (c.accent.blueF() - fill.blueF()) * level);
      if (centred) {
        // A centred slider has no empty end, so its fill keeps its full length and shows the level
        // by colour alone.
        p.fillRect(x0 + 2, y + 5, width - 4, 3, fill);
      } else {
        // For a width of 68 the fill grows from 4 to 4 + 60 = 64 pixels, which leaves the same
        // 2-pixel margin on the right at full level as on the left.
        const int len = 4 + static_cast<int>((width - 8) * level);
        p.fillRect(x0 + 2, y + 5, len, 3, fill);
      }
    }
    bevel(p, QRect(15, 422, 14, 11), c.body.lighter(120));
    bevel(p, QRect(0, 422, 14, 11), c.accent, true);
    p.fillRect(21, 425, 2, 5, c.accent);
    p.fillRect(6, 425, 2, 5, Qt::white);
    return img;
  }

  // Seven-segment digits, 9 x 13, 0 to 9 then a blank; the minus sign is the middle bar of
  // the "2" (x 20, y 6) and the blank under it that of the "1" (x 9, y 6), as the format has it.
  QImage numbers(bool extended) const {
    // Eleven cells of 9 pixels make 99, and the extended sheet has a twelfth for the minus sign.
    // Cell 10, the blank, is never drawn and stays in the screen colour, without even the dim
    // segments.
    QImage img = image(extended ? 108 : 99, 13, c.screen);
    QPainter p(&img);
    // Indexed by digit; the letters name the segments that are lit. The rest are still painted, in
    // the dim colour.
    static const char* segments[10] = {"abcdef", "bc",     "abdeg", "abcdg",   "bcfg",
                                       "acdfg",  "acdefg", "abc",   "abcdefg", "abcdfg"};
    auto draw = [&](int x, std::string_view on) {
      auto seg = [&](char s, const QRect& r) {
        p.fillRect(r.translated(x, 0), on.find(s) != std::string_view::npos ? c.screenText
                                                                            : c.screenDim);
      };
      // Neighbouring segments overlap at some corners, and the later call wins. In the "1", for
      // example, the unlit g takes the pixel at 6, 5 from the lit b, so another order would change
      // the shapes.
      seg('a', QRect(2, 0, 5, 2));
      seg('b', QRect(6, 1, 2, 5));
      seg('c', QRect(6, 7, 2, 5));
      seg('d', QRect(2, 11, 5, 2));
      seg('e', QRect(1, 7, 2, 5));
      seg('f', QRect(1, 1, 2, 5));
      seg('g', QRect(2, 5, 5, 2));
    };
    for (int d = 0; d < 10; ++d) {
      draw(d * 9, segments[d]);
    }
    if (extended) {
      draw(99, "g");
    }
    return img;
  }

  QImage textSheet() const {
    // Three rows of 6 pixels, 5 of glyph and 1 of gap, hence the y positions 0, 6 and 12 below.
    QImage img = image(155, 18, c.screen);
    QPainter p(&img);
    for (size_t i = 0; i < kFontRow0.size(); ++i) {
      // The first row is made of plain chars, so each is widened into a one-character string. That
      // temporary lives until the call returns, which is as long as text() needs its view; the
      // other two rows can pass a piece of themselves.
      text(p, static_cast<int>(i) * 5, 0, std::u32string(1, static_cast<char32_t>(kFontRow0[i])),
           c.screenText);
    }
    for (size_t i = 0; i < kFontRow1.size(); ++i) {
      text(p, static_cast<int>(i) * 5, 6, kFontRow1.substr(i, 1), c.screenText);
    }
    for (size_t i = 0; i < kFontRow2.size(); ++i) {
      text(p, static_cast<int>(i) * 5, 12, kFontRow2.substr(i, 1), c.screenText);
    }
    return img;
  }

  QImage playpaus() const {
    QImage img = image(42, 9, c.screen);
    QPainter p(&img);
    // Play, pause and stop, left to right. Columns 25 to 35 stay in the screen colour.
    triangle(p, 1, 1, 5, 7, true, c.screenText);
    p.fillRect(10, 1, 2, 7, c.screenText);
    p.fillRect(14, 1, 2, 7, c.screenText);
    p.fillRect(20, 2, 5, 5, c.screenText);
    p.fillRect(36, 0, 3, 9, c.screen);
    p.fillRect(39, 0, 3, 9, c.accent);
    return img;
  }

  QImage monoster() const {
    QImage img = image(58, 24, c.screen);
    QPainter p(&img);
    // The lit words are in the upper 12 rows and the dim ones 12 rows lower at the same x, so the
    // two states of a word match pixel for pixel.
    text(p, 0, 3, U"STEREO", c.screenText);
    text(p, 0, 15, U"STEREO", c.screenDim);
    text(p, 34, 3, U"MONO", c.screenText);
    text(p, 34, 15, U"MONO", c.screenDim);
    return img;
  }

  QImage shufrep() const {
    QImage img = image(92, 85, c.body);
    QPainter p(&img);
    for (int state = 0; state < 4; ++state) {
      // The state packs two flags: odd is pressed, 2 and up is lit. So the rows run off, off
      // pressed, on, on pressed.
      const bool pressed = state % 2 == 1;
      const bool lit = state >= 2;
      const QColor face = pressed ? c.accentDark : c.body.lighter(110);
      const QColor ink = lit ? c.accent.lighter(150) : c.label;
      bevel(p, QRect(0, state * 15, 28, 15), face, pressed);
      text(p, 4, state * 15 + 5, U"REP", ink);
      bevel(p, QRect(28, state * 15, 47, 15), face, pressed);
      text(p, 34, state * 15 + 5, U"SHUFFLE", ink);
    }
    // The window buttons fill the rest of the sheet: 61 + 2 * 12 = 85 rows. A lit one is 12 below
    // its unlit form and a pressed one 46 to the right of the one at rest.
    auto small = [&](int x, int y, std::u32string_view label, bool lit, bool pressed) {
      bevel(p, QRect(x, y, 23, 12), pressed ? c.accentDark : c.body.lighter(110), pressed);
      text(p, x + (23 - textWidth(label)) / 2, y + 4, label, lit ? c.accent.lighter(150) : c.label);
    };
    small(0, 61, U"EQ", false, false);
    small(0, 73, U"EQ", true, false);
    small(46, 61, U"EQ", false, true);
    small(46, 73, U"EQ", true, true);
    small(23, 61, U"PL", false, false);
    small(23, 73, U"PL", true, false);
    small(69, 61, U"PL", false, true);
    small(69, 73, U"PL", true, true);
    return img;
  }

  QImage pledit() const {
    QImage img = image(280, 186, c.body);
    QPainter p(&img);
    // Top pieces, active (y 0) and inactive (y 21).
    for (int row = 0; row < 2; ++row) {
      const int y = row * 21;
      const QColor base = row == 0 ? c.accent : c.body;
      QLinearGradient g(0, y, 0, y + 20);
      g.setColorAt(0, base.lighter(130));
      g.setColorAt(1, base.darker(140));
      // Left corner, title, stretch and right corner pieces, with one unpainted column between
      // neighbours: the first ends at 24 and the second starts at 26.
      for (const QRect& r : {QRect(0, y, 25, 20), QRect(26, y, 100, 20), QRect(127, y, 25, 20),
                             QRect(153, y, 25, 20)}) {
        p.fillRect(r, g);
        for (int gy = r.top() + 7; gy <= r.top() + 12; gy += 2) {
          p.fillRect(r.left(), gy, r.width(), 1, base.darker(170));
        }
      }
      // The plate must follow the grip lines, which run across the whole piece and would otherwise
      // show through the title.
      p.fillRect(36, y + 5, 80, 9, base.darker(120));
      text(p, 36 + (80 - textWidth(U"PLAYLIST")) / 2, y + 7, U"PLAYLIST",
           row == 0 ? QColor(Qt::white) : c.label);
      // The close and shade buttons live in the right corner.
      bevel(p, QRect(153 + 14, y + 3, 9, 9), c.body);
    }
    // Side tiles.
    bevel(p, QRect(0, 42, 12, 29), c.body);
    bevel(p, QRect(31, 42, 20, 29), c.body);
    p.fillRect(36, 42, 8, 29, c.bodyDark);
    // Scroll handle, and its pressed form.
    bevel(p, QRect(52, 53, 8, 18), c.accent);
    bevel(p, QRect(61, 53, 8, 18), c.accent.lighter(125), true);
    // The shaded window's strip.
    bevel(p, QRect(72, 42, 25, 14), c.accent);
    bevel(p, QRect(72, 57, 25, 14), c.body);
    bevel(p, QRect(99, 42, 50, 14), c.accent);
    bevel(p, QRect(99, 57, 50, 14), c.body);
    // Bottom pieces: left with the list buttons' labels, right with the small transport.
    bevel(p, QRect(0, 72, 125, 38), c.body);
    const std::u32string_view labels[] = {U"ADD", U"REM", U"SEL", U"MISC"};
    // The labels are centred by their own width: "MISC" is 19 pixels in a button of 25, so it
    // starts 3 in.
    for (int i = 0; i < 4; ++i) {
      bevel(p, QRect(11 + i * 29, 80, 25, 18), c.body.lighter(110));
      text(p, 11 + i * 29 + (25 - textWidth(labels[i])) / 2, 87, labels[i], c.label);
    }
    bevel(p, QRect(126, 72, 150, 38), c.body);
    // Positions in this piece are written as its corner, 126 and 72, plus the offset within it.
    bevel(p, QRect(126 + 6, 72 + 6, 60, 9), c.screen, true);
    bevel(p, QRect(126 + 103, 72 + 4, 22, 18), c.body.lighter(110));
    text(p, 126 + 105, 72 + 7, U"LIST", c.label);
    text(p, 126 + 105, 72 + 13, U"OPTS", c.label);
    // The small transport: previous, play, pause, stop, next, eject.
    const int ty = 72 + 22;
    int tx = 126 + 3;
    for (const char* s : {"previous", "play", "pause", "stop", "next", "eject"}) {
      symbol(p, QString::fromLatin1(s), QRect(tx, ty - 1, 8, 10), c.label);
      tx += 9;
    }
    bevel(p, QRect(126 + 66, 72 + 21, 30, 9), c.screen, true);
    bevel(p, QRect(179, 0, 25, 38), c.body);
    bevel(p, QRect(205, 0, 75, 38), c.screen, true);
    // Menu buttons of the list: normal at the left, pressed at the right of each pair.
    for (int col : {0, 54, 104, 154, 204}) {
      // Four rows of 19 from y 111 on: the last starts at 168 and ends with the sheet at 186. A
      // pair is 45 wide, as the pressed form starts 23 to the right of the normal one.
      for (int r = 0; r < 4; ++r) {
        bevel(p, QRect(col, 111 + r * 19, 22, 18), c.body.lighter(110));
        bevel(p, QRect(col + 23, 111 + r * 19, 22, 18), c.accentDark, true);
      }
    }
    // One accent strip to the right of each pair: the first pair ends at x 44 and its strip begins
    // at 48.
    for (int x : {48, 100, 150, 200, 250}) {
      p.fillRect(x, 111, 3, 72, c.accent);
    }
    // Lit close, collapse and expand buttons.
    bevel(p, QRect(52, 42, 9, 9), c.accentDark, true);
    bevel(p, QRect(62, 42, 9, 9), c.accentDark, true);
    bevel(p, QRect(150, 42, 9, 9), c.accentDark, true);
    return img;
  }

  QImage eqmain() const {
    QImage img = image(275, 315, c.body);
    QPainter p(&img);
    QLinearGradient face(0, 0, 0, 116);
    face.setColorAt(0, c.body.lighter(115));
    face.setColorAt(1, c.body.darker(125));
    p.fillRect(0, 0, 275, 116, face);
    p.setPen(c.bodyLight);
    p.drawRect(0, 0, 274, 115);
    bevel(p, QRect(85, 16, 115, 21), c.screen, true);
    for (int i = 0; i < 11; ++i) {
      // The preamp groove stands apart at x 21; the ten bands follow from 78 in steps of 18, the
      // last at 78 + 9 * 18 = 240.
      const int x = i == 0 ? 21 : 78 + (i - 1) * 18;
      bevel(p, QRect(x, 38, 14, 63), c.bodyDark, true);
    }
    text(p, 14, 104, U"PREAMP", c.label);
    // The blanks do the placing, at 5 pixels a character: "60" is at x 100, "1K" at 130 and "16K"
    // at 160. Changing their number moves the labels off their bands.
    text(p, 100, 104, U"60    1K    16K", c.label);
    // Title bars, active and not.
    for (int row = 0; row < 2; ++row) {
      const int y = row == 0 ? 134 : 149;
      const QColor base = row == 0 ? c.accent : c.body;
      QLinearGradient g(0, y, 0, y + 14);
      g.setColorAt(0, base.lighter(130));
      g.setColorAt(1, base.darker(140));
      p.fillRect(0, y, 275, 14, g);
      text(p, (275 - textWidth(U"EQUALIZER")) / 2, y + 4, U"EQUALIZER",
           row == 0 ? QColor(Qt::white) : c.label);
    }
    bevel(p, QRect(0, 116, 9, 9), c.body);
    bevel(p, QRect(0, 125, 9, 9), c.accentDark, true);
    // On and Auto, in their four states.
    const int onX[] = {10, 128, 69, 187};
    // Both arrays are indexed by the state below and must stay in step: each Auto button starts
    // where its On button ends, 10 + 26 = 36, 128 + 26 = 154 and so on.
    const int autoX[] = {36, 154, 95, 213};
    for (int s = 0; s < 4; ++s) {
      const bool lit = s >= 2;
      const bool pressed = s % 2 == 1;
      bevel(p, QRect(onX[s], 119, 26, 12), pressed ? c.accentDark : c.body.lighter(110), pressed);
      text(p, onX[s] + 8, 123, U"ON", lit ? c.accent.lighter(150) : c.label);
      bevel(p, QRect(autoX[s], 119, 32, 12), pressed ? c.accentDark : c.body.lighter(110),
            pressed);
      text(p, autoX[s] + 6, 123, U"AUTO", lit ? c.accent.lighter(150) : c.label);
    }
    // Slider backgrounds: 28 frames of 14 x 63 in two rows, the fill rising with the frame.
    for (int i = 0; i < 28; ++i) {
      const int x = 13 + (i % 14) * 15;
      const int y = 164 + (i / 14) * 65;
      bevel(p, QRect(x, y, 14, 63), c.bodyDark, true);
      // The fill goes from 4 pixels at frame 0 to 4 + 55 = 59 at frame 27. Its lower end is fixed
      // at y + 61, so it grows upwards and keeps 2 pixels clear at both ends of the groove.
      const int h = 4 + (i * 55) / 27;
      p.fillRect(x + 6, y + 61 - h, 2, h, c.accent);
    }
    bevel(p, QRect(0, 164, 11, 11), c.body.lighter(120));
    bevel(p, QRect(0, 176, 11, 11), c.accent, true);
    bevel(p, QRect(224, 164, 44, 12), c.body.lighter(110));
    text(p, 224 + (44 - textWidth(U"PRESETS")) / 2, 168, U"PRESETS", c.label);
    bevel(p, QRect(224, 176, 44, 12), c.accentDark, true);
    text(p, 224 + (44 - textWidth(U"PRESETS")) / 2, 180, U"PRESETS", Qt::white);
    p.fillRect(0, 294, 113, 19, c.screen);
    for (int y = 0; y < 19; ++y) {
      // A column one pixel wide with a colour for each row of the graph: pure accent at the top,
      // where t is 0, and pure screenText at the bottom, where 18 / 18 gives 1.
      const double t = y / 18.0;
      p.fillRect(115, 294 + y, 1, 1,
                 QColor::fromRgbF(c.accent.redF() * (1 - t) + c.screenText.redF() * t,
                                  c.accent.greenF() * (1 - t) + c.screenText.greenF() * t,
                                  c.accent.blueF() * (1 - t) + c.screenText.blueF() * t));
    }
    // Row 314 is the last of the sheet, which is why the image is 315 high.
    p.fillRect(0, 314, 113, 1, c.screenDim);
    return img;
  }

  QImage eqEx() const {
    QImage img = image(275, 56, c.body);
    QPainter p(&img);
    bevel(p, QRect(0, 0, 275, 14), c.accent);
    bevel(p, QRect(0, 15, 275, 14), c.body);
    p.fillRect(1, 30, 9, 7, c.accent);
    p.fillRect(11, 30, 9, 7, c.accent);
    for (int y : {38, 47}) {
      bevel(p, QRect(1, y, 9, 9), c.accentDark, true);
      bevel(p, QRect(11, y, 9, 9), c.accentDark, true);
    }
    return img;
  }

  QByteArray pleditText() const {
    // Gives the form #RRGGBB, such as #6CF0D2 for the classic screenText; alpha is dropped.
    auto hex = [](const QColor& col) { return col.name(QColor::HexRgb).toUpper(); };
    return (u"[Text]\r\nNormal="_s + hex(c.screenText) + u"\r\nCurrent="_s +
            hex(QColor(Qt::white)) + u"\r\nNormalBG="_s + hex(c.screen) + u"\r\nSelectedBG="_s +
            hex(c.accentDark) + u"\r\nFont=Arial\r\n"_s)
        .toLatin1();
  }

  // Writes 24 lines of red, green and blue in decimal: 2 for the background and its dots, 16 for
  // the bars, 5 for the trace and 1 for the peaks. A colour is known by its line number alone, so
  // none may be added or left out.
  QByteArray viscolor() const {
    QByteArray out;
    auto line = [&](const QColor& col) {
      out += QByteArray::number(col.red()) + ',' + QByteArray::number(col.green()) + ',' +
             QByteArray::number(col.blue()) + "\r\n";
    };
    line(c.screen);
    line(c.screenDim);
    for (int i = 0; i < 16; ++i) {
      const double t = i / 15.0;
      line(QColor::fromRgbF(c.accent.redF() * (1 - t) + c.screenText.redF() * t,
                            c.accent.greenF() * (1 - t) + c.screenText.greenF() * t,
                            c.accent.blueF() * (1 - t) + c.screenText.blueF() * t));
    }
    for (int i = 0; i < 5; ++i) {
      // darker(100) leaves the colour unchanged, so the first of the five is the full screenText
      // and the last has its brightness divided by 1.8.
      line(c.screenText.darker(100 + i * 20));
    }
    line(c.label);
    return out;
  }

 private:
  const Palette& c;
};

QByteArray bmp(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // The buffer writes straight into bytes, which is declared first so that it outlives it. The
  // RGB888 copy holds three bytes a pixel and no alpha.
  image.convertToFormat(QImage::Format_RGB888).save(&buffer, "BMP");
  return bytes;
}

}  // namespace

// The match is exact, case included. On false *out is untouched, so the caller must not draw with
// it. The colours are listed in the order in which Palette declares its fields: reordering those
// would swap colours without a compile error.
bool paletteNamed(const QString& name, Palette* out) {
  if (name == "classic"_L1) {
    *out = {QColor(0x2b, 0x31, 0x42), QColor(0x1a, 0x1e, 0x29), QColor(0x55, 0x5e, 0x78),
            QColor(0x2f, 0x9e, 0x93), QColor(0x1d, 0x5e, 0x58), QColor(0x0b, 0x10, 0x12),
            QColor(0x6c, 0xf0, 0xd2), QColor(0x17, 0x33, 0x30), QColor(0xa9, 0xb2, 0xc8)};
    return true;
  }
  if (name == "dusk"_L1) {
    *out = {QColor(0x3b, 0x27, 0x3f), QColor(0x24, 0x17, 0x27), QColor(0x6e, 0x50, 0x72),
            QColor(0xc9, 0x7b, 0x2e), QColor(0x7a, 0x45, 0x16), QColor(0x14, 0x0c, 0x10),
            QColor(0xff, 0xc8, 0x6b), QColor(0x3d, 0x28, 0x18), QColor(0xd8, 0xc0, 0xd4)};
    return true;
  }
  return false;
}

std::vector<SkinFile> drawSkin(const Palette& palette) {
  // Borrows the caller's palette, which has to last for this call only: the returned files hold
  // their own bytes. levels() and numbers() serve two files each, told apart by their arguments.
  const Art art(palette);
  return {
      {u"main.bmp"_s, bmp(art.main())},
      {u"titlebar.bmp"_s, bmp(art.titlebar())},
      {u"cbuttons.bmp"_s, bmp(art.cbuttons())},
      {u"posbar.bmp"_s, bmp(art.posbar())},
      {u"volume.bmp"_s, bmp(art.levels(0, 68, false))},
      {u"balance.bmp"_s, bmp(art.levels(9, 38, true))},
      {u"numbers.bmp"_s, bmp(art.numbers(false))},
      {u"nums_ex.bmp"_s, bmp(art.numbers(true))},
      {u"text.bmp"_s, bmp(art.textSheet())},
      {u"playpaus.bmp"_s, bmp(art.playpaus())},
      {u"monoster.bmp"_s, bmp(art.monoster())},
      {u"shufrep.bmp"_s, bmp(art.shufrep())},
      {u"pledit.bmp"_s, bmp(art.pledit())},
      {u"eqmain.bmp"_s, bmp(art.eqmain())},
      {u"eq_ex.bmp"_s, bmp(art.eqEx())},
      {u"pledit.txt"_s, art.pleditText()},
      {u"viscolor.txt"_s, art.viscolor()},
  };
}

}  // namespace skintool
