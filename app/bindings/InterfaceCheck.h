#pragma once

// The once-per-process proof that the libraries the app talks to were built from the same
// interface definition as the app (wexo/wexo_interface.h). Every call into a library reaches its
// check first; a mismatch stops the process, because every later call would exchange buffers that
// one side does not expect.

namespace ombrix {

// libwexo_core: the contract version, then the 47 checksums in the definition's order (core_start,
// the 43 operations, the three listener callbacks). Only when all match is the listener table
// registered with the core, then the model check runs. Runs once; later calls read the outcome.
void ensureWexoCoreInitialized();

// libwexo_model: its contract version and the checksum of its error-text export. Runs once.
void ensureWexoModelInitialized();

}  // namespace ombrix
