// The checksum at memory speed on x86 processors.
//
// The byte loop is one long chain of multiply-adds; it is taken apart like this. Within a block,
// number the bytes j = 1, 2, ... and take them in pairs (first, second):
// - The pair value y = 233 * first + second (below 2^16) steps S over the pair: S' = 233^2 S + y.
// - With the pair weight v = 233^-(j of the second byte) modulo 2^32 (233 is odd, so it has an
//   inverse), S after a pair is 233^j * (S0 + Y), where Y sums v * y over the pairs so far. Y is a
//   prefix sum, which vectors compute a few shifts at a time.
// - B5 needs the low byte L of S after every byte, and low bytes depend on low bytes only: a 16-bit
//   lane computing 233^j * (S0 + Y) modulo 2^16 has L in its low byte. The L after a first byte
//   follows from the L after the second: L1 = 233^-1 * (L2 - second) modulo 256.
// - Modulo 256, 233^32 = 1: the weights repeat every 32 bytes, so the running Y of the low bytes
//   simply continues from block to block.
// - S itself is needed only at the end of a block: 233^k * (S0 + Y), where Y modulo 2^32 is a dot
//   product of the pair values with 32-bit weights, which pmaddwd (low halves, exact) and pmullw
//   (high halves, modulo 2^16) give exactly.
// - B4, the sum of the low bytes, follows from the states at both ends and the byte sum (LowSum);
//   B6 and B7 are a plain sum and exclusive or of the data.
#include <cpuid.h>
// GCC 12's AVX-512 headers start some results from a deliberately undefined value, which its own
// uninitialized-value warnings then report at every use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__  // clang has no such group, and would warn about the name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "package/checksum_vector.h"

