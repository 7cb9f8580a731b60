// The Settings screen's part of the state answer.
#include "core/ipc/ui_state_settings.hpp"

#include "core/build_settings.hpp"
#include "core/platform/gpu_probe.hpp"
#include "core/text/unicode.hpp"
#include "core/update/update_texts.hpp"

namespace tessari {
namespace {

std::string path_text(const std::filesystem::path& path) {
  return text::to_valid_utf8(path.native());
}

}  // namespace

UiSettings build_ui_settings(const App& app) {
  UiSettings s;
  s.stored = app.config;
  s.gpu = std::string(platform::gpu_verdict_text(app.gpu.verdict));
  s.drop_folder = path_text(app.paths.capture_dir);
  s.log_folder = path_text(app.paths.logs);
  s.app_version = build::version;
  s.tessari_version = build::server_version;
  return s;
}

UiUpdate build_ui_update(const App& app) {
  const update::UpdateState& u = app.update;
  const std::uint64_t now = app.clock->clock_now_ms();
  UiUpdate out;
  update::UpdateStageText stage = update::update_stage(u, now);
  out.stage = std::move(stage.words);
  out.kind = stage.stage;
  out.version = u.phase.version().value_or("");
  const bool just_checked = !u.check_asked && update::found_nothing_just_now(u, now);
  out.said = just_checked ? "checked just now" : update::update_status_text(u);
  out.installable = update::update_ready(u);
  out.available = app.update.built_in;
  return out;
}

}  // namespace tessari
