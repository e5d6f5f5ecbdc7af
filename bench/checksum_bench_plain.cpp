// The checksum benchmark for the Windows build, run under Wine. Debian ships Google Benchmark only
// as a library built for Linux, without its sources, so this build times the same passes with a
// small harness of its own: rounds that interleave memcpy, the checksum and every variant, each
// pass timed on its own, and the median of the rounds, printed like the native build's summary.
#include <algorithm>
#include <chrono>

#include "checksum_bench.h"

namespace {

constexpr int ROUNDS = 7;

template <class Pass>
double Time(Pass pass, volatile std::uint8_t& sink) {
  const auto start = std::chrono::steady_clock::now();
  sink = static_cast<std::uint8_t>(sink + pass());
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return static_cast<double>(bench::BUFFER_SIZE) / took.count() / 1e9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  bench::Buffers b;
  const ChecksumVariantList list = ChecksumVariants();
  std::vector<double> memcpyRates, checksumRates;
  std::vector<std::vector<double>> variantRates(list.count);
  volatile std::uint8_t sink = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    memcpyRates.push_back(Time([&] { return bench::MemcpyPass(b); }, sink));
    checksumRates.push_back(Time([&] { return bench::ChecksumPass(b); }, sink));
    for (std::size_t i = 0; i < list.count; ++i)
      variantRates[i].push_back(Time([&] { return bench::VariantPass(b, list.items[i].update); }, sink));
  }
  std::vector<bench::Rate> variants;
  for (std::size_t i = 0; i < list.count; ++i) variants.push_back({list.items[i].name, Median(variantRates[i])});
  std::printf("median of %d interleaved rounds\n", ROUNDS);
  bench::PrintSummary("win32", Median(checksumRates), Median(memcpyRates), variants);
  return 0;
}
