// The cost of one status refresh as the supervisor does it every cycle: the snapshot of a
// running box reached through the Pass, its headline and the five tray menu texts.
#include <benchmark/benchmark.h>

#include "core/app/app.hpp"
#include "core/supervisor/status.hpp"
#include "core/supervisor/tray_texts.hpp"

namespace {

using tessari::platform::ChildKind;

// A child table in which the instance runs.
class RunningHost final : public tessari::platform::WindowsHost {
 public:
  std::string describe() const override { return "RunningHost"; }
  tessari::Status host_spawn(ChildKind, const tessari::platform::ChildCommand&) override {
    return tessari::err("not here");
  }
  bool host_running(ChildKind kind) const override { return kind == ChildKind::Instance; }
  std::optional<tessari::platform::Exit> host_take_exit(ChildKind) override { return {}; }
  tessari::Status host_break(ChildKind) override { return {}; }
  tessari::Status host_kill(ChildKind) override { return {}; }
  std::vector<std::string> host_take_lines(ChildKind) override { return {}; }
  tessari::Status host_end_stale(std::uint32_t, const std::string&) override { return {}; }
};

void BM_StatusRefresh(benchmark::State& state) {
  tessari::App app;
  app.host = std::make_unique<RunningHost>();
  app.config.name = "  clipbox ";
  app.config.storage.provider = tessari::Provider::r2;
  app.config.storage.endpoint = "https://account.r2.example";
  app.config.storage.bucket = "clips";
  app.has_pass_token = true;
  app.run_wanted = true;
  app.tunnel_up = true;
  app.verdict = tessari::PassVerdict::accepted;
  app.server_quiet = true;
  app.instance.running = true;
  app.sidecar.running = true;
  for (auto _ : state) {
    const tessari::StatusView view = tessari::status_view(app);
    std::string headline = tessari::status_headline(view);
    auto menu = tessari::tray_menu_texts(view);
    benchmark::DoNotOptimize(headline);
    benchmark::DoNotOptimize(menu);
  }
  const auto view = tessari::status_view(app);
  if (view.code != tessari::StatusCode::online) state.SkipWithError("not online");
}
BENCHMARK(BM_StatusRefresh)->Repetitions(15)->ReportAggregatesOnly(true);

}  // namespace
