// A second, plain statement of how Windows resolves a relative name and which names the updater may
// install, written apart from src/package/names.cpp so that the fuzz targets can hold one against
// the other. Slow and simple on purpose: characters first, then components, then each rule.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace reference {

// The name as characters: a lead byte with the byte after it is one character when that byte can
// trail it (0x40 and above in every double-byte code page); otherwise, and in the last place, the
// lead byte stays alone (half a character).
inline std::vector<std::string> Characters(const std::string& name) {
  std::vector<std::string> chars;
  for (std::size_t k = 0; k < name.size(); ++k) {
    if (platform::IsLeadByte(static_cast<std::uint8_t>(name[k])) && k + 1 < name.size() &&
        static_cast<std::uint8_t>(name[k + 1]) >= 0x40) {
      chars.push_back(name.substr(k, 2));
      ++k;
    } else {
      chars.push_back(name.substr(k, 1));
    }
  }
  return chars;
}

inline bool IsSeparator(const std::string& c) { return c == "\\" || c == "/"; }

// Components between separators, each as its characters; a run of separators leaves empty ones.
inline std::vector<std::vector<std::string>> Components(const std::string& name) {
  std::vector<std::vector<std::string>> parts(1);
  for (const std::string& c : Characters(name)) {
    if (IsSeparator(c)) parts.emplace_back();
    else parts.back().push_back(c);
  }
  return parts;
}

inline std::string Lower(const std::string& c) {
  if (c.size() == 2) {
    std::uint8_t pair[2] = {static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1])};
    platform::LowerDoubleByte(pair);
    return std::string(reinterpret_cast<const char*>(pair), 2);
  }
  return std::string(1, static_cast<char>(platform::LowerSingleByte(static_cast<std::uint8_t>(c[0]))));
}

// A component lower-cased, without the dots and spaces Windows drops at its end.
inline std::string FoldComponent(std::vector<std::string> part) {
  while (!part.empty() && (part.back() == "." || part.back() == " ")) part.pop_back();
  std::string out;
  for (const std::string& c : part) out += Lower(c);
  return out;
}

// The name as Windows compares it: folded components joined by single backslashes, a leading or
// trailing separator kept as one, components that fold to nothing left out.
inline std::string Fold(const std::string& name) {
  std::string out;
  const auto parts = Components(name);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0 && (out.empty() || out.back() != '\\')) out += '\\';
    out += FoldComponent(parts[i]);
  }
  return out;
}

// True when a component opens a device: its part before the first dot, without trailing spaces,
// is one of the device names in any letter case.
inline bool IsDevice(const std::vector<std::string>& part) {
  std::string base;
  for (const std::string& c : part) {
    if (c == ".") break;
    base += c;
  }
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& b : base)
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
  static const char* const devices[] = {"CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$", "COM1", "COM2",
                                        "COM3", "COM4", "COM5", "COM6", "COM7",   "COM8",    "COM9", "LPT1",
                                        "LPT2", "LPT3", "LPT4", "LPT5", "LPT6",   "LPT7",    "LPT8", "LPT9"};
  for (const char* d : devices)
    if (base == d) return true;
  return false;
}

// True when the updater may install a file under `name` below its folder.
inline bool IsSafeInstallName(const std::string& name) {
  if (name.empty()) return false;
  const auto chars = Characters(name);
  if (IsSeparator(chars.front())) return false;          // the root, a share, \\?\ and \\.\ forms
  if (name.size() >= 2 && name[1] == ':') return false;  // a drive
  for (const std::string& c : chars) {
    if (c.size() == 1 && platform::IsLeadByte(static_cast<std::uint8_t>(c[0]))) return false;  // half
    if (c.size() == 1 &&
        (static_cast<std::uint8_t>(c[0]) < 0x20 || std::string("<>:\"|?*").find(c[0]) != std::string::npos))
      return false;
  }
  const auto parts = Components(name);
  if (parts.back().empty()) return false;  // ends in a separator: no file
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto& part = parts[i];
    if (part.empty()) continue;  // inside a run of separators
    bool dotsAndSpaces = true;
    for (const std::string& c : part)
      if (c != "." && c != " ") dotsAndSpaces = false;
    if (dotsAndSpaces || IsDevice(part)) return false;
  }
  const std::string folded = Fold(name);
  return folded != "uninst.lst" && folded != "uninst.lst.tmp";
}

}  // namespace reference
