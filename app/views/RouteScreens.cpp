#include "views/RouteScreens.h"

#include "model/AppModel.h"
#include "shell/AppSettings.h"
#include "views/PlaceholderScreen.h"

#include "views/NowPlayingView.h"
#include "views/PlayerBar.h"

using namespace Qt::StringLiterals;

namespace routescreens {

namespace {

ContentScreens& screens() {
  static ContentScreens factories;
  return factories;
}

}  // namespace

void setContentScreens(ContentScreens factories) { screens() = std::move(factories); }

const ContentScreens& contentScreens() { return screens(); }

QWidget* browseScreen(ombrix::Route route, ombrix::AppModel& model, ombrix::AppSettings& settings,
                      QWidget* parent) {
  if (screens().browse) {
    if (QWidget* screen = screens().browse(route, model, settings, parent)) {
      return screen;
    }
  }
  QString name;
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

QWidget* queueScreen(ombrix::AppModel& model, ombrix::AppSettings& settings, QWidget* parent) {
  if (screens().queue && model.selectedCoordinatorId()) {
    return screens().queue(*model.selectedCoordinatorId(), model, settings, parent);
  }
  return new PlaceholderScreen(u"Queue"_s, parent);
}

QWidget* nowPlayingScreen(ombrix::AppModel& model, ombrix::AppSettings& settings, QWidget* parent) {
  return new NowPlayingView(model, settings, parent);
}

QWidget* playerBar(ombrix::AppModel& model, ombrix::AppSettings& settings, QWidget* parent) {
  return new PlayerBar(model, settings, parent);
}

}  // namespace routescreens
