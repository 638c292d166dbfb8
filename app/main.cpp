// The ombrix executable: the command line's own answers, then the application with its delegate,
// windows and menus. A second launch hands over to the running instance and ends.

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "main/OmbrixApp.h"
#include "main/SingleInstance.h"
#include "shell/AppVersion.h"

namespace {

bool hasArgument(int argc, char** argv, std::initializer_list<const char*> names) {
  return std::any_of(argv + 1, argv + argc, [names](const char* arg) {
    return std::any_of(names.begin(), names.end(),
                       [arg](const char* name) { return std::strcmp(arg, name) == 0; });
  });
}

constexpr const char* kUsage =
    "Usage: ombrix [options]\n"
    "Control the speakers on your local network.\n"
    "\n"
    "Options:\n"
    "  -h, --help         Show this help and exit.\n"
    "  --version-check    Print the version and exit.\n"
    "\n"
    "A second launch brings the running Ombrix's window forward.\n"
    "Qt's own options (for example -platform) are accepted too.\n";

}  // namespace

int main(int argc, char** argv) {
  // Answered before anything needs a display, a setting or the core.
  if (hasArgument(argc, argv, {"-h", "--help"})) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (hasArgument(argc, argv, {"--version-check"})) {
    std::printf("%s\n", ombrix::appVersionText().toUtf8().constData());
    return 0;
  }

  QApplication app(argc, argv);
  ombrix::OmbrixApp::configure();
  ombrix::OmbrixApp::useRetroWindow();

  auto instance = std::make_unique<ombrix::SingleInstance>();
  if (instance->claim() == ombrix::SingleInstance::Claim::handedOver) {
    std::fprintf(stderr, "ombrix: already running; asked it to show its window\n");
    return 0;
  }

  int status = 0;
  {
    ombrix::OmbrixApp ombrixApp(std::move(instance));
    ombrixApp.launch();
    status = QApplication::exec();
  }
  ombrix::OmbrixApp::waitForCoreShutdown();
  return status;
}
