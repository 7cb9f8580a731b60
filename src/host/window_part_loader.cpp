// The window module's loader.
#include "src/host/window_part_loader.hpp"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <cerrno>
#include <string>

#include "core/os_error.hpp"
#include "core/platform/exec_self.hpp"

// QtGui's global share context, which the web engine takes over (exported by QtGui, declared in
// its private headers). The application object makes one only when it is asked to at its start.
QOpenGLContext* qt_gl_global_share_context();
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace tessari::host {

Result<std::filesystem::path> window_module_path() {
  auto self = platform::own_executable();
  if (!self) return err(std::move(self).error());
  return self->parent_path() / window_module_name;
}

void prepare_web_engine() {
  if (qt_gl_global_share_context() != nullptr) return;
  // Set even when it cannot be made (no OpenGL, as on the offscreen platform), as the
  // application object does: the engine then draws without the GPU, and without one it crashes.
  auto* context = new QOpenGLContext();
  context->setFormat(QSurfaceFormat::defaultFormat());
  context->create();
  qt_gl_set_global_share_context(context);
}

Result<std::unique_ptr<WindowPart>> load_window_part(const std::filesystem::path& module,
                                                     const WindowPartSetup& setup) {
  struct stat info {};
  if (::stat(module.c_str(), &info) != 0) {
    if (errno == ENOENT) return err("the window module " + module.string() + " is missing");
    return err("could not read " + module.string() + ": " + last_os_error_text());
  }
  prepare_web_engine();
  // Loaded for good: the web engine cannot be unloaded once it ran.
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return err(why != nullptr ? std::string(why) : "could not load " + module.string());
  }
  auto factory = reinterpret_cast<WindowPartFactory>(::dlsym(handle, window_part_factory_name));
  if (factory == nullptr) return err(module.string() + " is not Tessari's window module");
  WindowPart* part = factory(window_part_version, &setup);
  if (part == nullptr) return err(module.string() + " is of another build of Tessari");
  return std::unique_ptr<WindowPart>(part);
}

}  // namespace tessari::host
