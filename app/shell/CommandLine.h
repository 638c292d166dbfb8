#pragma once

// The command line's own answers: help, the version and its errors, given before anything needs a
// setting or the core, and the one line that says a desktop session is missing or cannot be
// reached (where Qt would abort, suggesting a reinstall).

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace ombrix {

// What the executable prints and the status it ends with instead of launching.
struct CommandLineReply {
  int status = 0;
  QByteArray out;
  QByteArray err;
};

// Answered before the application object exists, so without a display: help, the version, an
// option nobody knows and a missing graphical session. Nothing: the launch goes on.
std::optional<CommandLineReply> answerBeforeLaunch(const QStringList& arguments,
                                                   const QProcessEnvironment& environment);

// What the executable says when Qt could open none of the displays it tried (its own answer is an
// abort that suggests reinstalling): one line naming them, as the environment and the arguments
// named them (a Wayland display where one is named, then the X11 one).
CommandLineReply cannotStartReply(const QStringList& arguments,
                                  const QProcessEnvironment& environment);

// The arguments as the application object leaves them, with Qt's own options (and its platform's)
// taken out: any option still there is one nobody knows.
std::optional<CommandLineReply> rejectUnknownOptions(const QStringList& arguments);

}  // namespace ombrix
