// The whole download job against the in-memory simulated stick on virtual
// time, with the full generated image set (or, without it, a synthetic set
// of the delivered sizes). Reports the virtual duration against the floor
// that the job's own fixed pauses and progress pacing set for this set, and
// the processor time per streamed megabyte.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>

#include "firmware/embedded_files.h"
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

// Raises of the percentage in a paced stage and the pause they cost.
double PacedPauseMs(std::uint64_t length, int start, int end, bool modem) {
  const std::uint64_t blocks = length == 0 ? 1 : (length + 1023) / 1024;
  const std::uint64_t step = (length / 1024) / static_cast<std::uint64_t>(end - start);
  const std::uint64_t raises = step == 0 ? blocks : blocks / step;
  double ms = 0;
  for (std::uint64_t i = 1; i <= raises; ++i) {
    const std::uint64_t percent = static_cast<std::uint64_t>(start) + i;
    ms += modem ? 50 : 500;
    if (modem && percent % 15 == 0) ms += 2000;
  }
  return ms;
}

// The job's fixed pauses on a path without a single failed try, and the
// one-second pauses after each port search that finds the stick at once.
double FloorMs(const std::map<std::string, Bytes>& set) {
  double ms = 0;
  ms += 3000 + 10000 + 1000 + 200;            // quiet, AT+WRST, port wait, after item 22
  ms += 500 + 50 + 50 + 50 + 5000;            // the switch into the downloader
  ms += 5000 + 2000;                          // after loading, after go
  ms += 2000 + 2000 + 10000;                  // probe, partition table, before NAND
  ms += PacedPauseMs(set.at("amss.mbn").size(), 26, 50, true);
  ms += PacedPauseMs(set.at("efs.mbn").size(), 51, 80, false);
  ms += 3000 + 1000 + 1000;                   // stream reset, port wait, first comeback pass
  ms += 1000 + 1000 + 1000 + 500 + 500 + 2000 + 1000 + 3000;  // final wait and flags
  return ms;
}

struct Result {
  double virtualMs = 0;
  double floorMs = 0;
  double cpuMs = 0;
  double megabytes = 0;
  bool ok = false;
};
Result g_result;

void BM_WholeUpdate(benchmark::State& state) {
  const std::map<std::string, Bytes> set = FullSizeSet();
  double bytes = 0;
  for (const auto& [name, b] : set) {
    if (name != "NVApp.ini") bytes += static_cast<double>(b.size());
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = std::make_unique<testing::UpdateRig>(StickConfig{}, FaultScript{}, set);
    rig->PrepareLineOne();
    state.ResumeTiming();
    const std::clock_t cpuStart = std::clock();
    const std::uint64_t virtualStart = rig->clock.NowMs();
    const int ok = RunDownloadJob(rig->view->Environment(), 0);
    g_result.cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    g_result.virtualMs = static_cast<double>(rig->clock.NowMs() - virtualStart);
    g_result.ok = ok == 1 && rig->stick.Judge(testing::ExpectedFlash(set)).Passed();
    state.PauseTiming();
    rig.reset();
    state.ResumeTiming();
  }
  g_result.floorMs = FloorMs(set);
  g_result.megabytes = bytes / 1e6;
  state.counters["virtual_s"] = g_result.virtualMs / 1000;
  state.counters["floor_s"] = g_result.floorMs / 1000;
}
BENCHMARK(BM_WholeUpdate)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lx70

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& r = lx70::g_result;
  if (!r.ok) std::printf("the update did not complete correctly\n");
  std::printf("virtual %.1f s, floor %.1f s, ratio %.3f, cpu %.1f ms/MB\n", r.virtualMs / 1000, r.floorMs / 1000,
              r.floorMs > 0 ? r.virtualMs / r.floorMs : 0.0, r.megabytes > 0 ? r.cpuMs / r.megabytes : 0.0);
  return r.ok ? 0 : 1;
}
