#include "package/names.h"

#include <cstdint>

#include "platform/codepage.h"

void LowerName(char* name) {
  auto* p = reinterpret_cast<std::uint8_t*>(name);
  while (*p) {
    if (platform::IsLeadByte(*p)) {
      if (p[1] == 0) return;  // a lead byte without its trail: nothing to pair it with
      platform::LowerDoubleByte(p);
      p += 2;
    } else {
      *p = platform::LowerSingleByte(*p);
      ++p;
    }
  }
}

const char* FinalComponent(const char* name) {
  const char* p = name;
  if (p[0] != '\0' && p[1] == ':') p += 2;
  const char* component = p;
  while (*p) {
    if (platform::IsLeadByte(static_cast<std::uint8_t>(*p))) {
      if (p[1] == '\0') break;
      p += 2;
      continue;
    }
    if (*p == '\\' || *p == '/') component = p + 1;
    ++p;
  }
  return component;
}

bool IsSafeInstallName(const char* name) {
  if (name[0] == '\0' || name[1] == ':') return false;
  if (name[0] == '\\' || name[0] == '/') return false;
  bool onlyDots = true;  // within the current component
  bool empty = true;
  for (const char* p = name;; ++p) {
    const bool separator = *p == '\\' || *p == '/';
    if (*p == '\0' || separator) {
      if (!empty && onlyDots) return false;
      if (*p == '\0') return true;
      onlyDots = true;
      empty = true;
      continue;
    }
    empty = false;
    if (*p != '.') onlyDots = false;
    if (platform::IsLeadByte(static_cast<std::uint8_t>(*p))) {
      if (p[1] == '\0') return true;
      ++p;  // the trail byte may look like a separator but is not one
    }
  }
}

void FoldName(char* name) {
  LowerName(name);
  for (char* p = name; *p; ++p) {
    if (platform::IsLeadByte(static_cast<std::uint8_t>(*p))) {
      if (p[1] == '\0') break;
      ++p;  // a trail byte is never a separator
    } else if (*p == '/') {
      *p = '\\';
    }
  }
}
