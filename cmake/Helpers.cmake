include_guard(GLOBAL)

# ombrix_core_library(<name> [SHARED] SOURCES ... DEPS ...)
# One folder of core/ = one library. Headers are included as "<folder>/<file>.h" from core/.
function(ombrix_core_library name)
  cmake_parse_arguments(ARG "SHARED" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_SHARED)
    add_library(${name} SHARED ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/core" "${PROJECT_SOURCE_DIR}/core/include")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ombrix_warnings)
endfunction()

# ombrix_path_define(<target> <NAME> <path>)
# Compiles a file or folder of the source or build tree into <target> as the string macro NAME,
# written relative to the source tree: test and benchmark programs run from there (ctest's working
# directory, and where the scripts cd to). The same relative path in every clone keeps the compile
# command, and so the compiler cache's key, the same in every clone. <path> may be a generator
# expression ($<TARGET_FILE:...>).
function(ombrix_path_define target name path)
  target_compile_definitions(${target} PRIVATE
    ${name}="$<PATH:RELATIVE_PATH,${path},${PROJECT_SOURCE_DIR}>")
endfunction()

# ombrix_test(<name> LABELS ... SOURCES ... DEPS ...)
# One GoogleTest executable; every test case is registered with ctest under the given labels.
function(ombrix_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest GTest::gtest_main ombrix_warnings)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  # The test runs in the source tree (WORKING_DIRECTORY below).
  target_compile_definitions(${name} PRIVATE OMBRIX_SOURCE_DIR=".")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()

# ombrix_fuzzer(<name> SOURCES ... DEPS ...)
function(ombrix_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} ombrix_warnings)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY OMBRIX_FUZZERS ${name})
endfunction()

# ombrix_pch_ccache(<target>)
# Compiles <target> without ccache. ccache can cache a compilation that uses a precompiled header
# only when told to trust the header's macros and times, and with that trust it handed a release
# build objects made against another clone's headers: the core crashed at start (a record's layout
# differed between files). The few targets that use the Asio PCH are compiled every time instead.
function(ombrix_pch_ccache target)
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER "")
  endif()
endfunction()

# The shared precompiled Asio header, with gcc only. A clang PCH records the absolute paths of the
# headers it was made from and checks them whenever it is used: one restored from the compiler
# cache could point into another clone, so clang builds (asan, fuzz) go without it, at about 5 %
# more compile time on a core file, and every file of theirs can reuse another clone's cache.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(OMBRIX_ASIO_PCH ON)
else()
  set(OMBRIX_ASIO_PCH OFF)
endif()

# ombrix_reuse_asio_pch(<target>)
# Compiles <target> with the precompiled Asio header of wexo_runtime (core/runtime/pch.h) instead
# of parsing Asio again in every file. The target must link wexo_runtime and use the same
# compiler flags (every target here does; -Winvalid-pch turns a mismatch into an error).
# Libraries share wexo_runtime's copy (-fPIC); executables share wexo_runtime_pch_exe's (-fPIE).
function(ombrix_reuse_asio_pch target)
  if(NOT OMBRIX_ASIO_PCH)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_precompile_headers(${target} REUSE_FROM wexo_runtime_pch_exe)
  else()
    target_precompile_headers(${target} REUSE_FROM wexo_runtime)
  endif()
  ombrix_pch_ccache(${target})
endfunction()
