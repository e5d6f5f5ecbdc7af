// The real program on Linux, end to end: exit statuses, outputs left (or not) on disk, quietness
// when its output is no terminal, and names converted between UTF-8 and code page 932.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_support.h"
#include "unit/mkupdater/tiny_pe.h"

namespace {

using test::Bytes;

struct Result {
  int status;
  std::string out, err;
};

std::string Text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the program in `dir` with stdout and stderr redirected to files (so neither is a terminal).
Result Program(const test::TempDir& dir, const std::vector<std::string>& args) {
  std::string command = "cd '" + dir.str() + "' && '" MKUPDATER "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " >.out 2>.err";
  const int raw = std::system(command.c_str());
  Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Text(dir.file(".out")), Text(dir.file(".err"))};
  std::filesystem::remove(dir.file(".out"));
  std::filesystem::remove(dir.file(".err"));
  return r;
}

std::vector<std::string> Names(const test::TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(MkupdaterProgram, ExitStatusesAndNothingLeftByARefusal) {
  test::TempDir dir;
  test::WriteFile(dir.file("image.bin"), test::TinyPe());
  test::WriteFile(dir.file("big.bin"), Bytes(0x20001, 1));
  test::WriteFile(dir.file("a.dat"), test::RandomBytes(5000, 1));
  test::WriteFile(dir.file("b.dat"), test::RandomBytes(6000, 2));

  Result r = Program(dir, {"build", "--image", "image.bin", "-o", "up.exe", "a.dat", "b.dat"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "up.exe: 3 entries, data start 0x20070, hash list with 2 records\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Program(dir, {"verify", "up.exe"}).status, 0);
  EXPECT_EQ(Program(dir, {"list", "up.exe"}).status, 0);

  // A refusal leaves an existing output as it was, and no temporary file.
  const Bytes before = test::ReadFile(dir.file("up.exe"));
  const auto names = Names(dir);
  r = Program(dir, {"build", "--image", "big.bin", "-o", "up.exe", "a.dat"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "mkupdater: big.bin: image is 131073 bytes, larger than the 131072 (0x20000) before the package\n");
  EXPECT_EQ(test::ReadFile(dir.file("up.exe")), before);
  EXPECT_EQ(Names(dir), names);
  r = Program(dir, {"build", "--image", "big.bin", "-o", "new.exe", "a.dat"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(Names(dir), names);

  // An output that is an input under another name (a hard link) is still refused.
  std::filesystem::create_hard_link(dir.file("a.dat"), dir.file("link.exe"));
  r = Program(dir, {"build", "--image", "image.bin", "-o", "link.exe", "a.dat"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "mkupdater: link.exe: the output is also an input\n");

  EXPECT_EQ(Program(dir, {"build", "--image"}).status, 2);
  EXPECT_EQ(Program(dir, {"list", "a.dat"}).status, 2);
  EXPECT_EQ(Program(dir, {"--help"}).status, 0);

  Bytes flipped = before;
  flipped.back() ^= 0x80;  // in the hash list, which nothing verifies
  flipped[0x20070 + 5001] ^= 0x80;  // in b.dat
  test::WriteFile(dir.file("up.exe"), flipped);
  r = Program(dir, {"verify", "up.exe"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("3 entries: 1 OK, 1 MISMATCH, 1 UNVERIFIED, 0 OUT OF FILE"), std::string::npos) << r.out;
}

TEST(MkupdaterProgram, QuietWhenTheOutputIsNoTerminal) {
  test::TempDir dir;
  test::WriteFile(dir.file("image.bin"), test::TinyPe());
  test::WriteFile(dir.file("big.dat"), Bytes(6 * 0x100000, 3));
  Result r = Program(dir, {"build", "--image", "image.bin", "-o", "up.exe", "big.dat"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  r = Program(dir, {"verify", "up.exe"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST(MkupdaterProgram, JapaneseNamesAreCodePage932InThePackage) {
  test::TempDir dir;
  test::WriteFile(dir.file("image.bin"), test::TinyPe());
  test::WriteFile(dir.file("体験.dat"), {1, 2, 3});
  ASSERT_EQ(Program(dir, {"build", "--image", "image.bin", "-o", "up.exe", "--stored", "体験.dat=データ\\体験.dat", "体験.dat"})
                .status,
            0);
  const Bytes file = test::ReadFile(dir.file("up.exe"));
  // 体験.dat is 91 CC 8C B1 2E 64 61 74 in code page 932.
  EXPECT_EQ(Bytes(file.begin() + 0x20010, file.begin() + 0x20018), (Bytes{0x91, 0xCC, 0x8C, 0xB1, '.', 'd', 'a', 't'}));
  Result r = Program(dir, {"list", "--json", "up.exe"});
  EXPECT_NE(r.out.find("\"name\": \"体験.dat\", \"name_hex\": \"91cc8cb12e646174\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"install_name\": \"データ\\\\体験.dat\""), std::string::npos) << r.out;
  ASSERT_EQ(Program(dir, {"extract", "up.exe", "out"}).status, 0);
  EXPECT_EQ(test::ReadFile(dir.file("out/データ/体験.dat")), (Bytes{1, 2, 3}));
  // Refusals show the package's names as the terminal writes them.
  std::filesystem::create_directory(dir.path() / "b");
  test::WriteFile(dir.file("b/体験.DAT"), {1});
  r = Program(dir, {"build", "--image", "image.bin", "-o", "x.exe", "体験.dat", "b/体験.DAT"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "mkupdater: entries \"体験.dat\" and \"体験.DAT\" would both install as \"体験.dat\"\n");
  // A name that code page 932 cannot write is refused.
  test::WriteFile(dir.file("é.dat"), {1});
  r = Program(dir, {"build", "--image", "image.bin", "-o", "x.exe", "é.dat"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "mkupdater: é.dat: its file name has no form in code page 932\n");
}

}  // namespace
