#include <gtest/gtest.h>

#include "package/hash_list.h"
#include "package/package_writer.h"
#include "test_support.h"

namespace {

using test::Bytes;

HashRecordSpec Record(const std::string& name, std::uint8_t tag = 0) {
  HashRecordSpec r;
  r.storedName = name;
  r.checksum[0] = tag;
  return r;
}

HashList Load(const Bytes& file) {
  test::MemoryFile f(file);
  PackageDirectory dir;
  EXPECT_EQ(ReadPackageDirectory(f, dir), DirectoryRead::OK);
  return LoadHashList(f, dir);
}

// An updater whose entries are given as they stand (no generated hash list).
Bytes Updater(const std::vector<MemoryItem>& items) { return LayOutPackage(Bytes(100, 1), items); }

TEST(LoadHashList, FindsTheFirstEntryNamedOvxHvlInAnyCase) {
  const Bytes good = EncodeHashList({Record("a.arc", 1), Record("b.arc", 2)});
  Bytes broken = good;
  broken[0] = 'X';
  // The first entry that lowers to ovx.hvl is the list, even when it is broken and a later one is sound.
  EXPECT_EQ(Load(Updater({{"x.dat", {1}, ""}, {"Ovx.Hvl", good, ""}})).count, 2u);
  EXPECT_EQ(Load(Updater({{"OVX.HVL", broken, ""}, {"ovx.hvl", good, ""}})).count, 0u);
  EXPECT_EQ(Load(Updater({{"ovx.hvl2", good, ""}})).count, 0u);
}

HashListState LoadState(const Bytes& file, std::uint32_t* count = nullptr) {
  test::MemoryFile f(file);
  PackageDirectory dir;
  EXPECT_EQ(ReadPackageDirectory(f, dir), DirectoryRead::OK);
  HashList list;
  const HashListState state = LoadHashList(f, dir, list);
  if (count) *count = list.count;
  return state;
}

// No list entry installs unverified; a list entry that cannot be read is a damaged package, whatever
// part of it is broken. Each damaged list still gives an empty list to readers that want only that.
TEST(LoadHashList, TellsAMissingListFromADamagedOne) {
  const Bytes good = EncodeHashList({Record("a.arc", 1), Record("b.arc", 2)});
  Bytes badSignature = good;
  badSignature[7] = 'X';
  Bytes zeroCount = good;
  std::memset(&zeroCount[12], 0, 4);
  const Bytes shortHeader(good.begin(), good.begin() + 15);
  const Bytes shortRecords(good.begin(), good.end() - 1);
  Bytes hugeCount = good;
  std::memset(&hugeCount[12], 0xFF, 4);  // 64 x count overflows 32 bits
  Bytes largeCount = good;
  WriteU32(&largeCount[12], 0x04000000);  // 4 GiB of records: more than the file holds
  // An interrupted download: the list's tail is zeros.
  Bytes zeroed = good;
  std::fill(zeroed.begin(), zeroed.end(), 0);
  const struct {
    const char* what;
    const Bytes* list;
    HashListState state;
  } cases[] = {
      {"signature differs", &badSignature, HashListState::DAMAGED},
      {"header cut short", &shortHeader, HashListState::DAMAGED},
      {"records cut short", &shortRecords, HashListState::DAMAGED},
      {"count wraps 64 x count", &hugeCount, HashListState::DAMAGED},
      {"count past the file", &largeCount, HashListState::DAMAGED},
      {"zero-filled", &zeroed, HashListState::DAMAGED},
      {"0 records", &zeroCount, HashListState::LOADED},
      {"sound", &good, HashListState::LOADED},
  };
  for (const auto& c : cases) {
    std::uint32_t count = 99;
    EXPECT_EQ(LoadState(Updater({{"a.dat", {1}, ""}, {"OVX.hvl", *c.list, ""}}), &count), c.state) << c.what;
    EXPECT_EQ(count, c.state == HashListState::LOADED && c.list == &good ? 2u : 0u) << c.what;
    EXPECT_EQ(Load(Updater({{"OVX.hvl", *c.list, ""}})).count, count) << c.what;
  }
  EXPECT_EQ(LoadState(Updater({{"a.dat", good, ""}})), HashListState::ABSENT);
  EXPECT_EQ(LoadState(Updater({})), HashListState::ABSENT);

  // An entry whose data lies beyond 2 GiB cannot be reached; one whose start wraps past 4 GiB would
  // be read from the program image.
  Bytes distant = Updater({{"OVX.hvl", good, ""}});
  WriteU32(&distant[PACKAGE_OFFSET + 16 + 16], 0x7FFFFFF0);
  EXPECT_EQ(LoadState(distant), HashListState::DAMAGED);
  Bytes wrapped = LayOutPackage(good, {{"OVX.hvl", good, ""}});                   // a sound list at offset 0
  WriteU32(&wrapped[PACKAGE_OFFSET + 16 + 16], 0u - (PACKAGE_OFFSET + 16 + 32));  // wraps to offset 0
  EXPECT_EQ(LoadState(wrapped), HashListState::DAMAGED);
}

TEST(LoadHashList, ReadsRecordsPastTheEntrysSize) {
  // The count is taken from the header; the entry's own size is not consulted.
  Bytes list = EncodeHashList({Record("a.arc", 1)});
  WriteU32(&list[12], 2);
  const Bytes next = EncodeHashList({Record("following.dat", 9)});
  const HashList loaded = Load(Updater({{"OVX.hvl", list, ""}, {"z", Bytes(next.begin() + 16, next.end()), ""}}));
  ASSERT_EQ(loaded.count, 2u);
  EXPECT_STREQ(loaded.records[1].storedName, "following.dat");
  EXPECT_EQ(loaded.records[1].checksum[0], 9);
}

TEST(FindHashRecord, MatchingRules) {
  HashList list;
  const Bytes raw = EncodeHashList({
      Record("sysprg.arc", 1),
      Record("movie\\op.dat", 2),
      Record("SYSPRG.ARC", 3),        // same final component as the first: never used
      Record("\x82\x60.dat", 4),      // full-width Ａ
      Record("dir/\x83\x5C.dat", 5),  // ソ, whose trail byte is a backslash
      Record("C:drive.dat", 6),
  });
  ASSERT_TRUE(DecodeHashRecords(raw.data() + 16, 6, list));
  const struct {
    const char* entry;
    int tag;  // 0: no match
  } cases[] = {
      {"sysprg.arc", 1},   {"SYSPRG.ARC", 1},   {"OP.DAT", 2},       {"movie\\op.dat", 0}, {"A.dat", 0},
      {"\x82\x81.DAT", 4}, {"\x83\x5C.dat", 5}, {"\x83\x7C.dat", 0}, {"drive.dat", 6},     {"op", 0},
  };
  for (const auto& c : cases) {
    const HashRecord* r = FindHashRecord(list, c.entry);
    EXPECT_EQ(r ? r->checksum[0] : 0, c.tag) << "entry " << c.entry;
  }
  EXPECT_STREQ(FindHashRecord(list, "Op.Dat")->storedName, "movie\\op.dat");
}

TEST(FindHashRecord, StoredNameWithoutNulIsCutAtItsField) {
  Bytes raw = EncodeHashList({Record("x")});
  std::memset(&raw[16], 'n', 56);
  HashList list;
  ASSERT_TRUE(DecodeHashRecords(raw.data() + 16, 1, list));
  EXPECT_EQ(std::strlen(list.records[0].storedName), 56u);
  EXPECT_EQ(FindHashRecord(list, "nnnnnnnnnnnnnnn"), nullptr);
}

}  // namespace
