// The 8-byte running checksum of a packaged file: S (32-bit, little-endian), then the sum and the
// exclusive or of the low bytes S took, then the sum and the exclusive or of the data bytes.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr std::uint32_t CHECKSUM_SIZE = 8;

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
  std::uint32_t s_ = 0;
  std::uint8_t lowSum_ = 0, lowXor_ = 0, dataSum_ = 0, dataXor_ = 0;
};

// The reference byte loop: one multiply-add and four byte operations per byte.
void ChecksumBytewise(std::uint32_t& s, std::uint8_t& lowSum, std::uint8_t& lowXor, std::uint8_t& dataSum,
                      std::uint8_t& dataXor, const std::uint8_t* data, std::size_t n);