namespace {

constexpr std::uint32_t MULTIPLIER = 233;
constexpr std::uint32_t INVERSE_MULTIPLIER = 0x1FDCD759;  // 233 * this = 1 modulo 2^32
static_assert(MULTIPLIER * INVERSE_MULTIPLIER == 1, "inverse of the multiplier");
// The vector code takes whole multiples of this many bytes; the rest goes through the byte loop.
constexpr std::size_t GRANULE = 64;
// Bytes per block of the S dot product: a multiple of the granule, so that every vector width
// steps whole blocks and the weights modulo 256 (period 32 bytes) line up across blocks.
constexpr std::size_t BLOCK = 1024;
constexpr std::size_t PAIRS = BLOCK / 2;
// Pair values enter the 16-bit lanes less this, within the signed range that pmaddwd reads. That
// changes only bit 15 of each product modulo 2^16, never a low byte; the dot product gets it back.
constexpr std::uint32_t PAIR_BIAS = 0x8000;
// Far enough ahead for memory to keep up with the vector code; one prefetch per 64-byte line (the
// loops step whole lines, which also lets the compiler schedule the steps of a line together).
constexpr std::size_t PREFETCH_DISTANCE = 4096;

std::uint32_t Power(std::uint32_t base, std::size_t exponent) {
  std::uint32_t result = 1;
  for (; exponent; exponent >>= 1, base *= base)
    if (exponent & 1) result *= base;
  return result;
}

// Per pair of a block: the weight v split into halves for pmaddwd (which reads the low half as
// signed, so the high half carries one more where the low half is 0x8000 or above), and 233^j.
// bias[g] gives back what the pair bias took from the first g granules of a block.
struct alignas(64) BlockTables {
  std::uint16_t weightLow[PAIRS];
  std::uint16_t weightHigh[PAIRS];
  std::uint16_t power[PAIRS];
  std::uint32_t bias[BLOCK / GRANULE + 1];
};

// Filled on first use rather than at compile time, so that the tables take no room in the image.
bool FillTables(BlockTables& t) {
  std::uint32_t down = 1, up = 1, weightSum = 0;
  for (std::size_t i = 0; i < PAIRS; ++i) {
    down *= INVERSE_MULTIPLIER * INVERSE_MULTIPLIER;
    up *= MULTIPLIER * MULTIPLIER;
    t.weightLow[i] = static_cast<std::uint16_t>(down);
    t.weightHigh[i] = static_cast<std::uint16_t>((down >> 16) + (down & 0x8000 ? 1 : 0));
    t.power[i] = static_cast<std::uint16_t>(up);
    weightSum += down;
    if ((i + 1) % (GRANULE / 2) == 0) t.bias[(i + 1) / (GRANULE / 2)] = PAIR_BIAS * weightSum;
  }
  return true;
}

const BlockTables& Tables() {
  static BlockTables tables;
  static const bool filled = FillTables(tables);
  (void)filled;
  return tables;
}

// What a vector kernel found over its bytes: the new S, the byte sum modulo 2^32, and the exclusive
// or of the low bytes of S and of the data bytes.
struct KernelResult {
  std::uint32_t s, dataSum;
  std::uint8_t lowXor, dataXor;
};
using Kernel = KernelResult (*)(std::uint32_t s, const std::uint8_t* data, std::size_t n, const BlockTables& t);

// S at the end of a block of `length` bytes, from the two halves of its dot product.
std::uint32_t EndOfBlock(std::uint32_t s, std::size_t length, std::uint32_t dotLow, std::uint32_t dotHigh,
                         const BlockTables& t) {
  return Power(MULTIPLIER, length) * (s + dotLow + (dotHigh << 16) + t.bias[length / GRANULE]);
}

// The sum, modulo 256, of the values S took after each byte of a run. Summing S' = 233 S + x over
// the run gives 232 * sum(S) = 233 * (S_end - S_start) - sum(x) modulo 2^32; 232 = 8 * 29, so the
// right side is a multiple of 8 and sum(S) is fixed modulo 2^29, well beyond the low byte.
std::uint8_t LowSum(std::uint32_t start, std::uint32_t end, std::uint32_t dataSum) {
  constexpr std::uint32_t INVERSE_29 = 53;  // 29 * 53 = 1 modulo 256
  const std::uint32_t eightTimes29Sums = MULTIPLIER * (end - start) - dataSum;
  return static_cast<std::uint8_t>((eightTimes29Sums >> 3) * INVERSE_29);
}

template <Kernel kernel>
void UpdateWith(ChecksumState& state, const std::uint8_t* data, std::size_t n) {
  const std::size_t vectorPart = n / GRANULE * GRANULE;
  if (vectorPart) {
    const KernelResult r = kernel(state.s, data, vectorPart, Tables());
    state.lowSum = static_cast<std::uint8_t>(state.lowSum + LowSum(state.s, r.s, r.dataSum));
    state.lowXor ^= r.lowXor;
    state.dataSum = static_cast<std::uint8_t>(state.dataSum + r.dataSum);
    state.dataXor ^= r.dataXor;
    state.s = r.s;
  }
  ChecksumBytewise(state.s, state.lowSum, state.lowXor, state.dataSum, state.dataXor, data + vectorPart,
                   n - vectorPart);
}

// ---- SSE2: eight pairs (16 bytes) per step ----

#define SSE2 __attribute__((target("sse2")))

SSE2 inline __m128i Load(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }

SSE2 std::uint32_t SumLanes32(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
}

SSE2 std::uint32_t SumLanes16(__m128i v) {
  v = _mm_add_epi16(v, _mm_shuffle_epi32(v, 0x4E));
  v = _mm_add_epi16(v, _mm_shuffle_epi32(v, 0xB1));
  v = _mm_add_epi16(v, _mm_srli_epi32(v, 16));
  return static_cast<std::uint16_t>(_mm_cvtsi128_si32(v));
}

// The low halves of two 64-bit lanes, summed modulo 2^32.
SSE2 std::uint32_t SumLanes64(__m128i v) {
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_add_epi64(v, _mm_unpackhi_epi64(v, v))));
}

