// Our own code page 932 tables (the POSIX build's answers) against the system's, over every single
// byte and every double-byte code. Under Wine the process's ANSI code page is 932 through the
// Japanese locale that scripts/wine-env selects.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/codepage.h"
#include "platform/cp932.h"

namespace {

// Collects differences and prints the first few, so that one failure shows a whole row.
class Differences {
 public:
  void Add(const char* what, unsigned code, unsigned ours, unsigned system) {
    if (++count_ <= 40) {
      char line[96];
      std::snprintf(line, sizeof line, "%s %04X: ours %04X, system %04X\n", what, code, ours, system);
      text_ += line;
    }
  }
  int count() const { return count_; }
  const std::string& text() const { return text_; }

 private:
  int count_ = 0;
  std::string text_;
};

TEST(CodePage932, SingleBytesMatchTheSystem) {
  ASSERT_EQ(GetACP(), 932u);
  Differences diff;
  for (unsigned b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    if (cp932::IsLeadByte(byte) != platform::IsLeadByte(byte))
      diff.Add("lead", b, cp932::IsLeadByte(byte), platform::IsLeadByte(byte));
    if (cp932::LowerSingleByte(byte) != platform::LowerSingleByte(byte))
      diff.Add("lower", b, cp932::LowerSingleByte(byte), platform::LowerSingleByte(byte));
  }
  EXPECT_EQ(diff.count(), 0) << diff.text();
}

TEST(CodePage932, DoubleBytesLowerLikeTheSystem) {
  ASSERT_EQ(GetACP(), 932u);
  Differences diff;
  for (unsigned lead = 0; lead < 256; ++lead) {
    const auto leadByte = static_cast<std::uint8_t>(lead);
    if (!cp932::IsLeadByte(leadByte) && !platform::IsLeadByte(leadByte)) continue;
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      std::uint8_t ours[2] = {leadByte, static_cast<std::uint8_t>(trail)};
      std::uint8_t system[2] = {leadByte, static_cast<std::uint8_t>(trail)};
      cp932::LowerDoubleByte(ours);
      platform::LowerDoubleByte(system);
      const unsigned code = lead << 8 | trail;
      const unsigned oursCode = ours[0] << 8 | ours[1];
      const unsigned systemCode = system[0] << 8 | system[1];
      if (oursCode != systemCode) diff.Add("pair", code, oursCode, systemCode);
    }
  }
  EXPECT_EQ(diff.count(), 0) << diff.text();
}

}  // namespace
