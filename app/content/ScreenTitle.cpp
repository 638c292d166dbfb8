/*
 * Maps a route to its fixed title through a switch without a default; a value that no case names
 * falls out of it and gives a null QString.
 */
#include "content/ScreenTitle.h"

using namespace Qt::StringLiterals;

QString screenTitle(ombrix::Route route) {
  switch (route) {
    case ombrix::Route::favourites:
      return u"Favourites"_s;
    case ombrix::Route::playlists:
      return u"Playlists"_s;
    case ombrix::Route::radio:
      return u"Radio"_s;
    case ombrix::Route::library:
      return u"Library"_s;
    case ombrix::Route::search:
      return u"Search"_s;
    case ombrix::Route::alarms:
      return u"Alarms"_s;
    case ombrix::Route::nowPlaying:
      return u"Now Playing"_s;
  }
  return {};
}
