#include "package/checksum.h"

#include "package/byte_order.h"

void ChecksumBytewise(std::uint32_t& s, std::uint8_t& lowSum, std::uint8_t& lowXor, std::uint8_t& dataSum,
                      std::uint8_t& dataXor, const std::uint8_t* data, std::size_t n) {
  std::uint32_t state = s;
  std::uint8_t b4 = lowSum, b5 = lowXor, b6 = dataSum, b7 = dataXor;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t x = data[i];
    state = state * 233u + x;
    const auto low = static_cast<std::uint8_t>(state);
    b4 = static_cast<std::uint8_t>(b4 + low);
    b5 ^= low;
    b6 = static_cast<std::uint8_t>(b6 + x);
    b7 ^= x;
  }
  s = state;
  lowSum = b4;
  lowXor = b5;
  dataSum = b6;
  dataXor = b7;
}

void FileChecksum::Reset() { *this = FileChecksum(); }

void FileChecksum::Update(const void* data, std::size_t n) {
  ChecksumBytewise(s_, lowSum_, lowXor_, dataSum_, dataXor_, static_cast<const std::uint8_t*>(data), n);
}

void FileChecksum::Bytes(std::uint8_t out[CHECKSUM_SIZE]) const {
  WriteU32(out, s_);
  out[4] = lowSum_;
  out[5] = lowXor_;
  out[6] = dataSum_;
  out[7] = dataXor_;
}

bool FileChecksum::Matches(const std::uint8_t expected[CHECKSUM_SIZE]) const {
  std::uint8_t mine[CHECKSUM_SIZE];
  Bytes(mine);
  for (std::uint32_t i = 0; i < CHECKSUM_SIZE; ++i)
    if (mine[i] != expected[i]) return false;
  return true;
}
