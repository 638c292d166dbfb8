#pragma once

// The screens the main window's detail column routes to. The window does not make the content
// screens itself: the application hands it factories for them. A factory left empty stands for
// the window's own screen: a placeholder bearing the screen's name for a browse route and the
// queue, the now playing view, the player bar.

#include <functional>

#include <QWidget>

#include "model/Navigation.h"

namespace ombrix {
class AppModel;
class AppSettings;
}  // namespace ombrix

struct RouteScreens {
  using BrowseFactory = std::function<QWidget*(ombrix::Route route, ombrix::AppModel& model,
                                               ombrix::AppSettings& settings, QWidget* parent)>;
  using Factory = std::function<QWidget*(ombrix::AppModel& model, ombrix::AppSettings& settings,
                                         QWidget* parent)>;

  // The screen of a browse route (every route but `nowPlaying`).
  BrowseFactory browse;
  // The queue of the selected group, for the inspector beside the routed screen.
  Factory queue;
  // What plays in the selected group.
  Factory nowPlaying;
  // The bar of controls under the routed screen, for the selected group.
  Factory playerBar;

  QWidget* browseScreen(ombrix::Route route, ombrix::AppModel& model,
                        ombrix::AppSettings& settings, QWidget* parent) const;
  QWidget* queueScreen(ombrix::AppModel& model, ombrix::AppSettings& settings,
                       QWidget* parent) const;
  QWidget* nowPlayingScreen(ombrix::AppModel& model, ombrix::AppSettings& settings,
                            QWidget* parent) const;
  QWidget* playerBarScreen(ombrix::AppModel& model, ombrix::AppSettings& settings,
                           QWidget* parent) const;
};
