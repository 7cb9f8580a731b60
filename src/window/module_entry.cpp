// The window module's one entry: the C-linkage factory the window host looks up after loading it.
#include "src/window/web_windows.hpp"

extern "C" __attribute__((visibility("default"))) tessari::host::WindowPart*
tessari_make_window_part(int version, const tessari::host::WindowPartSetup* setup) {
  try {
    return tessari::host::make_window_part(version, setup);
  } catch (...) {
    return nullptr;
  }
}
