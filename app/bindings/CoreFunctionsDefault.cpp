// The table of the libraries the application is linked with.
//
// libwexo_core.so does not export the core object's functions yet (start, clone, free, the
// table registration and the 43 operations); those are looked up by name when the table is first
// used, and stay null while the library lacks them (a call then stops the process naming the
// export). Once the library exports them, move OMBRIX_CORE_PENDING_EXPORTS into the linked lists
// below and drop the look-up: nothing else changes.

#include <dlfcn.h>

#include "bindings/CoreFunctions.h"

#define OMBRIX_CORE_LINKED_EXPORTS(X) \
  X(ffi_wexo_core_buffer_from_bytes)  \
  X(ffi_wexo_core_buffer_free)        \
  X(ffi_wexo_core_contract_version)

#define OMBRIX_CORE_PENDING_EXPORTS(X)              \
  X(wexo_core_fn_clone_wexocore)                    \
  X(wexo_core_fn_free_wexocore)                     \
  X(wexo_core_fn_func_core_start)                   \
  X(wexo_core_fn_init_callback_vtable_corelistener) \
  OMBRIX_CORE_METHOD_EXPORTS(X)

namespace ombrix {

namespace {

template <class Fn>
Fn lookUp(const char* name) {
  // RTLD_DEFAULT searches the libraries loaded with the program, libwexo_core.so among them.
  return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

CoreFunctions makeDefault() {
  CoreFunctions t;
#define OMBRIX_LINK(name) t.name = &::name;
#define OMBRIX_LINK_CHECKSUM(suffix, signature) \
  t.wexo_core_checksum_##suffix = &::wexo_core_checksum_##suffix;
#define OMBRIX_LOOK_UP(name) t.name = lookUp<decltype(t.name)>(#name);
  OMBRIX_MODEL_EXPORTS(OMBRIX_LINK)
  OMBRIX_CORE_LINKED_EXPORTS(OMBRIX_LINK)
  WEXO_CORE_INTERFACE_FUNCTIONS(OMBRIX_LINK_CHECKSUM)
  OMBRIX_CORE_PENDING_EXPORTS(OMBRIX_LOOK_UP)
#undef OMBRIX_LINK
#undef OMBRIX_LINK_CHECKSUM
#undef OMBRIX_LOOK_UP
  return t;
}

}  // namespace

const CoreFunctions& defaultCoreFunctions() {
  static const CoreFunctions table = makeDefault();
  return table;
}

}  // namespace ombrix
