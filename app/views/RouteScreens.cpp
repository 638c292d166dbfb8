#include "views/RouteScreens.h"

#include "model/AppModel.h"
#include "shell/AppSettings.h"
#include "views/PlaceholderScreen.h"

#if __has_include("views/NowPlayingView.h")
#include "views/NowPlayingView.h"
#define OMBRIX_HAS_NOW_PLAYING_VIEW 1
#endif
#if __has_include("views/PlayerBar.h")
#include "views/PlayerBar.h"
#define OMBRIX_HAS_PLAYER_BAR 1
#endif

using namespace Qt::StringLiterals;

namespace routescreens {

QWidget* browseScreen(ombrix::Route route, ombrix::AppModel&, ombrix::AppSettings&,
                      QWidget* parent) {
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

QWidget* queueScreen(ombrix::AppModel&, ombrix::AppSettings&, QWidget* parent) {
  return new PlaceholderScreen(u"Queue"_s, parent);
}

QWidget* nowPlayingScreen(ombrix::AppModel& model, ombrix::AppSettings& settings, QWidget* parent) {
#ifdef OMBRIX_HAS_NOW_PLAYING_VIEW
  return new NowPlayingView(model, settings, parent);
#else
  Q_UNUSED(model);
  Q_UNUSED(settings);
  return new PlaceholderScreen(u"Now Playing"_s, parent);
#endif
}

QWidget* playerBar(ombrix::AppModel& model, ombrix::AppSettings& settings, QWidget* parent) {
#ifdef OMBRIX_HAS_PLAYER_BAR
  return new PlayerBar(model, settings, parent);
#else
  Q_UNUSED(model);
  Q_UNUSED(settings);
  auto* bar = new PlaceholderScreen(u"Player Bar"_s, parent);
  bar->setFixedHeight(64);
  return bar;
#endif
}

}  // namespace routescreens
