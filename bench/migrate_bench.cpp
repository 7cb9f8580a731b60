// Reading a migrate pass's output: "migrate: progress" lines of a pass that planned 2,000 clips,
// applied one by one as the supervisor does; the goal is at least 2 million lines per second on
// one core. A mixed pass (plan, progress, copied lines) is measured beside it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/server/migrate_output.hpp"

namespace {

using namespace tessari;

constexpr int planned_clips = 2000;

MovePass planned_pass() {
  MovePass pass;
  for (int i = 0; i < planned_clips; ++i) {
    read_migrate_output(
        pass, "migrate: plan c" + std::to_string(100000 + i) + " objects=3 bytes=300000000");
  }
  read_migrate_output(pass, "migrate: plan clips=2000 objects=6000 bytes=600000000000");
  return pass;
}

std::vector<std::string> progress_lines() {
  std::vector<std::string> lines;
  for (int i = 0; i < 4096; ++i) {
    const int clip = 100000 + (i / 64) % planned_clips;
    lines.push_back("migrate: progress tessari/clips/c" + std::to_string(clip) + "/video.mp4 " +
                    std::to_string(i % 64 * 1048576) + "/100000000");
  }
  return lines;
}

void BM_ProgressLines(benchmark::State& state) {
  MovePass pass = planned_pass();
  const std::vector<std::string> lines = progress_lines();
  std::size_t i = 0;
  for (auto _ : state) {
    read_migrate_output(pass, lines[i]);
    i = (i + 1) % lines.size();
  }
  benchmark::DoNotOptimize(pass.partial_bytes.size());
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProgressLines);

void BM_WholePass(benchmark::State& state) {
  std::vector<std::string> lines;
  for (int i = 0; i < 500; ++i) {
    const std::string id = 'c' + std::to_string(100000 + i);
    lines.push_back("migrate: plan " + id + " objects=1 bytes=1000000");
  }
  lines.push_back("migrate: plan clips=500 objects=500 bytes=500000000");
  for (int i = 0; i < 500; ++i) {
    const std::string key = "clips/c" + std::to_string(100000 + i) + "/video.mp4";
    for (int p = 1; p <= 8; ++p) {
      lines.push_back("migrate: progress " + key + " " + std::to_string(p * 125000) + "/1000000");
    }
    lines.push_back("migrate: copied " + key + " size=1000000");
  }
  lines.push_back("migrate: done copied=500 skipped=0 failed=0");
  for (auto _ : state) {
    MovePass pass;
    for (const auto& line : lines) read_migrate_output(pass, line);
    benchmark::DoNotOptimize(pass.finished_bytes);
  }
  state.counters["lines/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * lines.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholePass);

}  // namespace
