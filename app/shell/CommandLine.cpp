#include "shell/CommandLine.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <xcb/xcb.h>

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

// The first option among the arguments that is neither Ombrix's nor Qt's.
std::optional<QString> unknownBeforeLaunch(const QStringList& arguments) {
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments.at(i);
    if (argument == "--"_L1) {
      break;
    }
    if (argument.size() < 2 || !argument.startsWith(u'-')) {
      continue;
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

// The displays Qt would try, in its order; nothing when its platform needs no display of these
// kinds (offscreen, a framebuffer, VNC) or when that cannot be told.
std::optional<std::vector<DisplayTarget>> displaysTried(const QStringList& arguments,
                                                        const QProcessEnvironment& environment) {
  const QString x11 =
      optionValue(arguments, "display"_L1).value_or(environment.value(u"DISPLAY"_s));
  const QString wayland = environment.value(u"WAYLAND_DISPLAY"_s);
  if (!environment.value(u"WAYLAND_SOCKET"_s).isEmpty()) {
    return std::nullopt;  // a connection handed over already open
  }
  const QString platforms =
      optionValue(arguments, "platform"_L1).value_or(environment.value(u"QT_QPA_PLATFORM"_s));
  std::vector<DisplayTarget> tried;
  if (platforms.isEmpty()) {
    // Qt's own choice: Wayland where one is named, and X11.
    if (!wayland.isEmpty()) {
      tried.push_back({DisplayTarget::Kind::wayland, wayland});
    }
    if (!x11.isEmpty()) {
      tried.push_back({DisplayTarget::Kind::x11, x11});
    }
    return tried;
  }
  for (const QString& entry : platforms.split(u';', Qt::SkipEmptyParts)) {
    const QString platform = entry.section(u':', 0, 0);
    if (platform == "xcb"_L1) {
      tried.push_back({DisplayTarget::Kind::x11, x11});
    } else if (platform.startsWith("wayland"_L1)) {
      tried.push_back({DisplayTarget::Kind::wayland, wayland});
    } else {
      return std::nullopt;
    }
  }
  return tried;
}

QString describe(const DisplayTarget& display) {
  const bool isX11 = display.kind == DisplayTarget::Kind::x11;
  if (display.name.isEmpty()) {
    return isX11 ? u"an X11 display (DISPLAY is not set)"_s
                 : u"a Wayland display (WAYLAND_DISPLAY is not set)"_s;
  }
  return (isX11 ? u"the X11 display "_s : u"the Wayland display "_s) + display.name;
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

bool canReachDisplay(const DisplayTarget& display, const QProcessEnvironment& environment) {
  if (display.name.isEmpty()) {
    return false;
  }
  if (display.kind == DisplayTarget::Kind::x11) {
    const QByteArray name = display.name.toLocal8Bit();
    xcb_connection_t* connection = xcb_connect(name.constData(), nullptr);
    const bool reached = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reached;
  }
  // libwayland's rule: a name that is a path is the socket, any other lies in XDG_RUNTIME_DIR.
  QString path = display.name;
  if (!QDir::isAbsolutePath(path)) {
    const QString runtime = environment.value(u"XDG_RUNTIME_DIR"_s);
    if (runtime.isEmpty()) {
      return false;
    }
    path = runtime + u'/' + path;
  }
  const QByteArray socketPath = QFile::encodeName(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath.size() >= qsizetype(sizeof(address.sun_path))) {
    return false;
  }
  std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  const bool reached =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return reached;
}

std::optional<CommandLineReply> answerBeforeLaunch(const QStringList& arguments,
                                                   const QProcessEnvironment& environment,
                                                   const DisplayReach& reach) {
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
  if (const auto unknown = unknownBeforeLaunch(arguments)) {
    return CommandLineReply{1, {}, unknownOptionText(*unknown)};
  }
  // Qt's own answer to both would be an abort that suggests reinstalling.
  if (!hasGraphicalSession(arguments, environment)) {
    return CommandLineReply{1,
                            {},
                            "ombrix: needs a graphical session (an X11 or Wayland desktop); "
                            "neither DISPLAY nor WAYLAND_DISPLAY is set\n"};
  }
  const auto tried = displaysTried(arguments, environment);
  if (!tried || tried->empty() ||
      std::any_of(tried->begin(), tried->end(),
                  [&](const DisplayTarget& display) { return reach(display, environment); })) {
    return std::nullopt;
  }
  QStringList names;
  for (const DisplayTarget& display : *tried) {
    names.append(describe(display));
  }
  names.removeDuplicates();
  return CommandLineReply{
      1, {}, "ombrix: cannot connect to " + names.join(" or "_L1).toLocal8Bit() + '\n'};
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
    return CommandLineReply{1, {}, unknownOptionText(argument)};
  }
  return std::nullopt;
}

}  // namespace ombrix
