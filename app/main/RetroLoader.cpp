#include "main/RetroLoader.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibrary>
#include <QMessageBox>
#include <QScreen>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "retro/RetroWindowRules.h"
#include "shell/AppSettings.h"
#include "shell/RetroModule.h"

namespace ombrix {

using namespace Qt::StringLiterals;

namespace {

// Chromium's sandbox needs a new user namespace for its renderers. Asked of a child process: a
// process with threads may not make one.
bool canMakeUserNamespace() {
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(::unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET) == 0 ? 0 : 1);
  }
  if (child < 0) {
    return true;  // not known: the engine's own check decides
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      return true;
    }
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Where the library lies: beside the executable in the build tree, with the core libraries once
// installed (OMBRIX_LIBS_FROM_BIN: their folder from the executable's, as its RPATH has it).
QString moduleFile() {
  const QDir exeDir(QCoreApplication::applicationDirPath());
  const QString name = QString::fromLatin1(kRetroModuleFile);
  for (const QString& path :
       {exeDir.filePath(name), exeDir.filePath(QStringLiteral(OMBRIX_LIBS_FROM_BIN "/") + name)}) {
    if (QFileInfo::exists(path)) {
      return QFileInfo(path).canonicalFilePath();
    }
  }
  return name;
}

// Until the library is loaded there is no window for the settings window's calls to act on.
template <typename... Parameters, typename... Arguments>
void forward(RetroWindowControls* controls, void (RetroWindowControls::*method)(Parameters...),
             Arguments&&... arguments) {
  if (controls != nullptr) {
    (controls->*method)(std::forward<Arguments>(arguments)...);
  }
}

}  // namespace

RetroEngineHost RetroEngineHost::current() {
  RetroEngineHost host;
  host.root = ::geteuid() == 0;
  host.sandboxDisabled = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
  host.chromiumFlags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  for (const QString& argument : QCoreApplication::arguments()) {
    host.chromiumFlags += ' ' + argument.toLocal8Bit();
  }
  host.userNamespaces = &canMakeUserNamespace;
  return host;
}

QString retroEngineBlocker(const RetroEngineHost& host) {
  const bool noSandbox =
      host.sandboxDisabled || host.chromiumFlags.split(' ').contains(QByteArray("--no-sandbox"));
  if (noSandbox) {
    return {};
  }
  if (host.root) {
    return u"Ombrix is running as the root user, and the web engine that draws Retro Mode does "
           "not run as root with its sandbox on. Start Ombrix as your own user to use Retro "
           "Mode; everything else works as usual."_s;
  }
  if (host.userNamespaces && !host.userNamespaces()) {
    return u"This system does not let programs make user namespaces, which the sandbox of the "
           "web engine that draws Retro Mode needs. Retro Mode opens once your administrator "
           "allows unprivileged user namespaces; everything else works as usual."_s;
  }
  return {};
}

RetroLoader::RetroLoader(AppModel& model, AppSettings& settings,
                         std::function<RetroEngineHost()> host)
    : m_model(model), m_settings(settings), m_host(std::move(host)) {
  qApp->installEventFilter(this);
}

RetroLoader::~RetroLoader() {
  delete m_notice.data();
}

bool RetroLoader::eventFilter(QObject* watched, QEvent* event) {
  // The quit closes the windows next; a quit another window refuses is rare enough to count.
  if (watched == qApp && event->type() == QEvent::Quit) {
    m_settings.setRetroShownAtQuit(isVisible());
  }
  return false;
}

RetroWindowControls* RetroLoader::load() {
  if (m_tried) {
    return m_controls.get();
  }
  m_tried = true;
  const RetroEngineHost host = m_host();
  m_unavailable = retroEngineBlocker(host);
  if (m_unavailable.isEmpty()) {
    QElapsedTimer timer;
    timer.start();
    // Every symbol now: one the executable lacks fails the load here, not a call later.
    QLibrary library(moduleFile());
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    const auto entry = library.load()
                           ? reinterpret_cast<RetroModuleEntry>(library.resolve(kRetroModuleEntry))
                           : nullptr;
    if (entry == nullptr) {
      std::fprintf(stderr, "ombrix: Retro Mode's library did not load: %s\n",
                   qPrintable(library.errorString()));
      m_unavailable =
          u"Part of Ombrix is missing or damaged (%1). Installing Ombrix again mends it; "
          "everything else works as usual."_s.arg(library.fileName());
      return nullptr;
    }
    // The library stays loaded for the rest of the run.
    m_controls.reset(entry(m_model, m_settings));
    std::fprintf(stderr, "ombrix: Retro Mode's web engine loaded in %lld ms\n",
                 static_cast<long long>(timer.elapsed()));
    return m_controls.get();
  }
  std::fprintf(stderr,
               "ombrix: Retro Mode cannot open: its web engine would not start here (%s); the "
               "web engine is left off and the app runs on\n",
               host.root ? "running as root, where its sandbox does not run"
                         : "no user namespaces for its sandbox");
  return nullptr;
}

void RetroLoader::showUnavailable() {
  if (m_notice == nullptr) {
    auto* notice = new QMessageBox(QMessageBox::Warning, u"Retro Mode"_s,
                                   u"Retro Mode can't open here"_s, QMessageBox::Ok);
    notice->setObjectName(u"retroUnavailable"_s);
    notice->setInformativeText(m_unavailable);
    notice->setWindowModality(Qt::NonModal);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->setAttribute(Qt::WA_QuitOnClose, false);
    m_notice = notice;
  }
  m_notice->show();
  m_notice->raise();
  m_notice->activateWindow();
}

bool RetroLoader::isVisible() const {
  return m_controls != nullptr && m_controls->isVisible();
}

void RetroLoader::show(bool closeMainWindows) {
  if (RetroWindowControls* controls = load()) {
    controls->show(closeMainWindows);
  } else {
    showUnavailable();
  }
}

void RetroLoader::prepare() {
  if (RetroWindowControls* controls = load()) {
    controls->prepare();
  }
}

void RetroLoader::close() {
  forward(m_controls.get(), &RetroWindowControls::close);
}

void RetroLoader::applySize() {
  forward(m_controls.get(), &RetroWindowControls::applySize);
}

void RetroLoader::pushSkin() {
  forward(m_controls.get(), &RetroWindowControls::pushSkin);
}

void RetroLoader::pushWindowState() {
  forward(m_controls.get(), &RetroWindowControls::pushWindowState);
}

void RetroLoader::applyReplacesMain() {
  forward(m_controls.get(), &RetroWindowControls::applyReplacesMain);
}

void RetroLoader::handle(const QJsonObject& message) {
  forward(m_controls.get(), &RetroWindowControls::handle, message);
}

void RetroLoader::sendToggleWindow(const QString& id) {
  forward(m_controls.get(), &RetroWindowControls::sendToggleWindow, id);
}

void RetroLoader::resyncQueue() {
  forward(m_controls.get(), &RetroWindowControls::resyncQueue);
}

int RetroLoader::effectiveScale() const {
  if (m_controls != nullptr) {
    return m_controls->effectiveScale();
  }
  const QScreen* screen = QGuiApplication::primaryScreen();
  return retroEffectiveScale(
      m_settings.retroScale(),
      screen != nullptr ? std::optional(screen->devicePixelRatio()) : std::nullopt);
}

QWidget* RetroLoader::window() const {
  return m_controls != nullptr ? m_controls->window() : nullptr;
}

}  // namespace ombrix
