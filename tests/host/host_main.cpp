// The host tests' main: the page scheme is registered and the application object made before
// any test runs, as the program does.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>

#include "src/host/page_scheme.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  tessari::host::register_page_scheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
