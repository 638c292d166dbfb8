// The table of the libraries the application is linked with: every member is the export itself,
// so a library that lacks one fails the link rather than the first call.

#include "bindings/CoreFunctions.h"

namespace ombrix {

namespace {

CoreFunctions makeDefault() {
  CoreFunctions t;
#define OMBRIX_LINK(name) t.name = &::name;
#define OMBRIX_LINK_CHECKSUM(suffix, signature) \
  t.wexo_core_checksum_##suffix = &::wexo_core_checksum_##suffix;
  OMBRIX_MODEL_EXPORTS(OMBRIX_LINK)
  OMBRIX_CORE_BASE_EXPORTS(OMBRIX_LINK)
  OMBRIX_CORE_METHOD_EXPORTS(OMBRIX_LINK)
  WEXO_CORE_INTERFACE_FUNCTIONS(OMBRIX_LINK_CHECKSUM)
#undef OMBRIX_LINK
#undef OMBRIX_LINK_CHECKSUM
  return t;
}

}  // namespace

const CoreFunctions& defaultCoreFunctions() {
  static const CoreFunctions table = makeDefault();
  return table;
}

}  // namespace ombrix
