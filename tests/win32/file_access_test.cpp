// What the installer relies on of FileAccess and the file table that only Windows shows: the share
// modes of the two opens, the archive attribute of written files, and read-only targets.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "install/file_access.h"
#include "platform/file.h"
#include "platform/process.h"
#include "test_support.h"

namespace {

using platform::fileOps;
using test::ToBytes;

DWORD Attributes(const std::string& path) { return GetFileAttributesA(path.c_str()); }

// Whether another opener that shares everything itself gets the file with this access.
bool OthersCanOpen(const std::string& path, DWORD access) {
  HANDLE h = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

TEST(FileAccessWin32, ReadersShareOnlyWithReaders) {
  test::TempDir dir;
  const std::string path = dir.file("package.bin"), other = dir.file("other.bin");
  test::WriteFile(path, ToBytes("package"));
  test::WriteFile(other, ToBytes("other"));
  FileAccess reader;
  ASSERT_EQ(reader.OpenRead(path.c_str()), 1);

  FileAccess second;
  EXPECT_EQ(second.OpenRead(path.c_str()), 1);
  second.Close();
  EXPECT_EQ(second.OpenWrite(path.c_str()), 0);
  EXPECT_TRUE(OthersCanOpen(path, GENERIC_READ));
  EXPECT_FALSE(OthersCanOpen(path, GENERIC_WRITE));
  EXPECT_EQ(fileOps.remove(path.c_str()), 0);
  EXPECT_EQ(fileOps.moveReplace(other.c_str(), path.c_str()), 0);  // replaced while open
  EXPECT_EQ(fileOps.moveReplace(path.c_str(), other.c_str()), 0);  // moved away while open
  EXPECT_EQ(test::ReadFile(path), ToBytes("package"));             // the refused OpenWrite truncated nothing
  EXPECT_EQ(test::ReadFile(other), ToBytes("other"));

  reader.Close();
  EXPECT_EQ(fileOps.moveReplace(other.c_str(), path.c_str()), 1);
  EXPECT_EQ(test::ReadFile(path), ToBytes("other"));
}

TEST(FileAccessWin32, WriterSharesWithNobody) {
  test::TempDir dir;
  const std::string path = dir.file("staged.tmp");
  FileAccess writer;
  ASSERT_EQ(writer.OpenWrite(path.c_str()), 1);
  ASSERT_EQ(writer.Write("abc", 3), 3u);

  FileAccess other;
  EXPECT_EQ(other.OpenRead(path.c_str()), 0);
  EXPECT_EQ(other.OpenWrite(path.c_str()), 0);
  EXPECT_FALSE(OthersCanOpen(path, GENERIC_READ));
  EXPECT_EQ(fileOps.remove(path.c_str()), 0);

  writer.Close();
  EXPECT_TRUE(OthersCanOpen(path, GENERIC_READ));
  EXPECT_EQ(test::ReadFile(path), ToBytes("abc"));
  // Replaced files keep the attributes their temporary file was created with. (Wine reports the
  // archive attribute for every file, so only Windows can fail this.)
  EXPECT_EQ(Attributes(path) & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY), DWORD{FILE_ATTRIBUTE_ARCHIVE});
}

// The run resets a leftover temporary file before it stages into it, and a final file before it moves
// the staged one over it: Windows refuses both on a read-only file. Wine cannot show the refusals (it
// lets a move replace a read-only file, and for root it opens one for writing), so this checks that the
// reset clears the attributes and that opening and moving then work.
TEST(FileAccessWin32, ResetAttributesThenStageAndReplace) {
  test::TempDir dir;
  const std::string target = dir.file("sysprg.arc"), staged = dir.file("sysprg.arc.tmp");
  test::WriteFile(target, ToBytes("old"));
  test::WriteFile(staged, ToBytes("leftover"));
  constexpr DWORD SPECIAL = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  for (const std::string& path : {target, staged}) {
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), SPECIAL));
    ASSERT_EQ(Attributes(path) & SPECIAL, SPECIAL) << path;
    EXPECT_NE(fileOps.setNormalAttributes(path.c_str()), 0) << path;
    EXPECT_EQ(Attributes(path) & SPECIAL, 0u) << path;
  }
  {
    FileAccess f;
    ASSERT_EQ(f.OpenWrite(staged.c_str()), 1);
    ASSERT_EQ(f.Write("new", 3), 3u);
  }
  EXPECT_NE(fileOps.moveReplace(staged.c_str(), target.c_str()), 0);
  EXPECT_EQ(test::ReadFile(target), ToBytes("new"));
  EXPECT_FALSE(test::Exists(staged));
  EXPECT_EQ(Attributes(target) & SPECIAL, 0u);
}

// The run reads the package out of its own running program file.
TEST(FileAccessWin32, RunningProgramOpensItsOwnFile) {
  char path[MAX_PATH] = {};
  platform::processOps.modulePath(path, sizeof path);
  FileAccess self;
  ASSERT_EQ(self.OpenRead(path), 1) << path;
  char mz[2] = {};
  EXPECT_EQ(self.Read(mz, 2), 2u);
  EXPECT_EQ(std::string(mz, 2), "MZ");
  EXPECT_GT(self.Size(), 0u);
  EXPECT_NE(self.Size(), 0xFFFFFFFFu);
}

}  // namespace
