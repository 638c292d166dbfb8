include_guard(GLOBAL)

# Libraries compiled into the shipped binaries that leave no trace a linker records (header-only
# or static): name=Debian package whose copyright file holds the notice. What the binaries link
# dynamically is read from them when the notices are made.
set(OMBRIX_COMPILED_IN
  "nlohmann/json=nlohmann-json3-dev"
  "Boost (Asio, Beast, JSON and other header-only parts)=libboost1.81-dev"
  CACHE INTERNAL "Header-only and static third-party libraries")

# Licence names of the system's libraries whose Debian copyright file names none (a free-form
# file, or one whose stanzas cover single files only): Debian source package=licence, read from
# the licence texts those files hold. The notices test fails for a linked library that has none.
set(OMBRIX_LICENCE_NAMES
  "libjpeg-turbo=IJG, BSD-3-clause and Zlib"
  "libwebp=BSD-3-clause"
  "libxcb=MIT (X11)"
  "libxkbcommon=MIT (X11) and similar permissive licences"
  "libzip=BSD-3-clause"
  CACHE INTERNAL "Licence names of system libraries whose copyright file names none")

# What a system library's licence asks the documentation of a program built on it to say, by
# Debian source package. The IJG licence of libjpeg-turbo (README.ijg, condition 2): a program
# shipped as executable code states that it is based in part on the Independent JPEG Group's work.
set(OMBRIX_LICENCE_STATEMENTS
  "libjpeg-turbo=This software is based in part on the work of the Independent JPEG Group."
  CACHE INTERNAL "Statements the licences of system libraries ask for")

# ombrix_third_party_notices(OUTPUT <file> TARGETS <shipped executables and libraries>...)
# Writes the notices beside the executable from what the targets link, the icons compiled in and
# the Retro page's player bundle, again whenever one of them changes.
function(ombrix_third_party_notices)
  cmake_parse_arguments(ARG "" "OUTPUT" "TARGETS" ${ARGN})
  # Lists travel to the script joined by "|".
  set(binaries "")
  foreach(target IN LISTS ARG_TARGETS)
    list(APPEND binaries "$<TARGET_FILE:${target}>")
  endforeach()
  list(JOIN binaries "|" binaries)
  list(JOIN OMBRIX_COMPILED_IN "|" compiled_in)
  list(JOIN OMBRIX_LICENCE_NAMES "|" licence_names)
  list(JOIN OMBRIX_LICENCE_STATEMENTS "|" licence_statements)
  set(retro "${PROJECT_SOURCE_DIR}/resources/retro")
  set(map "${retro}/node_modules/webamp/built/webamp.bundle.min.js.map")
  set(inputs
    "${PROJECT_SOURCE_DIR}/cmake/GenerateNotices.cmake"
    "${PROJECT_SOURCE_DIR}/resources/notices/head.txt"
    "${PROJECT_SOURCE_DIR}/resources/notices/licences.txt"
    "${PROJECT_SOURCE_DIR}/app/widgets/resources/symbols/LICENSE"
    "${retro}/package-lock.json"
    "${retro}/bundle-licences.txt")
  if(EXISTS "${map}")
    list(APPEND inputs "${map}")
  endif()
  add_custom_command(OUTPUT "${ARG_OUTPUT}"
    COMMAND ${CMAKE_COMMAND}
      "-DOUTPUT=${ARG_OUTPUT}"
      "-DBINARIES=${binaries}"
      "-DBUILD_DIR=${PROJECT_BINARY_DIR}"
      "-DCOMPILED_IN=${compiled_in}"
      "-DLICENCE_NAMES=${licence_names}"
      "-DLICENCE_STATEMENTS=${licence_statements}"
      "-DICONS_LICENCE=${PROJECT_SOURCE_DIR}/app/widgets/resources/symbols/LICENSE"
      "-DBUNDLE_MAP=${map}"
      "-DBUNDLE_LOCK=${retro}/package-lock.json"
      "-DBUNDLE_LICENCES=${retro}/bundle-licences.txt"
      "-DTEMPLATE_DIR=${PROJECT_SOURCE_DIR}/resources/notices"
      -P "${PROJECT_SOURCE_DIR}/cmake/GenerateNotices.cmake"
    DEPENDS ${inputs} ${ARG_TARGETS}
    COMMENT "Listing the third-party notices of what the build ships"
    VERBATIM)
  add_custom_target(ombrix_notices ALL DEPENDS "${ARG_OUTPUT}")
endfunction()
