#include "support/sim_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "support/live.h"

extern char** environ;

namespace ombrix_bench {

SimProcess::SimProcess(const std::string& program, size_t players, const std::string& base) {
  int out[2];
  if (::pipe(out) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string count = std::to_string(players);
  std::vector<std::string> argv_text = {program, "--players", count, "--base", base};
  std::vector<char*> argv;
  for (std::string& a : argv_text) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start " + program);
  }
  FILE* lines = ::fdopen(out[0], "r");
  char line[8192];
  const std::string_view key = "OMBRIX_MANUAL_IPS=";
  while (lines != nullptr && std::fgets(line, sizeof line, lines) != nullptr) {
    std::string_view text(line);
    if (text.starts_with(key)) {
      text.remove_prefix(key.size());
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
      }
      m_manual_ips = text;
      m_ips = split_list(text);
      break;
    }
  }
  // The child writes nothing more that matters; closing the pipe must not stop it.
  m_lines = lines;
  if (m_ips.empty()) {
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    if (m_lines != nullptr) {
      std::fclose(m_lines);
    }
    throw std::runtime_error("wexo-sim printed no addresses");
  }
}

SimProcess::~SimProcess() {
  ::kill(m_pid, SIGTERM);
  int status = 0;
  ::waitpid(m_pid, &status, 0);
  if (m_lines != nullptr) {
    std::fclose(m_lines);
  }
}

std::string loopback_base() {
  const auto pid = static_cast<uint32_t>(::getpid());
  return "127." + std::to_string(64 + ((pid >> 8) & 127)) + "." + std::to_string(pid & 255) + ".1";
}

}  // namespace ombrix_bench
