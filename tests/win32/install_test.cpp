// The update run where only Windows file semantics show: read-only files, and a target that another
// handle holds open without delete sharing. The POSIX adapter can model neither.
#include <gtest/gtest.h>
#include <windows.h>

#include "unit/install_support.h"

namespace {

using test::Record;
using test::ToBytes;

// Each test seeds old contents (for example "old b.dat"), runs a package whose contents all start
// with "new ", and then reads which files were replaced.
class UpdateRunWin32 : public test::RunTest {
 protected:
  DWORD Attributes(const std::string& name) { return GetFileAttributesA(At(name).c_str()); }
  // The attribute reset has to come before the base TearDown so that cleanup meets no read-only
  // file.
  void TearDown() override {
    // TempDir cannot remove read-only files.
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
      SetFileAttributesA(e.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
    RunTest::TearDown();
  }
  test::Bytes ThreeFiles() {
    // Three entries installed in the order a, b, c, so a failure at b shows whether a was already
    // moved and c was not yet touched.
    return Build({{"a.dat", ToBytes("new a"), ""}, {"b.dat", ToBytes("new b"), ""}, {"c.dat", ToBytes("new c"), ""}},
                 false);
  }
};

TEST_F(UpdateRunWin32, ReadOnlyTargetIsReplaced) {
  SeedOld({"a.dat", "b.dat", "c.dat"});
  // Hidden as well as read-only: the run must clear both, since afterwards the file carries the
  // archive attribute alone.
  ASSERT_TRUE(SetFileAttributesA(At("b.dat").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(Run(ThreeFiles()), RESULT_SUCCESS);
  EXPECT_EQ(test::ReadFile(At("b.dat")), ToBytes("new b"));
  // The replaced file carries what its temporary file was created with.
  EXPECT_EQ(Attributes("b.dat"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
}

TEST_F(UpdateRunWin32, TargetHeldOpenFailsItsMove) {
  SeedOld({"a.dat", "b.dat", "c.dat"});
  // The handle shares read and write but not delete. A move that replaces b.dat needs delete
  // access to it, so that move is refused while the handle stays open.
  HANDLE held = CreateFileA(At("b.dat").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const UpdateResult result = Run(ThreeFiles());
  // The handle is closed right after the run and before any expectation, so the later reads and
  // the teardown meet no held file.
  CloseHandle(held);
  EXPECT_EQ(result, RESULT_WRITE_FAILED);
  // a.dat, moved before the failure, stays new. b.dat and c.dat keep their old bytes, no temporary
  // file remains, and the record is unchanged, so the run stops at the first failed move.
  EXPECT_EQ(test::ReadFile(At("a.dat")), ToBytes("new a"));
  EXPECT_EQ(test::ReadFile(At("b.dat")), ToBytes("old b.dat"));
  EXPECT_EQ(test::ReadFile(At("c.dat")), ToBytes("old c.dat"));
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
  EXPECT_EQ(test::ReadFile(At("uninst.lst")), Record(test::OLD_RECORD));
}

TEST_F(UpdateRunWin32, ReadOnlyRecordKeepsItsBytes) {
  SeedOld({"a.dat", "b.dat", "c.dat"});
  // Only the record is read-only: the data files still install, but the record cannot be replaced.
  ASSERT_TRUE(SetFileAttributesA(At("uninst.lst").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(Run(ThreeFiles()), RESULT_RECORD_FAILED);
  EXPECT_EQ(test::ReadFile(At("a.dat")), ToBytes("new a"));
  EXPECT_EQ(test::ReadFile(At("c.dat")), ToBytes("new c"));
  EXPECT_EQ(test::ReadFile(At("uninst.lst")), Record(test::OLD_RECORD));
  EXPECT_TRUE(Attributes("uninst.lst") & FILE_ATTRIBUTE_READONLY);  // the run never resets it
  // The staged record is removed after the refused replacement.
  EXPECT_FALSE(test::Exists(At("uninst.lst.tmp")));
}

TEST_F(UpdateRunWin32, RecordOpenForWritingElsewhere) {
  SeedOld({"a.dat"});
  // A writer elsewhere shares read and write but not delete, so a.dat installs while the record
  // keeps its old bytes.
  HANDLE writer = CreateFileA(At("uninst.lst").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  const UpdateResult result = Run(Build({{"a.dat", ToBytes("new a"), ""}}, false));
  CloseHandle(writer);
  EXPECT_EQ(result, RESULT_RECORD_FAILED);
  EXPECT_EQ(test::ReadFile(At("a.dat")), ToBytes("new a"));
  EXPECT_EQ(test::ReadFile(At("uninst.lst")), Record(test::OLD_RECORD));
  EXPECT_FALSE(test::Exists(At("uninst.lst.tmp")));
}

}  // namespace
