# Checks that a shared library's dynamic symbol table defines exactly the expected names.
#   cmake -DNM=<nm> -DLIB=<library> -DEXPECTED=<name,name,...> -P check_exports.cmake
#   cmake -DNM=<nm> -DLIB=<library> -DEXPECTED_FILE=<file, one name a line> -P check_exports.cmake
execute_process(COMMAND "${NM}" -D --defined-only "${LIB}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(found "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (.+)$")
    # Absolute symbols are version nodes made by the linker, not code.
    if(NOT CMAKE_MATCH_1 STREQUAL "A")
      string(REGEX REPLACE "@.*$" "" name "${CMAKE_MATCH_2}")
      list(APPEND found "${name}")
    endif()
  endif()
endforeach()
if(DEFINED EXPECTED_FILE)
  file(STRINGS "${EXPECTED_FILE}" expected REGEX "^[A-Za-z_]")
else()
  string(REPLACE "," ";" expected "${EXPECTED}")
endif()
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exports of ${LIB}:\n  found:    ${found}\n  expected: ${expected}")
endif()
