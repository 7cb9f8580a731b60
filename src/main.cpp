// The desktop program as the owner runs it: no hooks of any kind.
#include "src/program.hpp"

int main(int argc, char** argv) {
  return tessari::run_program(argc, argv, {});
}
