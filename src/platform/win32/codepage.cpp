// Character facts from the system, for the process's ANSI code page.
#include "platform/codepage.h"

#include <windows.h>

namespace platform {

bool IsLeadByte(std::uint8_t b) { return IsDBCSLeadByte(b) != 0; }

std::uint8_t LowerSingleByte(std::uint8_t b) {
  // With a zero high word CharLowerA takes its argument as one character and returns it lowered.
  return static_cast<std::uint8_t>(reinterpret_cast<ULONG_PTR>(CharLowerA(reinterpret_cast<LPSTR>(ULONG_PTR(b)))));
}

void LowerDoubleByte(std::uint8_t pair[2]) {
  WCHAR wide[2];
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(pair), 2, wide, 2) != 1) return;
  CharLowerBuffW(wide, 1);
  char lowered[4];
  BOOL usedDefault = FALSE;
  int n = WideCharToMultiByte(CP_ACP, 0, wide, 1, lowered, sizeof lowered, nullptr, &usedDefault);
  if (n == 2 && !usedDefault) {
    pair[0] = static_cast<std::uint8_t>(lowered[0]);
    pair[1] = static_cast<std::uint8_t>(lowered[1]);
  }
}

}  // namespace platform
