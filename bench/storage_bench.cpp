// The storage part's costs: the state answer with every storage value filled (a checked bucket
// home, statistics, a picked folder card with its check, a kept bucket with keys, a set-up
// record, a cap) built and written as JSON; and reading a StorageForm from the page's argument
// text as the dispatcher and save_storage do.
#include <benchmark/benchmark.h>

#include <string>

#include "core/credentials/credential_entry.hpp"
#include "core/ipc/build_ui_state.hpp"
#include "core/ipc/command_args.hpp"
#include "core/ipc/command_table.hpp"
#include "core/storage/store_forms.hpp"
#include "support/running_box.hpp"
#include "support/test_app.hpp"

namespace {

using namespace tessari;

void make_storage_box(testing::TestApp& t) {
  testing::make_running(t, "clipbox");
  Config& c = t.app.config;
  c.storage = {Provider::r2, "https://account.r2.example", "clips", "auto", "tessari/", false, ""};
  c.kept = Storage{Provider::b2,
                   "https://s3.eu-central-003.backblazeb2.example",
                   "old-clips",
                   "",
                   "",
                   false,
                   ""};
  c.cap = {250000000000, true};
  c.last_move = {"2026-10-01 12:00", "b2", 40};
  t.store(credentials::s3_access, "access-key-id");
  t.store(credentials::s3_secret, "secret-access-key");
  t.store(credentials::s3_access_kept, "kept-access-key-id");
  t.store(credentials::s3_secret_kept, "kept-secret-access-key");
  StorageState& s = t.app.storage;
  s.live_stats = admin::ServerStats{1200, 125000000000, 250000000000};
  s.live_check = LiveCheck{admin::CheckVerdict::ok, "s3: clips answered in 84 ms"};
  s.live_verdict = StoreVerdict::reachable;
  s.live_checked_at = 1000;
  s.cap_saved = true;
  s.picked_card = Storage{Provider::local, "", "", "", "", false, "/srv/next-clips"};
  s.picked_check = StoreVerdict::writable;
  s.folder_check =
      FolderCheck{1800000000000, 125000000000, "room for every clip", StoreVerdict::writable};
  s.move.stage = MoveStage::ready;
  s.move.checked_plan_clips = 1200;
  s.move.checked_plan_bytes = 125000000000;
  s.setup.provider = Provider::b2;
  s.setup.deleted = true;
  setup_ready(s.setup);
  t.clock->now_ms = 75000;
}

void BM_BuildUiStateJsonFullStorage(benchmark::State& state) {
  testing::TestApp t;
  make_storage_box(t);
  for (auto _ : state) {
    std::string json = build_ui_state_json(t.app);
    benchmark::DoNotOptimize(json);
  }
  const UiState ui = build_ui_state(t.app);
  if (!ui.storage.picked || !ui.storage.kept || !ui.storage.check || ui.storage.live.size.empty())
    state.SkipWithError("the storage part is not full");
}
BENCHMARK(BM_BuildUiStateJsonFullStorage);

const std::string bucket_args =
    R"({"form":{"provider":"r2","endpoint":"https://0123456789abcdef.r2.cloudflarestorage.com",)"
    R"("bucket":"tessari-clips","region":"","key_prefix":"","force_path_style":false,)"
    R"("access_key":"0123456789abcdef0123456789abcdef",)"
    R"("secret_key":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"}})";

// From the argument text: the dispatcher's reading and check, then the body's reading.
void BM_ReadStorageForm(benchmark::State& state) {
  const auto args_spec = ipc::find_command("save_storage")->args;
  for (auto _ : state) {
    const ipc::CommandArgs args(bucket_args);
    if (!args.check("save_storage", args_spec)) state.SkipWithError("refused");
    auto form = read_storage_form(args.record("form"));
    benchmark::DoNotOptimize(form);
  }
}
BENCHMARK(BM_ReadStorageForm);

}  // namespace
