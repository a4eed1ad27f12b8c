// In-memory throughput of the payload cipher and the CRC text (the command-line comparisons
// against openssl and cat are in foundation.sh).
#include <benchmark/benchmark.h>

#include "common/FileCrc.h"
#include "common/uAESCommon.h"

namespace {

common::TCipherSettings Settings() {
  common::TCipherSettings s;
  s.DefaultKey = "0123456789abcdef0123456789abcdef";
  return s;
}

void BM_EncryptDecrypt(benchmark::State& state) {
  std::string text(static_cast<size_t>(state.range(0)), 'x');
  auto s = Settings();
  for (auto _ : state) {
    auto enc = common::EncryptText(text, s.DefaultKey, s);
    benchmark::DoNotOptimize(common::DecryptText(enc, s.DefaultKey, s));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_EncryptDecrypt)->Arg(1 << 10)->Arg(1 << 20)->Arg(16 << 20);

void BM_Crc32(benchmark::State& state) {
  std::string data(static_cast<size_t>(state.range(0)), 'y');
  for (auto _ : state) benchmark::DoNotOptimize(common::Crc32(data));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(256 << 10);

}  // namespace

BENCHMARK_MAIN();
