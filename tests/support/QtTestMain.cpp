// The main() of every app test program: GoogleTest inside a QApplication.
//
// Widgets are tested on the offscreen platform unless the environment names another (the window
// and hotkey tests run under Xvfb with QT_QPA_PLATFORM=xcb). Listing the tests needs no display.

#include <QApplication>
#include <QByteArray>

#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) {
      testing::InitGoogleMock(&argc, argv);
      return RUN_ALL_TESTS();
    }
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
  }
  QApplication app(argc, argv);
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
