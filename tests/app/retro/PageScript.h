#pragma once

// Reading the Retro page from a test: a script's value, and a wait for a value, with the GUI
// thread's event loop running meanwhile.

#include <QString>
#include <QVariant>
#include <QWebEnginePage>

#include <chrono>
#include <memory>
#include <optional>

#include "model/EventLoopWait.h"

namespace ombrix::testing {

// The value of `script` in the page; an invalid value when no answer came within `limit`.
inline QVariant pageValue(QWebEnginePage& page, const QString& script,
                          std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  auto result = std::make_shared<std::optional<QVariant>>();
  page.runJavaScript(script, [result](const QVariant& v) { *result = v; });
  (void)waitUntil([&] { return result->has_value(); }, limit);
  return result->value_or(QVariant());
}

// Waits until `script` evaluates to `expected`; false when it did not within `limit`.
inline bool pageSays(QWebEnginePage& page, const QString& script, const QVariant& expected,
                     std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  return waitUntil([&] { return pageValue(page, script) == expected; }, limit);
}

// A script giving the playlist's rows as the page shows them: each row's title and the length on
// it, joined with "|", then " @" and the index of the current row.
inline QString playlistRowsScript() {
  return QStringLiteral(
      "(() => { const s = OmbrixRetro.player.store().getState(); const shown = "
      "Array.from(document.querySelectorAll('#playlist-window .playlist-track-durations > div'))"
      ".map((d) => d.textContent); return s.playlist.trackOrder.map((id, i) => s.tracks[id].title "
      "+ ' ' + shown[i]).join('|') + ' @' + "
      "s.playlist.trackOrder.indexOf(s.playlist.currentTrack); })()");
}

}  // namespace ombrix::testing
