#include <gtest/gtest.h>

#include <string>

#include "package/names.h"

namespace {

std::string Lower(std::string s) {
  LowerName(&s[0]);
  return s;
}

TEST(LowerName, CodePage932) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"SYSPRG.ARC", "sysprg.arc"},
      {"OVX.hvl", "ovx.hvl"},
      {"\x82\x60\x82\x79", "\x82\x81\x82\x9A"},  // full-width Ａ Ｚ become ａ ｚ
      {"\x83\x41", "\x83\x41"},                  // ア: its trail byte 41 is no letter A
      {"\x83\x5A" "A", "\x83\x5A" "a"},          // ゼ then A
      {"\xB1" "B", "\xB1" "b"},                  // half-width ｱ is a single byte
      {"AB\x82", "ab\x82"},                      // a lead byte in the last place is left alone
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Lower(c.in), c.out) << "input " << c.in;
}

TEST(FinalComponent, DrivesSeparatorsAndTrailBytes) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"sysprg.arc", "sysprg.arc"},
      {"movie\\op.dat", "op.dat"},
      {"a/b\\c.txt", "c.txt"},
      {"C:x.dat", "x.dat"},
      {"C:\\dir\\x.dat", "x.dat"},
      {"\x83\x5C.dat", "\x83\x5C.dat"},          // ソ: its trail byte is 5C, no backslash
      {"dir\\\x83\x5C\\f.dat", "f.dat"},
      {"dir\\", ""},
      {":a", ":a"},
      {"", ""},
      {"dir\\\x83", "\x83"},                      // a lead byte at the end never steps past the NUL
  };
  for (const auto& c : cases) EXPECT_STREQ(FinalComponent(c.in), c.out) << "input " << c.in;
}

TEST(IsSafeInstallName, StaysInsideTheFolder) {
  const struct {
    const char* name;
    bool safe;
  } cases[] = {
      {"sysprg.arc", true},   {"movie\\op.dat", true},  {"a/b/c", true},       {"..x", true},
      {"x..", true},          {"\x83\x5C..", true},     // ソ.. : trail 5C is no separator
      {"", false},            {"..", false},            {".", false},           {"...", false},
      {"..\\x", false},       {"a\\..\\..\\x", false},  {"a/../x", false},      {"a\\.", false},
      {"\\x", false},         {"/x", false},            {"C:x", false},         {"C:\\x", false},
      {"\x83\x5C\\..", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSafeInstallName(c.name), c.safe) << "name " << c.name;
}

}  // namespace
