// The whole download job against the in-memory simulated stick on virtual
// time, with the full generated image set (or, without it, a synthetic set
// of the delivered sizes), once with the stick's modelled answer latency and
// once with a stick that answers at once. Reports the virtual duration
// against the pause floor that the job's own fixed pauses and progress
// pacing set for this set (bench/update_floor.h), and the processor time per
// streamed megabyte.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>

#include "firmware/embedded_files.h"
#include "update_floor.h"
#include "ui/update_rig.h"

namespace lx70 {
namespace {

std::map<std::string, Bytes> FullSizeSet() {
  std::map<std::string, Bytes> set = testing::SmallImageSet();
#ifdef LX70_IMAGE_SET_DIR_BUILT
  StickImageSet loaded;
  std::string error;
  if (LoadStickImageSet(LX70_IMAGE_SET_DIR_BUILT, &loaded, &error)) {
    for (const StickImageFiles& f : StickImageSetFiles()) {
      if (f.header != nullptr) set[f.header] = loaded.images.at(f.type).header;
      set[f.data] = loaded.images.at(f.type).data;
    }
    set["partition.mbn"] = loaded.partition;
    set["armprg.bin"] = loaded.programmer;
    return set;
  }
#endif
  // The delivered sizes with the small set's contents repeated.
  for (const EmbeddedFile& f : kEmbeddedFiles) {
    auto it = set.find(std::string(f.fileName));
    if (it == set.end()) continue;
    Bytes grown;
    while (grown.size() < f.deliveredSize) grown.insert(grown.end(), it->second.begin(), it->second.end());
    grown.resize(f.deliveredSize);
    it->second = grown;
  }
  return set;
}

// The pause floor for this set.
double FloorMs(const std::map<std::string, Bytes>& set) {
  bench::UpdateFloorInput input;
  for (const auto& [name, bytes] : set) input.sizes[name] = bytes.size();
  return bench::UpdateFloorMs(input);
}

struct Result {
  double virtualMs = 0;
  double floorMs = 0;
  double cpuMs = 0;
  double megabytes = 0;
  bool ok = false;
};
// [0]: the stick's modelled answer latency (1 ms per answer, 5 ms per AT
// reply); [1]: a stick that answers at once, so that what the job takes
// above the floor is its own waiting (and the stick's re-enumerations).
Result g_results[2];

StickConfig StickWithLatency(bool instant) {
  StickConfig config;
  if (instant) {
    config.answerLatencyMs = 0;
    config.streamWriteLatencyMs = 0;
    config.atLatencyMs = 0;
  }
  return config;
}

void BM_WholeUpdate(benchmark::State& state) {
  Result& result = g_results[state.range(0)];
  const std::map<std::string, Bytes> set = FullSizeSet();
  double bytes = 0;
  for (const auto& [name, b] : set) {
    if (name != "NVApp.ini") bytes += static_cast<double>(b.size());
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = std::make_unique<testing::UpdateRig>(StickWithLatency(state.range(0) != 0), FaultScript{}, set);
    rig->PrepareLineOne();
    state.ResumeTiming();
    const std::clock_t cpuStart = std::clock();
    const std::uint64_t virtualStart = rig->clock.NowMs();
    const int ok = RunDownloadJob(rig->view->Environment(), 0);
    result.cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    result.virtualMs = static_cast<double>(rig->clock.NowMs() - virtualStart);
    result.ok = ok == 1 && rig->stick.Judge(testing::ExpectedFlash(set)).Passed();
    result.floorMs = FloorMs(set);
    state.PauseTiming();
    rig.reset();
    state.ResumeTiming();
  }
  result.megabytes = bytes / 1e6;
  state.counters["virtual_s"] = result.virtualMs / 1000;
  state.counters["floor_s"] = result.floorMs / 1000;
}
BENCHMARK(BM_WholeUpdate)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lx70

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bool ok = true;
  for (int instant = 0; instant < 2; ++instant) {
    const auto& r = lx70::g_results[instant];
    if (!r.ok) std::printf("the update did not complete correctly\n");
    ok = ok && r.ok;
    std::printf("%s: virtual %.1f s, pause floor %.1f s, ratio %.3f, cpu %.1f ms/MB\n",
                instant != 0 ? "stick answering at once" : "stick latency as modelled", r.virtualMs / 1000,
                r.floorMs / 1000, r.floorMs > 0 ? r.virtualMs / r.floorMs : 0.0,
                r.megabytes > 0 ? r.cpuMs / r.megabytes : 0.0);
  }
  return ok ? 0 : 1;
}
