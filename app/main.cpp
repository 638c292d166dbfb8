// The ombrix executable: the command line's own answers, then the application with its delegate,
// windows and menus. A second launch hands over to the running instance and ends.

#include <QApplication>
#include <QProcessEnvironment>

#include <QByteArray>
#include <QList>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "main/OmbrixApp.h"
#include "main/SingleInstance.h"
#include "model/ArtImages.h"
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

// While the application object connects to the display. Qt's answer to a display it cannot
// reach is its platform plugins' warnings, then a fatal error suggesting a reinstall and an abort:
// the messages are held back until the application object is made, and the fatal error becomes
// one line naming the display, status 1. (Found out by Qt's own connection: a trial connection
// of ours before it would cost each launch on a bare X server the server's reset, when its last
// client leaves.)
struct HeldMessage {
  QtMsgType type;
  QByteArray category;
  QString text;
};
QtMessageHandler g_nextHandler = nullptr;
QList<HeldMessage> g_held;
QStringList g_arguments;

void whileConnecting(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::fflush(stdout);
    const ombrix::CommandLineReply reply =
        ombrix::cannotStartReply(g_arguments, QProcessEnvironment::systemEnvironment());
    finish(reply);
    std::fflush(stderr);
    std::_Exit(reply.status);
  }
  g_held.append(
      {type, QByteArray(context.category != nullptr ? context.category : "default"), text});
}

// Puts Qt's messages back as they were, with what was held back while it connected.
void connected() {
  qInstallMessageHandler(g_nextHandler);
  for (const HeldMessage& held : std::as_const(g_held)) {
    const QMessageLogContext context(nullptr, 0, nullptr, held.category.constData());
    g_nextHandler(held.type, context, held.text);
  }
  g_held.clear();
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before anything needs a display, a setting or the core.
  if (const auto answer = ombrix::answerBeforeLaunch(argumentList(argc, argv),
                                                     QProcessEnvironment::systemEnvironment())) {
    return finish(*answer);
  }

  ombrix::OmbrixApp::raiseOpenFileLimit();
  ombrix::returnLargeArtBlocksWhenFreed();
  g_arguments = argumentList(argc, argv);
  g_nextHandler = qInstallMessageHandler(whileConnecting);
  QApplication app(argc, argv);
  connected();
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
