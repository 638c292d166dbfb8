#pragma once

// A wexo-sim child process serving a household on loopback until it is dropped, so that the
// speakers count neither in the measured process's memory nor in its CPU time.

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace ombrix_bench {

class SimProcess {
 public:
  // Starts `program` (wexo-sim) with `--players players --base base` and waits for its
  // OMBRIX_MANUAL_IPS line.
  SimProcess(const std::string& program, size_t players, const std::string& base);
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  const std::vector<std::string>& ips() const { return m_ips; }
  // The addresses as OMBRIX_MANUAL_IPS takes them.
  const std::string& manual_ips() const { return m_manual_ips; }

 private:
  pid_t m_pid = 0;
  FILE* m_lines = nullptr;
  std::vector<std::string> m_ips;
  std::string m_manual_ips;
};

// A block of loopback addresses of this process's own (the same scheme the tests use), so that
// runs beside the tests or another simulator do not collide on port 1400.
std::string loopback_base();

}  // namespace ombrix_bench
