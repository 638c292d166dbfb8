#include "retro/RetroWebPage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QtConcurrent/QtConcurrentRun>

#include "model/Continuations.h"
#include "retro/RetroMessages.h"
#include "retro/RetroWindowRules.h"

namespace ombrix {

using namespace Qt::StringLiterals;

void prepareRetroEngine() {
  // The web view hands each frame of the page to Qt Quick. Drawn through OpenGL, every frame
  // costs a whole scene rendered and composed into the window, which takes twice the CPU of
  // drawing this small window in software where OpenGL is itself software (no GPU, virtual
  // machines, remote desktops), and the first frame waits for OpenGL to start.
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  // Chromium then composites the page in software as well: the frames end up in the window's
  // memory either way, and the GPU path costs the idle page more of the CPU. Read once, when the
  // engine starts.
  const std::optional<QByteArray> set = qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS")
                                            ? std::optional(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"))
                                            : std::nullopt;
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", retroEngineVariable(set, QCoreApplication::arguments()));
  if (QWebEngineUrlScheme::schemeByName("ombrix").name() == "ombrix") {
    return;
  }
  QWebEngineUrlScheme scheme("ombrix");
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

RetroUrlSchemeHandler::RetroUrlSchemeHandler(RetroResolver resolver, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), m_resolver(std::move(resolver)) {}

namespace {

void reply(QWebEngineUrlRequestJob* job, RetroAnswer a) {
  if (a.status != 200) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto* body = new QBuffer(job);
  body->setData(std::move(a.body));
  body->open(QIODevice::ReadOnly);
  job->reply(a.header("Content-Type"), body);
}

}  // namespace

void RetroUrlSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (url.host() != "skins"_L1) {
    reply(job, m_resolver.answer(url));
    return;
  }
  // A skin is checked and written anew before the page gets it, which takes up to tens of
  // milliseconds: on the pool, answered back here while the page still waits for it (the engine
  // deletes the job of a request it dropped).
  whenReady(QtConcurrent::run([resolver = m_resolver, url] { return resolver.answer(url); }), job,
            [job](RetroAnswer a) { reply(job, std::move(a)); });
}

RetroBridge::RetroBridge(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)) {}

void RetroBridge::post(const QJsonValue& body) {
  if (m_handler) {
    m_handler(body);
  }
}

QWebEngineProfile* RetroWebPage::makeProfile(RetroResolver resolver, QObject* parent) {
  // An off-the-record profile: no cache, cookies or storage on disk.
  auto* profile = new QWebEngineProfile(parent);
  profile->installUrlSchemeHandler("ombrix",
                                   new RetroUrlSchemeHandler(std::move(resolver), profile));
  return profile;
}

RetroWebPage::RetroWebPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {
  m_bridge = new RetroBridge([this](const QJsonValue& body) { Q_EMIT posted(body); }, this);
  m_channel = new QWebChannel(this);
  m_channel->registerObject(u"ombrix"_s, m_bridge);
  setWebChannel(m_channel);
  // Some documents are shown without asking (a script going to "about:blank"): the page's own
  // document is loaded again in their place.
  connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
    const QUrl own(QString::fromLatin1(kPageUrl));
    if (!url.isEmpty() && url != own) {
      load(own);
    }
  });
}

RetroWebPage::~RetroWebPage() = default;

void RetroWebPage::sendMessage(const QJsonObject& message) {
  runJavaScript(deliveryScript(message));
}

bool RetroWebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
  // The page's own document and nothing else: any other one, of our scheme or not, would leave
  // the window without a player for the rest of the run.
  return url == QUrl(QString::fromLatin1(kPageUrl));
}

QWebEnginePage* RetroWebPage::createWindow(WebWindowType) {
  return nullptr;
}

void RetroWebPage::javaScriptAlert(const QUrl&, const QString&) {}

bool RetroWebPage::javaScriptConfirm(const QUrl&, const QString&) {
  return false;
}

bool RetroWebPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) {
  return false;
}

void RetroWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                            const QString& message, int, const QString&) {
  Q_EMIT scriptMessage(static_cast<int>(level), message);
}

}  // namespace ombrix
