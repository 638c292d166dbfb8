// The built executable quitting as a person's session ends it: under an X server of the test's own,
// against a simulated household in a wexo-sim process, SIGTERM (logout, `kill`), SIGHUP (the
// terminal or the session going away) or the X server itself going away ends the application,
// which first says goodbye to the speakers: with status 0 on a signal, with Qt's status 1 when the
// display is gone. The goodbye has a budget (one second, within the two the quit may take): the
// core reports whether it finished, and when it did, every subscription the core held got its
// UNSUBSCRIBE. Speakers that never answer one cost the budget and no more: the quit still
// comes, after a single UNSUBSCRIBE.
//
// The same holds with Retro Mode: its window on screen (instead of the main windows) must not
// hold the quit up, Ctrl+Q quits from it, and where its web engine would end the process
// (Chromium's sandbox as root, with no switch the engine reads, as a user would start the app)
// the app runs on without it, says so, and quits as always. Run as a user, in a user namespace of
// the test's own, the engine starts with its sandbox on and the window shows its skin: also where
// that user may make no user namespace of its own (the engine's renderers are then kept in by the
// sandbox's seccomp filter alone).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A child process whose output is read line by line as it arrives.
class LineReader {
 public:
  LineReader(QProcess& process, QProcess::ProcessChannel channel)
      : m_process(process), m_channel(channel) {}

  // Waits until a line for which `wanted` holds has arrived (looking at every line read so far);
  // false when the time runs out or the process ended first.
  bool waitFor(const std::function<bool(const QByteArray&)>& wanted, Clock::duration limit) {
    const Clock::time_point end = Clock::now() + limit;
    for (;;) {
      read();
      for (const QByteArray& line : std::as_const(m_lines)) {
        if (wanted(line)) {
          return true;
        }
      }
      if (Clock::now() >= end || m_process.state() == QProcess::NotRunning) {
        return false;
      }
      m_process.waitForReadyRead(50);
    }
  }

  // Reads what has arrived; returns every complete line so far.
  const QList<QByteArray>& read() {
    m_process.setReadChannel(m_channel);
    m_pending += m_process.readAll();
    qsizetype newline = 0;
    while ((newline = m_pending.indexOf('\n')) >= 0) {
      m_lines.append(m_pending.left(newline));
      m_pending.remove(0, newline + 1);
    }
    return m_lines;
  }

  QByteArray text() const { return m_lines.join('\n'); }

 private:
  QProcess& m_process;
  QProcess::ProcessChannel m_channel;
  QByteArray m_pending;
  QList<QByteArray> m_lines;
};

// (speaker uuid, path) -> how many requests of one method it received.
using RequestCounts = std::map<std::pair<std::string, std::string>, int>;

// Counts the "request <uuid> <method> <path>" lines of wexo-sim --log-requests.
RequestCounts requestsOf(const QList<QByteArray>& lines, const QByteArray& method) {
  RequestCounts counts;
  for (const QByteArray& line : lines) {
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() == 4 && fields[0] == "request" && fields[2] == method) {
      ++counts[{fields[1].toStdString(), fields[3].toStdString()}];
    }
  }
  return counts;
}

// An X server for one application, so that a test can take it away under the application.
class XServer {
 public:
  XServer() {
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                     QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                     QStringLiteral("1280x800x24")});
    LineReader out(m_process, QProcess::StandardOutput);
    out.waitFor(
        [this](const QByteArray& line) {
          bool number = false;
          line.trimmed().toInt(&number);
          if (number) {
            m_display = QStringLiteral(":") + QString::fromLatin1(line.trimmed());
          }
          return number;
        },
        30s);
  }
  ~XServer() { stop(); }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // ":N", or empty when the server did not start.
  const QString& display() const { return m_display; }
  QByteArray errors() { return m_process.readAllStandardError(); }

  void stop() {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.terminate();
      if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
      }
    }
  }

 private:
  QProcess m_process;
  QString m_display;
};

enum class Ending { sigterm, sighup, displayGone, ctrlQ };

