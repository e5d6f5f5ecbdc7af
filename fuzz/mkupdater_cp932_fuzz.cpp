// Arbitrary bytes through the tool's translations between the command line's names, code page 932 and
// what it shows: command line to package bytes and back, package bytes on the console and in JSON.
// Whatever the bytes, what reaches a terminal holds no control character, and JSON stays valid.
#include <cctype>
#include <string>

#include "fuzz_support.h"
#include "mkupdater/commands.h"

using fuzz::Require;

namespace {

#ifdef _WIN32
constexpr bool COMMAND_LINE_IS_ANSI = true;  // names arrive as code page 932 bytes already
constexpr bool CONSOLE_IS_UTF8 = false;
#else
constexpr bool COMMAND_LINE_IS_ANSI = false;  // names arrive as UTF-8 and are converted
constexpr bool CONSOLE_IS_UTF8 = true;
#endif

// The code point of the UTF-8 sequence at text[i] (advancing i), or -1 when the sequence is malformed.
long NextCodePoint(const std::string& text, std::size_t& i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = b(i);
  std::size_t length = lead < 0x80                   ? 1
                       : lead >= 0xC2 && lead < 0xE0 ? 2
                       : lead >= 0xE0 && lead < 0xF0 ? 3
                       : lead >= 0xF0 && lead < 0xF5 ? 4
                                                     : 0;
  if (length == 0 || i + length > text.size()) return -1;
  long cp = length == 1 ? lead : lead & (0x3F >> (length - 1));
  for (std::size_t k = 1; k < length; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return -1;
    cp = cp << 6 | (b(i + k) & 0x3F);
  }
  const long least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return -1;
  i += length;
  return cp;
}

bool ControlCode(long cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

// No control character (C0, DEL, C1), and on a UTF-8 console nothing but well-formed UTF-8.
void RequireSafeForTerminal(const std::string& text, const char* what) {
  for (std::size_t i = 0; i < text.size();) {
    if (!CONSOLE_IS_UTF8) {
      const auto c = static_cast<unsigned char>(text[i++]);
      Require(c >= 0x20 && c != 0x7F, what);
      continue;
    }
    const long cp = NextCodePoint(text, i);
    Require(cp >= 0 && !ControlCode(cp), what);
  }
}

void RequireJsonString(const std::string& json) {
  Require(json.size() >= 2 && json.front() == '"' && json.back() == '"', "JSON string in quotes");
  for (std::size_t i = 1; i + 1 < json.size();) {
    const char c = json[i];
    Require(c != '"', "no bare quote inside a JSON string");
    if (c == '\\') {
      Require(i + 2 < json.size(), "an escape inside the string");
      const char e = json[i + 1];
      if (e == 'u') {
        Require(i + 6 < json.size(), "a \\u escape has four digits");
        for (std::size_t k = i + 2; k < i + 6; ++k)
          Require(std::isxdigit(static_cast<unsigned char>(json[k])) != 0, "hex digits");
        i += 6;
      } else {
        Require(e == '"' || e == '\\', "only the escapes the tool writes");
        i += 2;
      }
      continue;
    }
    const long cp = NextCodePoint(json, i);
    Require(cp >= 0, "JSON is UTF-8");
    Require(!ControlCode(cp), "no raw control character in JSON");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // As package bytes: shown on the console and in JSON.
  const std::string shown = tool::ForConsole(bytes);
  RequireSafeForTerminal(shown, "nothing raw reaches the console");
  RequireSafeForTerminal(tool::Quoted(bytes), "nothing raw reaches the console in quotes");
  RequireJsonString(tool::JsonString(bytes));
  std::string utf8;
  if (tool::AnsiToUtf8(bytes, utf8)) {
    std::size_t i = 0;
    while (i < utf8.size()) Require(NextCodePoint(utf8, i) >= 0, "converted text is UTF-8");
  }

  // As a name on the command line: package bytes that convert back, and stay put after one trip.
  std::string name;
  if (!tool::NameFromCommandLine(bytes, name)) return 0;
  std::string back;
  if (COMMAND_LINE_IS_ANSI) {
    Require(name == bytes, "an ANSI command line is taken as it is");
    return 0;
  }
  Require(tool::AnsiToUtf8(name, back), "a converted name converts back");
  std::string again;
  Require(tool::NameFromCommandLine(back, again) && again == name, "a name is stable after one trip");
  std::string path;
  Require(tool::PathFromInstallName("dir", name, path), "a converted name has a path");
  Require(path.compare(0, 4, "dir/") == 0 && path.find('\\') == std::string::npos,
          "a path below the folder, no backslash");
  return 0;
}
