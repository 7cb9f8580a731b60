// The desktop program as the end-to-end tests run it: the owner's program with the tests' hooks.
#include <cstdlib>

#include "hooks/test_hooks.hpp"

int main(int argc, char** argv) {
  // Its thread reads nothing of the environment, which the program writes as it starts.
  tessari::test_hooks::serve_heap_in_use([](const char* name) { return std::getenv(name); });
  return tessari::run_program(argc, argv, tessari::test_hooks::program_hooks());
}
