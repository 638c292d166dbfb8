#pragma once

// The application's style with a few of its standard icons read only when they are first painted.
//
// Every main window makes some at once, for buttons that stay hidden at first: the menu bar's and
// the tool bar's overflow buttons and the search field's clear button. The style reads them from
// image files, and the first image file read loads every image format plugin (with libtiff,
// libwebp and the rest) to ask each whether it reads PNG: a good part of the first frame's time,
// for icons nobody sees in it. Icons asked for here are the style's own, unchanged; only their
// reading waits.
//
// A line edit's clear button stays on screen while its field is empty, drawn fully transparent
// (it fades in with the text): it is not drawn at all while it would leave no mark, so that its
// icon waits too.

#include <QProxyStyle>

class DeferredIconStyle final : public QProxyStyle {
  Q_OBJECT

 public:
  // Over the style named `key` (QStyleFactory's names).
  explicit DeferredIconStyle(const QString& key);
  ~DeferredIconStyle() override;
  Q_DISABLE_COPY(DeferredIconStyle)

  // Makes it the application's style, over the style the application would use (the platform's
  // choice, -style or QT_STYLE_OVERRIDE). Before any widget exists.
  static void install();

  QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                     const QWidget* widget = nullptr) const override;
  void polish(QWidget* widget) override;
  void unpolish(QWidget* widget) override;
  using QProxyStyle::polish;
  using QProxyStyle::unpolish;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
