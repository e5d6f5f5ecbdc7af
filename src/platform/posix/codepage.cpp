// Code page 932 (Shift-JIS with the Windows extensions), as the Windows system answers for it.
#include "platform/codepage.h"

namespace platform {
namespace {

// Double-byte upper-case letters and where their lower-case forms start.
struct CaseRange {
  std::uint16_t first, last, lowerFirst;
};

constexpr CaseRange CASE_RANGES[] = {
    {0x8260, 0x8279, 0x8281},  // Ａ..Ｚ -> ａ..ｚ
    {0x839F, 0x83B6, 0x83BF},  // Greek Α..Ω -> α..ω
    {0x8440, 0x8445, 0x8470},  // Cyrillic А..Е
    {0x8446, 0x8446, 0x8476},  // Ё
    {0x8447, 0x844E, 0x8477},  // Ж..Н
    {0x844F, 0x8460, 0x8480},  // О..Я (the lower-case row skips 0x847F)
    {0x8754, 0x875D, 0xFA40},  // Roman numerals Ⅰ..Ⅹ (NEC row) -> ⅰ..ⅹ
    {0xFA4A, 0xFA53, 0xFA40},  // Roman numerals Ⅰ..Ⅹ (IBM row) -> ⅰ..ⅹ
};

}  // namespace

bool IsLeadByte(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

std::uint8_t LowerSingleByte(std::uint8_t b) {
  return b >= 'A' && b <= 'Z' ? static_cast<std::uint8_t>(b + ('a' - 'A')) : b;
}

void LowerDoubleByte(std::uint8_t pair[2]) {
  const std::uint16_t code = static_cast<std::uint16_t>(pair[0] << 8 | pair[1]);
  for (const CaseRange& r : CASE_RANGES) {
    if (code >= r.first && code <= r.last) {
      const std::uint16_t lower = static_cast<std::uint16_t>(r.lowerFirst + (code - r.first));
      pair[0] = static_cast<std::uint8_t>(lower >> 8);
      pair[1] = static_cast<std::uint8_t>(lower);
      return;
    }
  }
}

}  // namespace platform
