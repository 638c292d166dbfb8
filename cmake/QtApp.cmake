include_guard(GLOBAL)

# Qt code of ours compiles with strict string and keyword rules (Q_SIGNALS, Q_SLOTS, Q_EMIT).
add_library(ombrix_qt_strict INTERFACE)
target_compile_definitions(ombrix_qt_strict INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING QT_NO_KEYWORDS
  QT_NO_FOREACH QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)

# ombrix_app_library(<name> SOURCES ... DEPS ...)
# One folder of app/ = one static library. Headers are included as "<folder>/<File>.h" from app/.
function(ombrix_app_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/app")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} ombrix_qt_strict PRIVATE ombrix_warnings)
endfunction()

# ombrix_qt_test(<name> LABELS ... SOURCES ... DEPS ... [TIMEOUT s] [WRAPPER cmd...])
# One GoogleTest executable with a Qt main (tests/support/QtTestMain.cpp: a QApplication on the
# offscreen platform unless the environment names another). Without WRAPPER every test case is its
# own ctest entry; with WRAPPER (xvfb-run, dbus-run-session ...) the whole executable runs once
# under it as one entry.
function(ombrix_qt_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;PLATFORM" "SOURCES;DEPS;LABELS;WRAPPER" ${ARGN})
  # PLATFORM: the Qt platform of a test run without a wrapper, "offscreen" unless given (the
  # offscreen platform with a configuration file gives it screens of a chosen size).
  if(NOT ARG_PLATFORM)
    set(ARG_PLATFORM offscreen)
  endif()
  # The shared main() is compiled once, not once per test program.
  if(NOT TARGET ombrix_qt_test_main)
    add_library(ombrix_qt_test_main OBJECT "${PROJECT_SOURCE_DIR}/tests/support/QtTestMain.cpp")
    target_link_libraries(ombrix_qt_test_main PRIVATE Qt6::Widgets GTest::gmock GTest::gtest
      ombrix_qt_strict ombrix_warnings)
  endif()
  add_executable(${name} ${ARG_SOURCES} $<TARGET_OBJECTS:ombrix_qt_test_main>)
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} Qt6::Test Qt6::Widgets GTest::gmock GTest::gtest
    ombrix_qt_strict ombrix_warnings)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests" "${PROJECT_SOURCE_DIR}/app")
  # The test runs in the source tree (WORKING_DIRECTORY below).
  target_compile_definitions(${name} PRIVATE OMBRIX_SOURCE_DIR=".")
  ombrix_path_define(${name} OMBRIX_BINARY_DIR "${PROJECT_BINARY_DIR}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(ARG_WRAPPER)
    add_test(NAME ${name} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${name}>
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}")
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
  else()
    gtest_discover_tests(${name}
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=${ARG_PLATFORM}"
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