SSE2 std::uint8_t XorBytes(__m128i v) {
  v = _mm_xor_si128(v, _mm_shuffle_epi32(v, 0x4E));
  v = _mm_xor_si128(v, _mm_shuffle_epi32(v, 0xB1));
  const auto w = static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
  return static_cast<std::uint8_t>(w ^ w >> 8 ^ w >> 16 ^ w >> 24);
}

// Each block goes through two loops, which the eight vector registers of the i686 build hold
// without spilling running totals: the first forms the pair values, the dot product and the data
// sums, and leaves the pair values and second bytes in a small buffer (the block stays in the
// first-level cache); the second finds the low bytes.
struct alignas(64) PairBuffer {
  std::uint16_t y[PAIRS];
  std::uint16_t second[PAIRS];
};

SSE2 inline __m128i LastLane(__m128i v) { return _mm_shuffle_epi32(_mm_shufflehi_epi16(v, 0xFF), 0xFF); }

SSE2 KernelResult KernelSse2(std::uint32_t s, const std::uint8_t* data, std::size_t n, const BlockTables& t) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i firstBytes = _mm_set1_epi16(0x00FF);
  const __m128i multiplier = _mm_set1_epi16(static_cast<short>(MULTIPLIER));
  const __m128i inverse = _mm_set1_epi16(static_cast<short>(INVERSE_MULTIPLIER));
  const __m128i bias = _mm_set1_epi16(static_cast<short>(PAIR_BIAS));
  PairBuffer pairs;
  __m128i carry = _mm_set1_epi16(static_cast<short>(s));  // S0 + Y so far; its low byte is exact
  __m128i lowXor = zero, dataXor = zero;
  std::uint32_t dataSum = 0;
  for (std::size_t done = 0; done < n;) {
    const std::size_t length = n - done < BLOCK ? n - done : BLOCK;
    const std::uint8_t* block = data + done;
    // Per block, so that no lane can overflow however long the run.
    __m128i dotLow = zero, dotHigh = zero, bytes = zero;
    for (std::size_t line = 0; line < length; line += 64) {
      _mm_prefetch(reinterpret_cast<const char*>(block + line + PREFETCH_DISTANCE), _MM_HINT_T0);
#pragma GCC unroll 4
      for (std::size_t o = line; o < line + 64; o += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + o));
        const __m128i second = _mm_srli_epi16(x, 8);
        const __m128i y =
            _mm_xor_si128(_mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(x, firstBytes), multiplier), second), bias);
        const std::size_t i = o / 2;
        _mm_store_si128(reinterpret_cast<__m128i*>(pairs.y + i), y);
        _mm_store_si128(reinterpret_cast<__m128i*>(pairs.second + i), second);
        dotLow = _mm_add_epi32(dotLow, _mm_madd_epi16(y, Load(t.weightLow + i)));
        dotHigh = _mm_add_epi16(dotHigh, _mm_mullo_epi16(y, Load(t.weightHigh + i)));
        bytes = _mm_add_epi64(bytes, _mm_sad_epu8(x, zero));
        dataXor = _mm_xor_si128(dataXor, x);
      }
    }
    for (std::size_t i = 0; i < length / 2; i += 8) {
      __m128i sum = _mm_mullo_epi16(Load(pairs.y + i), Load(t.weightLow + i));
      sum = _mm_add_epi16(sum, _mm_slli_si128(sum, 2));
      sum = _mm_add_epi16(sum, _mm_slli_si128(sum, 4));
      sum = _mm_add_epi16(sum, _mm_slli_si128(sum, 8));
      sum = _mm_add_epi16(sum, carry);
      carry = LastLane(sum);
      const __m128i lowSecond = _mm_mullo_epi16(sum, Load(t.power + i));
      const __m128i lowFirst = _mm_mullo_epi16(_mm_sub_epi16(lowSecond, Load(pairs.second + i)), inverse);
      lowXor = _mm_xor_si128(lowXor, _mm_xor_si128(lowFirst, lowSecond));
    }
    s = EndOfBlock(s, length, SumLanes32(dotLow), SumLanes16(dotHigh), t);
    dataSum += SumLanes64(bytes);
    done += length;
  }
  KernelResult r;
  r.s = s;
  r.dataSum = dataSum;
  r.lowXor = XorBytes(_mm_and_si128(lowXor, firstBytes));
  r.dataXor = XorBytes(dataXor);
  return r;
}

