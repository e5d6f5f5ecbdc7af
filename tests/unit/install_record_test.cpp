// The install record: extended in memory by ExtendRecord, and on disk by UpdateInstallRecord, which
// must leave the old record as it was on every failure.
#include <gtest/gtest.h>

#include <cstring>

#include "install/install_record.h"
#include "install/update_run.h"
#include "platform/fake/fault_files.h"
#include "test_support.h"

namespace {

using fake::FaultFiles;
using fake::FileOp;
using test::Bytes;

Bytes B(const std::string& s) { return test::ToBytes(s); }

struct RecordCase {
  const char* what;
  std::string record;  // the file's bytes ("\0" spelled out where meant)
  std::vector<const char*> names;
  std::string expected;  // the file afterwards
  int result;
};

// clang-format off
const RecordCase RECORD_CASES[] = {
    {"a missing name is appended", std::string("sysprg.arc\n\0", 12), {"sysprg.arc", "system.arc"},
     std::string("sysprg.arc\nsystem.arc\n\0", 23), 1},
    {"the empty list grows", std::string("\0", 1), {"a.dat", "b.dat"}, std::string("a.dat\nb.dat\n\0", 13), 1},
    {"the same name twice is added once", std::string("\0", 1), {"a.dat", "a.dat"}, std::string("a.dat\n\0", 7), 1},
    {"a name inside a longer line counts as present", std::string("mysystem.arc\n\0", 14), {"system.arc"},
     std::string("mysystem.arc\n\0", 14), 1},
    {"the search is case-sensitive", std::string("SYSTEM.ARC\n\0", 12), {"system.arc"},
     std::string("SYSTEM.ARC\nsystem.arc\n\0", 23), 1},
    {"an empty name is never added", std::string("x\n\0", 3), {""}, std::string("x\n\0", 3), 1},
    {"no names rewrites the same bytes", std::string("a\r\nb\n\0", 6), {}, std::string("a\r\nb\n\0", 6), 1},
    {"a name with folder parts", std::string("\0", 1), {"sub\\data.arc"}, std::string("sub\\data.arc\n\0", 14), 1},
    {"a last line without its line feed keeps it whole", std::string("a.dat\0", 6), {"b.dat"},
     std::string("a.dat\nb.dat\n\0", 13), 1},
    {"a missing terminator is restored behind every old byte", "a.dat\nb.d", {"c.dat"},
     std::string("a.dat\nb.d\nc.dat\n\0", 17), 1},
    {"a missing terminator with nothing to add", "a.dat\n", {"a.dat"}, std::string("a.dat\n\0", 7), 1},
    {"a NUL before the end is refused", std::string("a\n\0b\n\0", 6), {"c"}, std::string("a\n\0b\n\0", 6), 0},
    {"an empty file is refused", "", {"a"}, "", 0},
    {"a name holding a line feed is refused", std::string("\0", 1), {"a\n..\\x"}, std::string("\0", 1), 0},
    {"a name holding a carriage return is refused", std::string("\0", 1), {"a\r"}, std::string("\0", 1), 0},
};
// clang-format on

TEST(InstallRecord, Cases) {
  for (const RecordCase& c : RECORD_CASES) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    test::WriteFile(dir.file("uninst.lst"), B(c.record));
    std::vector<const char*> names = c.names;
    names.push_back(nullptr);
    EXPECT_EQ(UpdateInstallRecord(dir.str().c_str(), names.data()), c.result);
    EXPECT_EQ(test::ReadFile(dir.file("uninst.lst")), B(c.expected));
    EXPECT_FALSE(test::Exists(dir.file("uninst.lst.tmp")));
  }
}

// A valid record of `size` bytes: lines of x, then the NUL.
Bytes RecordOfSize(std::size_t size) {
  Bytes b(size, 'x');
  if (size >= 2) b[size - 2] = '\n';
  b[size - 1] = 0;
  return b;
}

TEST(InstallRecord, SizeLimits) {
  const char* none[] = {nullptr};
  const char* one[] = {"a", nullptr};  // adds "a\n"
  struct Limit {
    const char* what;
    Bytes record;
    const char* const* names;
    std::size_t sizeAfter;  // 0: refused, the file unchanged
  };
  const Limit limits[] = {
      {"a full record is taken", RecordOfSize(CHUNK_SIZE), none, CHUNK_SIZE},
      {"growing to the limit", RecordOfSize(CHUNK_SIZE - 2), one, CHUNK_SIZE},
      {"growing past the limit", RecordOfSize(CHUNK_SIZE - 1), one, 0},
      {"a record over the limit", RecordOfSize(CHUNK_SIZE + 1), none, 0},
      {"a full record without its terminator has no room for one", Bytes(CHUNK_SIZE, 'x'), none, 0},
  };
  for (const Limit& l : limits) {
    SCOPED_TRACE(l.what);
    test::TempDir dir;
    test::WriteFile(dir.file("uninst.lst"), l.record);
    EXPECT_EQ(UpdateInstallRecord(dir.str().c_str(), l.names), l.sizeAfter ? 1 : 0);
    const Bytes after = test::ReadFile(dir.file("uninst.lst"));
    if (l.sizeAfter == 0) {
      EXPECT_EQ(after, l.record);
    } else {
      ASSERT_EQ(after.size(), l.sizeAfter);
      EXPECT_TRUE(std::equal(l.record.begin(), l.record.end() - 1, after.begin()));
      EXPECT_EQ(after.back(), 0);
    }
  }
}

