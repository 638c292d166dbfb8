#pragma once

// A loopback HTTPS server for the updater tests: serves fixed answers by path over TLS with a
// certificate made at test time, records the paths asked for, and can hang or stall.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QStringList>
#include <QUrl>

#include <optional>

class QSslSocket;

namespace ombrix::update::test {

// A self-signed certificate for 127.0.0.1 and its key, made for this run.
struct TestCertificate {
  QSslCertificate certificate;
  QSslKey key;
};
TestCertificate makeLoopbackCertificate();

// An Ed25519 key pair made with OpenSSL.
class TestSigner {
 public:
  TestSigner();
  ~TestSigner();
  TestSigner(const TestSigner&) = delete;
  TestSigner& operator=(const TestSigner&) = delete;

  QString publicKeyBase64() const;
  QByteArray sign(const QByteArray& message) const;

 private:
  void* m_key = nullptr;  // EVP_PKEY
};

class FeedServer : public QObject {
  Q_OBJECT

 public:
  struct Route {
    enum class Mode { answer, hang, stall };
    QByteArray body;
    int status = 200;
    // hang: never answers; stall: sends the headers and half the body, then nothing.
    Mode mode = Mode::answer;
  };

  explicit FeedServer(const TestCertificate& certificate, QObject* parent = nullptr);

  QUrl url(const QString& path) const;
  void setRoute(const QString& path, Route route) { m_routes.insert(path, std::move(route)); }
  QStringList requests() const { return m_requests; }

 private:
  void onConnection();
  void onReadable(QSslSocket* socket);

  QSslServer m_server;
  QHash<QString, Route> m_routes;
  QStringList m_requests;
  QHash<QSslSocket*, QByteArray> m_buffers;
};

}  // namespace ombrix::update::test
