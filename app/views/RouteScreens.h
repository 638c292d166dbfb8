#pragma once

// The screens the main window's detail column routes to, made in one place. The browse, library,
// search, queue and alarms screens are placeholders bearing the screen's name until those screens
// exist; each is replaced here alone.

#include <QWidget>

#include "model/Navigation.h"

namespace ombrix {
class AppModel;
class AppSettings;
}  // namespace ombrix

namespace routescreens {

// The screen of a browse route (every route but `nowPlaying`).
QWidget* browseScreen(ombrix::Route route, ombrix::AppModel& model, ombrix::AppSettings& settings,
                      QWidget* parent);
// The queue of the selected group, for the inspector beside the routed screen.
QWidget* queueScreen(ombrix::AppModel& model, ombrix::AppSettings& settings, QWidget* parent);
// What plays in the selected group.
QWidget* nowPlayingScreen(ombrix::AppModel& model, ombrix::AppSettings& settings, QWidget* parent);
// The bar of controls under the routed screen, for the selected group.
QWidget* playerBar(ombrix::AppModel& model, ombrix::AppSettings& settings, QWidget* parent);

}  // namespace routescreens
