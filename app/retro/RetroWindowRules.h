#pragma once

// The plain rules of the Retro window, apart from any window or web engine: the keys that decide
// what the page is sent again, the scale in use, where a saved position puts the window, and the
// window's size.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include "bindings/Records.h"

namespace ombrix {

// The scale a window may have; anything else is brought into this range.
inline constexpr int kRetroMinScale = 1;
inline constexpr int kRetroMaxScale = 3;

// Each group's coordinator id, "=", its name and ">" while it plays, joined with "|".
QString retroGroupsKey(const std::vector<Group>& groups);

// The groups key, "@", the selected coordinator id and "#" with a rendering of the selected
// group's whole record: it changes with any field of it, of the group list, or of the selection.
QString retroStateKey(const std::vector<Group>& groups,
                      const std::optional<std::string>& selectedId,
                      const std::optional<Group>& selected);

// The queue position the group plays now: only while it plays from its queue.
std::optional<uint32_t> retroQueuePosition(const Group& group);

// Coordinator id, "#", the queue revision, "#" and the position now playing ("-" for none).
QString retroQueueKey(const std::string& coordinatorId, int64_t revision,
                      std::optional<uint32_t> position);

// The scale in use: the setting when above 0 (at most kRetroMaxScale), otherwise 2 on a screen
// whose device pixel ratio is 2 or more, and 1 elsewhere or without a screen.
int retroEffectiveScale(int setting, std::optional<double> devicePixelRatio);

// The first of `screens` holding `origin`, in the window system's top-down coordinates: the left
// and top edges are inside, the right and bottom edges outside. None when no screen holds it.
std::optional<size_t> retroScreenHolding(QPointF origin, const std::vector<QRect>& screens);

// The web engine's command-line switches: `set` (what the user put in QTWEBENGINE_CHROMIUM_FLAGS)
// with "--disable-gpu-compositing" added unless it is there already. The page's frames reach the
// window through Qt Quick's software renderer, so compositing them on the GPU side first only
// costs CPU.
QByteArray retroEngineFlags(const QByteArray& set);

// The switches the engine would take from the application's `arguments` (those after the first
// "--webEngineArgs"), written as QTWEBENGINE_CHROMIUM_FLAGS: once that variable is set, the engine
// reads it alone, so setting it must carry them over. A word with a space is put in quotes.
QByteArray retroEngineArgumentFlags(const QStringList& arguments);

// What the app sets QTWEBENGINE_CHROMIUM_FLAGS to before the engine starts, and so all the
// engine reads of its switches: retroEngineFlags of `set` (the variable as the app was started
// with it; none when it was not set) or, when it was not set, of the switches given after
// "--webEngineArgs" among `arguments`.
QByteArray retroEngineVariable(const std::optional<QByteArray>& set, const QStringList& arguments);

// The largest content the page may ask for, per side, in its unscaled pixels: more than the
// player's windows take stacked at double size, and at the largest scale a window of at most
// 3072 x 3072.
inline constexpr double kRetroMaxContentSide = 1024;

// The content size the page asked for, each side brought into 1 to kRetroMaxContentSide.
QSizeF retroContentSize(QSizeF requested);

// The window's size for the page's unscaled content size at `scale`, whole pixels rounded up.
QSize retroWindowSize(QSizeF content, int scale);

}  // namespace ombrix
