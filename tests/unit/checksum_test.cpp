/*
 * Checks FileChecksum against fixed eight-byte answers for short strings, and checks that
 * splitting the input over Update calls, an all-zero input and a one-bit change in any expected
 * byte give the results the tests require. Sum resets a checksum, feeds the pieces in order with
 * the remainder last, and reads the eight bytes out.
 */
#include <gtest/gtest.h>

#include "package/checksum.h"
#include "test_support.h"

namespace {

struct Vector {
  const char* input;
  std::uint8_t expected[8];
};

const Vector VECTORS[] = {
    {"", {0, 0, 0, 0, 0, 0, 0, 0}},
    {"a", {0x61, 0, 0, 0, 0x61, 0x61, 0x61, 0x61}},
    {"ab", {0xAB, 0x58, 0, 0, 0x0C, 0xCA, 0xC3, 0x03}},
    {"abc", {0x06, 0xB4, 0x50, 0, 0x12, 0xCC, 0x26, 0x60}},
    {"123456789", {0x1D, 0xAD, 0xFF, 0xCB, 0xA5, 0x91, 0xDD, 0x31}},
};

std::vector<std::uint8_t> Sum(const test::Bytes& data, const std::vector<std::size_t>& splits) {
  FileChecksum sum;
  sum.Reset();
  std::size_t at = 0;
  for (std::size_t n : splits) {
    sum.Update(data.data() + at, n);
    at += n;
  }
  sum.Update(data.data() + at, data.size() - at);
  std::vector<std::uint8_t> out(8);
  sum.Bytes(out.data());
  return out;
}

TEST(FileChecksum, KnownAnswers) {
  for (const Vector& v : VECTORS) {
    const auto got = Sum(test::ToBytes(v.input), {});
    EXPECT_EQ(got, std::vector<std::uint8_t>(v.expected, v.expected + 8)) << "input \"" << v.input << "\"";
    FileChecksum sum;
    // No Reset is called here, so this also checks that a newly built checksum starts in the state
    // Reset gives.
    sum.Update(v.input, std::strlen(v.input));
    EXPECT_TRUE(sum.Matches(v.expected));
  }
}

TEST(FileChecksum, SplitsDoNotChangeTheResult) {
  const auto data = test::ToBytes("123456789");
  // The {0, 0, 9} split shows that empty Update calls change nothing.
  const std::vector<std::vector<std::size_t>> splits = {{1}, {4}, {2, 3, 2}, {0, 0, 9}};
  for (const auto& s : splits) EXPECT_EQ(Sum(data, s), Sum(data, {})) << "split of " << s.size();
}

TEST(FileChecksum, ZeroBytesSumToZero) {
  const std::uint8_t zero[8] = {};
  FileChecksum sum;
  const test::Bytes zeros(5000, 0);
  sum.Update(zeros.data(), zeros.size());
  EXPECT_TRUE(sum.Matches(zero));
}

TEST(FileChecksum, MatchesNeedsAllEightBytes) {
  FileChecksum sum;
  sum.Update("123456789", 9);
  for (int i = 0; i < 8; ++i) {
    std::uint8_t expected[8] = {0x1D, 0xAD, 0xFF, 0xCB, 0xA5, 0x91, 0xDD, 0x31};
    // One bit is flipped in a different byte each round, so a mismatch in any of the eight bytes
    // must fail.
    expected[i] ^= 0x01;
    EXPECT_FALSE(sum.Matches(expected)) << "byte " << i;
  }
}

}  // namespace
