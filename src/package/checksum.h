// The 8-byte running checksum of a packaged file: S (32-bit, little-endian), then the sum and the
// exclusive or of the low bytes S took, then the sum and the exclusive or of the data bytes.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr std::uint32_t CHECKSUM_SIZE = 8;

// The running state in the fields of its stored form; all zero is the state after Reset.
struct ChecksumState {
  std::uint32_t s = 0;
  std::uint8_t lowSum = 0, lowXor = 0, dataSum = 0, dataXor = 0;
};

class FileChecksum {
 public:
  void Reset();
  // Feeds n bytes in order; the state carries over, so any split of a file gives the same result.
  void Update(const void* data, std::size_t n);
  // True when all eight bytes equal `expected`.
  bool Matches(const std::uint8_t expected[CHECKSUM_SIZE]) const;
  // The stored form: S little-endian, B4, B5, B6, B7.
  void Bytes(std::uint8_t out[CHECKSUM_SIZE]) const;

 private:
  ChecksumState state_;
};

// The reference byte loop: one multiply-add and four byte operations per byte.
void ChecksumBytewise(std::uint32_t& s, std::uint8_t& lowSum, std::uint8_t& lowXor, std::uint8_t& dataSum,
                      std::uint8_t& dataXor, const std::uint8_t* data, std::size_t n);

// One implementation of Update over a bare state. Every one gives the reference loop's state for
// every input and every split into calls.
using ChecksumUpdateFn = void (*)(ChecksumState& state, const std::uint8_t* data, std::size_t n);
struct ChecksumVariant {
  const char* name;
  ChecksumUpdateFn update;
};

constexpr std::size_t MAX_CHECKSUM_VARIANTS = 8;
struct ChecksumVariantList {
  ChecksumVariant items[MAX_CHECKSUM_VARIANTS];
  std::size_t count;
};

// The implementations that this processor can run, the reference loop first and the one that
// FileChecksum uses last. Tests and benchmarks reach every one of them through this.
ChecksumVariantList ChecksumVariants();
