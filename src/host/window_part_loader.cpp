// The window module's loader.
#include "src/host/window_part_loader.hpp"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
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

namespace {

// Where the last switch `key` (such as "--disable-features=") begins in `flags`: the engine reads
// only the last one of a name.
std::size_t last_switch(std::string_view flags, std::string_view key) {
  std::size_t at = std::string_view::npos;
  for (std::size_t from = 0;;) {
    const std::size_t found = flags.find(key, from);
    if (found == std::string_view::npos) break;
    if (found == 0 || flags[found - 1] == ' ') at = found;
    from = found + key.size();
  }
  return at;
}

// `flags` with `item` in the comma list of the last switch `key` (as a switch of its own when
// there is none); an item of the same name (its text before any "=") is replaced.
std::string with_list_item(std::string_view flags, std::string_view key, std::string_view item) {
  const auto name = [](std::string_view one) { return one.substr(0, one.find('=')); };
  std::string out(flags);
  const std::size_t at = last_switch(out, key);
  if (at == std::string::npos) {
    if (!out.empty() && out.back() != ' ') out += ' ';
    out.append(key).append(item);
    return out;
  }
  const std::size_t begin = at + key.size();
  const std::size_t end = std::min(out.find(' ', begin), out.size());
  for (std::size_t one = begin; one < end;) {
    const std::size_t stop = std::min(out.find(',', one), end);
    if (name(std::string_view(out).substr(one, stop - one)) == name(item)) {
      out.replace(one, stop - one, item);
      return out;
    }
    one = stop + 1;
  }
  std::string added(end > begin ? "," : "");
  added += item;
  out.insert(end, added);
  return out;
}

}  // namespace

std::string with_disabled_feature(std::string_view flags, std::string_view feature) {
  return with_list_item(flags, "--disable-features=", feature);
}

std::string with_blink_setting(std::string_view flags, std::string_view name,
                               std::string_view value) {
  return with_list_item(flags, "--blink-settings=", std::string(name) + "=" + std::string(value));
}

void set_web_engine_scheme(bool dark) {
  const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  // Blink's preferred colour scheme: 0 dark, 1 light.
  const std::string switches =
      with_blink_setting(flags ? flags : "", "preferredColorScheme", dark ? "0" : "1");
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", switches.c_str(), 1);
}

void set_web_engine_switches() {
  const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  const std::string switches = with_disabled_feature(flags ? flags : "", "CompressParkableStrings");
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", switches.c_str(), 1);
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
