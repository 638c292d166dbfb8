/*
 * Makes the certificate and signing keys for updater tests and answers their HTTPS requests. Bytes
 * gather in a buffer per socket until a request's headers are complete; the path is then recorded
 * and looked up in the routes, which decide between a full answer, half of one and silence. The
 * work is driven by socket signals, so a test has to let the event loop run for a request to be
 * served.
 */
#include "FeedServer.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>

#include <openssl/evp.h>

#include "support/test_cert.h"

#include <stdexcept>

namespace ombrix::update::test {

namespace {

EVP_PKEY* asKey(void* key) {
  return static_cast<EVP_PKEY*>(key);
}

}  // namespace

TestCertificate makeLoopbackCertificate() {
  const auto made = ombrix_testing::make_test_cert("IP:127.0.0.1");
  TestCertificate result{QSslCertificate(QByteArray::fromStdString(made.cert_pem), QSsl::Pem),
                         QSslKey(QByteArray::fromStdString(made.key_pem), QSsl::Ec, QSsl::Pem)};
  // PEM text that does not parse gives a null object and no error, so both are checked here,
  // before a server starts without a usable certificate.
  if (result.certificate.isNull() || result.key.isNull()) {
    throw std::runtime_error("test certificate");
  }
  return result;
}

TestSigner::TestSigner() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}

TestSigner::~TestSigner() {
  EVP_PKEY_free(asKey(m_key));
}

QString TestSigner::publicKeyBase64() const {
  unsigned char raw[32];
  std::size_t size = sizeof raw;
  EVP_PKEY_get_raw_public_key(asKey(m_key), raw, &size);
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(raw), static_cast<qsizetype>(size)).toBase64());
}

QByteArray TestSigner::sign(const QByteArray& message) const {
  // An Ed25519 signature is 64 bytes. The scheme does its own hashing, so no digest is named and
  // the message is signed in one call.
  QByteArray signature(64, Qt::Uninitialized);
  std::size_t size = 64;
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_DigestSignInit(md, nullptr, nullptr, nullptr, asKey(m_key));
  EVP_DigestSign(md, reinterpret_cast<unsigned char*>(signature.data()), &size,
                 reinterpret_cast<const unsigned char*>(message.constData()),
                 static_cast<std::size_t>(message.size()));
  EVP_MD_CTX_free(md);
  return signature;
}

FeedServer::FeedServer(const TestCertificate& certificate, QObject* parent) : QObject(parent) {
  auto tls = QSslConfiguration::defaultConfiguration();
  tls.setLocalCertificate(certificate.certificate);
  tls.setPrivateKey(certificate.key);
  tls.setPeerVerifyMode(QSslSocket::VerifyNone);
  m_server.setSslConfiguration(tls);
  connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, &FeedServer::onConnection);
  // Port 0 lets the system pick a free port, which url() reads back.
  if (!m_server.listen(QHostAddress::LocalHost, 0)) {
    throw std::runtime_error("feed server cannot listen");
  }
}

QUrl FeedServer::url(const QString& path) const {
  return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

void FeedServer::onConnection() {
  while (m_server.hasPendingConnections()) {
    auto* socket = qobject_cast<QSslSocket*>(m_server.nextPendingConnection());
    socket->setParent(this);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { onReadable(socket); });
    connect(socket, &QSslSocket::disconnected, this, [this, socket] {
      m_buffers.remove(socket);
      socket->deleteLater();
    });
    // Bytes may have arrived before readyRead was connected, so the socket is read once by hand;
    // with no full request yet this just waits for the signal.
    onReadable(socket);
  }
}

void FeedServer::onReadable(QSslSocket* socket) {
  auto& buffer = m_buffers[socket];
  buffer += socket->readAll();
  const auto end = buffer.indexOf("\r\n\r\n");
  if (end < 0) {
    return;
  }
  // "GET /feed.json HTTP/1.1" splits into three parts, the second being the path.
  const auto requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
  buffer.remove(0, end + 4);
  const auto path = requestLine.size() > 1 ? QString::fromLatin1(requestLine[1]) : QString();
  // Recorded before the route is looked up, so unknown paths and ones that hang count as requests
  // too.
  m_requests.append(path);

  const auto route = m_routes.value(path, Route{QByteArrayLiteral("not here"), 404});
  if (route.mode == Route::Mode::hang) {
    return;
  }
  QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) +
                    (route.status == 200 ? " OK" : " Error") +
                    "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                    QByteArray::number(route.body.size()) + "\r\nConnection: close\r\n\r\n";
  if (route.mode == Route::Mode::stall) {
    // The headers announce the full length: of a 10-byte body 5 bytes go out, and the client is
    // left waiting for the rest on an open connection.
    socket->write(head + route.body.left(route.body.size() / 2));
    return;
  }
  socket->write(head + route.body);
  // Closes only after the queued bytes are written.
  socket->disconnectFromHost();
}

}  // namespace ombrix::update::test
