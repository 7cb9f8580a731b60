// The supervisor's move step during a copy, holding the App lock while it applies the output
// that waited since the last round: 10,000 lines (progress, then copied) of a pass that planned
// 2,000 clips. The goal is under 5 ms of lock time per round; the step holds the lock for the
// whole round while copying (it asks the server only while waiting or after a final pass).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/credentials/credential_entry.hpp"
#include "core/storage/move_clips.hpp"
#include "support/running_box.hpp"
#include "support/scripted_pass.hpp"
#include "support/test_app.hpp"

namespace {

using namespace tessari;

void BM_move_round_with_10000_waiting_lines(benchmark::State& state) {
  testing::TestApp t;
  testing::make_running(t);
  Storage card;
  card.provider = Provider::b2;
  card.endpoint = "https://s3.example";
  card.bucket = "b";
  t.app.storage.picked_card = card;
  t.store(credentials::s3_access_next, "a");
  t.store(credentials::s3_secret_next, "s");
  auto spawner = std::make_unique<testing::ScriptedSpawner>();
  auto script = spawner->next();
  t.app.spawner = std::move(spawner);
  if (!start_move(t.app).ok()) state.SkipWithError("the copy did not start");
  SharedApp shared(std::move(t.app));
  const MoveAsking ask = real_move_asking();

  std::vector<std::string> plan;
  for (int i = 0; i < 2000; ++i) {
    plan.push_back("migrate: plan c" + std::to_string(100000 + i) + " objects=2 bytes=200000000");
  }
  plan.push_back("migrate: plan clips=2000 objects=4000 bytes=400000000000");
  script->out.assign(plan.begin(), plan.end());
  advance_move(shared, ask);

  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 10000; ++i) {
      const int clip = 100000 + (round * 10000 + i) / 5 % 2000;
      const std::string key = "tessari/clips/c" + std::to_string(clip) + "/video.mp4";
      script->out.push_back(i % 5 == 4 ? "migrate: copied " + key + " size=100000000"
                                       : "migrate: progress " + key + " " +
                                             std::to_string(i % 5 * 20000000) + "/100000000");
    }
    ++round;
    state.ResumeTiming();
    benchmark::DoNotOptimize(advance_move(shared, ask));
  }
}
BENCHMARK(BM_move_round_with_10000_waiting_lines)->Unit(benchmark::kMillisecond);

}  // namespace
