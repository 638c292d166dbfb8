#pragma once

// The command line's own answers: help, the version and its errors, given before anything needs a
// setting or the core, and the one line that says a desktop session is missing.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>

#include <optional>

namespace ombrix {

// What the executable prints and the status it ends with instead of launching.
struct CommandLineReply {
  int status = 0;
  QByteArray out;
  QByteArray err;
};

// Answered before the application object exists, so without a display: help, the version, and a
// missing graphical session. Nothing: the launch goes on.
std::optional<CommandLineReply> answerBeforeLaunch(const QStringList& arguments,
                                                   const QProcessEnvironment& environment);

// The arguments as the application object leaves them, with Qt's own options (and its platform's)
// taken out: any option still there is one nobody knows.
std::optional<CommandLineReply> rejectUnknownOptions(const QStringList& arguments);

}  // namespace ombrix
