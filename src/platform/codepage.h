// Character facts of the process's ANSI code page. On Windows they come from the system; the POSIX
// build answers for code page 932 from tables of its own, which a test under Wine compares with the system.
#pragma once
#include <cstdint>

namespace platform {

// True when b starts a double-byte character.
bool IsLeadByte(std::uint8_t b);

// The lower-case letter of a single byte that is an upper-case letter, else b unchanged.
std::uint8_t LowerSingleByte(std::uint8_t b);

// Rewrites the double-byte character pair[0], pair[1] as its lower-case form; a character without
// one, or one whose lower-case form is not a double-byte character, stays as it is. The system lowers
// through Unicode, so a character that the code page holds under two codes (NEC and IBM duplicates)
// comes back under the one code it converts to.
void LowerDoubleByte(std::uint8_t pair[2]);

}  // namespace platform
