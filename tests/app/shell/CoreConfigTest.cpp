// The core's configuration from the settings and the environment, and its cache folder.

#include <QDir>
#include <QProcessEnvironment>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/TestHome.h"
#include "shell/AppSettings.h"
#include "shell/platform/DefaultsStore.h"

namespace ombrix {
namespace {

using namespace Qt::Literals::StringLiterals;

// One row of settings and environment variables, with the parts of the CoreConfig they should
// produce. An empty environment list means that no variable is set, which is not the same as one
// set to empty text.
struct ConfigCase {
  const char* name;
  QStringList manualIPs;
  QString preferredInterface;
  std::vector<std::pair<QString, QString>> environment;
  std::vector<std::string> expectedIps;
  std::optional<std::string> expectedInterface;
  bool expectedDisableSsdp;
};

TEST(CoreConfig, SettingsAndEnvironmentMakeTheRecord) {
  const ConfigCase cases[] = {
      {"configured address, then the variable's, trimmed, in order",
       {u"10.0.0.5"_s},
       {},
       {{u"OMBRIX_MANUAL_IPS"_s, u"  10.0.0.5 ,,10.0.0.6"_s}},
       {"10.0.0.5", "10.0.0.5", "10.0.0.6"},
       std::nullopt,
       false},
      {"only commas add nothing",
       {},
       {},
       {{u"OMBRIX_MANUAL_IPS"_s, u",,, ,"_s}},
       {},
       std::nullopt,
       false},
      {"configured addresses are used as stored",
       {u"10.0.0.5 "_s},
       {},
       {},
       {"10.0.0.5 "},
       std::nullopt,
       false},
      {"tabs and Unicode spaces are trimmed, line breaks are not",
       {},
       {},
       {{u"OMBRIX_MANUAL_IPS"_s, u"\t10.0.0.7\u00a0,\u200310.0.0.8\n"_s}},
       {"10.0.0.7", "10.0.0.8\n"},
       std::nullopt,
       false},
      {"preferred interface trimmed", {}, u"  eth0 "_s, {}, {}, "eth0", false},
      {"preferred interface of spaces is none", {}, u"   "_s, {}, {}, std::nullopt, false},
      {"SSDP off with exactly 1",
       {},
       {},
       {{u"OMBRIX_DISABLE_SSDP"_s, u"1"_s}},
       {},
       std::nullopt,
       true},
      {"SSDP stays on with a leading space",
       {},
       {},
       {{u"OMBRIX_DISABLE_SSDP"_s, u" 1"_s}},
       {},
       std::nullopt,
       false},
      {"SSDP stays on with a leading zero",
       {},
       {},
       {{u"OMBRIX_DISABLE_SSDP"_s, u"01"_s}},
       {},
       std::nullopt,
       false},
      {"SSDP stays on with a word",
       {},
       {},
       {{u"OMBRIX_DISABLE_SSDP"_s, u"true"_s}},
       {},
       std::nullopt,
       false},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new home for each case, so no stored value carries over from the case before. The order of
    // declaration matters too: settings works over store and store over a file in home, and they
    // are destroyed in reverse.
    TestHome home;
    DefaultsStore store(home.path(u"settings.json"_s));
    AppSettings settings(store);
    settings.setManualIPs(c.manualIPs);
    settings.setPreferredInterface(c.preferredInterface);
    QProcessEnvironment environment;
    for (const auto& [name, value] : c.environment) {
      environment.insert(name, value);
    }
    // The environment is passed in, so the variables of the test process play no part.
    const CoreConfig config = settings.coreConfig(environment);
    EXPECT_EQ(config.manualIps, c.expectedIps);
    EXPECT_EQ(config.preferredInterface, c.expectedInterface);
    EXPECT_EQ(config.disableSsdp, c.expectedDisableSsdp);
  }
}

TEST(CoreConfig, FlagsComeFromTheSettingsAndTheCacheFolderFromTheAppId) {
  TestHome home;
  DefaultsStore store(home.path(u"settings.json"_s));
  AppSettings settings(store);
  // Each of the three is set to the opposite of its default, so a flag that was not carried over
  // would show.
  settings.setForcePolling(true);
  settings.setEnableS1Experimental(true);
  settings.setInternetArt(false);
  const CoreConfig config = settings.coreConfig(QProcessEnvironment());
  EXPECT_TRUE(config.forcePolling);
  EXPECT_TRUE(config.enableS1Experimental);
  EXPECT_FALSE(config.internetArt);
  // Nothing set here touches the timeout, so the record keeps zero.
  EXPECT_EQ(config.commandTimeoutMs, 0U);
  EXPECT_EQ(config.cacheDir, (home.cacheDir() + u"/io.ombrix.Ombrix"_s).toStdString());
  // Making the record only works out the path. The folder must not appear on disk as a side effect
  // of reading the configuration.
  EXPECT_FALSE(QDir(QString::fromStdString(config.cacheDir)).exists());
}

}  // namespace
}  // namespace ombrix
