// The real program on Linux, end to end: exit statuses, outputs left (or not) on disk, quietness
// when its output is no terminal, and names converted between UTF-8 and code page 932.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
  flipped.back() ^= 0x80;           // in the hash list, which nothing verifies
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
  ASSERT_EQ(Program(dir, {"build", "--image", "image.bin", "-o", "up.exe", "--stored", "体験.dat=データ\\体験.dat",
                          "体験.dat"})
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

// Starts the program in `dir` with its output in files and the interrupting signals at their
// defaults (a test runner may have them ignored).
pid_t Start(const test::TempDir& dir, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(MKUPDATER)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string out = dir.file(".out");
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::chdir(dir.str().c_str()) != 0 || fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) ::_exit(127);
    ::execv(MKUPDATER, argv.data());
    ::_exit(127);
  }
  return pid;
}

// Every file below `folder` whose name ends in ".tmp".
std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) found.push_back(it->path().string());
  }
  return found;
}

TEST(MkupdaterProgram, InterruptedBuildOrExtractLeavesNothing) {
  test::TempDir dir;
  test::WriteFile(dir.file("image.bin"), test::TinyPe());
  const struct {
    const char* what;
    std::vector<std::string> args;
    int signal;
    const char* made;  // what the command makes, which must not remain
    const char* done;  // there once the command has finished its work
  } cases[] = {
      {"build, SIGTERM", {"build", "--image", "image.bin", "-o", "up.exe", "big.dat"}, SIGTERM, "up.exe", "up.exe"},
      {"build, SIGINT", {"build", "--image", "image.bin", "-o", "up.exe", "big.dat"}, SIGINT, "up.exe", "up.exe"},
      {"extract, SIGHUP", {"extract", "packed.exe", "out"}, SIGHUP, "out", "out/sub/big.dat"},
  };
  for (const auto& c : cases) {
    // The program is stopped until its temporary file is there, then signalled; an input that is
    // copied before that is seen gives way to a larger one.
    bool caught = false;
    for (std::uintmax_t size = 64 << 20; size <= (1u << 30) && !caught; size *= 2) {
      std::filesystem::remove(dir.file("big.dat"));
      test::WriteFile(dir.file("big.dat"), {});
      std::filesystem::resize_file(dir.file("big.dat"), size);
      if (c.args[0] == "extract") {
        ASSERT_EQ(Program(dir, {"build", "--image", "image.bin", "-o", "packed.exe", "--stored", "big.dat=sub\\big.dat",
                                "big.dat"})
                      .status,
                  0);
      }
      const pid_t pid = Start(dir, c.args);
      ASSERT_GT(pid, 0);
      int status = 0;
      for (;;) {
        ::kill(pid, SIGSTOP);
        ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
        if (!WIFSTOPPED(status)) break;  // it finished first
        if (!Temporaries(dir.str()).empty() && !test::Exists(dir.file(c.done))) {
          caught = true;
          ::kill(pid, c.signal);
          ::kill(pid, SIGCONT);
          ASSERT_EQ(::waitpid(pid, &status, 0), pid);
          break;
        }
        ::kill(pid, SIGCONT);
        ::usleep(200);
      }
      if (!caught) {
        std::filesystem::remove_all(dir.file(c.made));
        continue;
      }
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.what << ": status " << status;
      EXPECT_EQ(Temporaries(dir.str()), std::vector<std::string>()) << c.what;
      EXPECT_FALSE(test::Exists(dir.file(c.made))) << c.what;
      EXPECT_EQ(Text(dir.file(".out")), "") << c.what;
    }
    EXPECT_TRUE(caught) << c.what << ": never caught while its temporary file was there";
  }
}

}  // namespace
