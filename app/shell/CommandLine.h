#pragma once

// The command line's own answers: help, the version and its errors, given before anything needs a
// setting or the core, and the one line that says a desktop session is missing or cannot be
// reached (where Qt would abort, suggesting a reinstall).

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ombrix {

// What the executable prints and the status it ends with instead of launching.
struct CommandLineReply {
  int status = 0;
  QByteArray out;
  QByteArray err;
};

// A display Qt would connect to: an X11 display name (as DISPLAY or -display give it) or a
// Wayland one (WAYLAND_DISPLAY, a socket name under XDG_RUNTIME_DIR or a path). An empty name
// names none.
struct DisplayTarget {
  enum class Kind { x11, wayland };
  Kind kind;
  QString name;
};
// Whether a display answers; the default connects to it and leaves at once.
using DisplayReach =
    std::function<bool(const DisplayTarget& display, const QProcessEnvironment& environment)>;
bool canReachDisplay(const DisplayTarget& display, const QProcessEnvironment& environment);

// Answered before the application object exists, so without a display: help, the version, an
// option nobody knows, a missing graphical session, and one whose every display Qt would try
// cannot be reached. Nothing: the launch goes on.
std::optional<CommandLineReply> answerBeforeLaunch(const QStringList& arguments,
                                                   const QProcessEnvironment& environment,
                                                   const DisplayReach& reach = canReachDisplay);

// The arguments as the application object leaves them, with Qt's own options (and its platform's)
// taken out: any option still there is one nobody knows.
std::optional<CommandLineReply> rejectUnknownOptions(const QStringList& arguments);

}  // namespace ombrix
