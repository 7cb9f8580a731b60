// The Capture screen's part of the state answer.
#include "core/ipc/ui_state_capture.hpp"

#include "core/capture/obs_profile.hpp"

namespace tessari {

UiCapture build_ui_capture(const App& app) {
  return UiCapture{app.capture.account, app.capture.sharex_file, app.capture.obs_folder,
                   std::string(capture::obs_encoder(app.gpu.verdict)), app.capture.tokens};
}

}  // namespace tessari
