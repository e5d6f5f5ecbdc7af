// Every implementation of the checksum that this processor runs must give the reference loop's
// state for every input, every starting state and every split into calls.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "package/checksum.h"
#include "test_support.h"

namespace {

std::string Show(const ChecksumState& s) {
  char text[64];
  std::snprintf(text, sizeof text, "S=%08X B4=%02X B5=%02X B6=%02X B7=%02X", static_cast<unsigned>(s.s), s.lowSum,
                s.lowXor, s.dataSum, s.dataXor);
  return text;
}

bool Same(const ChecksumState& a, const ChecksumState& b) {
  return a.s == b.s && a.lowSum == b.lowSum && a.lowXor == b.lowXor && a.dataSum == b.dataSum && a.dataXor == b.dataXor;
}

ChecksumState Reference(ChecksumState state, const std::uint8_t* data, std::size_t n) {
  ChecksumBytewise(state.s, state.lowSum, state.lowXor, state.dataSum, state.dataXor, data, n);
  return state;
}

ChecksumState RandomState(std::mt19937& rng) {
  ChecksumState s;
  s.s = static_cast<std::uint32_t>(rng());  // 32-bit values in a wider type on LP64
  s.lowSum = static_cast<std::uint8_t>(rng());
  s.lowXor = static_cast<std::uint8_t>(rng());
  s.dataSum = static_cast<std::uint8_t>(rng());
  s.dataXor = static_cast<std::uint8_t>(rng());
  return s;
}

// Feeds `data` to one variant from `start` in calls of the given sizes (the rest in a last call).
ChecksumState Feed(const ChecksumVariant& v, ChecksumState start, const std::uint8_t* data, std::size_t n,
                   const std::vector<std::size_t>& calls = {}) {
  std::size_t at = 0;
  for (std::size_t c : calls) {
    v.update(start, data + at, c);
    at += c;
  }
  v.update(start, data + at, n - at);
  return start;
}

class ChecksumVariantsTest : public ::testing::Test {
 protected:
  ChecksumVariantList variants = ChecksumVariants();
};

TEST_F(ChecksumVariantsTest, ListStartsWithTheReferenceAndNamesEachOnce) {
  ASSERT_GE(variants.count, 1u);
  ASSERT_LE(variants.count, MAX_CHECKSUM_VARIANTS);
  EXPECT_STREQ(variants.items[0].name, "bytewise");
  for (std::size_t i = 0; i < variants.count; ++i)
    for (std::size_t j = i + 1; j < variants.count; ++j) EXPECT_STRNE(variants.items[i].name, variants.items[j].name);
  std::printf("checksum variants on this processor:");
  for (std::size_t i = 0; i < variants.count; ++i) std::printf(" %s", variants.items[i].name);
  std::printf("\n");
}

TEST_F(ChecksumVariantsTest, WorkedExamples) {
  const struct {
    const char* input;
    std::uint8_t expected[8];
  } examples[] = {
      {"", {0, 0, 0, 0, 0, 0, 0, 0}},
      {"a", {0x61, 0, 0, 0, 0x61, 0x61, 0x61, 0x61}},
      {"ab", {0xAB, 0x58, 0, 0, 0x0C, 0xCA, 0xC3, 0x03}},
      {"abc", {0x06, 0xB4, 0x50, 0, 0x12, 0xCC, 0x26, 0x60}},
      {"123456789", {0x1D, 0xAD, 0xFF, 0xCB, 0xA5, 0x91, 0xDD, 0x31}},
  };
  for (std::size_t v = 0; v < variants.count; ++v)
    for (const auto& e : examples) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(e.input);
      const ChecksumState got = Feed(variants.items[v], ChecksumState(), p, std::strlen(e.input));
      const std::uint8_t bytes[8] = {static_cast<std::uint8_t>(got.s),
                                     static_cast<std::uint8_t>(got.s >> 8),
                                     static_cast<std::uint8_t>(got.s >> 16),
                                     static_cast<std::uint8_t>(got.s >> 24),
                                     got.lowSum,
                                     got.lowXor,
                                     got.dataSum,
                                     got.dataXor};
      EXPECT_EQ(0, std::memcmp(bytes, e.expected, 8)) << variants.items[v].name << " on \"" << e.input << "\"";
    }
}

// Lengths 0 to a few KiB, at every alignment of the data, from random states.
TEST_F(ChecksumVariantsTest, RandomInputsInOneCall) {
  std::mt19937 rng(11);
  const test::Bytes data = test::RandomBytes(8192, 12);
  for (int trial = 0; trial < 600; ++trial) {
    const std::size_t n = trial < 300 ? static_cast<std::size_t>(trial) : rng() % 6000;
    const std::size_t offset = rng() % 64;
    const ChecksumState start = RandomState(rng);
    const ChecksumState expected = Reference(start, data.data() + offset, n);
    for (std::size_t v = 1; v < variants.count; ++v) {
      const ChecksumState got = Feed(variants.items[v], start, data.data() + offset, n);
      ASSERT_TRUE(Same(got, expected)) << variants.items[v].name << " length " << n << " offset " << offset
                                       << "\n  got      " << Show(got) << "\n  expected " << Show(expected);
    }
  }
}

