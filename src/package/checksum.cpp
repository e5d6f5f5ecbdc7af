/*
 * Computes the 8-byte checksum of packaged data, either with the reference byte loop or with a
 * vector variant that AddVectorChecksums appends. FindVariants always puts the byte loop first, so
 * the list is never empty. FileChecksum::Update calls the last variant, which is picked once on
 * first use. Bytes writes the state in its stored form, and Matches compares that form with an
 * expected one.
 */
#include "package/checksum.h"

#include "package/byte_order.h"
#include "package/checksum_vector.h"

void ChecksumBytewise(std::uint32_t& s, std::uint8_t& lowSum, std::uint8_t& lowXor, std::uint8_t& dataSum,
                      std::uint8_t& dataXor, const std::uint8_t* data, std::size_t n) {
  // Example from the zero state: byte 5 makes S 5, with low byte 5. Byte 1 then makes S 5*233+1 =
  // 1166, with low byte 142. That leaves B4 147, B5 139, B6 6 and B7 4.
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

namespace {

void UpdateBytewise(ChecksumState& state, const std::uint8_t* data, std::size_t n) {
  ChecksumBytewise(state.s, state.lowSum, state.lowXor, state.dataSum, state.dataXor, data, n);
}

ChecksumVariantList FindVariants() {
  ChecksumVariantList list{};
  list.items[list.count++] = {"bytewise", UpdateBytewise};
  AddVectorChecksums(list);
  return list;
}

// Chosen once: the processor does not change while the program runs.
ChecksumUpdateFn FastestUpdate() {
  static const ChecksumUpdateFn fastest = [] {
    const ChecksumVariantList list = FindVariants();
    // The last entry is the preferred variant. Since the byte loop is added first, count is at
    // least 1.
    return list.items[list.count - 1].update;
  }();
  return fastest;
}

}  // namespace

ChecksumVariantList ChecksumVariants() { return FindVariants(); }

void FileChecksum::Reset() { state_ = ChecksumState(); }

void FileChecksum::Update(const void* data, std::size_t n) {
  FastestUpdate()(state_, static_cast<const std::uint8_t*>(data), n);
}

void FileChecksum::Bytes(std::uint8_t out[CHECKSUM_SIZE]) const {
  WriteU32(out, state_.s);
  out[4] = state_.lowSum;
  out[5] = state_.lowXor;
  out[6] = state_.dataSum;
  out[7] = state_.dataXor;
}

bool FileChecksum::Matches(const std::uint8_t expected[CHECKSUM_SIZE]) const {
  std::uint8_t mine[CHECKSUM_SIZE];
  Bytes(mine);
  for (std::uint32_t i = 0; i < CHECKSUM_SIZE; ++i)
    if (mine[i] != expected[i]) return false;
  return true;
}
