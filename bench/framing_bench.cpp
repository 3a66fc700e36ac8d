// Framing and FCS throughput against Boost.CRC's CRC-16/X-25 on the same
// data in the same run. After the runs, one line per data size gives our
// FCS throughput as a multiple of Boost's.
#include <benchmark/benchmark.h>

#include <boost/crc.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "link/framing.h"

namespace {

using BoostX25 = boost::crc_optimal<16, 0x1021, 0xFFFF, 0xFFFF, true, true>;

constexpr std::int64_t kBlock = 1024;                // a typical request
constexpr std::int64_t kLarge = 22LL * 1024 * 1024;  // a whole image set

// Pseudo-random bytes with a fixed seed, so every run sees the same data.
const std::vector<std::uint8_t>& Data(std::int64_t size) {
  static std::map<std::int64_t, std::vector<std::uint8_t>> cache;
  std::vector<std::uint8_t>& data = cache[size];
  if (data.empty()) {
    std::mt19937 random(0x4C583730u);
    data.resize(static_cast<std::size_t>(size));
    for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(random() >> 24);
  }
  return data;
}

// Our FCS must equal Boost's on the data, or the comparison means nothing.
bool SameCrc(const std::vector<std::uint8_t>& data) {
  BoostX25 boost;
  boost.process_bytes(data.data(), data.size());
  const auto ours = static_cast<std::uint16_t>(~lx70::FcsUpdate(lx70::kFcsInit, data.data(), data.size()));
  return boost.checksum() == ours;
}

void BM_FcsCheckCrc(benchmark::State& state) {
  const auto& data = Data(state.range(0));
  if (!SameCrc(data)) state.SkipWithError("FCS differs from Boost's CRC-16/X-25");
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop's idiom
    benchmark::DoNotOptimize(lx70::CheckCrc(data.data(), data.size()));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_BoostCrc(benchmark::State& state) {
  const auto& data = Data(state.range(0));
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop's idiom
    BoostX25 crc;
    crc.process_bytes(data.data(), data.size());
    benchmark::DoNotOptimize(crc.checksum());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_FcsEncodeFrame(benchmark::State& state) {
  const auto& data = Data(state.range(0));
  std::vector<std::uint8_t> out(lx70::MaxFrameSize(data.size()));
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop's idiom
    benchmark::DoNotOptimize(lx70::EncodeFrame(data.data(), data.size(), true, out.data(), out.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_FcsDecodeFrame(benchmark::State& state) {
  const auto& data = Data(state.range(0));
  std::vector<std::uint8_t> frame(lx70::MaxFrameSize(data.size()));
  frame.resize(lx70::EncodeFrame(data.data(), data.size(), true, frame.data(), frame.size()));
  std::vector<std::uint8_t> work(frame.size());
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop's idiom
    // Decoding works in place, so each pass starts from a fresh copy; the
    // copy is a small part of the time and is counted in it.
    std::memcpy(work.data(), frame.data(), frame.size());
    const lx70::DecodeResult result = lx70::DecodeFrame(work.data(), work.size(), true);
    if (!result.ok) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(result.length);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_FcsCheckCrc)->Arg(kBlock)->Arg(kLarge);
BENCHMARK(BM_BoostCrc)->Arg(kBlock)->Arg(kLarge);
BENCHMARK(BM_FcsEncodeFrame)->Arg(kBlock)->Arg(kLarge);
BENCHMARK(BM_FcsDecodeFrame)->Arg(kBlock)->Arg(kLarge);

// The console output as usual, plus each run's bytes per second by
// benchmark and argument (averaged over repetitions).
class ThroughputReporter : public benchmark::ConsoleReporter {
 public:
  // Plain columns: a reporter made here does not see --benchmark_color, and
  // colour codes would only clutter logs.
  ThroughputReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end()) continue;
      Sample& s = samples_[run.run_name.function_name][run.run_name.args];
      s.sum += it->second.value;
      ++s.count;
    }
  }

  // Mean bytes per second, 0 when the benchmark did not run.
  double Throughput(const std::string& function, const std::string& args) const {
    const auto f = samples_.find(function);
    if (f == samples_.end()) return 0;
    const auto a = f->second.find(args);
    if (a == f->second.end() || a->second.count == 0) return 0;
    return a->second.sum / a->second.count;
  }

 private:
  struct Sample {
    double sum = 0;
    int count = 0;
  };
  std::map<std::string, std::map<std::string, Sample>> samples_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ThroughputReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  for (const std::int64_t size : {kBlock, kLarge}) {
    const std::string args = std::to_string(size);
    const double ours = reporter.Throughput("BM_FcsCheckCrc", args);
    const double boost = reporter.Throughput("BM_BoostCrc", args);
    if (ours <= 0 || boost <= 0) continue;
    std::printf("FCS vs Boost.CRC at %lld bytes: %.2fx (Fcs %.1f MB/s, Boost %.1f MB/s)\n",
                static_cast<long long>(size), ours / boost, ours / 1e6, boost / 1e6);
  }
  return 0;
}