// ---- AVX2: sixteen pairs (32 bytes) per step, chosen at run time ----

#define AVX2 __attribute__((target("avx2")))

AVX2 inline __m256i Load256(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }

// The two halves combined lane by lane: sums of 16-, 32- or 64-bit lanes, or exclusive or.
AVX2 inline __m128i Add16(__m256i v) {
  return _mm_add_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}
AVX2 inline __m128i Add32(__m256i v) {
  return _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}
AVX2 inline __m128i Add64(__m256i v) {
  return _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}
AVX2 inline __m128i Xor128(__m256i v) {
  return _mm_xor_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

AVX2 KernelResult KernelAvx2(std::uint32_t s, const std::uint8_t* data, std::size_t n, const BlockTables& t) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i firstBytes = _mm256_set1_epi16(0x00FF);
  const __m256i multiplier = _mm256_set1_epi16(static_cast<short>(MULTIPLIER));
  const __m256i inverse = _mm256_set1_epi16(static_cast<short>(INVERSE_MULTIPLIER));
  const __m256i bias = _mm256_set1_epi16(static_cast<short>(PAIR_BIAS));
  PairBuffer pairs;
  __m256i carry = _mm256_set1_epi16(static_cast<short>(s));
  __m256i lowXor = zero, dataXor = zero;
  std::uint32_t dataSum = 0;
  for (std::size_t done = 0; done < n;) {
    const std::size_t length = n - done < BLOCK ? n - done : BLOCK;
    const std::uint8_t* block = data + done;
    __m256i dotLow = zero, dotHigh = zero, bytes = zero;
    for (std::size_t line = 0; line < length; line += 64) {
      _mm_prefetch(reinterpret_cast<const char*>(block + line + PREFETCH_DISTANCE), _MM_HINT_T0);
#pragma GCC unroll 2
      for (std::size_t o = line; o < line + 64; o += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + o));
        const __m256i second = _mm256_srli_epi16(x, 8);
        const __m256i y = _mm256_xor_si256(
            _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(x, firstBytes), multiplier), second), bias);
        const std::size_t i = o / 2;
        _mm256_store_si256(reinterpret_cast<__m256i*>(pairs.y + i), y);
        _mm256_store_si256(reinterpret_cast<__m256i*>(pairs.second + i), second);
        dotLow = _mm256_add_epi32(dotLow, _mm256_madd_epi16(y, Load256(t.weightLow + i)));
        dotHigh = _mm256_add_epi16(dotHigh, _mm256_mullo_epi16(y, Load256(t.weightHigh + i)));
        bytes = _mm256_add_epi64(bytes, _mm256_sad_epu8(x, zero));
        dataXor = _mm256_xor_si256(dataXor, x);
      }
    }
    for (std::size_t i = 0; i < length / 2; i += 16) {
      __m256i sum = _mm256_mullo_epi16(Load256(pairs.y + i), Load256(t.weightLow + i));
      sum = _mm256_add_epi16(sum, _mm256_slli_si256(sum, 2));  // within each 128-bit half
      sum = _mm256_add_epi16(sum, _mm256_slli_si256(sum, 4));
      sum = _mm256_add_epi16(sum, _mm256_slli_si256(sum, 8));
      const __m256i halves = _mm256_shuffle_epi32(_mm256_shufflehi_epi16(sum, 0xFF), 0xFF);
      sum = _mm256_add_epi16(sum, _mm256_permute2x128_si256(halves, halves, 0x08));  // low half into the high
      sum = _mm256_add_epi16(sum, carry);
      carry = _mm256_add_epi16(carry, _mm256_add_epi16(halves, _mm256_permute2x128_si256(halves, halves, 0x01)));
      const __m256i lowSecond = _mm256_mullo_epi16(sum, Load256(t.power + i));
      const __m256i lowFirst = _mm256_mullo_epi16(_mm256_sub_epi16(lowSecond, Load256(pairs.second + i)), inverse);
      lowXor = _mm256_xor_si256(lowXor, _mm256_xor_si256(lowFirst, lowSecond));
    }
    s = EndOfBlock(s, length, SumLanes32(Add32(dotLow)), SumLanes16(Add16(dotHigh)), t);
    dataSum += SumLanes64(Add64(bytes));
    done += length;
  }
  KernelResult r;
  r.s = s;
  r.dataSum = dataSum;
  r.lowXor = XorBytes(Xor128(_mm256_and_si256(lowXor, firstBytes)));
  r.dataXor = XorBytes(Xor128(dataXor));
  return r;
}

