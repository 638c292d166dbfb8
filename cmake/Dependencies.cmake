# Everything comes from Debian 12 packages (scripts/deps installs them).
find_package(Threads REQUIRED)
find_package(Boost 1.81 CONFIG REQUIRED COMPONENTS url)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(IDN2 REQUIRED IMPORTED_TARGET libidn2)
if(OMBRIX_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(OMBRIX_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# The desktop app (Qt 6.4 on Debian 12).
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Concurrent Gui Widgets Network DBus Svg)
# Retro Mode: its page runs in a web view and talks to the app over a web channel.
find_package(Qt6 6.4 REQUIRED COMPONENTS WebEngineCore WebEngineWidgets WebChannel Quick)
# Skin archives are opened and checked with libzip before anything else reads them; the archive
# the Retro page gets is written anew, with zlib's checksum. The tests' and benchmarks' skin
# archives (zip bombs among them) are packed with zlib.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
find_package(ZLIB REQUIRED)
if(OMBRIX_BUILD_TESTS)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
  # Qt compiles each test's own folders into it (for QFINDTESTDATA and QTEST_MAIN, which no test
  # here uses); absolute paths in the compile command would keep a clone from reusing the
  # compiler cache of another.
  get_target_property(ombrix_qt_test_defs Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
  list(FILTER ombrix_qt_test_defs EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
  set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${ombrix_qt_test_defs}")
endif()
# Album art: JPEG, PNG and WebP decoded with the decoders' own limits (app/model/ArtDecoders.h).
pkg_check_modules(ART_DECODERS REQUIRED IMPORTED_TARGET libjpeg libpng libwebp)
# Global hotkeys: X11 key grabs and key names.
pkg_check_modules(X11KEYS REQUIRED IMPORTED_TARGET xcb xkbcommon xkbcommon-x11)
if(OMBRIX_BUILD_TESTS)
  pkg_check_modules(XCB_XTEST REQUIRED IMPORTED_TARGET xcb-xtest)
endif()
