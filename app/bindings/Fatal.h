#pragma once

// The bindings' fatal stop: a broken binding (an interface mismatch, a failed buffer operation, a
// cancelled call, any failure of an operation that cannot fail) leaves nothing sensible to do, so
// the process ends with the message on standard error.

#include <exception>
#include <string_view>

namespace ombrix {

[[noreturn]] void fatalError(std::string_view message) noexcept;

// Runs `body`; any exception it throws stops the process with the exception's text.
template <class Body>
decltype(auto) fatalOnError(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    fatalError(e.what());
  } catch (...) {
    fatalError("unknown exception");
  }
}

}  // namespace ombrix
