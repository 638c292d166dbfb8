#include "views/RouteScreens.h"

#include "model/AppModel.h"
#include "shell/AppSettings.h"
#include "widgets/PlaceholderScreen.h"

#include "views/NowPlayingView.h"
#include "views/PlayerBar.h"

using namespace Qt::StringLiterals;

QWidget* RouteScreens::browseScreen(ombrix::Route route, ombrix::AppModel& model,
                                   ombrix::AppSettings& settings, QWidget* parent) const {
  // Calling an empty std::function throws, so it is tested first.
  if (browse) {
    return browse(route, model, settings, parent);
  }
  QString name;
  // There is no default case, so a compiler that checks enum switches can point out a route added
  // without a name here; its placeholder would have an empty one.
  switch (route) {
    case ombrix::Route::favourites:
      name = u"Favourites"_s;
      break;
    case ombrix::Route::playlists:
      name = u"Playlists"_s;
      break;
    case ombrix::Route::radio:
      name = u"Radio"_s;
      break;
    case ombrix::Route::library:
      name = u"Library"_s;
      break;
    case ombrix::Route::search:
      name = u"Search"_s;
      break;
    case ombrix::Route::alarms:
      name = u"Alarms"_s;
      break;
    case ombrix::Route::nowPlaying:
      name = u"Now Playing"_s;
      break;
  }
  return new PlaceholderScreen(name, parent);
}

QWidget* RouteScreens::queueScreen(ombrix::AppModel& model, ombrix::AppSettings& settings,
                                  QWidget* parent) const {
  if (queue) {
    return queue(model, settings, parent);
  }
  return new PlaceholderScreen(u"Queue"_s, parent);
}

QWidget* RouteScreens::nowPlayingScreen(ombrix::AppModel& model, ombrix::AppSettings& settings,
                                       QWidget* parent) const {
  if (nowPlaying) {
    return nowPlaying(model, settings, parent);
  }
  return new NowPlayingView(model, settings, parent);
}

QWidget* RouteScreens::playerBarScreen(ombrix::AppModel& model, ombrix::AppSettings& settings,
                                      QWidget* parent) const {
  if (playerBar) {
    return playerBar(model, settings, parent);
  }
  return new PlayerBar(model, settings, parent);
}
