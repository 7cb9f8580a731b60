// Cost of one hidden program run: start /bin/true through the launcher thread inside the job,
// drain its (empty) output and reap it.
#include <benchmark/benchmark.h>

#include "core/platform/hidden_run.hpp"

namespace {

void BM_RunHiddenTrue(benchmark::State& state) {
  const tessari::platform::EnvMap env;
  for (auto _ : state) {
    auto out = tessari::platform::run_hidden("/bin/true", {}, env, nullptr);
    if (!out.ok() || out->code != 0) state.SkipWithError("the run failed");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_RunHiddenTrue)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace
