/*
 * Fills a RouteScreens with three callables that build a screen's widget on demand: one chooses by
 * route, one shows the queue of the selected group, one builds the now playing view with its
 * up-next list. They capture nothing and get the model, the settings and the parent at each call,
 * so the returned struct refers to no particular window or model.
 */
#include "main/RouteScreenFactories.h"

#include "content/AlarmsView.h"
#include "content/FavouritesView.h"
#include "content/LibraryView.h"
#include "content/PlaylistsView.h"
#include "content/QueueView.h"
#include "content/RadioView.h"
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
  screens.browse = [](ombrix::Route route, ombrix::AppModel& model,
                      ombrix::AppSettings& settings, QWidget* parent) -> QWidget* {
    switch (route) {
      case ombrix::Route::favourites:
        return new FavouritesView(model, settings, parent);
      case ombrix::Route::radio:
        return new RadioView(model, parent);
      case ombrix::Route::playlists:
        return new PlaylistsView(model, parent);
      case ombrix::Route::library:
        return new LibraryView(model, parent);
      case ombrix::Route::search:
        return new SearchResultsView(model, parent);
      case ombrix::Route::alarms:
        return new AlarmsView(model, parent);
      // Has a factory of its own, so here it falls to the placeholder. With no default label, a
      // compiler that checks enum switches can point out a Route added without a case.
      case ombrix::Route::nowPlaying:
        break;
    }
    return new PlaceholderScreen(screenTitle(route), parent);
  };
  // The inspector is rebuilt for each selected group; its queue stays that group's.
  screens.queue = [](ombrix::AppModel& model, ombrix::AppSettings& settings,
                     QWidget* parent) -> QWidget* {
    const std::optional<std::string>& selected = model.selectedCoordinatorId();
    // Without a selection there is no id to pass on, and dereferencing the empty optional would be
    // undefined.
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
