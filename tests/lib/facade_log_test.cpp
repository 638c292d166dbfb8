// The core's own log lines as a user sees them on standard output, read from a child process
// (the log sink is process-wide and its first installation wins, so each filter needs a process
// of its own).

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct ChildOutput {
  int exit_code = -1;
  std::vector<std::string> lines;  // each without its time and the space after it
  std::string err;
};

// Reads one pipe to its end.
std::string drain_fd(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

// Runs the child with the current environment minus WEXO_LOG and NO_COLOR, plus `set`.
ChildOutput run_child(const char* mode, const std::map<std::string, std::string>& set) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (!entry.starts_with("WEXO_LOG=") && !entry.starts_with("NO_COLOR=")) {
      env.emplace_back(entry);
    }
  }
  for (const auto& [name, value] : set) {
    env.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  for (std::string& e : env) {
    envp.push_back(e.data());
  }
  envp.push_back(nullptr);
  std::string path = WEXO_CORE_LOG_CHILD;
  std::string mode_arg = mode;
  char* argv[] = {path.data(), mode_arg.data(), nullptr};

  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  for (int fd : {out[0], out[1], err[0], err[1]}) {
    posix_spawn_file_actions_addclose(&actions, fd);
  }
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(out[0]);
    close(err[0]);
    ADD_FAILURE() << "could not start " << path << ": " << std::strerror(rc);
    return {};
  }
  // The child writes little to standard error, so reading standard output first cannot block it.
  const std::string text = drain_fd(out[0]);
  ChildOutput result;
  result.err = drain_fd(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;

  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (line.starts_with("\x1b[")) {
      // Coloured: kept whole.
      result.lines.push_back(line);
      continue;
    }
    // "2025-03-01T08:05:09.123456Z " is 28 characters.
    EXPECT_GE(line.size(), 28u) << line;
    EXPECT_EQ(line.substr(26, 2), "Z ") << line;
    result.lines.push_back(line.size() >= 28 ? line.substr(28) : line);
  }
  return result;
}

bool has(const ChildOutput& out, const std::string& line) {
  for (const std::string& l : out.lines) {
    if (l == line) {
      return true;
    }
  }
  return false;
}

std::string all(const ChildOutput& out) {
  std::string text;
  for (const std::string& l : out.lines) {
    text += l + "\n";
  }
  return text + out.err;
}

TEST(CoreLog, ARuntimeThatCannotStart) {
  const ChildOutput out = run_child("no-runtime", {{"NO_COLOR", "1"}});
  EXPECT_EQ(out.exit_code, 0) << all(out);
  EXPECT_EQ(out.lines, std::vector<std::string>{"ERROR could not start the core runtime"})
      << all(out);
  // The listener went back before core_start returned.
  EXPECT_EQ(out.err, "released=1\n");

  // Error lines are written whatever the filter lets through below them; "off" writes nothing.
  EXPECT_EQ(run_child("no-runtime", {{"NO_COLOR", "1"}, {"WEXO_LOG", "error"}}).lines.size(), 1u);
  EXPECT_TRUE(run_child("no-runtime", {{"NO_COLOR", "1"}, {"WEXO_LOG", "off"}}).lines.empty());
}

TEST(CoreLog, StatusLinesAndTheShutdown) {
  // Default filter: info and above, no debug line.
  const ChildOutput plain = run_child("statuses", {{"NO_COLOR", "1"}});
  EXPECT_EQ(plain.exit_code, 0) << all(plain);
  EXPECT_TRUE(has(plain, " INFO core status status=Discovering")) << all(plain);
  EXPECT_TRUE(has(plain, " INFO core status status=NoSpeakers")) << all(plain);
  EXPECT_FALSE(has(plain, "DEBUG unsubscribed timed_out=false")) << all(plain);

  const ChildOutput debug = run_child("statuses", {{"NO_COLOR", "1"}, {"WEXO_LOG", "debug"}});
  EXPECT_EQ(debug.exit_code, 0) << all(debug);
  EXPECT_TRUE(has(debug, "DEBUG unsubscribed timed_out=false")) << all(debug);

  // Only the core's own target.
  const ChildOutput core_only = run_child(
      "statuses", {{"NO_COLOR", "1"}, {"WEXO_LOG", "wexo_core=debug,wexo_core::engine=off"}});
  EXPECT_EQ(core_only.lines, std::vector<std::string>{"DEBUG unsubscribed timed_out=false"})
      << all(core_only);

  // Colour: the level is coloured, the time dimmed.
  const ChildOutput coloured = run_child("statuses", {});
  EXPECT_NE(all(coloured).find("Z\x1b[0m \x1b[32m INFO\x1b[0m core status status=Discovering\n"),
            std::string::npos)
      << all(coloured);
}

}  // namespace
