#pragma once

// The screens the main window's detail column routes to, made in one place. The browse, library,
// search, queue and alarms screens are placeholders bearing the screen's name until those screens
// exist; each is replaced here alone.

#include <QWidget>

#include <functional>
#include <string>

#include "model/Navigation.h"

namespace ombrix {
class AppModel;
class AppSettings;
}  // namespace ombrix

namespace routescreens {

// The screens of the content library, which this library cannot name: the application hands
// their factories over once at start. A factory left empty (or one that gives null for a route)
// keeps the placeholder.
struct ContentScreens {
  std::function<QWidget*(ombrix::Route, ombrix::AppModel&, ombrix::AppSettings&, QWidget*)> browse;
  // The queue of the group led by the given coordinator.
  std::function<QWidget*(const std::string& coordinatorId, ombrix::AppModel&,
                         ombrix::AppSettings&, QWidget*)>
      queue;
  // The next tracks of the selected group, for the now playing view.
  std::function<QWidget*(ombrix::AppModel&, QWidget*)> upNext;
};
void setContentScreens(ContentScreens screens);
const ContentScreens& contentScreens();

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
