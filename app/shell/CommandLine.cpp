#include "shell/CommandLine.h"

#include <algorithm>
#include <vector>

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

QByteArray unknownOptionText(const QString& option) {
  return "ombrix: unknown option '" + option.toLocal8Bit() +
         "'\nTry 'ombrix --help' for the options Ombrix knows.\n";
}

// The options Qt takes out of the arguments when the application object is made (its own, its
// widgets' and its X11 platform's), with one dash or two. Some are Qt's only on one platform: the
// list reaches further than the platform at hand, and what Qt leaves is looked at again once it
// has taken its own (rejectUnknownOptions).
struct QtOption {
  const char* name;
  bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"geometry", true},
    {"qwindowtitle", true},
    {"title", true},
    {"qwindowicon", true},
    {"icon", true},
    {"session", true},
    {"style", true},
    {"stylesheet", true},
    {"display", true},
    {"name", true},
    {"visual", true},
    {"reverse", false},
    {"testability", false},
    {"widgetcount", false},
    {"nograb", false},
    {"dograb", false},
};
// Options Qt takes with their value after "=".
constexpr const char* kQtValueOptions[] = {"style=", "stylesheet=", "qmljsdebugger="};

// The first option among the arguments (before a "--", or the "--webEngineArgs" after which
// Qt WebEngine takes the rest as its engine's switches) that is not Ombrix's: with `knowQt`, Qt's
// own options (and the value each takes) are passed over too. A lone "-" and words without a dash
// are not options; Ombrix ignores them, as Qt does.
std::optional<QString> firstUnknownOption(const QStringList& arguments, bool knowQt) {
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments.at(i);
    if (argument == "--"_L1 || argument == "--webEngineArgs"_L1) {
      break;
    }
    if (argument.size() < 2 || !argument.startsWith(u'-')) {
      continue;
    }
    if (!knowQt) {
      return argument;
    }
    const QString name = argument.mid(argument.startsWith("--"_L1) ? 2 : 1);
    const auto known = std::find_if(
        std::begin(kQtOptions), std::end(kQtOptions),
        [&name](const QtOption& option) { return name == QLatin1StringView(option.name); });
    if (known != std::end(kQtOptions)) {
      i += known->takesValue ? 1 : 0;
      continue;
    }
    if (std::any_of(
            std::begin(kQtValueOptions), std::end(kQtValueOptions),
            [&name](const char* prefix) { return name.startsWith(QLatin1StringView(prefix)); })) {
      continue;
    }
    return argument;
  }
  return std::nullopt;
}

// The value of an option with one or two dashes ("-display :1"); nothing when it is not given.
std::optional<QString> optionValue(const QStringList& arguments, QLatin1StringView name) {
  for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
    const QString& argument = arguments.at(i);
    if (argument == "--"_L1) {
      break;
    }
    if (argument.startsWith(u'-') && argument.mid(argument.startsWith("--"_L1) ? 2 : 1) == name) {
      return arguments.at(i + 1);
    }
  }
  return std::nullopt;
}

// What Qt tries to connect to, in its order, as the user would name it; nothing when its platform
// needs no display (offscreen, a framebuffer, VNC).
std::optional<QStringList> displaysTried(const QStringList& arguments,
                                         const QProcessEnvironment& environment) {
  const QString x11Name =
      optionValue(arguments, "display"_L1).value_or(environment.value(u"DISPLAY"_s));
  const QString x11 = x11Name.isEmpty() ? u"an X11 display (DISPLAY is not set)"_s
                                        : u"the X11 display "_s + x11Name;
  QString wayland = u"a Wayland display (WAYLAND_DISPLAY is not set)"_s;
  if (!environment.value(u"WAYLAND_SOCKET"_s).isEmpty()) {
    wayland = u"the Wayland connection WAYLAND_SOCKET hands over"_s;
  } else if (!environment.value(u"WAYLAND_DISPLAY"_s).isEmpty()) {
    wayland = u"the Wayland display "_s + environment.value(u"WAYLAND_DISPLAY"_s);
  }
  const QString platforms =
      optionValue(arguments, "platform"_L1).value_or(environment.value(u"QT_QPA_PLATFORM"_s));
  QStringList tried;
  if (platforms.isEmpty()) {
    // Qt's own choice: Wayland where one is named, and X11.
    if (!environment.value(u"WAYLAND_SOCKET"_s).isEmpty() ||
        !environment.value(u"WAYLAND_DISPLAY"_s).isEmpty()) {
      tried.append(wayland);
    }
    if (!x11Name.isEmpty()) {
      tried.append(x11);
    }
    return tried;
  }
  for (const QString& entry : platforms.split(u';', Qt::SkipEmptyParts)) {
    const QString platform = entry.section(u':', 0, 0);
    if (platform == "xcb"_L1) {
      tried.append(x11);
    } else if (platform.startsWith("wayland"_L1)) {
      tried.append(wayland);
    } else {
      return std::nullopt;
    }
  }
  tried.removeDuplicates();
  return tried;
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
  // Before any display is looked at, as the answers above.
  if (const auto unknown = firstUnknownOption(arguments, true)) {
    return CommandLineReply{1, {}, unknownOptionText(*unknown)};
  }
  // Qt's own answer to both would be an abort that suggests reinstalling.
  if (!hasGraphicalSession(arguments, environment)) {
    return CommandLineReply{1,
                            {},
                            "ombrix: needs a graphical session (an X11 or Wayland desktop); "
                            "neither DISPLAY nor WAYLAND_DISPLAY is set\n"};
  }
  return std::nullopt;
}

CommandLineReply cannotStartReply(const QStringList& arguments,
                                  const QProcessEnvironment& environment) {
  const auto tried = displaysTried(arguments, environment);
  if (!tried || tried->isEmpty()) {
    const QString platform =
        optionValue(arguments, "platform"_L1).value_or(environment.value(u"QT_QPA_PLATFORM"_s));
    return CommandLineReply{
        1, {}, "ombrix: cannot start on the platform " + platform.toLocal8Bit() + '\n'};
  }
  return CommandLineReply{
      1, {}, "ombrix: cannot connect to " + tried->join(" or "_L1).toLocal8Bit() + '\n'};
}

std::optional<CommandLineReply> rejectUnknownOptions(const QStringList& arguments) {
  if (const auto unknown = firstUnknownOption(arguments, false)) {
    return CommandLineReply{1, {}, unknownOptionText(*unknown)};
  }
  return std::nullopt;
}

}  // namespace ombrix