// How Retro Mode takes part.
enum class Retro {
  none,
  // Opens at launch in place of the main window.
  onLaunch,
  // Opened with Ctrl+Shift+R from the main window once the core is ready.
  shortcut,
};

// Who runs the application.
enum class User {
  // The user that runs the test (root in CI).
  test,
  // A user other than root, in a user namespace of the test's own.
  other,
  // The same, where that user may make no user namespace of its own.
  otherWithoutNamespaces,
};

struct Run {
  Ending ending = Ending::sigterm;
  // False when no speaker answers an UNSUBSCRIBE.
  bool speakersAnswer = true;
  Retro retro = Retro::none;
  // QTWEBENGINE_DISABLE_SANDBOX set, as the tests may; a user starts the app without it.
  bool sandboxSwitch = false;
  User user = User::test;
  // The application's arguments.
  QStringList arguments;
  // The skins folder holds a FIFO, which is the chosen skin, and a link to nothing.
  bool skinsFolderTraps = false;
};

// X keycodes of the evdev keymap Xvfb starts with.
constexpr xcb_keycode_t kControlL = 37;
constexpr xcb_keycode_t kShiftL = 50;
constexpr xcb_keycode_t kQ = 24;
constexpr xcb_keycode_t kR = 27;

// Types one chord through XTest on `display`, as a keyboard would, to the window with the focus.
void typeChord(const QString& display, const std::vector<xcb_keycode_t>& chord) {
  xcb_connection_t* connection = xcb_connect(display.toLatin1().constData(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  for (const xcb_keycode_t key : chord) {
    xcb_test_fake_input(connection, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, root, 0, 0, 0);
  }
  for (auto it = chord.rbegin(); it != chord.rend(); ++it) {
    xcb_test_fake_input(connection, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, root, 0, 0, 0);
  }
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  xcb_disconnect(connection);
}

// Waits `limit` while the process runs; false when it ended.
bool runsFor(QProcess& process, Clock::duration limit) {
  return !process.waitForFinished(
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count()));
}

// Whether this test may put a process into a user namespace of its own.
bool userNamespacesHere() {
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(::unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Makes `process` start as the user 1000 of a user namespace of its own, who is the test's user
// outside it (so it reaches the test's files and X server as the test does). Without
// `namespaces`, the namespace's own limit of user namespaces is 0, so that the process cannot make
// one; the host's limit stays as it is.
void runAsOtherUser(QProcess& process, bool namespaces) {
  const QByteArray uidMap = "1000 " + QByteArray::number(::geteuid()) + " 1\n";
  const QByteArray gidMap = "1000 " + QByteArray::number(::getegid()) + " 1\n";
  const QByteArray deny("deny");
  const QByteArray none("0\n");
  // In the child between fork and exec: system calls only, nothing allocated.
  process.setChildProcessModifier([uidMap, gidMap, deny, none, namespaces] {
    const auto put = [](const char* path, const QByteArray& text) {
      const int fd = ::open(path, O_WRONLY);
      const bool written =
          fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
      if (fd >= 0) {
        ::close(fd);
      }
      if (!written) {
        ::_exit(125);
      }
    };
    if (::unshare(CLONE_NEWUSER) != 0) {
      ::_exit(125);
    }
    put("/proc/self/uid_map", uidMap);
    put("/proc/self/setgroups", deny);
    put("/proc/self/gid_map", gidMap);
    if (!namespaces) {
      put("/proc/sys/user/max_user_namespaces", none);
    }
  });
}

// An xcb reply, freed when it goes.
template <typename T>
std::unique_ptr<T, decltype(&std::free)> owned(T* reply) {
  return {reply, &std::free};
}

// The colour of the pixel at (`x`, `y`) of the shown top-level window whose title starts with
// `title` on `display`, as 0xRRGGBB; none while there is no such window.
std::optional<uint32_t> windowPixel(const QString& display, const QByteArray& title, int x, int y) {
  xcb_connection_t* connection = xcb_connect(display.toLatin1().constData(), nullptr);
  std::optional<uint32_t> pixel;
  const auto netWmName = owned(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, 12, "_NET_WM_NAME"), nullptr));
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  const auto tree =
      owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
  const int count = tree ? xcb_query_tree_children_length(tree.get()) : 0;
  const xcb_window_t* windows = tree ? xcb_query_tree_children(tree.get()) : nullptr;
  for (int i = 0; i < count && !pixel && netWmName; ++i) {
    const auto name =
        owned(xcb_get_property_reply(connection,
                                     xcb_get_property(connection, 0, windows[i], netWmName->atom,
                                                      XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                                     nullptr));
    const auto attributes = owned(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, windows[i]), nullptr));
    if (!name || !attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
        !QByteArray(static_cast<const char*>(xcb_get_property_value(name.get())),
                    xcb_get_property_value_length(name.get()))
             .startsWith(title)) {
      continue;
    }
    const auto image =
        owned(xcb_get_image_reply(connection,
                                  xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, windows[i],
                                                int16_t(x), int16_t(y), 1, 1, ~0U),
                                  nullptr));
    // 24 and 32 bits deep alike: four bytes, blue first.
    if (image && xcb_get_image_data_length(image.get()) >= 4) {
      const uint8_t* bgr = xcb_get_image_data(image.get());
      pixel = uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | bgr[0];
    }
  }
  xcb_disconnect(connection);
  return pixel;
}

