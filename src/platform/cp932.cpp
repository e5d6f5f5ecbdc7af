#include "platform/cp932.h"

namespace cp932 {
namespace {

// Trail bytes run 0x40..0xFC without 0x7F: 188 cells a row. Ranges below count in cells, so one range
// may cross the gap at 0x7F and the end of a row.
constexpr unsigned CELLS_PER_ROW = 188;

bool IsTrailByte(std::uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

unsigned CellOf(std::uint16_t code) {
  const unsigned trail = code & 0xFF;
  return (code >> 8) * CELLS_PER_ROW + (trail - 0x40) - (trail > 0x7F ? 1 : 0);
}

std::uint16_t CodeOf(unsigned cell) {
  const unsigned lead = cell / CELLS_PER_ROW;
  unsigned trail = cell % CELLS_PER_ROW + 0x40;
  if (trail >= 0x7F) ++trail;
  return static_cast<std::uint16_t>(lead << 8 | trail);
}

// Codes whose lowered form differs: [first, last] -> lowerFirst onwards, cell by cell. Windows lowers
// through Unicode and back, so besides the real case pairs a character that code page 932 holds twice
// (NEC row 13 and the NEC-selected IBM rows ED/EE against the IBM rows FA..FC and row 2) comes back in
// the one code the system converts it to.
struct CaseRange {
  std::uint16_t first, last, lowerFirst;
};

constexpr CaseRange CASE_RANGES[] = {
    {0x8260, 0x8279, 0x8281},  // Ａ..Ｚ -> ａ..ｚ
    {0x839F, 0x83B6, 0x83BF},  // Greek Α..Ω -> α..ω
    {0x8440, 0x8445, 0x8470},  // Cyrillic А..Е
    {0x8446, 0x8446, 0x8476},  // Ё
    {0x8447, 0x8460, 0x8477},  // Ж..Я (the lower-case row steps over 0x847F)
    {0x8754, 0x875D, 0xFA40},  // Roman numerals Ⅰ..Ⅹ (NEC row 13) -> ⅰ..ⅹ (IBM row)
    {0x8790, 0x8790, 0x81E0},  // ≒  NEC row 13 duplicates of row 2 symbols
    {0x8791, 0x8791, 0x81DF},  // ≡
    {0x8792, 0x8792, 0x81E7},  // ∫
    {0x8795, 0x8795, 0x81E3},  // √
    {0x8796, 0x8796, 0x81DB},  // ⊥
    {0x8797, 0x8797, 0x81DA},  // ∠
    {0x879A, 0x879A, 0x81E6},  // ∵
    {0x879B, 0x879B, 0x81BF},  // ∩
    {0x879C, 0x879C, 0x81BE},  // ∪
    {0xED40, 0xEEEC, 0xFA5C},  // NEC-selected IBM kanji -> IBM kanji
    {0xEEEF, 0xEEF8, 0xFA40},  // ⅰ..ⅹ
    {0xEEF9, 0xEEF9, 0x81CA},  // ￢
    {0xEEFA, 0xEEFC, 0xFA55},  // ￤ ＇ ＂
    {0xFA4A, 0xFA53, 0xFA40},  // Roman numerals Ⅰ..Ⅹ (IBM row) -> ⅰ..ⅹ
    {0xFA54, 0xFA54, 0x81CA},  // ￢
    {0xFA58, 0xFA58, 0x878A},  // ㈱
    {0xFA59, 0xFA59, 0x8782},  // №
    {0xFA5A, 0xFA5A, 0x8784},  // ℡
    {0xFA5B, 0xFA5B, 0x81E6},  // ∵
};

}  // namespace

bool IsLeadByte(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

std::uint8_t LowerSingleByte(std::uint8_t b) {
  return b >= 'A' && b <= 'Z' ? static_cast<std::uint8_t>(b + ('a' - 'A')) : b;
}

void LowerDoubleByte(std::uint8_t pair[2]) {
  if (!IsLeadByte(pair[0]) || !IsTrailByte(pair[1])) return;
  const std::uint16_t code = static_cast<std::uint16_t>(pair[0] << 8 | pair[1]);
  for (const CaseRange& r : CASE_RANGES) {
    if (code >= r.first && code <= r.last) {
      const std::uint16_t lower = CodeOf(CellOf(r.lowerFirst) + (CellOf(code) - CellOf(r.first)));
      pair[0] = static_cast<std::uint8_t>(lower >> 8);
      pair[1] = static_cast<std::uint8_t>(lower);
      return;
    }
  }
}

}  // namespace cp932
