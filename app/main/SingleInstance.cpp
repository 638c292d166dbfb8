/*
 * Makes one launch per socket path the instance and lets later launches ask it to reopen its
 * window. claim() tries a file lock first, which decides who may bind. A launch that finds it held
 * connects to the socket and sends one line; the holder binds, listens and gives the descriptor to
 * the QLocalServer. Connections are then checked for their user id before takeMessage() reads the
 * line and emits reopenRequested. The lock is an open descriptor, kept until the destructor has
 * removed the socket.
 */
#include "main/SingleInstance.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "shell/AppIdentity.h"

namespace ombrix {

namespace {

Q_LOGGING_CATEGORY(lcInstance, "ombrix.instance")

const QByteArray kReopenMessage = QByteArrayLiteral("reopen\n");
// How long a launch waits for another one that holds the lock to start listening.
constexpr auto kHandOverLimit = std::chrono::seconds(5);
// How long a launch waits for the instance to take its message.
constexpr int kAnswerLimitMs = 2000;

// The kernel records these credentials, so they do not depend on anything the other side sends.
// Both callers treat an empty result like a foreign user.
std::optional<uid_t> peerUid(int socket) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    return std::nullopt;
  }
  return credentials.uid;
}

// False for an empty path and for one that leaves no room for the closing zero byte: with Linux's
// 108-byte sun_path, 107 encoded bytes fit and 108 are refused. Zeroing the address first supplies
// that byte.
bool addressOf(const QString& path, sockaddr_un& address) {
  const QByteArray encoded = QFile::encodeName(path);
  address = {};
  address.sun_family = AF_UNIX;
  if (encoded.isEmpty() || static_cast<size_t>(encoded.size()) >= sizeof address.sun_path) {
    return false;
  }
  std::memcpy(address.sun_path, encoded.constData(), static_cast<size_t>(encoded.size()));
  return true;
}

int openSocket() {
  return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

}  // namespace

QString SingleInstance::defaultSocketPath() {
  // The variable's value is taken whole as the socket path, folder included.
  const QString named = qEnvironmentVariable("OMBRIX_INSTANCE_NAME");
  if (!named.isEmpty()) {
    return named;
  }
  // Without $XDG_RUNTIME_DIR Qt makes a folder of the user's own under the temporary folder;
  // claim() still checks that it is private.
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) {
    return {};
  }
  return runtime + u'/' + ownAppId() + QStringLiteral(".instance");
}

SingleInstance::SingleInstance(QString socketPath, uid_t trustedUid, QObject* parent,
                               std::shared_ptr<Scheduler> scheduler)
    : QObject(parent),
      m_path(std::move(socketPath)),
      m_trustedUid(trustedUid),
      m_scheduler(scheduler ? std::move(scheduler) : std::make_shared<QtScheduler>()) {
  connect(&m_server, &QLocalServer::newConnection, this, [this] {
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QLocalSocket* peer = m_server.nextPendingConnection()) {
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      const std::optional<uid_t> uid = peerUid(static_cast<int>(peer->socketDescriptor()));
      if (!uid || *uid != m_trustedUid) {
        qCWarning(lcInstance) << "refused a connection from another user";
        peer->abort();
        peer->deleteLater();
        continue;
      }
      connect(peer, &QLocalSocket::readyRead, this, [this, peer] { takeMessage(peer); });
      // Whatever has not come by then will not: what arrived meanwhile is still read first.
      m_scheduler->singleShot(kMessageLimit, peer, [this, peer] {
        // Takes in what has already arrived without waiting. This can emit readyRead and so run
        // takeMessage(), which may close the connection; hence the state is checked here and again
        // after the direct call.
        peer->waitForReadyRead(0);
        if (peer->state() == QLocalSocket::ConnectedState) {
          takeMessage(peer);
        }
        if (peer->state() == QLocalSocket::ConnectedState) {
          peer->abort();
        }
      });
    }
  });
}