TEST_F(ChecksumVariantsTest, RandomSplitsIntoCalls) {
  std::mt19937 rng(21);
  const test::Bytes data = test::RandomBytes(40000, 22);
  const ChecksumState expected = Reference(ChecksumState(), data.data(), data.size());
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<std::size_t> calls;
    std::size_t total = 0;
    for (;;) {
      // Small calls, calls around the vector granule and block sizes, and empty ones.
      const std::size_t sizes[] = {0, 1, 63, 64, 65, 1023, 1024, 1025, 2048 + 64};
      std::size_t c = rng() % 3 ? rng() % 3000 : sizes[rng() % 9];
      if (total + c > data.size()) break;
      calls.push_back(c);
      total += c;
    }
    for (std::size_t v = 1; v < variants.count; ++v) {
      const ChecksumState got = Feed(variants.items[v], ChecksumState(), data.data(), data.size(), calls);
      ASSERT_TRUE(Same(got, expected)) << variants.items[v].name << " split into " << calls.size() + 1
                                       << " calls\n  got      " << Show(got) << "\n  expected " << Show(expected);
    }
  }
}

// Long inputs ending on each side of the vector granule (64 bytes) and of the internal block of
// 1024 bytes, many blocks long, and data that drives pair values to their extremes: all zero,
// all 0xFF, and the pairs (140, 147) and (140, 148) whose values 233 * 140 + 147 = 0x7FFF and 0x8000
// straddle the signed range the vector code works in.
TEST_F(ChecksumVariantsTest, LongInputsAcrossInternalBoundaries) {
  std::mt19937 rng(31);
  const std::size_t longest = 3 * 1024 * 1024 + 4096;
  std::vector<test::Bytes> inputs;
  inputs.push_back(test::RandomBytes(longest, 32));
  inputs.push_back(test::Bytes(longest, 0x00));
  inputs.push_back(test::Bytes(longest, 0xFF));
  test::Bytes straddle(longest);
  for (std::size_t i = 0; i < longest; ++i) straddle[i] = i % 2 ? static_cast<std::uint8_t>(147 + (i / 2 % 2)) : 140;
  inputs.push_back(straddle);
  std::vector<std::size_t> lengths = {longest, 3 * 1024 * 1024};
  for (std::size_t blocks : {1, 2, 3, 7, 64})
    for (int delta : {-65, -64, -63, -33, -32, -1, 0, 1, 31, 32, 63, 64, 65}) lengths.push_back(blocks * 1024 + delta);
  for (const test::Bytes& data : inputs)
    for (std::size_t n : lengths) {
      const ChecksumState start = RandomState(rng);
      const ChecksumState expected = Reference(start, data.data(), n);
      for (std::size_t v = 1; v < variants.count; ++v) {
        const ChecksumState got = Feed(variants.items[v], start, data.data(), n);
        ASSERT_TRUE(Same(got, expected)) << variants.items[v].name << " length " << n << " data starting "
                                         << int(data[0]) << "," << int(data[1]) << "\n  got      " << Show(got)
                                         << "\n  expected " << Show(expected);
      }
    }
}

// A byte sum past 2^32 within one call (17 MiB of 0xFF): the data sum and B4 work modulo 2^32.
TEST_F(ChecksumVariantsTest, ByteSumPastThirtyTwoBits) {
  const test::Bytes data(17 * 1024 * 1024, 0xFF);
  const ChecksumState expected = Reference(ChecksumState(), data.data(), data.size());
  for (std::size_t v = 1; v < variants.count; ++v) {
    const ChecksumState got = Feed(variants.items[v], ChecksumState(), data.data(), data.size());
    EXPECT_TRUE(Same(got, expected)) << variants.items[v].name << "\n  got      " << Show(got) << "\n  expected "
                                     << Show(expected);
  }
}

// FileChecksum uses the fastest variant; fed in the update run's 1 MiB chunks it must agree with
// the reference over a file that ends in a part chunk.
TEST_F(ChecksumVariantsTest, FileChecksumAgreesWithTheReference) {
  const test::Bytes data = test::RandomBytes(5 * 1024 * 1024 + 777, 41);
  FileChecksum sum;
  sum.Reset();
  for (std::size_t at = 0; at < data.size(); at += 1024 * 1024)
    sum.Update(data.data() + at, std::min<std::size_t>(1024 * 1024, data.size() - at));
  const ChecksumState expected = Reference(ChecksumState(), data.data(), data.size());
  const std::uint8_t want[8] = {static_cast<std::uint8_t>(expected.s),
                                static_cast<std::uint8_t>(expected.s >> 8),
                                static_cast<std::uint8_t>(expected.s >> 16),
                                static_cast<std::uint8_t>(expected.s >> 24),
                                expected.lowSum,
                                expected.lowXor,
                                expected.dataSum,
                                expected.dataXor};
  EXPECT_TRUE(sum.Matches(want)) << Show(expected) << " by " << variants.items[variants.count - 1].name;
}

}  // namespace
