// The default program through GIO's content types and application lookup.
#include "core/platform/default_program.hpp"

#include <gio/gio.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "core/os_error.hpp"
#include "core/text/unicode.hpp"

namespace tessari::platform {
namespace {

struct GFreeText {
  void operator()(gchar* text) const { g_free(text); }
};
struct Unref {
  void operator()(GAppInfo* app) const { g_object_unref(app); }
};

}  // namespace

Result<std::string> default_program_for(const std::filesystem::path& path) {
  const std::string name = text::to_valid_utf8(path.filename().native());
  const auto none = [&] { return err("no program is set to open " + name); };
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) return err(os_error_text(error ? error.value() : ENOENT));
  std::unique_ptr<gchar, GFreeText> type;
  if (std::filesystem::is_directory(status)) {
    type.reset(g_strdup("inode/directory"));
  } else {
    gboolean uncertain = FALSE;
    type.reset(g_content_type_guess(path.filename().c_str(), nullptr, 0, &uncertain));
    if (uncertain) return none();
  }
  std::unique_ptr<GAppInfo, Unref> app(g_app_info_get_default_for_type(type.get(), FALSE));
  if (!app) return none();
  const char* app_name = g_app_info_get_name(app.get());
  return std::string(app_name ? app_name : "");
}

}  // namespace tessari::platform
