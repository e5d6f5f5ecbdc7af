#include "package/names.h"

#include <cstdint>
#include <cstring>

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

namespace {

constexpr char RECORD_NAME[] = "uninst.lst";
constexpr char RECORD_TEMPORARY_NAME[] = "uninst.lst.tmp";

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A lead byte makes a character only with a byte that can trail it. The double-byte code pages keep
// their trail bytes at 0x40 and above, so a separator, a dot, a colon or a control byte after a lead
// byte is itself, the system converts the lead byte alone, and the name holds half a character.
bool StartsPair(const char* p) {
  return platform::IsLeadByte(static_cast<std::uint8_t>(p[0])) && static_cast<std::uint8_t>(p[1]) >= 0x40;
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// True when the component [begin, end) opens a device: its part before the first dot, with the
// spaces and dots Windows drops at its end removed, is a device name in any letter case.
bool IsDeviceComponent(const char* begin, const char* end) {
  const char* base = begin;
  while (base < end && *base != '.') ++base;
  while (base > begin && (base[-1] == ' ' || base[-1] == '.')) --base;
  const std::size_t length = static_cast<std::size_t>(base - begin);
  char word[8] = {};
  if (length < 3 || length >= sizeof word) return false;
  for (std::size_t k = 0; k < length; ++k) word[k] = UpperAscii(begin[k]);
  static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* d : devices)
    if (std::strcmp(word, d) == 0) return true;
  return length == 4 && (std::strncmp(word, "COM", 3) == 0 || std::strncmp(word, "LPT", 3) == 0) && word[3] >= '1' &&
         word[3] <= '9';
}

// The problem of one component [begin, end), which holds no separator.
NameProblem ComponentProblem(const char* begin, const char* end) {
  bool onlyDotsAndSpaces = true;
  for (const char* p = begin; p < end; ++p)
    if (*p != '.' && *p != ' ') onlyDotsAndSpaces = false;
  if (onlyDotsAndSpaces) return NAME_DOTS;
  return IsDeviceComponent(begin, end) ? NAME_DEVICE : NAME_OK;
}

}  // namespace

NameProblem InstallNameProblem(const char* name) {
  if (name[0] == '\0') return NAME_EMPTY;
  if (IsSeparator(name[0])) return NAME_ABSOLUTE;
  if (name[1] == ':') return NAME_DRIVE;
  const char* component = name;
  for (const char* p = name;; ++p) {
    const auto b = static_cast<std::uint8_t>(*p);
    if (b == 0 || IsSeparator(*p)) {
      if (p == component) {
        if (b == 0) return NAME_EMPTY;  // a name ending in a separator names no file
        component = p + 1;              // a run of separators is one separator
        continue;
      }
      const NameProblem problem = ComponentProblem(component, p);
      if (problem != NAME_OK) return problem;
      if (b == 0) break;
      component = p + 1;
      continue;
    }
    if (platform::IsLeadByte(b)) {
      if (!StartsPair(p)) return NAME_HALF_CHARACTER;
      ++p;  // the trail byte may look like a separator or a refused character but is neither
      continue;
    }
    // ':' would open an alternate data stream of the file before it.
    if (b < 0x20 || std::strchr("<>:\"|?*", b)) return NAME_CHARACTER;
  }
  // Only a name of one component can fold to the record's names; its dots and spaces at the end are
  // dropped first, so that any run of them ("uninst.lst.tmp. . .") is caught whatever its length.
  // A trail byte is never a dot or a space, so no character is cut.
  std::size_t length = std::strlen(name);
  while (length > 0 && (name[length - 1] == '.' || name[length - 1] == ' ')) --length;
  char folded[sizeof RECORD_TEMPORARY_NAME + 1];
  if (length < sizeof folded) {
    std::memcpy(folded, name, length);
    folded[length] = '\0';
    if (FoldInstallName(folded, sizeof folded, folded) &&
        (std::strcmp(folded, RECORD_NAME) == 0 || std::strcmp(folded, RECORD_TEMPORARY_NAME) == 0))
      return NAME_RESERVED;
  }
  return NAME_OK;
}

const char* DescribeNameProblem(NameProblem problem) {
  switch (problem) {
    case NAME_OK: return "is a plain name";
    case NAME_EMPTY: return "names no file";
    case NAME_ABSOLUTE: return "is an absolute path";
    case NAME_DRIVE: return "names a drive";
    case NAME_DOTS: return "has a component made only of dots or spaces";
    case NAME_DEVICE: return "names a device instead of a file";
    case NAME_CHARACTER: return "holds a character that Windows file names cannot hold";
    case NAME_HALF_CHARACTER: return "holds half a double-byte character";
    case NAME_RESERVED: return "is the install record's own name";
  }
  return "is not a name";
}

int FoldInstallName(char* out, std::size_t size, const char* name, const char* suffix) {
  // name and suffix are one string to the file system ("a.dat" + ".tmp" is "a.dat.tmp"): join them in
  // out, then fold in place; folding never makes a name longer.
  const std::size_t nameLength = std::strlen(name);
  const std::size_t suffixLength = std::strlen(suffix);
  if (size == 0 || nameLength >= size || suffixLength >= size - nameLength) {
    if (size) out[0] = '\0';
    return 0;
  }
  std::memmove(out, name, nameLength);
  std::memcpy(out + nameLength, suffix, suffixLength + 1);

  std::size_t length = 0;        // bytes written so far
  std::size_t componentEnd = 0;  // where the current component ends once its dots and spaces drop
  for (std::size_t k = 0; out[k] != '\0'; ++k) {
    const auto b = static_cast<std::uint8_t>(out[k]);
    if (IsSeparator(out[k])) {
      length = componentEnd;
      if (length == 0 || out[length - 1] != '\\') out[length++] = '\\';
      componentEnd = length;
    } else if (StartsPair(out + k)) {
      std::uint8_t pair[2] = {b, static_cast<std::uint8_t>(out[k + 1])};
      platform::LowerDoubleByte(pair);
      out[length++] = static_cast<char>(pair[0]);
      out[length++] = static_cast<char>(pair[1]);
      componentEnd = length;
      ++k;
    } else {
      out[length++] = static_cast<char>(platform::LowerSingleByte(b));
      if (b != '.' && b != ' ') componentEnd = length;
    }
  }
  out[componentEnd] = '\0';
  return 1;
}
