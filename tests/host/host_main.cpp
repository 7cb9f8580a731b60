// The host tests' main: the application object is made before any test runs, as the program
// does, on arguments that carry the web engine's switches; the web part registers its page scheme
// when it is first made.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "core/platform/start_environment.hpp"
#include "host/host_support.hpp"

namespace {
std::unique_ptr<tessari::host::EngineArguments> arguments;
}  // namespace

tessari::host::EngineArguments& tessari::testing::engine_arguments() {
  return *arguments;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  tessari::platform::keep_start_environment();
  arguments = std::make_unique<tessari::host::EngineArguments>(argc, argv);
  QApplication application(arguments->argc(), arguments->argv());
  QApplication::setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
