#pragma once

// Files written under a temporary name of this process's own and then renamed onto their final
// name, as the core's caches write theirs. Two processes (two instances of the app, or a core
// that is shutting down beside its successor) may write into one folder at once: each writes
// through its own name, so neither truncates or renames the other's half-written file.
//
// A temporary file is held (flock(2), exclusive) from the moment it is opened until it has been
// renamed or closed. One that nobody holds is what a killed or failed writer left behind:
// sweep_temp_files removes those and leaves the ones being written.

#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace wexo_runtime {

// "<final_name>.<pid>.tmp": the name this process writes `final_name` through.
std::string temp_name_for(std::string_view final_name);

class TempFile {
 public:
  TempFile() = default;
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // Closes the file, which lets go of it; the file itself stays unless renamed or removed.
  ~TempFile();

  // Opens `name` in the folder `dir_fd` (which must outlive the file), creating it, holds it and
  // only then empties it: a writer of the same name in another process is waited for, never
  // truncated. A link in place of the file is refused.
  static TempFile open(int dir_fd, std::string name, std::error_code& ec);

  bool is_open() const { return m_held >= 0; }
  const std::string& name() const { return m_name; }
  // The descriptor to write the contents through.
  int fd() const { return m_writer; }
  // Writes all of `bytes` through fd().
  std::error_code write(std::string_view bytes);
  // Closes fd() and reports what closing reports (a network file system tells its write errors
  // there). The file stays held.
  std::error_code finish();
  // Renames the file onto `final_name` in its folder, then closes it.
  std::error_code rename_to(const std::string& final_name);
  // Removes the file, then closes it.
  void remove();

 private:
  void close_all();

  int m_dir = -1;
  std::string m_name;
  int m_held = -1;    // holds the lock until the file is renamed, removed or closed
  int m_writer = -1;  // the contents are written through this one
};

// Removes every regular file of the folder `dir_fd` whose name `is_temp` accepts and that no
// writer holds: a leftover of a killed process or of a failed write. Returns the names of those
// still being written. Links are neither followed nor removed.
std::vector<std::string> sweep_temp_files(int dir_fd,
                                          const std::function<bool(std::string_view)>& is_temp);

}  // namespace wexo_runtime