// Runs again as bytes arrive, until a whole line is there. The message has 7 bytes: 7 without a
// line feed still wait, 8 without one end the connection. Reading up to 8 bytes makes a longer
// line compare unequal instead of matching by its start.
void SingleInstance::takeMessage(QLocalSocket* peer) {
  if (!peer->canReadLine()) {
    if (peer->bytesAvailable() > kReopenMessage.size()) {
      peer->abort();
    }
    return;
  }
  if (peer->readLine(kReopenMessage.size() + 1) == kReopenMessage) {
    Q_EMIT reopenRequested();
  }
  peer->disconnectFromServer();
}

SingleInstance::~SingleInstance() {
  if (m_server.isListening()) {
    m_server.close();
    // Nobody else can have bound the name while the lock is held.
    ::unlink(QFile::encodeName(m_path).constData());
  }
  // Last, so that a launch waiting for the lock cannot bind the path just before the unlink above
  // and lose its new socket to it.
  releaseLock();
}

// Blocks the calling thread while it retries. Only Claim::primary leaves the lock held; the other
// results return without it.
SingleInstance::Claim SingleInstance::claim() {
  if (m_path.isEmpty()) {
    qCWarning(lcInstance) << "no runtime folder: every launch opens its own instance";
    return Claim::unavailable;
  }
  if (!folderIsPrivate()) {
    qCWarning(lcInstance).noquote() << "the folder of" << m_path
                                    << "is not the user's own private folder; running without "
                                       "the single-instance channel";
    return Claim::unavailable;
  }
  const auto deadline = std::chrono::steady_clock::now() + kHandOverLimit;
  for (;;) {
    bool heldElsewhere = false;
    if (takeLock(heldElsewhere)) {
      break;
    }
    if (!heldElsewhere) {
      return Claim::unavailable;
    }
    // Another launch is the instance, or is becoming it: it listens within moments.
    switch (askRunningInstance()) {
      case Answer::reopened:
        return Claim::handedOver;
      case Answer::untrusted:
        qCWarning(lcInstance) << "the single-instance socket belongs to another user; running "
                                 "without it";
        return Claim::unavailable;
      // The holder is not listening yet, or is just ending. Both the lock and the socket are tried
      // again after the pause, so either change ends the wait.
      case Answer::nobody:
        break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      qCWarning(lcInstance) << "the running instance does not answer; running without the "
                               "single-instance channel";
      return Claim::unavailable;
    }
    QThread::msleep(20);
  }

  // The lock is ours: no other launch of this version binds now. An address in use is an
  // instance that runs without the lock, or one that ended without removing its socket.
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool inUse = false;
    const int listening = bindAndListen(inUse);
    if (listening >= 0) {
      serve(listening);
      return Claim::primary;
    }
    if (!inUse) {
      break;
    }
    // A bind fails on the mere file, whether or not anyone listens. Connecting tells the two
    // apart: a leftover socket refuses, which gives Answer::nobody and leads to its removal.
    const Answer answer = askRunningInstance();
    if (answer == Answer::reopened) {
      releaseLock();
      return Claim::handedOver;
    }
    if (answer == Answer::untrusted || !removeStaleSocket()) {
      qCWarning(lcInstance).noquote()
          << m_path << "belongs to another user; running without the single-instance channel";
      break;
    }
  }
  releaseLock();
  return Claim::unavailable;
}

