#include "widgets/Symbol.h"

#include "widgets/Typography.h"

#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <QHash>

#include <memory>
#include <variant>

using namespace Qt::StringLiterals;

// The resource lives in this static library; nothing else references its initialiser, so it is
// registered by hand before the first lookup.
static void initSymbolResources() {
  Q_INIT_RESOURCE(symbols);
}

namespace {

Q_LOGGING_CATEGORY(lcSymbol, "ombrix.views.symbol")

// Disabled icons keep their hue at this share of the tint's opacity.
constexpr qreal kDisabledOpacity = 0.4;

QString resourcePath(const QString& name) {
  static const bool registered = [] {
    initSymbolResources();
    return true;
  }();
  Q_UNUSED(registered);
  return u":/ombrix/symbols/"_s + name + u".svg"_s;
}

class TintedSymbolEngine final : public QIconEngine {
 public:
  // Painted in `tint`, or in `tone` of the application palette as it is when painting.
  TintedSymbolEngine(QString name, std::shared_ptr<QSvgRenderer> renderer,
                     std::variant<QColor, Tone> tint)
      : m_name(std::move(name)), m_renderer(std::move(renderer)), m_tint(std::move(tint)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal dpr = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap pm = pixmap((QSizeF(rect.size()) * dpr).toSize(), mode, state);
    pm.setDevicePixelRatio(dpr);
    painter->drawPixmap(rect, pm);
  }

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    return m_renderer->defaultSize().scaled(size, Qt::KeepAspectRatio);
  }

  // `pixels` is in device pixels: QIcon asks for the logical size times the ratio and sets the
  // ratio on the result itself.
  QPixmap pixmap(const QSize& pixels, QIcon::Mode mode, QIcon::State) override {
    if (pixels.isEmpty()) {
      return {};
    }
    const QColor colour = colourFor(mode);
    const QString key = u"ombrix-symbol:%1:%2:%3x%4"_s.arg(m_name)
                            .arg(colour.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(pixels.width())
                            .arg(pixels.height());
    QPixmap pm;
    if (!QPixmapCache::find(key, &pm)) {
      pm = QPixmap::fromImage(render(pixels, colour));
      QPixmapCache::insert(key, pm);
    }
    return pm;
  }

  QString key() const override { return u"ombrix-symbol"_s; }
  QIconEngine* clone() const override { return new TintedSymbolEngine(*this); }
  QString iconName() override { return m_name; }
  bool isNull() override { return !m_renderer->isValid(); }

 private:
  QColor colourFor(QIcon::Mode mode) const {
    switch (mode) {
      case QIcon::Disabled: {
        QColor faded = tint();
        faded.setAlphaF(faded.alphaF() * kDisabledOpacity);
        return faded;
      }
      case QIcon::Selected:
        return QGuiApplication::palette().color(QPalette::Active, QPalette::HighlightedText);
      case QIcon::Normal:
      case QIcon::Active:
        break;
    }
    return tint();
  }

  QColor tint() const {
    if (const auto* tone = std::get_if<Tone>(&m_tint)) {
      return Typography::color(*tone, QGuiApplication::palette());
    }
    return std::get<QColor>(m_tint);
  }

  // The drawing keeps its shape and coverage; every painted pixel takes the colour.
  QImage render(const QSize& pixels, const QColor& colour) const {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QSize drawn = m_renderer->defaultSize().scaled(pixels, Qt::KeepAspectRatio);
    const QRectF target(
        QPointF((pixels.width() - drawn.width()) / 2.0, (pixels.height() - drawn.height()) / 2.0),
        QSizeF(drawn));
    m_renderer->render(&p, target);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), colour);
    p.end();
    return image;
  }

  QString m_name;
  std::shared_ptr<QSvgRenderer> m_renderer;
  std::variant<QColor, Tone> m_tint;
};

QIcon makeIcon(const QString& name, std::variant<QColor, Tone> tint) {
  if (!Symbol::exists(name)) {
    qCWarning(lcSymbol) << "no drawing for symbol" << name;
    return {};
  }
  // Parsed once per name; icons are asked for on every refresh of a row.
  static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
  auto& renderer = renderers[name];
  if (!renderer) {
    renderer = std::make_shared<QSvgRenderer>(resourcePath(name));
  }
  if (!renderer->isValid()) {
    qCWarning(lcSymbol) << "unreadable drawing for symbol" << name;
    return {};
  }
  return QIcon(new TintedSymbolEngine(name, renderer, std::move(tint)));
}

}  // namespace

namespace Symbol {

bool exists(const QString& name) {
  // Names are words joined by dots ("speaker.wave.2.fill"); nothing else reaches the resource
  // lookup, so no name can wander to another folder.
  static const QRegularExpression form(u"^[a-z0-9]+(\\.[a-z0-9]+)*$"_s);
  return form.match(name).hasMatch() && QFile::exists(resourcePath(name));
}

QIcon icon(const QString& name, const QColor& tint) {
  return makeIcon(name, tint);
}

QIcon icon(const QString& name, Tone tone) {
  return makeIcon(name, tone);
}

}  // namespace Symbol
