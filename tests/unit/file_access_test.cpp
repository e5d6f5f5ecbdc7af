// What the installer relies on of FileAccess, on every platform.
#include <gtest/gtest.h>

#include "install/file_access.h"
#include "test_support.h"

namespace {

using test::Bytes;

TEST(FileAccess, OpenGuardsAndClose) {
  test::TempDir dir;
  test::WriteFile(dir.file("a"), test::ToBytes("0123456789"));
  test::WriteFile(dir.file("b"), test::ToBytes("bb"));
  FileAccess f;
  EXPECT_EQ(f.OpenRead(dir.file("missing").c_str()), 0);
  EXPECT_FALSE(f.IsOpen());
  ASSERT_EQ(f.OpenRead(dir.file("a").c_str()), 1);
  // A second open is refused and leaves the first file open and current.
  EXPECT_EQ(f.OpenRead(dir.file("b").c_str()), 0);
  EXPECT_EQ(f.OpenWrite(dir.file("b").c_str()), 0);
  EXPECT_EQ(f.Size(), 10u);
  f.Close();
  f.Close();
  EXPECT_EQ(f.Size(), 0xFFFFFFFFu);
  char buf[4];
  EXPECT_EQ(f.Read(buf, 4), 0u);
  EXPECT_EQ(f.Write(buf, 4), 0u);
  EXPECT_EQ(f.Seek(0), 0);
  EXPECT_EQ(test::ReadFile(dir.file("b")), test::ToBytes("bb"));  // the refused OpenWrite truncated nothing
  // Reopening after Close works.
  ASSERT_EQ(f.OpenRead(dir.file("b").c_str()), 1);
  EXPECT_EQ(f.Size(), 2u);
}

TEST(FileAccess, ReadsAndSeeks) {
  test::TempDir dir;
  test::WriteFile(dir.file("a"), test::ToBytes("0123456789"));
  FileAccess f;
  ASSERT_EQ(f.OpenRead(dir.file("a").c_str()), 1);
  char buf[16] = {};
  EXPECT_EQ(f.Read(buf, 16), 10u);  // short at the end
  EXPECT_EQ(f.Read(buf, 16), 0u);
  EXPECT_EQ(f.Seek(4), 1);
  EXPECT_EQ(f.Read(buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "456");
  EXPECT_EQ(f.Seek(1000), 1);  // past the end is a valid position
  EXPECT_EQ(f.Read(buf, 1), 0u);
  EXPECT_EQ(f.Seek(0x7FFFFFFF), 1);
  EXPECT_EQ(f.Seek(0x80000000), 0);
  EXPECT_EQ(f.Seek(0xFFFFFFFF), 0);
  EXPECT_EQ(f.Read(buf, 0), 0u);
}

TEST(FileAccess, OpenWriteCreatesOrTruncates) {
  test::TempDir dir;
  const std::string path = dir.file("w");
  test::WriteFile(path, test::ToBytes("old contents"));
  {
    FileAccess f;
    ASSERT_EQ(f.OpenWrite(path.c_str()), 1);
  }  // closed at the end of its scope
  EXPECT_EQ(test::ReadFile(path).size(), 0u);
  {
    FileAccess f;
    ASSERT_EQ(f.OpenWrite(dir.file("new").c_str()), 1);
    EXPECT_EQ(f.Write("abc", 3), 3u);
  }
  EXPECT_EQ(test::ReadFile(dir.file("new")), test::ToBytes("abc"));
  FileAccess f;
  EXPECT_EQ(f.OpenWrite(dir.file("no-such-folder/x").c_str()), 0);
  EXPECT_EQ(f.OpenRead(dir.str().c_str()), 0);  // a folder is no file
}

TEST(FileAccess, BackslashSeparatesFolders) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.path() / "sub");
  test::WriteFile(dir.file("sub/data.arc"), test::ToBytes("x"));
  FileAccess f;
  EXPECT_EQ(f.OpenRead((dir.str() + "\\sub\\data.arc").c_str()), 1);
}

}  // namespace
