// The whole download job against the in-memory simulated stick on virtual
// time, with the full generated image set (or, without it, a synthetic set
// of the delivered sizes), once with the stick's modelled answer latency and
// once with a stick that answers at once. Reports the virtual duration
// against the pause floor, the pause ledger of the same set's update against
// a stick that answers and re-enumerates at once (bench/update_floor.h), and
// the processor time per streamed megabyte.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>

#include "firmware/embedded_files.h"
#include "ui/instant_update.h"
#include "ui/update_rig.h"
#include "update_floor.h"

namespace lx70 {
namespace {

std::map<std::string, Bytes> FullSizeSet() {
#ifdef LX70_IMAGE_SET_DIR_BUILT
  std::map<std::string, Bytes> set = testing::SmallImageSet();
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
  return testing::DeliveredSizeSet();
}

// The pause floor for this set: the ledger of its update against a stick
// that answers at once.
double FloorMs(const std::map<std::string, Bytes>& set) {
  const testing::InstantUpdate instant = testing::RunInstantUpdate(set);
  return instant.passed ? bench::FloorMs(*instant.pauses, 0) : 0;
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
    state.PauseTiming();
    result.floorMs = FloorMs(set);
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
