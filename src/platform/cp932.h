// Code page 932 (Shift-JIS with the Windows extensions) from tables of our own: pure data, no system
// calls. The POSIX build answers the code page questions with it; a test under Wine holds it against
// the system's answers for every byte and every double-byte code.
#pragma once
#include <cstdint>

namespace cp932 {

// True when b starts a double-byte character.
bool IsLeadByte(std::uint8_t b);

// 'a'..'z' for 'A'..'Z'; every other byte unchanged.
std::uint8_t LowerSingleByte(std::uint8_t b);

// Rewrites pair[0], pair[1] as the lower-case form of that character when it has one that is itself
// a double-byte character; leaves it unchanged otherwise.
void LowerDoubleByte(std::uint8_t pair[2]);

}  // namespace cp932
