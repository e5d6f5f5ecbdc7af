// The checks the run makes before staging an entry, as the publisher tool calls them.
#include <gtest/gtest.h>

#include <vector>

#include "package/package_check.h"

namespace {

PackageDirectory Directory(const std::vector<std::uint32_t>& offsets) {
  PackageDirectory d;
  d.count = static_cast<std::uint32_t>(offsets.size());
  d.dataStart = PACKAGE_OFFSET + HEADER_SIZE + ENTRY_SIZE * d.count;
  d.entries.reset(new PackageEntry[d.count]());
  for (std::uint32_t i = 0; i < d.count; ++i) d.entries[i].offset = offsets[i];
  return d;
}

TEST(ClashingEntry, NamesComparedAsWindowsResolvesThem) {
  const struct {
    std::vector<const char*> names;
    int clashOfFirst;  // the entry the first one collides with, or -1
  } cases[] = {
      {{"a.dat", "a.dat.tmp"}, 1},
      {{"a.dat", "A.DAT.TMP."}, 1},             // case and a trailing dot
      {{"sub\\a.dat", "sub\\\\a.dat.tmp"}, 1},  // a separator run
      {{"sub/a.dat", "x", "SUB\\A.DAT.TMP "}, 2},
      {{"b.dat", "b.dat."}, 1},  // one final file through two temporaries
      {{"b.dat", "b.dat. "}, 1},
      {{"a.dat.tmp", "a.dat"}, -1},  // the other one's temporary is this one: found from there
      {{"A.DAT", "a.dat"}, -1},      // one temporary too: the commit's second move fails
      {{"a.dat", "a.dat"}, -1},
      {{"sub\\a.dat", "sub/a.dat"}, -1},
      {{"a.dat", "a.da"}, -1},
      {{"a.dat", "a.dat.tm"}, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClashingEntry(c.names.data(), static_cast<std::uint32_t>(c.names.size()), 0), c.clashOfFirst)
        << c.names[0] << " / " << c.names[1];
  }
  const char* pair[] = {"a.dat.tmp", "a.dat"};
  EXPECT_EQ(ClashingEntry(pair, 2, 1), 0);
}

TEST(CheckEntry, FirstProblemInTheRunsOrder) {
  const PackageDirectory d = Directory({0, 0u - (PACKAGE_OFFSET + HEADER_SIZE + 4 * ENTRY_SIZE), 0, 5});
  const char* names[] = {"a.dat", "COM1", "..\\b.dat", "a.dat.tmp"};
  EXPECT_EQ(CheckEntry(d, names, 0), ENTRY_TEMPORARY_CLASH);
  EXPECT_EQ(CheckEntry(d, names, 1), ENTRY_START_WRAPS);  // wraps to 0, before its name is looked at
  EXPECT_EQ(CheckEntry(d, names, 2), ENTRY_UNSAFE_NAME);
  names[3] = "c.dat";
  EXPECT_EQ(CheckEntry(d, names, 0), ENTRY_OK);
  EXPECT_EQ(CheckEntry(d, names, 3), ENTRY_OK);
  // The largest start that still fits.
  const PackageDirectory edge = Directory({0xFFFFFFFFu - (PACKAGE_OFFSET + HEADER_SIZE + ENTRY_SIZE)});
  const char* one[] = {"a.dat"};
  EXPECT_EQ(CheckEntry(edge, one, 0), ENTRY_OK);
  std::uint32_t start = 0;
  ASSERT_TRUE(EntryStart(edge, 0, start));
  EXPECT_EQ(start, 0xFFFFFFFFu);
}

}  // namespace
