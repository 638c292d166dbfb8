#include "shell/CommandLine.h"

#include <algorithm>

#include "shell/AppVersion.h"

namespace ombrix {

namespace {

using namespace Qt::Literals::StringLiterals;

constexpr const char* kUsage =
    "Usage: ombrix [options]\n"
    "Control the speakers on your local network.\n"
    "\n"
    "Options:\n"
    "  -h, --help         Show this help and exit.\n"
    "  --version          Print the name and version and exit.\n"
    "  --version-check    Print the version and exit.\n"
    "\n"
    "A second launch brings the running Ombrix's window forward.\n"
    "Qt's own options (for example -platform) are accepted too.\n";

bool hasAny(const QStringList& arguments, std::initializer_list<QLatin1StringView> names) {
  // The program's own name is not an argument.
  return std::any_of(arguments.begin() + std::min<qsizetype>(1, arguments.size()), arguments.end(),
                     [names](const QString& argument) {
                       return std::any_of(
                           names.begin(), names.end(),
                           [&argument](QLatin1StringView name) { return argument == name; });
                     });
}

// Qt picks its platform from these; any one of them means there is something to connect to (or
// that the platform needs no display at all, as offscreen does).
bool hasGraphicalSession(const QStringList& arguments, const QProcessEnvironment& environment) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM"}) {
    if (!environment.value(QLatin1StringView(name)).isEmpty()) {
      return true;
    }
  }
  return hasAny(arguments, {"-platform"_L1, "--platform"_L1, "-display"_L1, "--display"_L1});
}

}  // namespace

std::optional<CommandLineReply> answerBeforeLaunch(const QStringList& arguments,
                                                   const QProcessEnvironment& environment) {
  // Anywhere among the arguments, and before anything else is looked at.
  if (hasAny(arguments, {"-h"_L1, "--help"_L1})) {
    return CommandLineReply{0, QByteArray(kUsage), {}};
  }
  if (hasAny(arguments, {"--version-check"_L1})) {
    return CommandLineReply{0, appVersionText().toUtf8() + '\n', {}};
  }
  if (hasAny(arguments, {"--version"_L1})) {
    return CommandLineReply{0, "Ombrix " + appVersionText().toUtf8() + '\n', {}};
  }
  // Qt's own answer would be an abort that suggests reinstalling.
  if (!hasGraphicalSession(arguments, environment)) {
    return CommandLineReply{1,
                            {},
                            "ombrix: needs a graphical session (an X11 or Wayland desktop); "
                            "neither DISPLAY nor WAYLAND_DISPLAY is set\n"};
  }
  return std::nullopt;
}

std::optional<CommandLineReply> rejectUnknownOptions(const QStringList& arguments) {
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments.at(i);
    if (argument == "--"_L1) {
      break;
    }
    // A lone "-" and words without a dash are not options; Ombrix ignores them, as Qt does.
    if (argument.size() < 2 || !argument.startsWith(u'-')) {
      continue;
    }
    return CommandLineReply{1,
                            {},
                            "ombrix: unknown option '" + argument.toLocal8Bit() +
                                "'\nTry 'ombrix --help' for the options Ombrix knows.\n"};
  }
  return std::nullopt;
}

}  // namespace ombrix
