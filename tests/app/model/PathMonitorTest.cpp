// The rtnetlink monitor over a socket the test writes into: the current path once at start, then
// one update per burst of messages.

#include "model/PathMonitor.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSignalSpy>

#include "ModelFixture.h"

namespace ombrix::testing {
namespace {

using namespace std::chrono_literals;

TEST(PathMonitorTest, ABurstOfMessagesIsOneUpdate) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
  auto time = std::make_shared<FakeTime>();
  NetlinkPathMonitor monitor(fds[0], time, 200ms);
  QSignalSpy updates(&monitor, &NetworkPathMonitor::pathUpdated);
  monitor.start();
  EXPECT_EQ(updates.count(), 0) << "the first update comes from the event loop";
  ASSERT_TRUE(waitUntil([&] { return updates.count() == 1; }));

  const auto message = [&] { ASSERT_EQ(::send(fds[1], "m", 1, 0), 1); };
  message();
  message();
  ASSERT_TRUE(waitUntil([&] { return time->pendingCount() == 1; }));
  time->advance(150ms);
  message();  // still the same burst: the update moves on
  settle();
  time->advance(150ms);
  EXPECT_EQ(updates.count(), 1);
  time->advance(50ms);
  EXPECT_EQ(updates.count(), 2);
  time->advance(1s);
  EXPECT_EQ(updates.count(), 2);
  ::close(fds[1]);
}

}  // namespace
}  // namespace ombrix::testing