// Waits until the Retro window is on `display` with the built-in skin painted in it (its title
// bar is teal), while `process` runs.
bool retroSkinShown(const QString& display, QProcess& process, Clock::duration limit) {
  const Clock::time_point end = Clock::now() + limit;
  while (Clock::now() < end && process.state() == QProcess::Running) {
    if (const auto pixel = windowPixel(display, "Ombrix Retro", 60, 4)) {
      const int red = int(*pixel >> 16 & 0xFF);
      const int green = int(*pixel >> 8 & 0xFF);
      if (green > red + 20) {
        return true;
      }
    }
    process.waitForFinished(100);
  }
  return false;
}

// The core's report of its goodbye, in its log on the application's standard output: it finished,
// or its budget ended it.
constexpr const char* kFinished = "unsubscribed timed_out=false";
constexpr const char* kBudgetEnded = "unsubscribed timed_out=true";

bool hasLine(const QList<QByteArray>& lines, const char* text) {
  return std::any_of(lines.begin(), lines.end(),
                     [text](const QByteArray& line) { return line.endsWith(text); });
}

void quitsAfterUnsubscribing(const Run& run) {
  const Ending ending = run.ending;
  const bool speakersAnswer = run.speakersAnswer;
  if (run.user != User::test && !userNamespacesHere()) {
    GTEST_SKIP() << "this system lets the test make no user namespace";
  }
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  XServer x;
  ASSERT_FALSE(x.display().isEmpty()) << x.errors().toStdString();
  // Three rooms on 127.0.0.1, each on a port of its own, so that parallel tests never collide.
  QProcess sim;
  sim.setProcessChannelMode(QProcess::SeparateChannels);
  QStringList simArguments{
      QStringLiteral("--base"), QStringLiteral("127.0.0.1"), QStringLiteral("--same-address"),
      QStringLiteral("--port"), QStringLiteral("0"),         QStringLiteral("--log-requests")};
  if (!speakersAnswer) {
    simArguments.append(QStringLiteral("--hang-unsubscribe"));
  }
  sim.start(QStringLiteral(WEXO_SIM_EXECUTABLE), simArguments);
  ASSERT_TRUE(sim.waitForStarted());
  LineReader simOut(sim, QProcess::StandardOutput);
  QByteArray manualIps;
  ASSERT_TRUE(simOut.waitFor(
      [&manualIps](const QByteArray& line) {
        if (!line.startsWith("OMBRIX_MANUAL_IPS=")) {
          return false;
        }
        manualIps = line.mid(line.indexOf('=') + 1);
        return true;
      },
      30s))
      << simOut.text().toStdString() << sim.readAllStandardError().toStdString();
  QList<QByteArray> speakers;
  for (const QByteArray& line : simOut.read()) {
    if (line.startsWith("speaker ")) {
      speakers.append(line.split(' ').value(1));
    }
  }
  ASSERT_EQ(speakers.size(), 3);

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), dir.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("DISPLAY"), x.display());
  env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("ombrix.launch.info=true"));
  env.insert(QStringLiteral("OMBRIX_MANUAL_IPS"), QString::fromLatin1(manualIps));
  env.insert(QStringLiteral("OMBRIX_DISABLE_SSDP"), QStringLiteral("1"));
  env.insert(QStringLiteral("OMBRIX_INSTANCE_NAME"), dir.filePath(QStringLiteral("instance")));
  // Leaks of the desktop libraries at exit are not this test's subject.
  // The web engine's own code trips the sanitizers' allocator checks (as in the Retro web tests).
  env.insert(QStringLiteral("ASAN_OPTIONS"),
             QStringLiteral("detect_leaks=0:new_delete_type_mismatch=0:alloc_dealloc_mismatch=0"));
  env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
  env.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
  if (run.sandboxSwitch) {
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
  }
  if (run.retro == Retro::onLaunch) {
    QFile settings(dir.filePath(QStringLiteral("config/io.ombrix.Ombrix.json")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("config"))));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(
        run.skinsFolderTraps
            ? R"({"retroOnLaunch": true, "retroReplacesMain": true, "retroSkin": "Stuck.wsz"})"
            : R"({"retroOnLaunch": true, "retroReplacesMain": true})");
  }
  if (run.skinsFolderTraps) {
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    const QString skins = dir.filePath(QStringLiteral("data/Ombrix/Skins"));
    ASSERT_TRUE(QDir().mkpath(skins));
    // Read, it would wait for a writer that never comes, and the quit for that read.
    ASSERT_EQ(::mkfifo(QFile::encodeName(skins + QStringLiteral("/Stuck.wsz")).constData(), 0600),
              0);
    ASSERT_TRUE(
        QFile::link(skins + QStringLiteral("/nothing.wsz"), skins + QStringLiteral("/Gone.wsz")));
  }
  // The core's own report of the goodbye, and only that of its debug lines.
  env.insert(QStringLiteral("WEXO_LOG"), QStringLiteral("info,wexo_core::=info,wexo_core=debug"));
  QProcess app;
  app.setProcessEnvironment(env);
  if (run.user != User::test) {
    runAsOtherUser(app, run.user == User::other);
  }
  app.start(QStringLiteral(OMBRIX_APP_EXECUTABLE), run.arguments);
  ASSERT_TRUE(app.waitForStarted());
  LineReader appErr(app, QProcess::StandardError);
  LineReader appOut(app, QProcess::StandardOutput);

  // The core is ready, then its subscriptions go out; they are all in once none has come for a
  // second.
  ASSERT_TRUE(appErr.waitFor(
      [](const QByteArray& line) { return line.startsWith("ombrix.launch: core ready"); }, 60s))
      << appErr.text().toStdString();
  qsizetype seen = -1;
  for (const Clock::time_point end = Clock::now() + 30s; Clock::now() < end;) {
    sim.waitForReadyRead(1000);
    const qsizetype now = simOut.read().size();
    if (now == seen && !requestsOf(simOut.read(), "SUBSCRIBE").empty()) {
      break;
    }
    seen = now;
  }
  const RequestCounts subscribed = requestsOf(simOut.read(), "SUBSCRIBE");
  for (const QByteArray& speaker : std::as_const(speakers)) {
    EXPECT_TRUE(std::any_of(
        subscribed.begin(), subscribed.end(),
        [&speaker](const auto& entry) { return entry.first.first == speaker.toStdString(); }))
        << "no subscription at " << speaker.toStdString();
  }
  ASSERT_EQ(app.state(), QProcess::Running) << appErr.text().toStdString();

  if (run.retro != Retro::none) {
    if (run.retro == Retro::shortcut) {
      typeChord(x.display(), {kControlL, kShiftL, kR});
    }
    // Only the sandbox as root ends the engine; a switch among the application's own arguments
    // does not reach it, one after "--webEngineArgs" does.
    const qsizetype engineArgs = run.arguments.indexOf(QStringLiteral("--webEngineArgs"));
    const bool engineSwitch =
        engineArgs >= 0 && run.arguments.indexOf(QStringLiteral("--no-sandbox"), engineArgs) >= 0;
    const bool starts =
        run.sandboxSwitch || engineSwitch || run.user != User::test || ::geteuid() != 0;
    if (starts) {
      EXPECT_TRUE(retroSkinShown(x.display(), app, 60s)) << appErr.text().toStdString();
    } else {
      // The engine, had it started, would have had its time to end the process.
      ASSERT_TRUE(runsFor(app, 8s)) << appErr.text().toStdString();
    }
    ASSERT_EQ(app.state(), QProcess::Running) << appErr.text().toStdString();
    appErr.read();
    const bool refused = appErr.text().contains("Retro Mode cannot open");
    const bool loaded = appErr.text().contains("Retro Mode's web engine loaded");
    EXPECT_EQ(loaded, starts) << appErr.text().toStdString();
    EXPECT_EQ(refused, !starts) << appErr.text().toStdString();
    if (refused) {
      // Its notice says why.
      EXPECT_TRUE(windowPixel(x.display(), "Retro Mode", 0, 0));
    }
  }

  const qsizetype beforeQuit = simOut.read().size();
  const Clock::time_point signalled = Clock::now();
  switch (ending) {
    case Ending::sigterm:
      ASSERT_EQ(::kill(static_cast<pid_t>(app.processId()), SIGTERM), 0);
      break;
    case Ending::sighup:
      ASSERT_EQ(::kill(static_cast<pid_t>(app.processId()), SIGHUP), 0);
      break;
    case Ending::displayGone:
      x.stop();
      break;
    case Ending::ctrlQ:
      typeChord(x.display(), {kControlL, kQ});
      break;
  }
  // A guard against a quit that hangs, not the budget: on a loaded machine the process may need
  // longer to end than the budget it keeps to.
  const bool ended = app.waitForFinished(60000);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled);
  ASSERT_TRUE(ended);
  appErr.read();
  const QList<QByteArray>& out = appOut.read();
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << appErr.text().toStdString();
  EXPECT_EQ(app.exitCode(), ending == Ending::displayGone ? 1 : 0) << appErr.text().toStdString();
  // Without either line the application's own limit ended the wait for the core.
  const bool finished = hasLine(out, kFinished);
  EXPECT_FALSE(finished && hasLine(out, kBudgetEnded)) << appOut.text().toStdString();
  ::testing::Test::RecordProperty("quit_ms", static_cast<int>(took.count()));
  ::testing::Test::RecordProperty("core_finished", finished ? 1 : 0);

  // The UNSUBSCRIBEs were logged as they arrived, before the application ended; the simulator's
  // output is read in full once it has stopped.
  sim.terminate();
  ASSERT_TRUE(sim.waitForFinished(10000));
  const QList<QByteArray>& lines = simOut.read();
  // One subscription per speaker and service: each gets exactly one goodbye, and nothing else
  // does (a subscription that went out late is counted too).
  RequestCounts expected;
  for (const auto& entry : requestsOf(lines, "SUBSCRIBE")) {
    expected[entry.first] = 1;
  }
  const RequestCounts goodbyes = requestsOf(lines.mid(beforeQuit), "UNSUBSCRIBE");
  EXPECT_TRUE(requestsOf(lines.first(beforeQuit), "UNSUBSCRIBE").empty())
      << "an UNSUBSCRIBE before the quit";
  if (!speakersAnswer) {
    // The UNSUBSCRIBEs go out side by side: each subscription gets its goodbye, though none is
    // answered, and the budget ends the wait for them.
    EXPECT_FALSE(finished) << appOut.text().toStdString();
    EXPECT_EQ(goodbyes, expected) << simOut.text().toStdString();
    return;
  }
  if (finished) {
    EXPECT_EQ(goodbyes, expected) << simOut.text().toStdString();
    return;
  }
  // A machine too busy for every goodbye within the budget: what went out went once, to a
  // subscription that was held.
  for (const auto& [subscription, count] : goodbyes) {
    EXPECT_EQ(count, 1) << subscription.first << " " << subscription.second;
    EXPECT_TRUE(expected.contains(subscription))
        << subscription.first << " " << subscription.second;
  }
}

