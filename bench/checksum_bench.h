// What both benchmark harnesses measure: FileChecksum::Update over a 256 MiB buffer of random bytes
// in 1 MiB chunks (as the update run feeds it), each implementation this processor runs, and memcpy
// of the same buffer, all in one run; then the summary both builds print alike.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "package/checksum.h"

namespace bench {

constexpr std::size_t BUFFER_SIZE = std::size_t{256} << 20;
constexpr std::size_t CHUNK_SIZE = std::size_t{1} << 20;

struct Buffers {
  std::vector<std::uint8_t> source, target;
  Buffers() : source(BUFFER_SIZE), target(BUFFER_SIZE) {
    std::mt19937 rng(2024);
    for (std::size_t i = 0; i < BUFFER_SIZE; i += 4) {
      const auto r = static_cast<std::uint32_t>(rng());  // 32-bit values in a wider type on LP64
      std::memcpy(&source[i], &r, 4);
    }
    std::memset(target.data(), 1, BUFFER_SIZE);  // fault every page in before timing
  }
};

// One pass of FileChecksum; its first byte, so that the work cannot be dropped.
inline std::uint8_t ChecksumPass(const Buffers& b) {
  FileChecksum sum;
  sum.Reset();
  for (std::size_t at = 0; at < BUFFER_SIZE; at += CHUNK_SIZE) sum.Update(b.source.data() + at, CHUNK_SIZE);
  std::uint8_t out[CHECKSUM_SIZE];
  sum.Bytes(out);
  return out[0];
}

inline std::uint8_t VariantPass(const Buffers& b, ChecksumUpdateFn update) {
  ChecksumState state;
  for (std::size_t at = 0; at < BUFFER_SIZE; at += CHUNK_SIZE) update(state, b.source.data() + at, CHUNK_SIZE);
  return static_cast<std::uint8_t>(state.s ^ state.lowXor);
}

inline std::uint8_t MemcpyPass(Buffers& b) {
  std::memcpy(b.target.data(), b.source.data(), BUFFER_SIZE);
  return b.target[BUFFER_SIZE / 2];
}

struct Rate {
  std::string name;
  double gbPerSecond;
};

// The same closing lines from both harnesses: every rate and its ratio to memcpy's.
inline void PrintSummary(const char* build, double checksum, double memcpyRate, const std::vector<Rate>& variants) {
  const ChecksumVariantList list = ChecksumVariants();
  const auto ratio = [&](double rate) { return memcpyRate > 0 ? rate / memcpyRate : 0.0; };
  std::printf("\n== %s build: 256 MiB, 1 MiB chunks, GB/s = 10^9 bytes per second\n", build);
  std::printf("  memcpy                   %6.2f GB/s\n", memcpyRate);
  for (const Rate& r : variants)
    std::printf("  variant %-16s %6.2f GB/s  %5.2f of memcpy\n", r.name.c_str(), r.gbPerSecond, ratio(r.gbPerSecond));
  std::printf("  checksum                 %6.2f GB/s  %5.2f of memcpy  (FileChecksum::Update, %s)\n", checksum,
              ratio(checksum), list.items[list.count - 1].name);
  std::fflush(stdout);
}

}  // namespace bench
