// The desktop program as the end-to-end tests run it: the owner's program with the tests' hooks.
#include "hooks/test_hooks.hpp"

int main(int argc, char** argv) {
  return tessari::run_program(argc, argv, tessari::test_hooks::program_hooks());
}
