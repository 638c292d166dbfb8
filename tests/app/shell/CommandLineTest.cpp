// The command line's own answers and the missing-desktop line, before any application object.

#include "shell/CommandLine.h"

#include <gtest/gtest.h>

#include "shell/AppVersion.h"

namespace ombrix {
namespace {

using namespace Qt::Literals::StringLiterals;

// Builds an environment that holds only the variables given, so a DISPLAY or WAYLAND_DISPLAY set
// on the machine running the tests cannot change a case. A name given twice keeps the later value,
// because insert replaces.
QProcessEnvironment environmentWith(std::initializer_list<std::pair<QString, QString>> variables) {
  QProcessEnvironment environment;
  for (const auto& [name, value] : variables) {
    environment.insert(name, value);
  }
  return environment;
}

// answerBeforeLaunch gets its arguments and environment as plain values and returns either a
// complete reply or nothing, and nothing means that the launch goes on. The cases also fix which
// answer comes first: help beats the version, and a version request is answered even with no
// display or beside an unknown option such as -x.
TEST(CommandLine, AnswersBeforeLaunchWithOrWithoutADisplay) {
  // Taken from appVersionText() so that a new version number needs no change here. --version puts
  // "Ombrix " in front of it, while --version-check prints the bare text for other programs to
  // compare.
  const QByteArray version = appVersionText().toUtf8() + '\n';
  const QByteArray noSession =
      "ombrix: needs a graphical session (an X11 or Wayland desktop); neither DISPLAY nor "
      "WAYLAND_DISPLAY is set\n";
  struct Case {
    const char* name;
    QStringList arguments;
    QProcessEnvironment environment;
    // std::nullopt stands for no reply at all, which is different from a reply with status 0: the
    // first lets the application start, the second ends it successfully.
    std::optional<int> status;
    // The whole expected output, except for help, where it is only the first line.
    QByteArray out;
    QByteArray err;
  };
  const QProcessEnvironment none;
  const QProcessEnvironment x11 = environmentWith({{u"DISPLAY"_s, u":0"_s}});
  const Case cases[] = {
      {"help, no display", {u"ombrix"_s, u"--help"_s}, none, 0, "Usage: ombrix [options]\n", {}},
      {"help wins over the version",
       {u"ombrix"_s, u"--version"_s, u"-h"_s},
       x11,
       0,
       "Usage: ombrix [options]\n",
       {}},
      {"version, no display", {u"ombrix"_s, u"--version"_s}, none, 0, "Ombrix " + version, {}},
      {"version check anywhere",
       {u"ombrix"_s, u"-x"_s, u"--version-check"_s, u"y"_s},
       none,
       0,
       version,
       {}},
      {"no display at all", {u"ombrix"_s}, none, 1, {}, noSession},
      {"empty variables are no display",
       {u"ombrix"_s},
       environmentWith({{u"DISPLAY"_s, {}}, {u"WAYLAND_DISPLAY"_s, {}}}),
       1,
       {},
       noSession},
      {"X11", {u"ombrix"_s}, x11, std::nullopt, {}, {}},
      {"Wayland",
       {u"ombrix"_s},
       environmentWith({{u"WAYLAND_DISPLAY"_s, u"wayland-1"_s}}),
       std::nullopt,
       {},
       {}},
      {"a platform that needs no display",
       {u"ombrix"_s},
       environmentWith({{u"QT_QPA_PLATFORM"_s, u"offscreen"_s}}),
       std::nullopt,
       {},
       {}},
      {"the platform on the command line",
       {u"ombrix"_s, u"-platform"_s, u"offscreen"_s},
       none,
       std::nullopt,
       {},
       {}},
      {"the X display on the command line",
       {u"ombrix"_s, u"-display"_s, u":1"_s},
       none,
       std::nullopt,
       {},
       {}},
      // The program's own name is not an argument.
      {"a program named --help", {u"--help"_s}, none, 1, {}, noSession},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = answerBeforeLaunch(c.arguments, c.environment);
    // An assertion rather than an expectation, because the lines below dereference both optionals.
    // A mismatch ends the whole test, so the cases after it do not run.
    ASSERT_EQ(reply.has_value(), c.status.has_value());
    if (!reply) {
      continue;
    }
    EXPECT_EQ(reply->status, *c.status);
    // The help text is compared by its beginning only, so options can be added to it without
    // touching this test. Other output has to match to the byte, the final line break included.
    if (c.out.startsWith("Usage:")) {
      EXPECT_TRUE(reply->out.startsWith(c.out)) << reply->out.toStdString();
    } else {
      EXPECT_EQ(reply->out, c.out);
    }
    EXPECT_EQ(reply->err, c.err);
  }
}

// The exact error for one unknown option, used for both answerBeforeLaunch and
// rejectUnknownOptions, so the two must word it alike.
QByteArray unknownOption(const QByteArray& option) {
  return "ombrix: unknown option '" + option +
         "'\nTry 'ombrix --help' for the options Ombrix knows.\n";
}

// Before any display is looked at, as --help and --version are, an option nobody knows is said so;
// Qt's own options, and what follows those that take a value, are not.
TEST(CommandLine, AnUnknownOptionIsSaidBeforeAnyDisplay) {
  const QProcessEnvironment none;
  // A set DISPLAY is enough for these cases. The one with Qt's options expects no reply, whether
  // or not a server answers at :199.
  const QProcessEnvironment x11 = environmentWith({{u"DISPLAY"_s, u":199"_s}});
  struct Case {
    const char* name;
    // Without the program's name, which the loop puts in front. It has to be there, since the
    // first entry is skipped as the name and a lone "-x" would otherwise go unnoticed.
    QStringList arguments;
    QProcessEnvironment environment;
    QByteArray unknown;  // empty: the launch goes on
  };
  // The same "-x" is accepted or refused by its place. After -qwindowtitle it is that option's
  // value, and after --webEngineArgs it belongs to the engine, but standing first it is unknown.
  // -style=fusion carries its value in itself, so the argument after it is read as an option
  // again.
  const Case cases[] = {
      {"no display", {u"--verbose"_s}, none, "--verbose"},
      {"a display", {u"-x"_s}, x11, "-x"},
      {"Qt's options and their values",
       {u"--reverse"_s, u"-qwindowtitle"_s, u"-x"_s, u"-style=fusion"_s, u"-platform"_s, u"xcb"_s},
       x11,
       {}},
      {"after Qt's options", {u"-nograb"_s, u"--size=3"_s}, x11, "--size=3"},
      // Qt WebEngine's documented form: what follows its marker is the engine's.
      {"the web engine's switches after its marker",
       {u"--webEngineArgs"_s, u"--no-sandbox"_s, u"-x"_s},
       x11,
       {}},
      {"before the marker", {u"-x"_s, u"--webEngineArgs"_s}, x11, "-x"},
      {"the marker in other letters is no marker",
       {u"--webengineargs"_s, u"--no-sandbox"_s},
       x11,
       "--webengineargs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = answerBeforeLaunch(QStringList{u"ombrix"_s} + c.arguments, c.environment);
    ASSERT_EQ(reply.has_value(), !c.unknown.isEmpty());
    if (reply) {
      EXPECT_EQ(reply->status, 1);
      EXPECT_EQ(reply->err, unknownOption(c.unknown));
    }
  }
}

// Where Qt could open none of the displays it tried, it would abort (status 134, "Reinstalling the
// application may fix this problem"): one line names what it tried instead.
TEST(CommandLine, TheDisplaysQtCouldNotOpenAreNamed) {
  struct Case {
    const char* name;
    QStringList arguments;
    // An initializer_list only points at its pairs. Their arrays live as long as the cases array
    // below, which covers the loop, but a Case copied to somewhere that outlives the array would
    // point at destroyed strings.
    std::initializer_list<std::pair<QString, QString>> environment;
    QByteArray err;
  };
  // The command line wins over the environment: "-display :3" is named although DISPLAY says :0. A
  // chosen platform also narrows the list, so with xcb the set WAYLAND_DISPLAY is not mentioned,
  // and with "-platform wayland" the X11 display is not. With no choice made, both are named,
  // Wayland first.
  const Case cases[] = {
      {"X11", {}, {{u"DISPLAY"_s, u":199"_s}}, "ombrix: cannot connect to the X11 display :199\n"},
      {"the X display on the command line",
       {u"-display"_s, u":3"_s},
       {{u"DISPLAY"_s, u":0"_s}},
       "ombrix: cannot connect to the X11 display :3\n"},
      {"Wayland, then X11",
       {},
       {{u"WAYLAND_DISPLAY"_s, u"wayland-9"_s}, {u"DISPLAY"_s, u":1"_s}},
       "ombrix: cannot connect to the Wayland display wayland-9 or the X11 display :1\n"},
      {"X11 asked for, without a DISPLAY",
       {},
       {{u"QT_QPA_PLATFORM"_s, u"xcb"_s}, {u"WAYLAND_DISPLAY"_s, u"wayland-0"_s}},
       "ombrix: cannot connect to an X11 display (DISPLAY is not set)\n"},
      {"the platform on the command line",
       {u"-platform"_s, u"wayland"_s},
       {{u"DISPLAY"_s, u":0"_s}, {u"WAYLAND_DISPLAY"_s, u"wayland-9"_s}},
       "ombrix: cannot connect to the Wayland display wayland-9\n"},
      {"a connection handed over",
       {},
       {{u"WAYLAND_SOCKET"_s, u"5"_s}},
       "ombrix: cannot connect to the Wayland connection WAYLAND_SOCKET hands over\n"},
      {"a platform without a display",
       {},
       {{u"QT_QPA_PLATFORM"_s, u"eglfs"_s}},
       "ombrix: cannot start on the platform eglfs\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QProcessEnvironment environment;
    for (const auto& [name, value] : c.environment) {
      environment.insert(name, value);
    }
    // Unlike answerBeforeLaunch this returns a reply and not an optional: it is for a start that
    // has already failed, so there is always something to say.
    const CommandLineReply reply =
        cannotStartReply(QStringList{u"ombrix"_s} + c.arguments, environment);
    EXPECT_EQ(reply.status, 1);
    EXPECT_TRUE(reply.out.isEmpty());
    EXPECT_EQ(reply.err, c.err);
  }
}

TEST(CommandLine, AnyOptionQtLeftIsUnknown) {
  struct Case {
    const char* name;
    QStringList arguments;
    QByteArray unknown;  // empty: accepted
  };
  // A plain word does not end the search, so the -x after "word" is still found. Only "--" and the
  // web engine's marker end it. A lone "-" counts as a word, and an option with a value is
  // reported whole, as in "--size=3".
  const Case cases[] = {
      {"nothing", {u"ombrix"_s}, {}},
      {"a misspelt option", {u"ombrix"_s, u"--verison"_s}, "--verison"},
      {"a short one after a word", {u"ombrix"_s, u"word"_s, u"-x"_s}, "-x"},
      {"with a value", {u"ombrix"_s, u"--size=3"_s}, "--size=3"},
      {"words and a lone dash are no options", {u"ombrix"_s, u"word"_s, u"-"_s}, {}},
      {"nothing after the end of the options", {u"ombrix"_s, u"--"_s, u"--x"_s}, {}},
      {"nothing after the web engine's marker",
       {u"ombrix"_s, u"--webEngineArgs"_s, u"--no-zygote"_s},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = rejectUnknownOptions(c.arguments);
    // An empty expected option doubles as "no reply expected", so the presence of a reply and its
    // text come from one field.
    ASSERT_EQ(reply.has_value(), !c.unknown.isEmpty());
    if (!reply) {
      continue;
    }
    EXPECT_EQ(reply->status, 1);
    EXPECT_TRUE(reply->out.isEmpty());
    EXPECT_EQ(reply->err, unknownOption(c.unknown));
  }
}

}  // namespace
}  // namespace ombrix