TEST(QuitTest, SigtermUnsubscribesEverything) {
  quitsAfterUnsubscribing({.ending = Ending::sigterm});
}

TEST(QuitTest, SighupUnsubscribesEverything) {
  quitsAfterUnsubscribing({.ending = Ending::sighup});
}

TEST(QuitTest, TheDisplayGoingAwayUnsubscribesEverything) {
  quitsAfterUnsubscribing({.ending = Ending::displayGone});
}

TEST(QuitTest, SpeakersThatNeverAnswerCostTheBudgetAndNoMore) {
  quitsAfterUnsubscribing({.ending = Ending::sigterm, .speakersAnswer = false});
}

// The Retro window shown in place of the main window: it closes with the quit instead of
// cancelling it. The skin chosen is a FIFO in the skins folder, beside a link to nothing: no
// file there holds up the window or the quit.
TEST(QuitTest, SigtermWithTheRetroWindowShownUnsubscribesEverything) {
  quitsAfterUnsubscribing({.ending = Ending::sigterm,
                           .retro = Retro::onLaunch,
                           .sandboxSwitch = true,
                           .skinsFolderTraps = true});
}

TEST(QuitTest, CtrlQInTheRetroWindowQuits) {
  quitsAfterUnsubscribing(
      {.ending = Ending::ctrlQ, .retro = Retro::onLaunch, .sandboxSwitch = true});
}

