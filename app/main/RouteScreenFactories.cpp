#include "main/RouteScreenFactories.h"

#include "content/ScreenTitle.h"
#include "model/AppModel.h"
#include "shell/AppSettings.h"
#include "widgets/PlaceholderScreen.h"

using namespace Qt::StringLiterals;

RouteScreens routeScreenFactories() {
  RouteScreens screens;
  screens.browse = [](ombrix::Route route, ombrix::AppModel&, ombrix::AppSettings&,
                      QWidget* parent) -> QWidget* {
    return new PlaceholderScreen(screenTitle(route), parent);
  };
  screens.queue = [](ombrix::AppModel&, ombrix::AppSettings&, QWidget* parent) -> QWidget* {
    return new PlaceholderScreen(u"Queue"_s, parent);
  };
  return screens;
}
