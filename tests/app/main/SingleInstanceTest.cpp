// The single-instance channel: launches that race behind a barrier leave exactly one instance, a
// socket or a launch of another user is neither trusted nor removed, and connections that say
// nothing are not held.

#include "main/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "support/FakeTime.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using ombrix::SingleInstance;

// One launch: the probe process, and what it has said so far.
class Launch {
 public:
  explicit Launch(const QString& socketPath) {
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(OMBRIX_INSTANCE_PROBE), {socketPath});
  }
  ~Launch() {
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
      m_process.kill();
      m_process.waitForFinished(5000);
    }
  }
  Q_DISABLE_COPY(Launch)

  QProcess& process() { return m_process; }

  // The lines said so far.
  QList<QByteArray> lines() {
    m_out += m_process.readAllStandardOutput();
    QList<QByteArray> lines = m_out.split('\n');
    lines.removeLast();  // the unfinished rest
    return lines;
  }
  // Waits until `count` lines have been said (or the process ended).
  bool waitForLines(qsizetype count) {
    return QTest::qWaitFor(
               [&] {
                 m_process.waitForReadyRead(20);
                 return lines().size() >= count || m_process.state() == QProcess::NotRunning;
               },
               20000) &&
           lines().size() >= count;
  }

 private:
  QProcess m_process;
  QByteArray m_out;
};

TEST(SingleInstanceTest, LaunchesRacingBehindABarrierLeaveExactlyOneInstance) {
  constexpr int kRounds = 4;
  constexpr int kLaunches = 3;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("instance"));
    std::vector<std::unique_ptr<Launch>> launches;
    for (int i = 0; i < kLaunches; ++i) {
      launches.push_back(std::make_unique<Launch>(path));
    }
    for (auto& launch : launches) {
      ASSERT_TRUE(launch->waitForLines(1));
      ASSERT_EQ(launch->lines().front(), "ready");
    }
    // The barrier: every launch is let go at once.
    for (auto& launch : launches) {
      launch->process().write("g");
    }
    for (auto& launch : launches) {
      launch->process().waitForBytesWritten(5000);
    }
    Launch* primary = nullptr;
    int handedOver = 0;
    for (auto& launch : launches) {
      ASSERT_TRUE(launch->waitForLines(2));
      const QByteArray said = launch->lines().at(1);
      if (said == "primary") {
        EXPECT_EQ(primary, nullptr) << "two instances";
        primary = launch.get();
      } else {
        EXPECT_EQ(said, "handed-over");
        ++handedOver;
      }
    }
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(handedOver, kLaunches - 1);
    // The instance was asked for its window once by each of the others.
    ASSERT_TRUE(primary->waitForLines(2 + kLaunches - 1));
    EXPECT_EQ(primary->lines().mid(2), QList<QByteArray>(kLaunches - 1, "reopen"));

    // Ending, the instance takes its socket along.
    primary->process().closeWriteChannel();
    ASSERT_TRUE(primary->process().waitForFinished(10000));
    EXPECT_EQ(primary->process().exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(path));
  }
}

// A socket file with nobody listening, as an instance that crashed leaves it.
bool leaveStaleSocket(const QString& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray encoded = QFile::encodeName(path);
  std::memcpy(address.sun_path, encoded.constData(), static_cast<size_t>(encoded.size()));
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

bool isSocket(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// The tests cannot own files as another user; they tell the channel that another user is the
// one to trust, which makes everything of this process's user someone else's.
const uid_t kSomeoneElse = ::geteuid() + 1;

TEST(SingleInstanceTest, AnotherUsersLiveSocketIsNotTrustedNorRemoved) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("instance"));
  QLocalServer theirs;
  ASSERT_TRUE(theirs.listen(path));
  QByteArray received;
  QObject::connect(&theirs, &QLocalServer::newConnection, [&] {
    while (QLocalSocket* peer = theirs.nextPendingConnection()) {
      QObject::connect(peer, &QLocalSocket::readyRead,
                       [&received, peer] { received += peer->readAll(); });
    }
  });

  SingleInstance launch(path, kSomeoneElse);
  EXPECT_EQ(launch.claim(), SingleInstance::Claim::unavailable);
  EXPECT_FALSE(launch.isListening());
  QTest::qWait(100);  // anything sent would have arrived
  EXPECT_TRUE(received.isEmpty());
  EXPECT_TRUE(theirs.isListening());
  EXPECT_TRUE(isSocket(path));
}