TEST(InstallRecord, MissingRecordIsNeverCreated) {
  test::TempDir dir;
  const char* names[] = {"a.dat", nullptr};
  EXPECT_EQ(UpdateInstallRecord(dir.str().c_str(), names), 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(InstallRecord, FailuresKeepTheOldBytes) {
  const Bytes old = B(std::string("old.arc\n\0", 9));
  struct Failure {
    const char* what;
    FileOp op;
    const char* ending;
    std::uint32_t keep;
    int nth = 1;
  };
  const Failure failures[] = {
      {"record cannot be read", FileOp::OPEN_READ, "uninst.lst", 0},
      {"record is read-only", FileOp::IS_READ_ONLY, "uninst.lst", 0},
      {"record size unknown", FileOp::SIZE, "uninst.lst", 0},
      {"read falls short", FileOp::READ, "uninst.lst", 4},
      {"temporary file cannot be created", FileOp::OPEN_NEW, "uninst.lst.tmp", 0, 0},
      {"write falls short", FileOp::WRITE, "uninst.lst.tmp", 5},
      {"write fails", FileOp::WRITE, "uninst.lst.tmp", 0},
      {"new record cannot be flushed", FileOp::FLUSH, "uninst.lst.tmp", 0},
      {"move over the record refused", FileOp::MOVE, "uninst.lst", 0},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.what);
    test::TempDir dir;
    test::WriteFile(dir.file("uninst.lst"), old);
    FaultFiles files;
    files.Fail(f.op, f.ending, f.nth, f.keep);
    const char* names[] = {"new.arc", nullptr};
    EXPECT_EQ(UpdateInstallRecord(dir.str().c_str(), names), 0);
    EXPECT_EQ(test::ReadFile(dir.file("uninst.lst")), old);
    EXPECT_FALSE(test::Exists(dir.file("uninst.lst.tmp")));
  }
}

// The rename is already made when the folder sync fails: the bytes are new, but the update is not
// known to survive a power loss, so it is not reported as made.
TEST(InstallRecord, AFolderThatCannotBeSyncedFailsTheUpdate) {
  test::TempDir dir;
  test::WriteFile(dir.file("uninst.lst"), B(std::string("old.arc\n\0", 9)));
  FaultFiles files;
  files.Fail(FileOp::SYNC_FOLDER);
  const char* names[] = {"new.arc", nullptr};
  EXPECT_EQ(UpdateInstallRecord(dir.str().c_str(), names), 0);
  EXPECT_EQ(test::ReadFile(dir.file("uninst.lst")), B(std::string("old.arc\nnew.arc\n\0", 17)));
  EXPECT_EQ(files.Calls(FileOp::SYNC_FOLDER), std::vector<std::string>{dir.str()});
  EXPECT_FALSE(test::Exists(dir.file("uninst.lst.tmp")));
}

TEST(InstallRecord, TheTemporaryNameIsReplacedUnlessThisUpdateInstalledIt) {
  const Bytes old = B(std::string("old.arc\n\0", 9));
  // A leftover of an interrupted record update must not block every later one.
  {
    test::TempDir dir;
    test::WriteFile(dir.file("uninst.lst"), old);
    test::WriteFile(dir.file("uninst.lst.tmp"), B("left over"));
    const char* names[] = {"new.arc", nullptr};
    EXPECT_EQ(UpdateInstallRecord(dir.str().c_str(), names), 1);
    EXPECT_EQ(test::ReadFile(dir.file("uninst.lst")), B(std::string("old.arc\nnew.arc\n\0", 17)));
    EXPECT_FALSE(test::Exists(dir.file("uninst.lst.tmp")));
  }
  // A file that this update has just installed under that name is kept.
  {
    test::TempDir dir;
    test::WriteFile(dir.file("uninst.lst"), old);
    test::WriteFile(dir.file("uninst.lst.tmp"), B("installed"));
    const char* names[] = {"new.arc", "Uninst.Lst.Tmp", nullptr};
    EXPECT_EQ(UpdateInstallRecord(dir.str().c_str(), names), 0);
    EXPECT_EQ(test::ReadFile(dir.file("uninst.lst")), old);
    EXPECT_EQ(test::ReadFile(dir.file("uninst.lst.tmp")), B("installed"));
  }
}

TEST(InstallRecord, FolderTooLongForTheRecordPath) {
  // "<folder>\uninst.lst.tmp" must fit 259 bytes: the folder may hold 244.
  FaultFiles files;
  for (std::size_t length : {244u, 245u, 300u}) {
    const std::string folder(length, 'f');
    const char* names[] = {nullptr};
    EXPECT_EQ(UpdateInstallRecord(folder.c_str(), names), 0);  // no such folder either way
  }
  // Only the folder that fits was looked at, and with its whole path.
  const std::vector<std::string> opened = files.Calls(FileOp::OPEN_READ);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], std::string(244, 'f') + "\\uninst.lst");
}

TEST(ExtendRecord, StaysInsideItsBuffer) {
  // A buffer with guard bytes behind the capacity the function is given.
  char buffer[32];
  std::memset(buffer, '#', sizeof buffer);
  std::memcpy(buffer, "ab\n", 4);  // 4 bytes with the NUL
  const char* names[] = {"0123456789", nullptr};
  // "ab\n" + "0123456789\n" + NUL needs 15 bytes.
  EXPECT_EQ(ExtendRecord(buffer, 4, 14, names), 0u);
  EXPECT_EQ(ExtendRecord(buffer, 4, 15, names), 15u);
  EXPECT_EQ(std::string(buffer, 15), std::string("ab\n0123456789\n\0", 15));
  for (std::size_t i = 15; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '#') << i;
}

}  // namespace
