// The .reg parser on files of 1 MB and 10 MB of driver sections: the time per
// byte must not grow with the size. Ends with one line giving the 10 MB
// parse time as a multiple of ten 1 MB parses (about 1 when linear).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/reg_file.h"

namespace {

std::string RegText(std::size_t bytes) {
  std::string text = "Windows Registry Editor Version 5.00\r\n";
  for (int i = 0; text.size() < bytes; ++i) {
    text += "\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_2F3C&PID_" + std::to_string(i) +
            "\\Device Parameters]\r\n\"PortName\"=\"COM" + std::to_string(i % 250) + "\"\r\n\"Count\"=dword:00000001\r\n";
  }
  return text;
}

void ParseOnce(const std::string& text) {
  std::vector<lx70::RegKey> keys;
  std::string error;
  if (!lx70::ParseRegFile(text, &keys, &error)) std::abort();
  lx70::RegKeyIndex index(std::move(keys));
  benchmark::DoNotOptimize(index.Find("SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_2F3C&PID_7\\Device Parameters"));
}

void BM_ParseRegFile(benchmark::State& state) {
  const std::string text = RegText(static_cast<std::size_t>(state.range(0)) << 20);
  for (auto _ : state) ParseOnce(text);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseRegFile)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

double SecondsFor(const std::string& text, int times) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < times; ++i) ParseOnce(text);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const std::string small = RegText(1u << 20);
  const std::string large = RegText(10u << 20);
  const double tenSmall = SecondsFor(small, 10);
  const double oneLarge = SecondsFor(large, 1);
  std::printf("reg_file: 10 MB parse %.3f s, ten 1 MB parses %.3f s, ratio %.2f\n", oneLarge, tenSmall,
              oneLarge / tenSmall);
  benchmark::Shutdown();
  return 0;
}
