// Allocations that fail: the run ends with its general failure and commits nothing; the install
// record is left as it was. The nothrow array form of the allocator is replaced for this program so
// that the one allocation of a chosen size fails.
#include <gtest/gtest.h>

#include <new>

#include "install/install_record.h"
#include "install_support.h"

namespace {

std::size_t failSize = 0;  // 0: every allocation succeeds

}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (failSize != 0 && size == failSize) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

using test::Record;
using test::ToBytes;

class AllocationFails : public test::RunTest {
 protected:
  void TearDown() override {
    failSize = 0;
    RunTest::TearDown();
  }
};

TEST_F(AllocationFails, RunEndsWithoutCommit) {
  struct Case {
    const char* what;
    std::size_t size;
  };
  // Two entries and no hash list, so that the three allocations of the run differ in size.
  const Case cases[] = {
      {"directory", 2 * sizeof(PackageEntry)}, {"name list", 3 * sizeof(const char*)}, {"chunk buffer", CHUNK_SIZE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    SeedOld({"a.dat", "b.dat"});
    const test::Bytes file = Build({{"a.dat", ToBytes("new a"), ""}, {"b.dat", ToBytes("new b"), ""}}, false);
    failSize = c.size;
    EXPECT_EQ(Run(file), RESULT_FAILURE);
    failSize = 0;
    EXPECT_EQ(test::ReadFile(At("a.dat")), ToBytes("old a.dat"));
    EXPECT_EQ(test::ReadFile(At("b.dat")), ToBytes("old b.dat"));
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
    EXPECT_EQ(test::ReadFile(At("uninst.lst")), Record(test::OLD_RECORD));
  }
  // The same package goes through once nothing fails.
  EXPECT_EQ(Run(Build({{"a.dat", ToBytes("new a"), ""}, {"b.dat", ToBytes("new b"), ""}}, false)), RESULT_SUCCESS);
}

TEST_F(AllocationFails, RecordBufferMissing) {
  const char* names[] = {"a.dat", nullptr};
  failSize = CHUNK_SIZE;
  EXPECT_EQ(UpdateInstallRecord(folder.c_str(), names), 0);
  failSize = 0;
  EXPECT_EQ(test::ReadFile(At("uninst.lst")), Record(test::OLD_RECORD));
  EXPECT_EQ(UpdateInstallRecord(folder.c_str(), names), 1);
}

}  // namespace