// ---- AVX-512 (BW): thirty-two pairs (64 bytes) per step, chosen at run time ----

#define AVX512 __attribute__((target("avx512bw")))

AVX512 inline __m512i Load512(const void* p) { return _mm512_load_si512(p); }

AVX512 inline __m256i Low256(__m512i v) { return _mm512_castsi512_si256(v); }
AVX512 inline __m256i High256(__m512i v) { return _mm512_extracti64x4_epi64(v, 1); }

AVX512 KernelResult KernelAvx512(std::uint32_t s, const std::uint8_t* data, std::size_t n, const BlockTables& t) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i firstBytes = _mm512_set1_epi16(0x00FF);
  const __m512i multiplier = _mm512_set1_epi16(static_cast<short>(MULTIPLIER));
  const __m512i inverse = _mm512_set1_epi16(static_cast<short>(INVERSE_MULTIPLIER));
  const __m512i bias = _mm512_set1_epi16(static_cast<short>(PAIR_BIAS));
  PairBuffer pairs;
  __m512i carry = _mm512_set1_epi16(static_cast<short>(s));
  __m512i lowXor = zero, dataXor = zero;
  std::uint32_t dataSum = 0;
  for (std::size_t done = 0; done < n;) {
    const std::size_t length = n - done < BLOCK ? n - done : BLOCK;
    const std::uint8_t* block = data + done;
    __m512i dotLow = zero, dotHigh = zero, bytes = zero;
    for (std::size_t o = 0; o < length; o += 64) {
      _mm_prefetch(reinterpret_cast<const char*>(block + o + PREFETCH_DISTANCE), _MM_HINT_T0);
      const __m512i x = _mm512_loadu_si512(block + o);
      const __m512i second = _mm512_srli_epi16(x, 8);
      const __m512i y = _mm512_xor_si512(
          _mm512_add_epi16(_mm512_mullo_epi16(_mm512_and_si512(x, firstBytes), multiplier), second), bias);
      const std::size_t i = o / 2;
      _mm512_store_si512(pairs.y + i, y);
      _mm512_store_si512(pairs.second + i, second);
      dotLow = _mm512_add_epi32(dotLow, _mm512_madd_epi16(y, Load512(t.weightLow + i)));
      dotHigh = _mm512_add_epi16(dotHigh, _mm512_mullo_epi16(y, Load512(t.weightHigh + i)));
      bytes = _mm512_add_epi64(bytes, _mm512_sad_epu8(x, zero));
      dataXor = _mm512_xor_si512(dataXor, x);
    }
    for (std::size_t i = 0; i < length / 2; i += 32) {
      __m512i sum = _mm512_mullo_epi16(Load512(pairs.y + i), Load512(t.weightLow + i));
      sum = _mm512_add_epi16(sum, _mm512_bslli_epi128(sum, 2));  // within each 128-bit quarter
      sum = _mm512_add_epi16(sum, _mm512_bslli_epi128(sum, 4));
      sum = _mm512_add_epi16(sum, _mm512_bslli_epi128(sum, 8));
      // Quarter totals T0..T3; each quarter gets the totals of those below it.
      const __m512i quarters = _mm512_shuffle_epi32(_mm512_shufflehi_epi16(sum, 0xFF), _MM_PERM_DDDD);
      const __m512i below = _mm512_alignr_epi64(quarters, zero, 6);  // 0, T0, T1, T2
      const __m512i before = _mm512_add_epi16(
          below, _mm512_add_epi16(_mm512_alignr_epi64(below, zero, 6), _mm512_alignr_epi64(below, zero, 4)));
      sum = _mm512_add_epi16(sum, _mm512_add_epi16(before, carry));
      const __m512i through = _mm512_add_epi16(before, quarters);  // T0 + ... + T3 in the top quarter
      carry = _mm512_add_epi16(carry, _mm512_shuffle_i64x2(through, through, 0xFF));
      const __m512i lowSecond = _mm512_mullo_epi16(sum, Load512(t.power + i));
      const __m512i lowFirst = _mm512_mullo_epi16(_mm512_sub_epi16(lowSecond, Load512(pairs.second + i)), inverse);
      lowXor = _mm512_ternarylogic_epi32(lowXor, lowFirst, lowSecond, 0x96);  // three-way exclusive or
    }
    s = EndOfBlock(s, length, SumLanes32(Add32(_mm256_add_epi32(Low256(dotLow), High256(dotLow)))),
                   SumLanes16(Add16(_mm256_add_epi16(Low256(dotHigh), High256(dotHigh)))), t);
    dataSum += SumLanes64(Add64(_mm256_add_epi64(Low256(bytes), High256(bytes))));
    done += length;
  }
  KernelResult r;
  r.s = s;
  r.dataSum = dataSum;
  const __m512i lows = _mm512_and_si512(lowXor, firstBytes);
  r.lowXor = XorBytes(Xor128(_mm256_xor_si256(Low256(lows), High256(lows))));
  r.dataXor = XorBytes(Xor128(_mm256_xor_si256(Low256(dataXor), High256(dataXor))));
  return r;
}

