// The main() of the web-engine tests: the "ombrix" scheme must be registered before the
// application object exists, as the app does it.

#include <QApplication>

#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "retro/RetroWebPage.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) {
      testing::InitGoogleMock(&argc, argv);
      return RUN_ALL_TESTS();
    }
  }
  ombrix::prepareRetroEngine();
  QApplication app(argc, argv);
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
