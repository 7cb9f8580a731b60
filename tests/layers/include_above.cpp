// Built as code of core/state (tests/layers/CMakeLists.txt): includes a header of core/update,
// a layer above it, so it must not compile there; built with the whole core it compiles.
#include "core/update/version.hpp"

bool layers_probe_include(std::string_view text) {
  return tessari::update::is_version(text);
}