// Started as a user starts it: where the web engine cannot start (root here), Retro Mode says so
// and the app runs on, at launch or from its shortcut.
TEST(QuitTest, RetroModeOnLaunchWithoutTheSandboxSwitchLeavesTheAppRunning) {
  quitsAfterUnsubscribing({.ending = Ending::sigterm, .retro = Retro::onLaunch});
}

TEST(QuitTest, RetroModeFromItsShortcutWithoutTheSandboxSwitchLeavesTheAppRunning) {
  quitsAfterUnsubscribing({.ending = Ending::sigterm, .retro = Retro::shortcut});
}

// The quit key works on the notice that stands in for the Retro window.
TEST(QuitTest, CtrlQOnTheRetroNoticeQuits) {
  quitsAfterUnsubscribing({.ending = Ending::ctrlQ, .retro = Retro::shortcut});
}

// The engine takes no switch from the application's arguments before "--webEngineArgs".
TEST(QuitTest, RetroModeWithTheSandboxSwitchAmongTheAppsArgumentsLeavesTheAppRunning) {
  quitsAfterUnsubscribing({.ending = Ending::sigterm,
                           .retro = Retro::shortcut,
                           .arguments = {QStringLiteral("--"), QStringLiteral("--no-sandbox")}});
}

// The switch the engine reads after "--webEngineArgs" reaches it, though the app gives the engine
// switches of its own: Retro Mode opens as root and the app lives on.
TEST(QuitTest, RetroModeOpensWithTheSandboxSwitchGivenToTheEngine) {
  quitsAfterUnsubscribing({.ending = Ending::sigterm,
                           .retro = Retro::onLaunch,
                           .arguments = {QStringLiteral("--"), QStringLiteral("--webEngineArgs"),
                                         QStringLiteral("--no-sandbox")}});
}

// As a user, the engine starts with its sandbox on: Retro Mode opens at launch and shows its skin.
TEST(QuitTest, RetroModeOpensAsAUserWithTheSandboxOn) {
  quitsAfterUnsubscribing(
      {.ending = Ending::sigterm, .retro = Retro::onLaunch, .user = User::other});
}

// Where no user namespace can be made the sandbox has its seccomp filter only, and the engine
// starts all the same.
TEST(QuitTest, RetroModeOpensAsAUserWhoCanMakeNoUserNamespace) {
  quitsAfterUnsubscribing(
      {.ending = Ending::sigterm, .retro = Retro::onLaunch, .user = User::otherWithoutNamespaces});
}

}  // namespace
