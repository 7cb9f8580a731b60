// Boxes in the states most tests start from: ready to run (a folder store, a name, every
// companion program in the install folder, optionally a Pass token) and running (both children
// up, the tunnel up and the token accepted).
#pragma once

#include <fstream>
#include <string>

#include "core/credentials/credential_entry.hpp"
#include "core/supervisor/supervisor_control.hpp"
#include "support/test_app.hpp"

namespace tessari::testing {

// The Pass token the boxes store.
inline constexpr const char* box_token = "tsp_0123456789abcdefghij";

// The five companion programs as placeholder files in the install folder.
inline void place_programs(TestApp& t) {
  for (const char* p : {"tessari-server.exe", "tessari-pass-edge.exe", "cloudflared.exe",
                        "ffmpeg.exe", "ffprobe.exe"}) {
    std::ofstream(t.app.paths.app_dir / p) << "x";
  }
}

// A folder store under the test folder and the box's name.
inline void set_folder_store(TestApp& t, const std::string& name = "box") {
  t.app.config.storage.provider = Provider::local;
  t.app.config.storage.dir = (t.dir / "clips").string();
  t.app.config.name = name;
}

// A box ready to run, its children asked to start: nothing runs until a supervisor round.
inline void make_ready(TestApp& t, bool with_token, const std::string& name = "box") {
  set_folder_store(t, name);
  place_programs(t);
  if (with_token) t.store(credentials::pass_token, box_token);
  start_children(t.app);
}

// A box whose children run: the token stored and accepted, the tunnel up. Set in place, as the
// supervisor leaves it, without a round.
inline void make_running(TestApp& t, const std::string& name = "box") {
  set_folder_store(t, name);
  t.store(credentials::pass_token, box_token);
  t.app.pass.has_token = true;
  t.app.supervision.wanted = true;
  t.app.supervision.server.running = true;
  t.app.supervision.connector.running = true;
  t.children->set_running(platform::ChildKind::server);
  t.children->set_running(platform::ChildKind::connector);
  t.app.pass.tunnel_up = true;
  t.app.pass.verdict = PassVerdict::accepted;
}

}  // namespace tessari::testing
