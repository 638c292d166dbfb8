/*
 * Writes the message as one line to standard error, flushes it and aborts, so no destructors or
 * exit handlers run.
 */
#include "bindings/Fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ombrix {

void fatalError(std::string_view message) noexcept {
  std::string line = "Fatal error: ";
  line += message;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace ombrix
