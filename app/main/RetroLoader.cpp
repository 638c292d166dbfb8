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
#include <QShortcut>

#include <cstdio>
#include <optional>
#include <utility>

#include <unistd.h>

#include "retro/RetroWindowRules.h"
#include "shell/AppSettings.h"
#include "shell/RetroModule.h"

namespace ombrix {

using namespace Qt::StringLiterals;

namespace {

// QTWEBENGINE_CHROMIUM_FLAGS cut into words as Qt WebEngine cuts it: at spaces only (a tab is
// part of a word), with double quotes taking spaces into a word and themselves left out, a quote
// left open running to the end.
QStringList splitChromiumFlags(const QString& text) {
  QStringList words;
  QString word;
  bool quoted = false;
  bool inWord = false;
  for (const QChar c : text) {
    if (c == u'"') {
      quoted = !quoted;
      inWord = true;
    } else if (c == u' ' && !quoted) {
      if (inWord) {
        words.append(word);
        word.clear();
        inWord = false;
      }
    } else {
      word += c;
      inWord = true;
    }
  }
  if (!word.isEmpty()) {
    words.append(word);
  }
  return words;
}

// `word` without the white space Chromium trims from both ends of each of its arguments: ASCII
// only (space, tab, line feed, vertical tab, form feed, carriage return).
QStringView trimmedAsChromiumDoes(QStringView word) {
  const auto space = [](QChar c) {
    return c == u' ' || (c.unicode() >= 0x09 && c.unicode() <= 0x0d);
  };
  while (!word.isEmpty() && space(word.front())) {
    word = word.sliced(1);
  }
  while (!word.isEmpty() && space(word.back())) {
    word.chop(1);
  }
  return word;
}

// Whether Chromium's command line made of `words` holds the switch `name`, read as Chromium reads
// it: each word trimmed first; "--" ends the switches; a switch starts with "--" or "-", its name
// ends at the first "=" (its value follows) and is compared exactly, case included.
bool hasEngineSwitch(const QStringList& words, QStringView name) {
  for (const QString& given : words) {
    const QStringView word = trimmedAsChromiumDoes(given);
    if (word == "--"_L1) {
      return false;
    }
    const qsizetype prefix = word.startsWith("--"_L1) ? 2 : word.startsWith(u'-') ? 1 : 0;
    if (prefix == 0 || prefix == word.size()) {
      continue;
    }
    const qsizetype equals = word.indexOf(u'=', prefix);
    if (word.first(equals < 0 ? word.size() : equals).sliced(prefix) == name) {
      return true;
    }
  }
  return false;
}

// The words Qt WebEngine makes Chromium's command line of on `host` (without the program's name,
// and without the switches the engine adds itself). The engine reads QTWEBENGINE_CHROMIUM_FLAGS
// alone, as the app sets it before the engine starts, so that string is what is read here.
QStringList retroEngineSwitches(const RetroEngineHost& host) {
  return splitChromiumFlags(
      QString::fromLocal8Bit(retroEngineVariable(host.chromiumFlags, host.arguments)));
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
  if (qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS")) {
    host.chromiumFlags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  }
  host.arguments = QCoreApplication::arguments();
  return host;
}

// The engine ends the process as root, and with --no-zygote, unless its sandbox is off (the
// variable makes it add --no-sandbox itself) or it runs in one process (no zygote, and no check of
// the user that comes with it). Nothing else ends it: where no user namespaces can be made it
// starts all the same, its renderers kept in by the sandbox's seccomp filter alone.
QString retroEngineBlocker(const RetroEngineHost& host) {
  const QStringList switches = retroEngineSwitches(host);
  if (host.sandboxDisabled || hasEngineSwitch(switches, u"no-sandbox") ||
      hasEngineSwitch(switches, u"single-process")) {
    return {};
  }
  if (host.root) {
    return u"Ombrix is running as the root user, and the web engine that draws Retro Mode does "
           "not run as root with its sandbox on. Start Ombrix as your own user to use Retro "
           "Mode; everything else works as usual."_s;
  }
  if (hasEngineSwitch(switches, u"no-zygote")) {
    return u"Ombrix was started with the web engine's switch --no-zygote, which that engine "
           "takes only with its sandbox off, and Ombrix keeps the sandbox on. Start Ombrix "
           "without that switch to use Retro Mode; everything else works as usual."_s;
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
                         : "--no-zygote, which its sandbox does not allow");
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
    // It stands where the Retro window would: the quit key works there as it does in that window.
    new QShortcut(QKeySequence::Quit, notice, [] { QApplication::quit(); });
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
