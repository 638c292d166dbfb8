#pragma once

// The web engine side of Retro Mode: the "ombrix" scheme, its handler over RetroResolver, the
// bridge object the page posts its commands to, and the page that keeps to our own content.

#include <functional>

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QWebEnginePage>
#include <QWebEngineUrlSchemeHandler>

#include "retro/RetroResolver.h"

class QWebChannel;
class QWebEngineProfile;

namespace ombrix {

// What the Retro page's web engine needs before it starts (with the first profile): the "ombrix"
// scheme registered (host syntax, secure, CORS-enabled; without host syntax the page's origin is
// opaque and its requests for ombrix://skins are refused), the page's frames drawn by Qt Quick in
// software, and Chromium's compositing in software too (added to the user's
// QTWEBENGINE_CHROMIUM_FLAGS).
void prepareRetroEngine();

// Answers the web engine's requests for "ombrix" URLs with the resolver's answers. This engine
// cannot send a status other than 200 or extra headers: a 404 becomes a failed request and the
// Content-Type is the only header that reaches the page.
class RetroUrlSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  explicit RetroUrlSchemeHandler(RetroResolver resolver, QObject* parent = nullptr);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  RetroResolver m_resolver;
};

// The one object the page sees over the web channel. Its only method is `post`, which hands the
// message body on; it has no signals or properties of its own.
class RetroBridge : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(const QJsonValue&)>;
  explicit RetroBridge(Handler handler, QObject* parent = nullptr);
  Q_INVOKABLE void post(const QJsonValue& body);

 private:
  Handler m_handler;
};

// The Retro page: navigation only to its own URL, no new windows, no script
// dialogs; the bridge published as "ombrix" over the web channel (the page loads the channel's
// client from the scheme, see RetroResolver).
class RetroWebPage : public QWebEnginePage {
  Q_OBJECT
 public:
  static constexpr const char* kPageUrl = "ombrix://app/index.html";

  // A profile of its own, kept in memory only, serving "ombrix" URLs with `resolver`. It must
  // outlive every page made on it.
  static QWebEngineProfile* makeProfile(RetroResolver resolver, QObject* parent);

  RetroWebPage(QWebEngineProfile* profile, QObject* parent = nullptr);
  ~RetroWebPage() override;

  // Hands a message to the page's receiver; nothing is waited for.
  void sendMessage(const QJsonObject& message);

 Q_SIGNALS:
  // A message body the page posted, on the GUI thread.
  void posted(const QJsonValue& body);
  // A script error or warning the page reported (for tests; the app shows none of these).
  void scriptMessage(int level, const QString& text);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
  void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
  bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
  bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                        const QString& defaultValue, QString* result) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                int lineNumber, const QString& sourceID) override;

 private:
  QWebChannel* m_channel = nullptr;
  RetroBridge* m_bridge = nullptr;
};

}  // namespace ombrix
