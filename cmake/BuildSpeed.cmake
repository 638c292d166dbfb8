include_guard(GLOBAL)
# How long a build takes: CI builds everything three times (asan, default, fuzz) on two cores.

# lld links the many sanitizer-instrumented test executables several times faster than the
# default linker. OMBRIX_LINKER=default keeps the compiler's own choice.
set(OMBRIX_LINKER "lld" CACHE STRING "Linker the compiler is told to use (lld, gold or default)")
if(NOT OMBRIX_LINKER STREQUAL "default")
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=${OMBRIX_LINKER}" OMBRIX_HAVE_LINKER_${OMBRIX_LINKER})
  if(OMBRIX_HAVE_LINKER_${OMBRIX_LINKER})
    add_link_options("-fuse-ld=${OMBRIX_LINKER}")
  else()
    message(STATUS "-fuse-ld=${OMBRIX_LINKER} does not work here; using the default linker")
  endif()
endif()
