// A launch reduced to its single-instance claim, for the tests: it waits at a barrier (a line on
// its standard input), claims the socket named on its command line and says how that went. As
// the instance it then reports every request for its window until its standard input closes.

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>

#include <unistd.h>

#include "main/SingleInstance.h"

namespace {

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: ombrix_instance_probe SOCKET\n");
    return 2;
  }
  ombrix::SingleInstance instance(QString::fromLocal8Bit(argv[1]));
  say("ready");
  char go = 0;
  if (::read(STDIN_FILENO, &go, 1) != 1) {
    return 3;
  }
  switch (instance.claim()) {
    case ombrix::SingleInstance::Claim::handedOver:
      say("handed-over");
      return 0;
    case ombrix::SingleInstance::Claim::unavailable:
      say("unavailable");
      return 0;
    case ombrix::SingleInstance::Claim::primary:
      say("primary");
      break;
  }
  QObject::connect(&instance, &ombrix::SingleInstance::reopenRequested, [] { say("reopen"); });
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&input] {
    char ignored[64];
    if (::read(STDIN_FILENO, ignored, sizeof ignored) <= 0) {
      input.setEnabled(false);
      QCoreApplication::quit();
    }
  });
  return QCoreApplication::exec();
}
