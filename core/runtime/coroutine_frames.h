#pragma once

// Included first by a file whose coroutines GCC would otherwise warn about: GCC 12 inlines Asio's
// recycling allocator for coroutine frames into the frame's destroy path and then warns that the
// matching operator delete "mismatches" it, though the pair is Asio's own. The warning stays on
// everywhere else.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