// Looks at the folder itself, not through a link. Mode 0700 passes; 0750 does not, since the group
// bits 050 remain.
bool SingleInstance::folderIsPrivate() const {
  const QByteArray folder = QFile::encodeName(QFileInfo(m_path).absolutePath());
  struct stat info {};
  return ::lstat(folder.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

bool SingleInstance::takeLock(bool& heldElsewhere) {
  heldElsewhere = false;
  const QByteArray path = QFile::encodeName(m_path + QStringLiteral(".lock"));
  const int lock = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) {
    qCWarning(lcInstance) << "cannot open the single-instance lock:" << std::strerror(errno);
    return false;
  }
  struct stat info {};
  // Checks the opened descriptor, not the path, so the file examined is the one that gets locked.
  if (::fstat(lock, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    qCWarning(lcInstance) << "the single-instance lock belongs to another user";
    ::close(lock);
    return false;
  }
  // The kernel drops this lock when the descriptor closes, also when the process crashes, so a
  // leftover lock file blocks nobody.
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    // Read before close(), which may change errno. Only this case makes claim() ask the holder and
    // retry.
    heldElsewhere = errno == EWOULDBLOCK;
    ::close(lock);
    return false;
  }
  m_lock = lock;
  return true;
}

// The lock file stays: if it were unlinked, another launch could lock a new file of the same name
// while the old one was still held.
void SingleInstance::releaseLock() {
  if (m_lock >= 0) {
    ::close(m_lock);
    m_lock = -1;
  }
}

int SingleInstance::bindAndListen(bool& inUse) const {
  inUse = false;
  sockaddr_un address{};
  if (!addressOf(m_path, address)) {
    qCWarning(lcInstance).noquote() << "the single-instance socket path is too long:" << m_path;
    return -1;
  }
  const int listening = openSocket();
  if (listening < 0) {
    return -1;
  }
  if (::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    inUse = errno == EADDRINUSE;
    ::close(listening);
    return -1;
  }
  ::chmod(address.sun_path, 0600);
  // bind() has already created the socket file, and closing the descriptor does not remove it, so
  // a failure here unlinks it too.
  if (::listen(listening, 16) != 0) {
    ::close(listening);
    ::unlink(address.sun_path);
    return -1;
  }
  return listening;
}

SingleInstance::Answer SingleInstance::askRunningInstance() const {
  sockaddr_un address{};
  if (!addressOf(m_path, address)) {
    return Answer::nobody;
  }
  const int socket = openSocket();
  if (socket < 0) {
    return Answer::nobody;
  }
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(socket);
    return Answer::nobody;
  }
  const std::optional<uid_t> uid = peerUid(socket);
  if (!uid || *uid != m_trustedUid) {
    ::close(socket);
    return Answer::untrusted;
  }
  // MSG_NOSIGNAL turns a peer that has already closed into an error instead of a SIGPIPE, which
  // would by default end this process. From here the answer is reopened, even if the time runs
  // out.
  [[maybe_unused]] const ssize_t sent = ::send(
      socket, kReopenMessage.constData(), static_cast<size_t>(kReopenMessage.size()), MSG_NOSIGNAL);
  // The instance closes the connection once it has read the message.
  pollfd wait{socket, POLLIN, 0};
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerLimitMs);
  char ignored[16];
  while (std::chrono::steady_clock::now() < end) {
    // The cast drops fractions: with 0.4 ms left it gives 0, and the added 1 keeps poll() from
    // returning at once.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (::poll(&wait, 1, static_cast<int>(left.count()) + 1) <= 0 ||
        ::recv(socket, ignored, sizeof ignored, 0) <= 0) {
      break;
    }
  }
  ::close(socket);
  return Answer::reopened;
}

// True when the name is free afterwards, including when someone else removed it first. Anything
// but a socket of the trusted user is left in place.
bool SingleInstance::removeStaleSocket() const {
  const QByteArray path = QFile::encodeName(m_path);
  struct stat info {};
  if (::lstat(path.constData(), &info) != 0) {
    return errno == ENOENT;  // gone meanwhile
  }
  if (!S_ISSOCK(info.st_mode) || info.st_uid != m_trustedUid) {
    return false;
  }
  return ::unlink(path.constData()) == 0 || errno == ENOENT;
}

void SingleInstance::serve(int listening) {
  // Once this succeeds the server owns the descriptor, so it is closed here only on failure.
  if (!m_server.listen(listening)) {
    qCWarning(lcInstance) << "cannot serve the single-instance socket:" << m_server.errorString();
    ::close(listening);
  }
}

}  // namespace ombrix
