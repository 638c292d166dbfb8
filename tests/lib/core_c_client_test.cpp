// libwexo_core.so driven by a C program (core_c_client.c) that knows nothing but the public
// headers: this test runs the speaker simulator, hands the program one speaker's address and a
// group, and reads back what the program printed, the core's log lines among them, and what the
// speakers received.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim.h"

extern char** environ;

namespace {

struct ClientRun {
  int exit_code = -1;
  std::string output;  // standard output and standard error, interleaved
};

// Runs the client with the current environment minus WEXO_LOG, with NO_COLOR set.
ClientRun run_client(const std::string& mode, const std::string& speaker,
                     const std::string& group) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (!entry.starts_with("WEXO_LOG=") && !entry.starts_with("NO_COLOR=")) {
      env.emplace_back(entry);
    }
  }
  env.emplace_back("NO_COLOR=1");
  std::vector<char*> envp;
  for (std::string& e : env) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);
  std::string path = WEXO_CORE_C_CLIENT;
  std::vector<std::string> args = {path, mode, speaker, group};
  std::vector<char*> argv;
  for (std::string& a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    ADD_FAILURE() << "could not start " << path << ": " << std::strerror(rc);
    return {};
  }
  ClientRun run;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    run.output.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

size_t lines_containing(const std::string& text, std::string_view part) {
  std::istringstream stream(text);
  size_t n = 0;
  for (std::string line; std::getline(stream, line);) {
    n += line.find(part) != std::string::npos ? 1 : 0;
  }
  return n;
}

// The simulator's Living Room group (Living Room + Kitchen), with a track in its queue, and the
// address of its coordinator.
struct Target {
  std::string speaker;
  std::string group;
};

Target living_room(sim::Sim& s) {
  const sim::Household household = s.household();
  s.speaker("Living Room").set_queue({sim::track("One")});
  const std::string uuid = s.speaker("Living Room").uuid();
  for (const sim::Group& g : household.groups) {
    if (g.coordinator == uuid) {
      return {s.speaker("Living Room").address(), g.id};
    }
  }
  ADD_FAILURE() << "no Living Room group";
  return {};
}

constexpr std::string_view kDropped = "ERROR shell listener failed; update dropped";

TEST(CoreCClient, StartsFollowsAndPlaysAGroup) {
  sim::Sim s(sim::Household::three_rooms());
  const Target target = living_room(s);
  const ClientRun run = run_client("play", target.speaker, target.group);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(lines_containing(run.output, "client: FAILED"), 0u) << run.output;
  EXPECT_EQ(lines_containing(run.output, kDropped), 0u) << run.output;

  EXPECT_EQ(s.log().count({.speaker = s.speaker("Living Room").index(), .action = "Play"}), 1u);
  // The refused set_crossfade never left the core.
  EXPECT_EQ(s.log().count({.action = "SetCrossfadeMode"}), 0u);
}

// A callback that fails loses its one update with one error line; the next delta arrives.
TEST(CoreCClient, AFailedCallbackDropsOneUpdate) {
  for (const char* mode : {"fail1", "fail2"}) {
    SCOPED_TRACE(mode);
    sim::Sim s(sim::Household::three_rooms());
    const Target target = living_room(s);
    const ClientRun run = run_client(mode, target.speaker, target.group);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(lines_containing(run.output, kDropped), 1u) << run.output;
    EXPECT_EQ(lines_containing(run.output, "client: refused 1, delivered "), 1u) << run.output;
  }
}

}  // namespace
