#pragma once

// A FIFO in a test's folder, for code that must never wait on one. Opening a FIFO to read
// blocks until some writer opens it: code that does so would hang its test. The trap opens the
// writing end itself when the code under test has not finished in time, so that the code goes on
// (reading nothing) and the test can fail instead of hanging.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ombrix::testing {

class FifoTrap {
 public:
  explicit FifoTrap(const QString& path) : m_path(QFile::encodeName(path)) {
    m_made = ::mkfifo(m_path.constData(), 0600) == 0;
  }
  FifoTrap(const FifoTrap&) = delete;
  FifoTrap& operator=(const FifoTrap&) = delete;

  bool made() const { return m_made; }

  // Runs `fn` on this thread; false when it had to be let go by opening the FIFO's other end
  // (it waited on the FIFO for `limit`).
  template <class Fn>
  bool runsWithoutWaiting(Fn fn, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
    std::atomic<bool> rescued = false;
    std::thread watch([&] {
      std::unique_lock lock(mutex);
      if (doneChanged.wait_for(lock, limit, [&] { return done; })) {
        return;
      }
      // Something waits in open(): a writer that comes and goes lets it read an empty file.
      while (!done) {
        lock.unlock();
        const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          rescued = true;
          ::close(fd);
        }
        lock.lock();
        doneChanged.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; });
      }
    });
    fn();
    {
      const std::lock_guard lock(mutex);
      done = true;
    }
    doneChanged.notify_all();
    watch.join();
    return !rescued;
  }

 private:
  QByteArray m_path;
  bool m_made = false;
};

}  // namespace ombrix::testing
