// Linked as code of core/state (tests/layers/CMakeLists.txt): calls a function of core/update, a
// layer above it, declared here so that it compiles, so it must not link there; linked with the
// whole core it links.
#include <string_view>

namespace tessari::update {
bool is_version(std::string_view text);
}

int main(int argc, char** argv) {
  return argc > 0 && tessari::update::is_version(argv[0]) ? 0 : 1;
}