TEST(SingleInstanceTest, AStaleSocketIsRemovedOnlyWhenItIsTheUsersOwn) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("instance"));
  ASSERT_TRUE(leaveStaleSocket(path));

  {
    SingleInstance launch(path, kSomeoneElse);
    EXPECT_EQ(launch.claim(), SingleInstance::Claim::unavailable);
  }
  EXPECT_TRUE(isSocket(path));

  SingleInstance launch(path);
  EXPECT_EQ(launch.claim(), SingleInstance::Claim::primary);
  EXPECT_TRUE(launch.isListening());
  QLocalSocket probe;
  probe.connectToServer(path);
  EXPECT_TRUE(probe.waitForConnected(5000));
}

TEST(SingleInstanceTest, TheInstanceIgnoresALaunchOfAnotherUser) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("instance"));
  SingleInstance instance(path, kSomeoneElse);
  ASSERT_EQ(instance.claim(), SingleInstance::Claim::primary);
  QSignalSpy reopened(&instance, &SingleInstance::reopenRequested);

  QLocalSocket launch;
  launch.connectToServer(path);
  ASSERT_TRUE(launch.waitForConnected(5000));
  launch.write("reopen\n");
  launch.flush();
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return launch.state() == QLocalSocket::UnconnectedState; }, 5000));
  QTest::qWait(50);
  EXPECT_EQ(reopened.count(), 0);
}

TEST(SingleInstanceTest, AConnectionThatDoesNotSayWhatItWantsInTimeIsClosed) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("instance"));
  auto time = std::make_shared<ombrix::FakeTime>();
  SingleInstance instance(path, ::geteuid(), nullptr, time);
  ASSERT_EQ(instance.claim(), SingleInstance::Claim::primary);
  QSignalSpy reopened(&instance, &SingleInstance::reopenRequested);

  struct Case {
    const char* name;
    QByteArray sent;
    int connections;
    bool reopens;
  };
  const Case cases[] = {
      {"nothing at all", "", 200, false},
      {"half the message", "reo", 20, false},
      // Sent, but not yet taken when the time is up: still served.
      {"the message just before the limit", "reopen\n", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reopened.clear();
    std::vector<std::unique_ptr<QLocalSocket>> peers;
    while (peers.size() < static_cast<size_t>(c.connections)) {
      // A few at a time, within the socket's backlog: the instance takes them on this thread.
      for (int i = 0; i < 8 && peers.size() < static_cast<size_t>(c.connections); ++i) {
        peers.push_back(std::make_unique<QLocalSocket>());
        peers.back()->connectToServer(path);
        ASSERT_TRUE(peers.back()->waitForConnected(5000));
      }
      // Each connection the instance has taken waits for its message with a timer of its own.
      ASSERT_TRUE(QTest::qWaitFor([&] { return time->pendingCount() == peers.size(); }, 10000));
    }
    for (auto& peer : peers) {
      peer->write(c.sent);
      peer->flush();
    }
    time->advance(SingleInstance::kMessageLimit - std::chrono::milliseconds(1));
    EXPECT_EQ(time->pendingCount(), static_cast<size_t>(c.connections)) << "closed too early";
    time->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return std::all_of(peers.begin(), peers.end(), [](const auto& peer) {
            return peer->state() == QLocalSocket::UnconnectedState;
          });
        },
        10000));
    EXPECT_EQ(reopened.count(), c.reopens ? 1 : 0);
  }
}

TEST(SingleInstanceTest, WithoutAPrivateFolderThereIsNoChannel) {
  QTemporaryDir dir;
  const QString shared = dir.filePath(QStringLiteral("shared"));
  ASSERT_TRUE(QDir().mkdir(shared));
  ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0755), 0);

  for (const QString& path : {shared + QStringLiteral("/instance"), QString()}) {
    SingleInstance launch(path);
    EXPECT_EQ(launch.claim(), SingleInstance::Claim::unavailable);
    EXPECT_FALSE(launch.isListening());
  }
  // Nothing was made in the shared folder.
  EXPECT_TRUE(
      QDir(shared).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).isEmpty());
}

}  // namespace
