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
      {"\x83\x5A"
       "A",
       "\x83\x5A"
       "a"},  // ゼ then A
      {"\xB1"
       "B",
       "\xB1"
       "b"},                 // half-width ｱ is a single byte
      {"AB\x82", "ab\x82"},  // a lead byte in the last place is left alone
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
      {"\x83\x5C.dat", "\x83\x5C.dat"},  // ソ: its trail byte is 5C, no backslash
      {"dir\\\x83\x5C\\f.dat", "f.dat"},
      {"dir\\", ""},
      {":a", ":a"},
      {"", ""},
      {"dir\\\x83", "\x83"},  // a lead byte at the end never steps past the NUL
  };
  for (const auto& c : cases) EXPECT_STREQ(FinalComponent(c.in), c.out) << "input " << c.in;
}

TEST(InstallNameProblem, OnlyPlainNamesInsideTheFolder) {
  const struct {
    const char* name;
    NameProblem problem;
  } cases[] = {
      {"sysprg.arc", NAME_OK},
      {"movie\\op.dat", NAME_OK},
      {"a/b/c", NAME_OK},
      {"a\\\\b", NAME_OK},  // a run of separators is one separator
      {"..x", NAME_OK},
      {"x..", NAME_OK},           // Windows drops the dots; the name stays inside
      {"\x83\x5C..", NAME_OK},    // ソ.. : trail 5C is no separator
      {"\x83\x7C.dat", NAME_OK},  // the trail byte 7C is no '|'
      {"CONSOLE.dat", NAME_OK},
      {"COM0", NAME_OK},
      {"COM10", NAME_OK},
      {"\x82\x62\x82\x6E\x82\x6D", NAME_OK},  // full-width ＣＯＮ is no device
      {"", NAME_EMPTY},
      {"dir\\", NAME_EMPTY},
      {"\\x", NAME_ABSOLUTE},
      {"/x", NAME_ABSOLUTE},
      {"\\\\?\\C:\\x", NAME_ABSOLUTE},
      {"\\\\.\\COM1", NAME_ABSOLUTE},
      {"C:x", NAME_DRIVE},
      {"C:\\x", NAME_DRIVE},
      {"..", NAME_DOTS},
      {".", NAME_DOTS},
      {"...", NAME_DOTS},
      {". .", NAME_DOTS},
      {"..\\x", NAME_DOTS},
      {"a\\..\\..\\x", NAME_DOTS},
      {"a/../x", NAME_DOTS},
      {"a\\.", NAME_DOTS},
      {"a\\.. \\x", NAME_DOTS},
      {"\x83\x5C\\..", NAME_DOTS},
      {"COM1", NAME_DEVICE},
      {"lpt9.txt", NAME_DEVICE},
      {"sub\\con", NAME_DEVICE},
      {"nul\\a.dat", NAME_DEVICE},
      {"Aux.tar.gz", NAME_DEVICE},
      {"CON .txt", NAME_DEVICE},
      {"prn.", NAME_DEVICE},
      {"CONIN$", NAME_DEVICE},
      {"conout$.log", NAME_DEVICE},
      {"a.dat:evil", NAME_CHARACTER},
      {"a*.dat", NAME_CHARACTER},
      {"a\x01.dat", NAME_CHARACTER},
      {"a\"b", NAME_CHARACTER},
      {"a.dat\x83", NAME_HALF_CHARACTER},
      {"B.DA\x92:\x90\xd8", NAME_HALF_CHARACTER},  // ':' trails no lead byte: a stream of "B.DA?"
      {"a\x83/b.dat", NAME_HALF_CHARACTER},
      {"a\x83\x20.dat", NAME_HALF_CHARACTER},
      {"uninst.lst", NAME_RESERVED},
      {"UNINST.LST", NAME_RESERVED},
      {"uninst.lst.tmp", NAME_RESERVED},
      {"uninst.lst.tmp.", NAME_RESERVED},
      {"uninst.lst .", NAME_RESERVED},
      {"Uninst.Lst.Tmp. . . . . .", NAME_RESERVED},  // any run of dots and spaces drops
      {"sub\\uninst.lst", NAME_OK},                  // the record lives only at the top of the folder
  };
  for (const auto& c : cases) EXPECT_EQ(InstallNameProblem(c.name), c.problem) << "name " << c.name;
}

TEST(FoldInstallName, AsWindowsResolvesThePath) {
  const struct {
    const char* name;
    const char* suffix;
    const char* folded;
  } cases[] = {
      {"Sub\\A.DAT", "", "sub\\a.dat"},
      {"sub//a.dat", "", "sub\\a.dat"},
      {"sub\\\\/a.dat", ".tmp", "sub\\a.dat.tmp"},
      {"a.dat.tmp.", "", "a.dat.tmp"},
      {"a.dat. . ", "", "a.dat"},
      {"dir. \\a.dat", "", "dir\\a.dat"},
      {"a.dat", ".tmp", "a.dat.tmp"},
      {"\x83\x5C\x81\x5C.dat", "", "\x83\x5C\x81\x5C.dat"},  // trail bytes 5C stay
      {"\x82\x60.dat", "", "\x82\x81.dat"},                  // Ａ lowers to ａ
  };
  for (const auto& c : cases) {
    char out[64];
    ASSERT_EQ(FoldInstallName(out, sizeof out, c.name, c.suffix), 1) << c.name;
    EXPECT_STREQ(out, c.folded) << "name " << c.name;
  }
  char small[5];
  EXPECT_EQ(FoldInstallName(small, sizeof small, "a.dat"), 0);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(FoldInstallName(small, sizeof small, "a.d"), 1);
}

}  // namespace
