// The publisher tool against packages and folders an attacker or a damaged download would bring: it
// must refuse what the updater refuses, show no name raw to the terminal, and never write through a
// link. Links planted inside extract's DIR and at build's OUT are tested with the real program on
// both legs by mkupdater/links.cmake. What only real Windows can show is not tested: junctions and
// links made by Windows itself (a Windows program under Wine makes none; the cases below that need
// one are skipped there), and the console's own code page.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "install/run_state.h"
#include "install/update_run.h"
#include "mkupdater/commands.h"
#include "mkupdater_support.h"
#include "package/byte_order.h"
#include "package/checksum.h"
#include "package/package_writer.h"
#include "platform/fake/module_path.h"
#include "test_support.h"
#include "unit/mkupdater/tiny_pe.h"

namespace {

using test::Bytes;
using test::Contains;
using test::Tool;

#ifdef _WIN32
constexpr bool CONSOLE_TAKES_ANSI = true;  // the console shows code page 932 bytes as they are
unsigned long ProcessNumber() { return static_cast<unsigned long>(_getpid()); }
#else
constexpr bool CONSOLE_TAKES_ANSI = false;  // names appear as UTF-8
unsigned long ProcessNumber() { return static_cast<unsigned long>(getpid()); }
#endif

HashRecordSpec Record(const std::string& stored, const Bytes& data) {
  HashRecordSpec r;
  r.storedName = stored;
  FileChecksum sum;
  sum.Update(data.data(), data.size());
  sum.Bytes(r.checksum);
  return r;
}

// A symbolic link, or false where the system makes none (Wine without reparse points).
bool Symlink(const std::filesystem::path& target, const std::filesystem::path& link, bool folder = false) {
  std::error_code ec;
  if (folder) std::filesystem::create_directory_symlink(target, link, ec);
  else std::filesystem::create_symlink(target, link, ec);
  return !ec;
}

TEST(MkupdaterHostile, VerifyRefusesWhatTheUpdaterRefuses) {
  const Bytes one{1}, two{2};
  Bytes wrapped = LayOutPackage({}, {{"a.dat", one, ""}});
  WriteU32(wrapped.data() + PACKAGE_OFFSET + HEADER_SIZE + 16, 0xFFFFFFF0);  // data start + this passes 2^32
  // An interrupted download: the last 40% zero-filled, hash list included.
  Bytes cut = BuildUpdaterBytes({}, {{"game.dat", test::RandomBytes(300000, 9), ""}});
  std::fill(cut.end() - static_cast<std::ptrdiff_t>(cut.size() * 2 / 5), cut.end(), 0);
  const struct {
    const char* what;
    Bytes updater;
    const char* says;  // empty: the package is sound
  } cases[] = {
      {"sound package", BuildUpdaterBytes({}, {{"a.dat", one, ""}, {"b.dat", two, ""}}), ""},
      {"record leaving the folder",
       LayOutPackage({}, {{"evil", one, ""}, {"ovx.hvl", EncodeHashList({Record("..\\..\\evil", one)}), ""}}),
       "0  REFUSED      evil             ..\\..\\evil  (its install name \"..\\..\\evil\" has a component made only of "
       "dots"},
      {"a.dat beside a.dat.tmp", LayOutPackage({}, {{"a.dat", one, ""}, {"a.dat.tmp", two, ""}}),
       "0  REFUSED      a.dat            a.dat  (it would stage over or commit onto another entry's file (entry 1, "
       "\"a.dat.tmp\"))"},
      {"stored names with a separator run",
       LayOutPackage({},
                     {{"a.dat", one, ""},
                      {"a.dat.tmp", two, ""},
                      {"ovx.hvl", EncodeHashList({Record("sub\\a.dat", one), Record("sub\\\\a.dat.tmp", two)}), ""}}),
       "(entry 1, \"sub\\\\a.dat.tmp\")"},
      {"trailing dot reaching another entry's file", LayOutPackage({}, {{"a.dat", one, ""}, {"A.DAT.", two, ""}}),
       "another entry's file (entry 1, \"A.DAT.\")"},
      {"device", LayOutPackage({}, {{"COM1", one, ""}}), "names a device"},
      {"device with an extension in a folder part",
       LayOutPackage({}, {{"x.dat", one, ""}, {"ovx.hvl", EncodeHashList({Record("lpt1.txt\\x.dat", one)}), ""}}),
       "names a device"},
      {"stream of another file", LayOutPackage({}, {{"a.dat:x", one, ""}}), "holds a character"},
      {"the record's temporary, trailing dot", LayOutPackage({}, {{"uninst.lst.tmp.", one, ""}}),
       "is the install record's own name"},
      {"start wrapping past 2^32", wrapped, "0  REFUSED      a.dat            a.dat  (it starts past 4 GiB"},
      {"hash list zero-filled", cut, "package  REFUSED  the hash list entry 1 \"OVX.hvl\""},
  };
  for (const auto& c : cases) {
    // The install folder lies three levels down, so that "..\..\evil" would still land inside the
    // test's folder, where the listing below would show it.
    test::TempDir root;
    const std::string folder = root.file("a/b/game"), updater = root.file("updater.exe");
    std::filesystem::create_directories(folder);
    test::WriteFile(root.file("a/b/game/uninst.lst"), test::ToBytes(std::string("keep.me\n", 9)));
    test::WriteFile(root.file("a/canary.dat"), test::ToBytes("canary"));
    test::WriteFile(updater, c.updater);
    const auto before = test::Files(root);

    const test::ToolResult r = Tool({"verify", updater});
    const bool sound = std::string(c.says).empty();
    EXPECT_EQ(r.status, sound ? STATUS_OK : STATUS_VERIFY_FAILED) << c.what << "\n" << r.out << r.err;
    if (!sound) {
      EXPECT_TRUE(Contains(r.out, c.says)) << c.what << "\n" << r.out;
    }
    EXPECT_EQ(Contains(r.out, "0 REFUSED\n"), sound) << c.what << "\n" << r.out;
    const test::ToolResult listed = Tool({"list", "--json", updater});
    EXPECT_EQ(Contains(listed.out, "\"refused\": \"") || Contains(listed.out, "\"hash_list_refused\": \""), !sound)
        << c.what << "\n"
        << listed.out;

    // The updater agrees, and touches nothing when it refuses.
    cancelRequested = windowClosed = 0;
    UpdateResult result;
    {
      fake::ModulePath self(updater);
      result = RunUpdate(folder.c_str());
    }
    EXPECT_EQ(result, sound ? RESULT_SUCCESS : RESULT_FAILURE) << c.what;
    if (!sound) {
      EXPECT_EQ(test::Files(root), before) << c.what;
    }
    EXPECT_EQ(test::ReadFile(root.file("a/canary.dat")), test::ToBytes("canary")) << c.what;
  }
}

TEST(MkupdaterHostile, ListShowsUnprintableBytesAsEscapes) {
  const struct {
    const char* name;
    const char* shown;      // on a UTF-8 terminal
    const char* shownAnsi;  // on a code page 932 console
    const char* json;
  } cases[] = {
      {"a\x1b[2Jb", "a\\x1b[2Jb", "a\\x1b[2Jb", "a\\u001b[2Jb"},
      {"c\x7f\x01\x9b", "c\\x7f\\x01\\x9b", "c\\x7f\\x01\\x9b", "c\\u007f\\u0001\xEF\xBF\xBD"},
      {"\x85\x40x.dat", "\\x85\\x40x.dat", "\\x85\\x40x.dat", "\xEF\xBF\xBD@x.dat"},  // a code the page lacks
      {"x\x80\xfd", "x\\x80\\xfd", "x\\x80\\xfd", nullptr},
      {"x\x83", "x\\x83", "x\\x83", nullptr},                          // a lead byte without its trail
      {"\x83\x5C\xB1.dat", "ソｱ.dat", "\x83\x5C\xB1.dat", "ソｱ.dat"},  // ソ (trail byte 5C) and half-width ｱ
  };
  test::TempDir dir;
  std::vector<MemoryItem> items;
  for (const auto& c : cases) items.push_back({c.name, {1}, ""});
  test::WriteFile(dir.file("up.exe"), LayOutPackage({}, items));

  for (const bool json : {false, true}) {
    const test::ToolResult r = Tool(json ? std::vector<std::string>{"list", "--json", dir.file("up.exe")}
                                         : std::vector<std::string>{"list", dir.file("up.exe")});
    ASSERT_EQ(r.status, STATUS_OK) << r.err;
    for (const unsigned char b : r.out)
      EXPECT_TRUE(b == '\n' || (b >= 0x20 && b != 0x7F)) << "raw byte " << int(b) << " in\n" << r.out;
    for (const auto& c : cases) {
      const char* expected = json ? c.json : CONSOLE_TAKES_ANSI ? c.shownAnsi : c.shown;
      if (expected) {
        EXPECT_TRUE(Contains(r.out, expected)) << c.shown << "\n" << r.out;
      }
    }
  }
  // The same escapes wherever the tool quotes package bytes, as in a refusal.
  test::WriteFile(dir.file("bad.exe"), LayOutPackage({}, {{"a\x1b[2J", {1}, ""}}));
  const test::ToolResult r = Tool({"extract", dir.file("bad.exe"), dir.file("out")});
  EXPECT_EQ(r.status, STATUS_INPUT_ERROR);
  EXPECT_TRUE(Contains(r.err, "\"a\\x1b[2J\"")) << r.err;
  EXPECT_FALSE(Contains(r.err, "\x1b")) << r.err;
  // And in the command line's own text that a message repeats.
  const test::ToolResult usage = Tool({"list", "--\x1b]0;title\x07"});
  EXPECT_EQ(usage.status, STATUS_INPUT_ERROR);
  EXPECT_TRUE(Contains(usage.err, "unknown option --\\x1b]0;title\\x07 (see")) << usage.err;
}

TEST(MkupdaterHostile, TemporaryFilesAreNewAndUnpredictable) {
  test::TempDir dir;
  const std::string target = dir.file("up.exe");
  std::string first, second;
  {
    tool::TemporaryFile a, b;
    ASSERT_TRUE(a.Create(target));
    ASSERT_TRUE(b.Create(target));
    first = a.path();
    second = b.path();
    EXPECT_NE(first, second);
    const std::regex form(std::regex_replace(target, std::regex(R"([\\.^$|()\[\]{}*+?])"), R"(\$&)") +
                          R"(\.[0-9a-f]{16}\.tmp)");
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    EXPECT_TRUE(std::regex_match(second, form)) << second;
    EXPECT_TRUE(test::Exists(first));
  }
  EXPECT_FALSE(test::Exists(first));
  EXPECT_FALSE(test::Exists(second));

  // A name that is taken is never opened: the file keeps its bytes.
  test::WriteFile(dir.file("taken.tmp"), test::ToBytes("taken"));
  EXPECT_EQ(tool::CreateNewFile(dir.file("taken.tmp").c_str()), nullptr);
  EXPECT_EQ(test::ReadFile(dir.file("taken.tmp")), test::ToBytes("taken"));
}

TEST(MkupdaterHostile, NewFilesAreNeverOpenedThroughALink) {
  // Neither a link's target nor the place a dangling link points at is written.
  test::TempDir dir;
  test::WriteFile(dir.file("canary.dat"), test::ToBytes("canary"));
  if (!Symlink(dir.file("canary.dat"), dir.file("link.tmp")) || !Symlink(dir.file("nowhere"), dir.file("dangling.tmp")))
    GTEST_SKIP() << "this system makes no symbolic links (Wine: see links.cmake)";
  EXPECT_EQ(tool::CreateNewFile(dir.file("link.tmp").c_str()), nullptr);
  EXPECT_EQ(tool::CreateNewFile(dir.file("dangling.tmp").c_str()), nullptr);
  EXPECT_EQ(test::ReadFile(dir.file("canary.dat")), test::ToBytes("canary"));
  EXPECT_FALSE(test::Exists(dir.file("nowhere")));
}

TEST(MkupdaterHostile, BuildIgnoresALinkAtTheOldTemporaryName) {
  // The name earlier versions used, OUT.<process number>.tmp, could be foreseen and planted.
  test::TempDir dir, outside;
  test::WriteFile(outside.file("canary.dat"), test::ToBytes("canary"));
  test::WriteFile(dir.file("image.bin"), test::TinyPe());
  test::WriteFile(dir.file("a.dat"), test::RandomBytes(5000, 3));
  const std::string out = dir.file("up.exe");
  if (!Symlink(outside.file("canary.dat"), out + "." + std::to_string(ProcessNumber()) + ".tmp"))
    GTEST_SKIP() << "this system makes no symbolic links (Wine: see links.cmake)";
  const test::ToolResult r = Tool({"build", "--image", dir.file("image.bin"), "-o", out, dir.file("a.dat")});
  EXPECT_EQ(r.status, STATUS_OK) << r.err;
  EXPECT_EQ(test::ReadFile(outside.file("canary.dat")), test::ToBytes("canary"));
  EXPECT_EQ(test::Files(dir).size(), 4u);  // image, input, output and the planted link, no temporary file
}

}  // namespace