struct Cpu {
  bool sse2 = false, avx2 = false, avx512bw = false;
};

// What the processor has and the system saves across task switches (XCR0 through xgetbv).
Cpu DetectCpu() {
  Cpu cpu;
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return cpu;
  cpu.sse2 = (d & bit_SSE2) != 0;
  if (!(c & bit_OSXSAVE) || !(c & bit_AVX)) return cpu;
  unsigned xcr0Low, xcr0High;
  __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
  const bool ymm = (xcr0Low & 0x06) == 0x06;  // SSE and AVX state
  const bool zmm = (xcr0Low & 0xE6) == 0xE6;  // and the opmask and 512-bit state
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return cpu;
  cpu.avx2 = ymm && (b & bit_AVX2);
  cpu.avx512bw = zmm && (b & bit_AVX512F) && (b & bit_AVX512BW);
  return cpu;
}

}  // namespace

// AVX2 comes last, the one FileChecksum uses, wherever it is present: streaming a file from memory
// it is as fast as AVX-512 (a little faster in the benchmark under Wine), and it does not lower the
// clock of the processors that slow down for 512-bit multiplies.
void AddVectorChecksums(ChecksumVariantList& list) {
  const Cpu cpu = DetectCpu();
  if (cpu.sse2) list.items[list.count++] = {"sse2", UpdateWith<KernelSse2>};
  if (cpu.avx512bw) list.items[list.count++] = {"avx512bw", UpdateWith<KernelAvx512>};
  if (cpu.avx2) list.items[list.count++] = {"avx2", UpdateWith<KernelAvx2>};
}
