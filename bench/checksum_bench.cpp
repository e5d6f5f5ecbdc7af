// The checksum benchmark with Google Benchmark (native build). Repetitions are interleaved at random
// so that memcpy and the checksum see the same machine state; the summary takes their medians.
#include "checksum_bench.h"

#include <benchmark/benchmark.h>

#include <map>

namespace {

// Set in main before any benchmark is registered or run; every pass reads the buffers through this
// pointer.
bench::Buffers* buffers;

// Each iteration is one pass over the whole buffer, so bytes are iterations times BUFFER_SIZE,
// multiplied in 64 bits: 10 iterations of 256 MiB is 2.5 GiB, already past 32 bits.
void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bench::BUFFER_SIZE));
}

void BM_Memcpy(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bench::MemcpyPass(*buffers));
  SetBytes(state);
}

void BM_Checksum(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bench::ChecksumPass(*buffers));
  SetBytes(state);
}

// The variant's update function arrives as the extra argument given to RegisterBenchmark.
void BM_Variant(benchmark::State& state, ChecksumUpdateFn update) {
  for (auto _ : state) benchmark::DoNotOptimize(bench::VariantPass(*buffers, update));
  SetBytes(state);
}

// Keeps each benchmark's median rate for the summary, and prints the usual table.
class Collector : public benchmark::ConsoleReporter {
 public:
  Collector() : ConsoleReporter(OO_Tabular) {}
  // Keyed by the registered name, such as "memcpy" or "variant/…", holding bytes per second.
  std::map<std::string, double> medians;
  void ReportRuns(const std::vector<Run>& runs) override {
    // Only the median aggregate row of each benchmark is kept; at() throws when that row lacks the
    // counter.
    for (const Run& run : runs)
      if (run.aggregate_name == "median") medians[run.run_name.function_name] = run.counters.at("bytes_per_second");
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Defaults that the command line may override.
  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=5";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  char minTime[] = "--benchmark_min_time=0.3";
  // Inserted just after the program name, so flags given on the command line come later and
  // override them.
  args.insert(args.begin() + 1, {repetitions, interleave, aggregates, minTime});
  std::printf("(the table counts G/s as 2^30 bytes per second, the summary below as 10^9)\n");
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());

  bench::Buffers b;
  buffers = &b;
  benchmark::RegisterBenchmark("memcpy", BM_Memcpy)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("checksum", BM_Checksum)->Unit(benchmark::kMillisecond);
  const ChecksumVariantList list = ChecksumVariants();
  // Kept so that each variant's median can be looked up by the same name after the run.
  std::vector<std::string> names;
  for (std::size_t i = 0; i < list.count; ++i) {
    names.push_back(std::string("variant/") + list.items[i].name);
    benchmark::RegisterBenchmark(names.back().c_str(), BM_Variant, list.items[i].update)->Unit(benchmark::kMillisecond);
  }
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  std::vector<bench::Rate> variants;
  // substr(8) drops the "variant/" prefix; a name with no median reads as 0 through operator[],
  // giving 0 GB/s.
  for (const std::string& name : names) variants.push_back({name.substr(8), collector.medians[name] / 1e9});
  bench::PrintSummary("native", collector.medians["checksum"] / 1e9, collector.medians["memcpy"] / 1e9, variants);
  return 0;
}
