#pragma once

// The single-instance channel. The first launch of a user's session becomes the instance and
// listens on a socket in the user's private runtime folder; a later launch asks it to show its
// main window and ends.
//
// A launch first takes a lock file beside the socket (the lock lives as long as its process, so a
// crash leaves nothing that blocks the next launch), then listens; it connects to the socket only
// when the address is in use. A socket is removed only when nobody answers on it and it belongs to
// the user; the other side of every connection must be the same user. Whatever belongs to another
// user is neither trusted nor removed: the launch then runs on without the channel. A connection
// that has not said what it wants within kMessageLimit is closed, so idle connections cannot pile
// up.

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <memory>

#include <sys/types.h>
#include <unistd.h>

#include "model/Scheduler.h"

class QLocalSocket;

namespace ombrix {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  enum class Claim {
    primary,     // this launch is the instance and listens
    handedOver,  // another instance runs and was asked for its window
    unavailable  // no safe channel (no private runtime folder, another user's socket): run alone
  };

  // How long a connection has to send its message: a launch sends it as soon as it connects.
  static constexpr Duration kMessageLimit = std::chrono::seconds(3);

  // "$XDG_RUNTIME_DIR/io.ombrix.Ombrix.instance" (Qt's runtime folder when the variable is not
  // set); OMBRIX_INSTANCE_NAME (a full path) replaces it (tests, benchmarks). Empty without a
  // runtime folder.
  static QString defaultSocketPath();

  // `trustedUid` is the user the other side of the socket must be, and whose stale socket may be
  // removed: the process's own. Tests pass another to see how someone else's socket is treated.
  // `scheduler` times each connection's message (Qt timers when none is given).
  explicit SingleInstance(QString socketPath = defaultSocketPath(), uid_t trustedUid = ::geteuid(),
                          QObject* parent = nullptr, std::shared_ptr<Scheduler> scheduler = {});
  // Stops listening and removes the socket before the lock is given up.
  ~SingleInstance() override;
  Q_DISABLE_COPY(SingleInstance)

  // Becomes the instance, or hands over to the running one. Blocks for at most a few seconds
  // (while another launch is still starting). Call once.
  Claim claim();
  bool isListening() const { return m_server.isListening(); }
  QString socketPath() const { return m_path; }

 Q_SIGNALS:
  // Another launch of the same user asked for a main window.
  void reopenRequested();

 private:
  enum class Answer { reopened, untrusted, nobody };

  bool folderIsPrivate() const;
  bool takeLock(bool& heldElsewhere);
  // Binds and listens on the socket: an open listening socket, or -1 with `inUse` set when
  // someone else's address is there.
  int bindAndListen(bool& inUse) const;
  // Connects to the socket; a trusted answer is asked for the window.
  Answer askRunningInstance() const;
  // Removes the socket left by an instance that ended, when it is one of the trusted user's.
  bool removeStaleSocket() const;
  void serve(int listening);
  void releaseLock();
  // Reads the peer's message if it has come whole; ends the connection once it has or cannot.
  void takeMessage(QLocalSocket* peer);

  QString m_path;
  uid_t m_trustedUid;
  int m_lock = -1;
  std::shared_ptr<Scheduler> m_scheduler;
  QLocalServer m_server;
};

}  // namespace ombrix
