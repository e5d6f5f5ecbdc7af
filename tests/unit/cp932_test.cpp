// Our code page 932 tables at the edges of every row they change, with the answers the system gave
// under Wine (the Windows leg compares every code with the system itself).
#include <gtest/gtest.h>

#include "platform/cp932.h"

namespace {

unsigned Lowered(unsigned code) {
  std::uint8_t pair[2] = {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
  cp932::LowerDoubleByte(pair);
  return pair[0] << 8 | pair[1];
}

TEST(Cp932, LowerDoubleByteKnownAnswers) {
  const struct {
    unsigned code, lower;
  } cases[] = {
      {0x8260, 0x8281}, {0x8279, 0x829A}, {0x825F, 0x825F}, {0x827A, 0x827A},  // Ａ Ｚ and beside them
      {0x8281, 0x8281},                                                        // ａ stays
      {0x839F, 0x83BF}, {0x83B6, 0x83D6},                                      // Α Ω
      {0x8440, 0x8470}, {0x8446, 0x8476}, {0x8447, 0x8477},                    // А Ё Ж
      {0x844E, 0x847E}, {0x844F, 0x8480}, {0x8460, 0x8491},                    // Н О Я: over 0x847F
      {0x8754, 0xFA40}, {0x875D, 0xFA49}, {0xFA4A, 0xFA40}, {0xFA53, 0xFA49},  // Ⅰ Ⅹ in both rows
      {0xFA40, 0xFA40},                                                        // ⅰ stays
      {0x8790, 0x81E0}, {0x8793, 0x8793}, {0x879C, 0x81BE},                    // ≒ ∮ ∪
      {0xED40, 0xFA5C}, {0xED7E, 0xFA9B}, {0xED80, 0xFA9C}, {0xEDFC, 0xFB5B},  // across the gap and rows
      {0xEE40, 0xFB5C}, {0xEEEC, 0xFC4B}, {0xEEED, 0xEEED}, {0xEEEF, 0xFA40}, {0xEEF9, 0x81CA},
      {0xEEFC, 0xFA57}, {0xFA54, 0x81CA}, {0xFA58, 0x878A}, {0xFA5B, 0x81E6}, {0xFA5C, 0xFA5C},
      {0xED7F, 0xED7F}, {0x8240, 0x8240}, {0x889F, 0x889F},  // no trail 7F; no case
  };
  for (const auto& c : cases) EXPECT_EQ(Lowered(c.code), c.lower) << std::hex << "code " << c.code;
}

}  // namespace
