#include "main/RouteScreenFactories.h"

#include "content/FavouritesView.h"
#include "content/LibraryView.h"
#include "content/PlaylistsView.h"
#include "content/RadioView.h"
#include "content/ScreenTitle.h"
#include "model/AppModel.h"
#include "shell/AppSettings.h"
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
      case ombrix::Route::alarms:
      case ombrix::Route::nowPlaying:
        break;
    }
    return new PlaceholderScreen(screenTitle(route), parent);
  };
  screens.queue = [](ombrix::AppModel&, ombrix::AppSettings&, QWidget* parent) -> QWidget* {
    return new PlaceholderScreen(u"Queue"_s, parent);
  };
  return screens;
}
