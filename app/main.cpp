// The ombrix executable: the version check, then the application with its delegate, windows and
// menus. A second launch hands over to the running instance and ends.

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "main/AppWindows.h"
#include "main/OmbrixApp.h"
#include "shell/AppVersion.h"

int main(int argc, char** argv) {
  // Answered before anything needs a display, a setting or the core.
  if (std::any_of(argv + 1, argv + argc,
                  [](const char* arg) { return std::strcmp(arg, "--version-check") == 0; })) {
    std::printf("%s\n", ombrix::appVersionText().toUtf8().constData());
    return 0;
  }

  QApplication app(argc, argv);
  ombrix::OmbrixApp::configure();

  if (ombrix::SingleInstance::askRunningInstance()) {
    std::fprintf(stderr, "ombrix: already running; asked it to show its window\n");
    return 0;
  }

  int status = 0;
  {
    ombrix::OmbrixApp ombrixApp;
    ombrixApp.launch();
    status = QApplication::exec();
  }
  ombrix::OmbrixApp::waitForCoreShutdown();
  return status;
}
