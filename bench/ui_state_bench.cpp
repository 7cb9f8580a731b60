// The cost of one state answer for the settings page: build_ui_state of a running box reached
// through the Pass (bucket store, keys and token stored, accounts listed) and its JSON.
#include <benchmark/benchmark.h>

#include "core/credentials/credential_entry.hpp"
#include "core/ipc/build_ui_state.hpp"
#include "core/ipc/ui_state_json.hpp"
#include "support/running_box.hpp"
#include "support/test_app.hpp"

namespace {

void make_clipbox(tessari::testing::TestApp& t) {
  tessari::testing::make_running(t, "clipbox");
  tessari::Config& c = t.app.config;
  c.storage = {tessari::Provider::r2, "https://account.r2.example", "clips", "auto", "", false, ""};
  c.discord.guild_id = "123456789012345678";
  c.discord.account = "owner";
  c.cap = {2500000000, true};
  c.last_move = {"2026-10-01 12:00", "b2", 40};
  t.store(tessari::credentials::s3_access, "access-key-id");
  t.store(tessari::credentials::s3_secret, "secret-access-key");
  t.app.accounts.names = {"owner", "friend", "guest"};
  t.app.accounts.linked_accounts = {"owner"};
  t.app.capture.account = "owner";
  t.app.storage.live_stats = tessari::admin::ServerStats{120, 1250000000, 0};
  t.app.storage.live_verdict = tessari::StoreVerdict::reachable;
}

void BM_BuildUiStateJson(benchmark::State& state) {
  tessari::testing::TestApp t;
  make_clipbox(t);
  for (auto _ : state) {
    std::string json = tessari::build_ui_state_json(t.app);
    benchmark::DoNotOptimize(json);
  }
  const tessari::UiState ui = tessari::build_ui_state(t.app);
  if (ui.tray.state != "running" || ui.route.shown) state.SkipWithError("not running");
}
BENCHMARK(BM_BuildUiStateJson);

void BM_BuildUiState(benchmark::State& state) {
  tessari::testing::TestApp t;
  make_clipbox(t);
  for (auto _ : state) {
    tessari::UiState ui = tessari::build_ui_state(t.app);
    benchmark::DoNotOptimize(ui);
  }
}
BENCHMARK(BM_BuildUiState);

void BM_UiStateJson(benchmark::State& state) {
  tessari::testing::TestApp t;
  make_clipbox(t);
  const tessari::UiState ui = tessari::build_ui_state(t.app);
  for (auto _ : state) {
    std::string json = tessari::ui_state_json(ui);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_UiStateJson);

}  // namespace
