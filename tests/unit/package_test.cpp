/*
 * Checks how the package directory that follows a program image is read. Each test either builds
 * updater bytes with the package writer or assembles a header and 32-byte directory records by
 * hand. It passes them through an in-memory file to ReadPackageDirectory and checks the outcome,
 * the count, the data start and each entry's fields. The tests show a 16-byte header at
 * PACKAGE_OFFSET (0x20000, since an empty package's data starts at 0x20010) and records right
 * after it, so data starts at 0x20010 + 32 × count.
 */
#include <gtest/gtest.h>

#include "package/hash_list.h"
#include "package/package.h"
#include "package/package_writer.h"
#include "test_support.h"

namespace {

using test::Bytes;

Bytes Image(std::size_t n) { return test::RandomBytes(n, 7); }

// A package behind a zero-filled image, with `count` in its header and `entries` directory records.
Bytes RawPackage(std::uint32_t count, std::uint32_t entries, std::size_t tail = 0) {
  // Everything before PACKAGE_OFFSET is zero, so the header is the first nonzero thing the reader
  // meets.
  Bytes b(PACKAGE_OFFSET, 0);
  std::uint8_t header[16];
  // The header's count is written apart from the records that follow, so a case can claim more
  // entries than it supplies.
  EncodeHeader(header, count);
  b.insert(b.end(), header, header + 16);
  for (std::uint32_t i = 0; i < entries; ++i) {
    std::uint8_t e[32];
    // Record i is named "f<i>" and has a size of 1, which the field test reads back.
    EncodeEntry(e, "f" + std::to_string(i), i, 1);
    b.insert(b.end(), e, e + 32);
  }
  // Tail bytes let a directory end mid-record: RawPackage(3, 2, 31) holds two records and 31
  // bytes, one short of the third.
  b.resize(b.size() + tail, 0xEE);
  return b;
}

DirectoryRead Read(const Bytes& file, PackageDirectory& dir) {
  test::MemoryFile f(file);
  return ReadPackageDirectory(f, dir);
}

TEST(ReadPackageDirectory, WorkedExampleLayout) {
  // Three files of the shipped sizes; the last is a hash list of 30 records.
  std::vector<HashRecordSpec> records(30);
  for (std::size_t i = 0; i < records.size(); ++i) records[i].storedName = "archive" + std::to_string(i) + ".arc";
  const Bytes hashList = EncodeHashList(records);
  ASSERT_EQ(hashList.size(), 1936u);
  const Bytes file = BuildUpdaterBytes(Image(115712),
                                       {{"sysprg.arc", test::RandomBytes(327115, 1), ""},
                                        {"system.arc", test::RandomBytes(3359, 2), ""},
                                        {"OVX.hvl", hashList, ""}},
                                       /*withHashList=*/false);
  // 0x712EA = data start 0x20070 + 327115 + 3359 + 1936 = 131184 + 332410 = 463594.
  ASSERT_EQ(file.size(), 0x712EAu);
  EXPECT_EQ(std::string(file.begin() + PACKAGE_OFFSET, file.begin() + PACKAGE_OFFSET + 12), "PackFile    ");
  // The 115712-byte image is padded with zeros up to the package offset.
  for (std::size_t i = 115712; i < PACKAGE_OFFSET; ++i) ASSERT_EQ(file[i], 0) << "fill at " << i;

  PackageDirectory dir;
  ASSERT_EQ(Read(file, dir), DirectoryRead::OK);
  EXPECT_EQ(dir.count, 3u);
  EXPECT_EQ(dir.dataStart, 0x20070u);
  const struct {
    const char* name;
    std::uint32_t offset, size;
  } expected[] = {{"sysprg.arc", 0, 0x4FDCB}, {"system.arc", 0x4FDCB, 0xD1F}, {"OVX.hvl", 0x50AEA, 0x790}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(dir.entries[i].name, expected[i].name);
    EXPECT_EQ(dir.entries[i].offset, expected[i].offset);
    EXPECT_EQ(dir.entries[i].size, expected[i].size);
  }
  // Every name is zero-filled to 16 bytes and the reserved bytes are zero.
  for (int i = 0; i < 3; ++i)
    for (int k = static_cast<int>(std::strlen(expected[i].name)); k < 16; ++k) EXPECT_EQ(file[0x20010 + 32 * i + k], 0);
  // Record i begins at 0x20010 + 32 × i, and its bytes 24 to 31 are the reserved ones.
  for (int i = 0; i < 3; ++i)
    for (int k = 24; k < 32; ++k) EXPECT_EQ(file[0x20010 + 32 * i + k], 0);
}

TEST(ReadPackageDirectory, Outcomes) {
  const struct {
    const char* what;
    Bytes file;
    DirectoryRead outcome;
    std::uint32_t count;
  } cases[] = {
      {"shorter than the offset", Bytes(PACKAGE_OFFSET - 1, 0), DirectoryRead::NO_PACKAGE, 0},
      {"exactly the offset", Bytes(PACKAGE_OFFSET, 0), DirectoryRead::NO_PACKAGE, 0},
      {"header cut short", Bytes(PACKAGE_OFFSET + 15, 0), DirectoryRead::NO_PACKAGE, 0},
      {"empty package", RawPackage(0, 0), DirectoryRead::OK, 0},
      {"32 entries", RawPackage(32, 32), DirectoryRead::OK, 32},
      {"33 entries, all sound", RawPackage(33, 33), DirectoryRead::TOO_MANY_ENTRIES, 0},
      {"huge count", RawPackage(0xFFFFFFFF, 0), DirectoryRead::TOO_MANY_ENTRIES, 0},
      {"directory cut short", RawPackage(3, 2, 31), DirectoryRead::NO_PACKAGE, 0},
  };
  for (const auto& c : cases) {
    PackageDirectory dir;
    EXPECT_EQ(Read(c.file, dir), c.outcome) << c.what;
    // Every outcome other than OK leaves the count at 0.
    EXPECT_EQ(dir.count, c.count) << c.what;
  }
  PackageDirectory dir;
  ASSERT_EQ(Read(RawPackage(0, 0), dir), DirectoryRead::OK);
  EXPECT_EQ(dir.dataStart, 0x20010u);
  ASSERT_EQ(Read(RawPackage(32, 32), dir), DirectoryRead::OK);
  EXPECT_EQ(dir.dataStart, 0x20410u);
}

TEST(ReadPackageDirectory, FieldsAreTakenAsTheyStand) {
  Bytes file = RawPackage(2, 2);
  // The signature is zeroed, yet the read still succeeds.
  std::memset(&file[PACKAGE_OFFSET], 0, 12);  // signature is never examined
  // A name that fills its 16 bytes without a NUL is cut at the field, never read past it.
  std::memset(&file[PACKAGE_OFFSET + 16], 'N', 16);
  std::memset(&file[PACKAGE_OFFSET + 16 + 24], 0xFF, 8);  // reserved bytes
  PackageDirectory dir;
  ASSERT_EQ(Read(file, dir), DirectoryRead::OK);
  // Sixteen name bytes with no NUL come back as a terminated 16-character string.
  EXPECT_STREQ(dir.entries[0].name, "NNNNNNNNNNNNNNNN");
  // The size field next to the unterminated name is still read from its own place.
  EXPECT_EQ(dir.entries[0].size, 1u);
  EXPECT_STREQ(dir.entries[1].name, "f1");
}

}  // namespace
