#include "main/RouteScreenFactories.h"

#include "content/AlarmsView.h"
#include "content/QueueView.h"
#include "content/ScreenTitle.h"
#include "content/SearchResultsView.h"
#include "content/UpNextView.h"
#include "model/AppModel.h"
#include "shell/AppSettings.h"
#include "views/NowPlayingView.h"
#include "widgets/PlaceholderScreen.h"

using namespace Qt::StringLiterals;

RouteScreens routeScreenFactories() {
  RouteScreens screens;
  screens.browse = [](ombrix::Route route, ombrix::AppModel& model, ombrix::AppSettings&,
                      QWidget* parent) -> QWidget* {
    switch (route) {
      case ombrix::Route::search:
        return new SearchResultsView(model, parent);
      case ombrix::Route::alarms:
        return new AlarmsView(model, parent);
      default:
        return new PlaceholderScreen(screenTitle(route), parent);
    }
  };
  // The inspector is rebuilt for each selected group; its queue stays that group's.
  screens.queue = [](ombrix::AppModel& model, ombrix::AppSettings& settings,
                     QWidget* parent) -> QWidget* {
    const std::optional<std::string>& selected = model.selectedCoordinatorId();
    if (!selected) {
      return new PlaceholderScreen(u"Queue"_s, parent);
    }
    return new QueueView(model, settings, *selected, parent);
  };
  screens.nowPlaying = [](ombrix::AppModel& model, ombrix::AppSettings& settings,
                          QWidget* parent) -> QWidget* {
    auto* view = new NowPlayingView(model, settings, parent);
    view->setUpNextView(new UpNextView(model));
    return view;
  };
  return screens;
}
