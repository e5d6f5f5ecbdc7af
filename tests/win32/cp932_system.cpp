// The system's converter: UTF-8 to UTF-16 to code page 932, refusing any default character.
#include <windows.h>

#include <stdexcept>
#include <vector>

#include "unit/text_table_test.h"

// Converts in two steps through UTF-16. Empty input returns at once, since a zero count from the
// sizing call below would otherwise be taken as an error.
std::string Cp932FromUtf8(const std::string& utf8) {
  if (utf8.empty()) return std::string();
  const int wide =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (wide <= 0) throw std::runtime_error("not UTF-8: " + utf8);
  std::vector<wchar_t> w(wide);
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), wide);
  BOOL defaulted = FALSE;
  // This call only sizes the output. It sets defaulted when some character has no code page 932
  // form and would be replaced by the default character.
  const int n = WideCharToMultiByte(932, 0, w.data(), wide, nullptr, 0, nullptr, &defaulted);
  std::string out(n, '\0');
  WideCharToMultiByte(932, 0, w.data(), wide, out.data(), n, nullptr, &defaulted);
  // Both the size and the flag are checked only after the second call, so any failed or defaulted
  // conversion throws rather than returning replaced bytes.
  if (n <= 0 || defaulted) throw std::runtime_error("not convertible: " + utf8);
  return out;
}
