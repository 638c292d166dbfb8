#include "widgets/DeferredIconStyle.h"

#include <QApplication>
#include <QEvent>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>

#include <memory>
#include <optional>

namespace {

constexpr auto kEngineKey = "ombrix.deferred-standard-icon";

// The line edit's side buttons (its actions, the clear button among them); "opacity" is the fade
// of a button that shows with the text.
bool isLineEditSideButton(const QObject* object) {
  return object->inherits("QLineEditIconButton");
}

// Stands for one standard icon of the base style until it is painted or measured, then for the
// icon the base style gives. Copies of the icon share the reading.
class DeferredIconEngine final : public QIconEngine {
 public:
  struct Source {
    QPointer<QStyle> style;
    QStyle::StandardPixmap which;
    // What the style reads of the asking option: the layout direction picks the icon's mirror.
    Qt::LayoutDirection direction;
    std::optional<QIcon> icon;

    const QIcon& read() {
      if (!icon) {
        QStyleOption option;
        option.direction = direction;
        icon = style != nullptr ? style->standardIcon(which, &option, nullptr) : QIcon();
      }
      return *icon;
    }
  };

  explicit DeferredIconEngine(std::shared_ptr<Source> source) : m_source(std::move(source)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    m_source->read().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return m_source->read().actualSize(size, mode, state);
  }
  // Sizes here are device pixels already.
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return m_source->read().pixmap(size, 1.0, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                       qreal /*scale*/) override {
    return m_source->read().pixmap(size, 1.0, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return m_source->read().availableSizes(mode, state);
  }
  QString iconName() override { return m_source->read().name(); }
  // The style's standard icons are never empty; asking must not read them.
  bool isNull() override { return m_source->icon.has_value() && m_source->icon->isNull(); }
  QString key() const override { return QString::fromLatin1(kEngineKey); }
  QIconEngine* clone() const override { return new DeferredIconEngine(m_source); }

 private:
  std::shared_ptr<Source> m_source;
};

}  // namespace

DeferredIconStyle::DeferredIconStyle(const QString& key) : QProxyStyle(key) {}

DeferredIconStyle::~DeferredIconStyle() = default;

void DeferredIconStyle::install() {
  QApplication::setStyle(new DeferredIconStyle(QApplication::style()->name()));
}

QIcon DeferredIconStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                      const QWidget* widget) const {
  switch (standardIcon) {
    case SP_ToolBarHorizontalExtensionButton:
    case SP_ToolBarVerticalExtensionButton:
    case SP_LineEditClearButton: {
      auto source = std::make_shared<DeferredIconEngine::Source>();
      source->style = baseStyle();
      source->which = standardIcon;
      source->direction = option != nullptr   ? option->direction
                          : widget != nullptr ? widget->layoutDirection()
                                              : QGuiApplication::layoutDirection();
      return QIcon(new DeferredIconEngine(std::move(source)));
    }
    default:
      return QProxyStyle::standardIcon(standardIcon, option, widget);
  }
}

void DeferredIconStyle::polish(QWidget* widget) {
  QProxyStyle::polish(widget);
  if (isLineEditSideButton(widget)) {
    widget->installEventFilter(this);
  }
}

void DeferredIconStyle::unpolish(QWidget* widget) {
  if (isLineEditSideButton(widget)) {
    widget->removeEventFilter(this);
  }
  QProxyStyle::unpolish(widget);
}

bool DeferredIconStyle::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint && isLineEditSideButton(watched)) {
    const QVariant opacity = watched->property("opacity");
    if (opacity.isValid() && opacity.toReal() <= 0.0) {
      return true;
    }
  }
  return QProxyStyle::eventFilter(watched, event);
}
