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

TEST(RetroEngineBlocker, TheSandboxNeedsAUserAndNamespacesUnlessTheSwitchIsSet) {
  struct Case {
    const char* name;
    bool root;
    bool sandboxDisabled;
    const char* flags;
    bool namespaces;
    const char* blocker;  // a word of the reason; null when the engine can start
  };
  const Case cases[] = {
      {"a user", false, false, "", true, nullptr},
      {"root", true, false, "", true, "root user"},
      {"root with the sandbox switched off", true, true, "", true, nullptr},
      {"root with --no-sandbox among the flags", true, false, "--disable-gpu --no-sandbox", true,
       nullptr},
      {"root with a flag that only starts alike", true, false, "--no-sandbox-x", true, "root"},
      {"a user without user namespaces", false, false, "", false, "namespaces"},
      {"a user without namespaces, switch set", false, true, "", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ombrix::RetroEngineHost host;
    host.root = c.root;
    host.sandboxDisabled = c.sandboxDisabled;
    host.chromiumFlags = c.flags;
    bool asked = false;
    host.userNamespaces = [&asked, &c] {
      asked = true;
      return c.namespaces;
    };
    const QString blocker = ombrix::retroEngineBlocker(host);
    if (c.blocker == nullptr) {
      EXPECT_TRUE(blocker.isEmpty()) << blocker.toStdString();
    } else {
      EXPECT_TRUE(blocker.contains(QLatin1StringView(c.blocker))) << blocker.toStdString();
    }
    // The probe forks: root, or the switch, already decides.
    EXPECT_EQ(asked, !c.root && !c.sandboxDisabled && QByteArray(c.flags).isEmpty());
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
