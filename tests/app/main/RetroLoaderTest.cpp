// The Retro Mode stand-in the application registers: whether the web engine can start here, and
// what Retro Mode does when it cannot (the engine would end the whole process). Its notice is
// saved as build/<preset>/screenshots/retro-unavailable.png for people to look at.

#include "main/RetroLoader.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>

#include <gtest/gtest.h>

#include "app/views/MainWindowFixture.h"
#include "app/views/Screenshots.h"

using namespace Qt::StringLiterals;

namespace viewtest {
namespace {

// The engine ends the process as root unless its command line has --no-sandbox (or it runs in one
// process), and for anyone with --no-zygote but no --no-sandbox; it reads its switches from
// QTWEBENGINE_CHROMIUM_FLAGS, which the app sets from the arguments after --webEngineArgs when it
// is not set.
// Every row is what Qt WebEngine 6.4 on Debian 12 was seen to do.
TEST(RetroEngineBlocker, TheCheckReadsTheSwitchesTheEngineReads) {
  struct Case {
    const char* name;
    bool root;
    bool sandboxDisabled;
    const char* flags;  // null: QTWEBENGINE_CHROMIUM_FLAGS not set
    QStringList arguments;
    const char* blocker;  // a word of the reason; null when the engine starts
  };
  const QStringList none{u"ombrix"_s};
  const Case cases[] = {
      {"a user", false, false, nullptr, none, nullptr},
      {"root", true, false, nullptr, none, "root user"},
      {"root, the sandbox variable set", true, true, nullptr, none, nullptr},
      {"root, --no-sandbox among the flags", true, false, "--disable-gpu --no-sandbox", none,
       nullptr},
      {"root, the switch with one dash", true, false, "-no-sandbox", none, nullptr},
      {"root, the switch with a value", true, false, "--no-sandbox=0", none, nullptr},
      {"root, the switch in quotes", true, false, "--disable-gpu \"--no-sandbox\"", none, nullptr},
      {"root, a switch that only starts alike", true, false, "--no-sandbox-x", none, "root user"},
      {"root, the switch in capitals", true, false, "--NO-SANDBOX", none, "root user"},
      {"root, the switch after the end of switches", true, false, "-- --no-sandbox", none,
       "root user"},
      {"root, the switch after a tab", true, false, "--disable-gpu\t--no-sandbox", none,
       "root user"},
      // Chromium trims white space from both ends of each word, the app from the whole
      // variable; a quote left open takes the rest of the variable into one word.
      {"a user, --no-zygote after a tab", false, false, "\t--no-zygote", none, "--no-zygote"},
      {"a user, --no-zygote before a tab", false, false, "--no-zygote\t", none, "--no-zygote"},
      {"a user, --no-zygote after a tab inside", false, false, "--lang=de \t--no-zygote", none,
       "--no-zygote"},
      {"root, --no-sandbox before a line feed", true, false, "--no-sandbox\n", none, nullptr},
      {"a user, --no-zygote within another switch's quoted value", false, false,
       "\"--lang=de --no-zygote\"", none, nullptr},
      {"root, --no-sandbox after a quote left open", true, false, "\"--no-sandbox", none,
       "root user"},
      {"a user, --no-zygote before a quote left open", false, false, "--no-zygote\"", none,
       nullptr},
      {"root, a tab after --webEngineArgs",
       true,
       false,
       nullptr,
       {u"ombrix"_s, u"--webEngineArgs"_s, u"\t--no-sandbox"_s},
       nullptr},
      {"root, one process", true, false, "--single-process", none, nullptr},
      {"root, the switch among the arguments",
       true,
       false,
       nullptr,
       {u"ombrix"_s, u"--"_s, u"--no-sandbox"_s},
       "root user"},
      {"root, the switch after --webEngineArgs",
       true,
       false,
       nullptr,
       {u"ombrix"_s, u"--"_s, u"--webEngineArgs"_s, u"--no-sandbox"_s},
       nullptr},
      {"root, the switch before --webEngineArgs",
       true,
       false,
       nullptr,
       {u"ombrix"_s, u"--"_s, u"--no-sandbox"_s, u"--webEngineArgs"_s},
       "root user"},
      {"root, the marker in other letters",
       true,
       false,
       nullptr,
       {u"ombrix"_s, u"--"_s, u"--webengineargs"_s, u"--no-sandbox"_s},
       "root user"},
      {"root, the flags variable set empty",
       true,
       false,
       "",
       {u"ombrix"_s, u"--"_s, u"--webEngineArgs"_s, u"--no-sandbox"_s},
       "root user"},
      {"a user, --no-zygote", false, false, "--no-zygote", none, "--no-zygote"},
      {"a user, --no-zygote without a sandbox", false, false, "--no-zygote --no-sandbox", none,
       nullptr},
      // The app writes the words after the marker into the variable the engine reads, which then
      // leaves the quotes out.
      {"a user, --no-zygote in quotes after --webEngineArgs",
       false,
       false,
       nullptr,
       {u"ombrix"_s, u"--webEngineArgs"_s, u"--no-zygote\"\""_s},
       "--no-zygote"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ombrix::RetroEngineHost host;
    host.root = c.root;
    host.sandboxDisabled = c.sandboxDisabled;
    if (c.flags != nullptr) {
      host.chromiumFlags = QByteArray(c.flags);
    }
    host.arguments = c.arguments;
    const QString blocker = ombrix::retroEngineBlocker(host);
    if (c.blocker == nullptr) {
      EXPECT_TRUE(blocker.isEmpty()) << blocker.toStdString();
    } else {
      EXPECT_TRUE(blocker.contains(QLatin1StringView(c.blocker))) << blocker.toStdString();
    }
  }
}

bool webEngineMapped() {
  QFile maps(u"/proc/self/maps"_s);
  return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

using RetroLoaderTest = ViewsFixture;

TEST_F(RetroLoaderTest, WhenTheEngineCannotStartRetroModeSaysWhyAndNothingLoads) {
  ombrix::RetroEngineHost root;
  root.root = true;
  ombrix::RetroLoader loader(*model, *settings, [root] { return root; });
  loader.prepare();
  EXPECT_EQ(loader.loaded(), nullptr);
  EXPECT_TRUE(loader.unavailable().contains(u"root user"_s));

  // Asked for from the menu, a notice says why instead of the window; asked again, the same one
  // comes forward.
  loader.show(true);
  loader.show(true);
  QMessageBox* notice = nullptr;
  int notices = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == u"retroUnavailable"_s && w->isVisible()) {
      notice = qobject_cast<QMessageBox*>(w);
      ++notices;
    }
  }
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(notice->text(), u"Retro Mode can't open here"_s);
  EXPECT_EQ(notice->informativeText(), loader.unavailable());
  EXPECT_FALSE(loader.isVisible());
  EXPECT_EQ(loader.window(), nullptr);
  EXPECT_FALSE(webEngineMapped());
  EXPECT_TRUE(screenshots::save(*notice, u"retro-unavailable"_s));

  // The settings window's calls reach nothing.
  loader.applySize();
  loader.pushSkin();
  loader.close();
  EXPECT_GE(loader.effectiveScale(), 1);
  notice->close();
}

}  // namespace
}  // namespace viewtest
