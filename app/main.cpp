// The ombrix executable: the command line's own answers, then the application with its delegate,
// windows and menus. A second launch hands over to the running instance and ends.

#include <QApplication>
#include <QProcessEnvironment>

#include <cstdio>
#include <memory>

#include "main/OmbrixApp.h"
#include "main/SingleInstance.h"
#include "shell/CommandLine.h"

namespace {

QStringList argumentList(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) {
    arguments.append(QString::fromLocal8Bit(argv[i]));
  }
  return arguments;
}

int finish(const ombrix::CommandLineReply& reply) {
  std::fwrite(reply.out.constData(), 1, size_t(reply.out.size()), stdout);
  std::fwrite(reply.err.constData(), 1, size_t(reply.err.size()), stderr);
  return reply.status;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before anything needs a display, a setting or the core.
  if (const auto answer = ombrix::answerBeforeLaunch(argumentList(argc, argv),
                                                     QProcessEnvironment::systemEnvironment())) {
    return finish(*answer);
  }

  QApplication app(argc, argv);
  // Qt has taken its own options out of the arguments by now.
  if (const auto unknown = ombrix::rejectUnknownOptions(QApplication::arguments())) {
    return finish(*unknown);
  }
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
