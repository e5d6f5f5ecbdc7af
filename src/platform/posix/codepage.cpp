// The POSIX build has no system code page to ask: it answers for code page 932 from our own tables.
#include "platform/codepage.h"

#include "platform/cp932.h"

namespace platform {

bool IsLeadByte(std::uint8_t b) { return cp932::IsLeadByte(b); }

std::uint8_t LowerSingleByte(std::uint8_t b) { return cp932::LowerSingleByte(b); }

void LowerDoubleByte(std::uint8_t pair[2]) { cp932::LowerDoubleByte(pair); }

}  // namespace platform
