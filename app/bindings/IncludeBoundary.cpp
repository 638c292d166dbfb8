// The bindings see the core only through its C interface (core/include). The core's internal
// headers must not be reachable from here; if one is, a dependency has leaked core/ into the
// include path.

#if __has_include("model/records.h") || __has_include("lib/operations.h")
#error "the core's internal headers are on the bindings' include path"
#endif
