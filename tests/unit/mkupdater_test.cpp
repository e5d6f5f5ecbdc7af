// The publisher tool's commands, called in-process on small fixtures, and the package writer's
// refusals. Output is read back through the same core the updater uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "install/file_access.h"
#include "mkupdater/commands.h"
#include "mkupdater/mkupdater.h"
#include "mkupdater/pe_image.h"
#include "mkupdater_support.h"
#include "package/checksum.h"
#include "package/hash_list.h"
#include "package/package.h"
#include "package/package_writer.h"
#include "test_support.h"
#include "unit/mkupdater/tiny_pe.h"

namespace {

using test::Bytes;

using Result = test::ToolResult;
using test::Contains;
using test::Files;
using test::Tool;

// The image checksum as commonly written out: one word at a time, the carry folded back each time.
std::uint32_t ReferenceChecksum(const Bytes& file, std::size_t checksumAt = test::TINY_PE_CHECKSUM_AT) {
  // Sums little-endian 16-bit words, taking an odd last byte as a low byte alone, and counts the 4
  // bytes at checksumAt as zero. The carry is folded back after each word so the sum stays below
  // 0x10000, and the file length is added at the end. For FF FF 02 00: 0xFFFF, then 0x10001 folds
  // to 0x0002, and adding 4 gives 6.
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < file.size(); i += 2) {
    std::uint32_t word = file[i] | (i + 1 < file.size() ? file[i + 1] << 8 : 0);
    // Whole words are tested by their start offset. With the even checksumAt used here, this
    // zeroes exactly the two words of the field.
    if (i >= checksumAt && i < checksumAt + 4) word = 0;
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return sum + static_cast<std::uint32_t>(file.size());
}

// Same as the string helper of the release tests, over raw bytes: the checksum the tool writes
// into hash records.
Bytes Checksum(const Bytes& data) {
  FileChecksum sum;
  sum.Update(data.data(), data.size());
  Bytes b(CHECKSUM_SIZE);
  sum.Bytes(b.data());
  return b;
}

// The package of a file as the updater reads it.
struct Package {
  // The directory outcome comes first; the list is filled only when the directory read is OK,
  // otherwise it stays default.
  DirectoryRead outcome;
  PackageDirectory directory;
  HashList list;
};

// A failed open is recorded as a test failure, but reading still runs, so the outcome shows how
// the reader reacts.
Package Read(const std::string& path) {
  Package p;
  FileAccess f;
  EXPECT_EQ(f.OpenRead(path.c_str()), 1) << path;
  p.outcome = ReadPackageDirectory(f, p.directory);
  if (p.outcome == DirectoryRead::OK) p.list = LoadHashList(f, p.directory);
  return p;
}

// Builds from three files, one empty and one given the install path sub\\C.dat through --stored.
// The result is then checked through the updater's reader and through the list, verify and extract
// commands.
TEST(Mkupdater, BuildThenListVerifyExtract) {
  test::TempDir dir;
  const Bytes image = test::TinyPe(), a = test::RandomBytes(3000, 2), c = test::RandomBytes(77, 3);
  test::WriteFile(dir.file("image.bin"), image);
  test::WriteFile(dir.file("A.dat"), a);
  test::WriteFile(dir.file("empty.dat"), {});
  test::WriteFile(dir.file("c.dat"), c);
  const std::string out = dir.file("up.exe");
  Result r = Tool({"build", "--image", dir.file("image.bin"), "-o", out, dir.file("A.dat"), dir.file("empty.dat"),
                   "--stored", "c.dat=sub\\C.dat", dir.file("c.dat")});
  ASSERT_EQ(r.status, STATUS_OK) << r.err;
  EXPECT_EQ(r.err, "");

  // The updater's own reading: four entries in order, the hash list last, every file verified.
  Package p = Read(out);
  ASSERT_EQ(p.outcome, DirectoryRead::OK);
  // Three files plus the hash list give four entries, with the list last.
  ASSERT_EQ(p.directory.count, 4u);
  EXPECT_STREQ(p.directory.entries[3].name, "OVX.hvl");
  ASSERT_EQ(p.list.count, 3u);
  const struct {
    const char* entry;
    const char* stored;
    const Bytes* data;
  } expected[] = {{"A.dat", "A.dat", &a}, {"empty.dat", "empty.dat", nullptr}, {"c.dat", "sub\\C.dat", &c}};
  const Bytes empty;
  for (int i = 0; i < 3; ++i) {
    const HashRecord* rec = FindHashRecord(p.list, p.directory.entries[i].name);
    ASSERT_NE(rec, nullptr) << i;
    EXPECT_STREQ(rec->storedName, expected[i].stored);
    // empty.dat carries no data pointer, so its record is compared with the checksum of an empty
    // buffer.
    EXPECT_EQ(Bytes(rec->checksum, rec->checksum + 8), Checksum(expected[i].data ? *expected[i].data : empty)) << i;
  }
  // The image as it was but for its checksum, which now covers the whole file.
  const Bytes file = test::ReadFile(out);
  Bytes unsummed = file;
  // build writes a new checksum into the image header. Zeroing those four bytes in the copy lets
  // every other image byte be compared with the input.
  std::fill_n(unsummed.begin() + test::TINY_PE_CHECKSUM_AT, 4, 0);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), unsummed.begin()));
  // The stored checksum covers the whole output, package included, not only the image.
  EXPECT_EQ(ReadU32(file.data() + test::TINY_PE_CHECKSUM_AT), ReferenceChecksum(file));
  // The bytes between the image's end and PACKAGE_OFFSET are zero fill.
  EXPECT_TRUE(
      std::all_of(file.begin() + image.size(), file.begin() + PACKAGE_OFFSET, [](std::uint8_t b) { return b == 0; }));

  r = Tool({"list", out});
  ASSERT_EQ(r.status, STATUS_OK) << r.err;
  // 0x20090 is 0x20010 plus 4 entries of 32 bytes.
  EXPECT_TRUE(Contains(r.out, "4 entries, data start 0x20090")) << r.out;
  EXPECT_TRUE(Contains(r.out, "verified    sub\\C.dat")) << r.out;
  EXPECT_TRUE(Contains(r.out, "unverified  OVX.hvl  (hash list)")) << r.out;

  r = Tool({"list", "--json", out});
  ASSERT_EQ(r.status, STATUS_OK) << r.err;
  // 131216 is 0x20090. c.dat's offset of 3000 is counted from the data start, past A.dat's 3000
  // bytes and empty.dat's none.
  EXPECT_TRUE(Contains(r.out, "\"count\": 4, \"data_start\": 131216, \"hash_list_entry\": 3")) << r.out;
  EXPECT_TRUE(Contains(r.out,
                       "\"name\": \"c.dat\", \"name_hex\": \"632e646174\", \"offset\": 3000, \"size\": 77, "
                       "\"install_name\": \"sub\\\\C.dat\""))
      << r.out;

  r = Tool({"verify", out});
  EXPECT_EQ(r.status, STATUS_OK) << r.out << r.err;
  // The list entry is UNVERIFIED because no record covers the list itself.
  EXPECT_TRUE(Contains(r.out, "4 entries: 3 OK, 0 MISMATCH, 1 UNVERIFIED, 0 OUT OF FILE")) << r.out;

  test::TempDir target;
  const std::string into = target.file("x");
  r = Tool({"extract", out, into});
  ASSERT_EQ(r.status, STATUS_OK) << r.err;
  // extract writes files under their install names, creating sub for C.dat, and writes the list as
  // OVX.hvl; Files lists folders too, sorted.
  EXPECT_EQ(Files(target),
            (std::vector<std::string>{"x", "x/A.dat", "x/OVX.hvl", "x/empty.dat", "x/sub", "x/sub/C.dat"}));
  EXPECT_EQ(test::ReadFile(target.file("x/A.dat")), a);
  EXPECT_EQ(test::ReadFile(target.file("x/empty.dat")), Bytes());
  EXPECT_EQ(test::ReadFile(target.file("x/sub/C.dat")), c);
  // The list is the last entry and takes 16 bytes plus 64 per record: with 3 records, the file's
  // last 208 bytes.
  const Bytes hashList(file.end() - (16 + 3 * 64), file.end());
  EXPECT_EQ(test::ReadFile(target.file("x/OVX.hvl")), hashList);
}

TEST(Mkupdater, WorkedExampleLayoutWithMergedRecords) {
  // The shipped shape: two archives and a hash list of 30 records, two of which are the archives'.
  test::TempDir dir;
  // Each record gets its own name and first checksum byte i+1, so records can be told apart after
  // merging.
  std::vector<HashRecordSpec> merged(30);
  for (std::size_t i = 0; i < merged.size(); ++i) {
    merged[i].storedName = "arc" + std::to_string(i) + ".arc";
    merged[i].checksum[0] = static_cast<std::uint8_t>(i + 1);
  }
  // These names match the archive files only when case is ignored. They are replaced in place at
  // indexes 4 and 17, take the files' own spelling, and the count stays 30.
  merged[4].storedName = "SYSPRG.ARC";  // stale records in the list: the fresh ones take their places
  merged[17].storedName = "system.arc";
  test::WriteFile(dir.file("list.hvl"), EncodeHashList(merged));
  const Bytes sysprg = test::RandomBytes(327115, 4), system = test::RandomBytes(3359, 5);
  // An image that ends at 0x1C400 as the shipped one does.
  test::TinyPeOptions shipped;
  // Both sizes are first set to 0x1C400, then the section's start is subtracted, so the one
  // section ends exactly at the file's end.
  shipped.sectionSize = shipped.fileSize = 0x1C400;
  shipped.sectionSize -= shipped.sectionAt;
  test::WriteFile(dir.file("image.bin"), test::TinyPe(shipped));
  test::WriteFile(dir.file("sysprg.arc"), sysprg);
  test::WriteFile(dir.file("system.arc"), system);
  const std::string out = dir.file("updater.exe");
  Result r = Tool({"build", "--image", dir.file("image.bin"), "-o", out, "--records", dir.file("list.hvl"),
                   dir.file("sysprg.arc"), dir.file("system.arc")});
  ASSERT_EQ(r.status, STATUS_OK) << r.err;

  // Data start is 0x20010 + 3*32 = 0x20070. sysprg.arc has 327115 = 0x4FDCB bytes at offset 0.
  // system.arc has 3359 = 0xD1F bytes at 0x4FDCB. The list has 16 + 30*64 = 0x790 bytes at
  // 0x50AEA. So the file is 0x20070 + 0x50AEA + 0x790 = 0x712EA = 463594 bytes.
  EXPECT_EQ(std::filesystem::file_size(out), 0x712EAu);
  Package p = Read(out);
  ASSERT_EQ(p.outcome, DirectoryRead::OK);
  EXPECT_EQ(p.directory.dataStart, 0x20070u);
  const struct {
    const char* name;
    std::uint32_t offset, size;
  } entries[] = {{"sysprg.arc", 0, 0x4FDCB}, {"system.arc", 0x4FDCB, 0xD1F}, {"OVX.hvl", 0x50AEA, 0x790}};
  ASSERT_EQ(p.directory.count, 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(p.directory.entries[i].name, entries[i].name);
    EXPECT_EQ(p.directory.entries[i].offset, entries[i].offset);
    EXPECT_EQ(p.directory.entries[i].size, entries[i].size);
  }
  ASSERT_EQ(p.list.count, 30u);
  for (std::uint32_t i = 0; i < 30; ++i) {
    const HashRecord& rec = p.list.records[i];
    const Bytes sum(rec.checksum, rec.checksum + 8);
    if (i == 4) {
      EXPECT_STREQ(rec.storedName, "sysprg.arc");
      EXPECT_EQ(sum, Checksum(sysprg));
    } else if (i == 17) {
      EXPECT_STREQ(rec.storedName, "system.arc");
      EXPECT_EQ(sum, Checksum(system));
    } else {
      EXPECT_EQ(rec.storedName, merged[i].storedName) << i;
      EXPECT_EQ(sum, Bytes(merged[i].checksum, merged[i].checksum + 8)) << i;
    }
  }
  r = Tool({"list", out});
  EXPECT_TRUE(Contains(r.out, "package: 3 entries, data start 0x20070 (131184), file 463594 bytes")) << r.out;
  EXPECT_TRUE(Contains(r.out, "hash list: entry 2 \"OVX.hvl\", 30 records")) << r.out;
  r = Tool({"verify", out});
  EXPECT_EQ(r.status, STATUS_OK);
  EXPECT_TRUE(Contains(r.out, "3 entries: 2 OK, 0 MISMATCH, 1 UNVERIFIED, 0 OUT OF FILE")) << r.out;
}

TEST(Mkupdater, VerifyFindsAFlippedByteAndDataOutsideTheFile) {
  test::TempDir dir;
  test::WriteFile(dir.file("image.bin"), test::TinyPe());
  test::WriteFile(dir.file("a.dat"), test::RandomBytes(2000, 7));
  test::WriteFile(dir.file("b.dat"), test::RandomBytes(2000, 8));
  const std::string out = dir.file("up.exe");
  ASSERT_EQ(Tool({"build", "--image", dir.file("image.bin"), "-o", out, dir.file("a.dat"), dir.file("b.dat")}).status,
            STATUS_OK);
  const Bytes good = test::ReadFile(out);
  // Two files plus the list make three directory entries of 32 bytes after 0x20010.
  const std::uint32_t dataStart = 0x20010 + 3 * 32;

  Bytes flipped = good;
  // b.dat starts 2000 bytes into the data, so this is byte 1234 of b.dat; a.dat must stay OK.
  flipped[dataStart + 2000 + 1234] ^= 0x01;  // inside b.dat
  test::WriteFile(out, flipped);
  Result r = Tool({"verify", out});
  EXPECT_EQ(r.status, STATUS_VERIFY_FAILED);
  EXPECT_TRUE(Contains(r.out, "0  OK ")) << r.out;
  EXPECT_TRUE(Contains(r.out, "1  MISMATCH ")) << r.out;
  EXPECT_TRUE(Contains(r.out, "3 entries: 1 OK, 1 MISMATCH, 1 UNVERIFIED, 0 OUT OF FILE")) << r.out;

  // Cut inside the hash list: the list cannot be loaded, so the updater refuses the whole package; the
  // entries are still read, unverified, and the list itself is cut short.
  test::WriteFile(out, Bytes(good.begin(), good.end() - 10));
  r = Tool({"verify", out});
  EXPECT_EQ(r.status, STATUS_VERIFY_FAILED);
  EXPECT_TRUE(Contains(r.out, "package  REFUSED  the hash list entry 2 \"OVX.hvl\"")) << r.out;
  EXPECT_TRUE(Contains(r.out, "3 entries: 0 OK, 0 MISMATCH, 2 UNVERIFIED, 1 OUT OF FILE, 0 REFUSED; package REFUSED"))
      << r.out;

  // No package at all is an input error, not a verification result.
  test::WriteFile(out, Bytes(PACKAGE_OFFSET, 0));
  r = Tool({"verify", out});
  EXPECT_EQ(r.status, STATUS_INPUT_ERROR);
  EXPECT_TRUE(Contains(r.err, "holds no package")) << r.err;
}

// Two separate folders with equal content and arguments must give byte-identical updaters, header
// checksum included.
TEST(Mkupdater, SameInputsGiveIdenticalBytes) {
  test::TempDir one, two;
  for (const test::TempDir* d : {&one, &two}) {
    test::WriteFile(d->file("image.bin"), test::TinyPe());
    test::WriteFile(d->file("x.dat"), test::RandomBytes(40000, 2));
    test::WriteFile(d->file("y.dat"), test::RandomBytes(3, 3));
    ASSERT_EQ(Tool({"build", "--image", d->file("image.bin"), "-o", d->file("out.exe"), "--stored", "y.dat=f\\y.dat",
                    d->file("x.dat"), d->file("y.dat")})
                  .status,
              STATUS_OK);
  }
  EXPECT_EQ(test::ReadFile(one.file("out.exe")), test::ReadFile(two.file("out.exe")));
  // Building again over an existing output gives the same bytes too.
  ASSERT_EQ(Tool({"build", "--image", one.file("image.bin"), "-o", one.file("out.exe"), "--stored", "y.dat=f\\y.dat",
                  one.file("x.dat"), one.file("y.dat")})
                .status,
            STATUS_OK);
  // Rebuilding over an existing output must not merge with or append to the old file.
  EXPECT_EQ(test::ReadFile(one.file("out.exe")), test::ReadFile(two.file("out.exe")));
}

TEST(Mkupdater, BuildRefusals) {
  test::TempDir dir;
  test::WriteFile(dir.file("image.bin"), test::TinyPe());
  // big.bin is one byte over PACKAGE_OFFSET. exact.bin is an image of exactly PACKAGE_OFFSET
  // bytes, used after the loop to show the limit itself passes.
  test::WriteFile(dir.file("big.bin"), Bytes(PACKAGE_OFFSET + 1, 1));
  test::TinyPeOptions exact;
  exact.fileSize = PACKAGE_OFFSET;
  exact.sectionSize = PACKAGE_OFFSET - exact.sectionAt;
  test::WriteFile(dir.file("exact.bin"), test::TinyPe(exact));
  test::WriteFile(dir.file("a.dat"), {1, 2, 3});
  test::WriteFile(dir.file("A.DAT"), {4});  // a second file of the same name on case-sensitive systems
  std::filesystem::create_directory(dir.path() / "other");
  test::WriteFile(dir.file("other/a.dat"), {5});
  test::WriteFile(dir.file("a.dat.tmp"), {6});
  test::WriteFile(dir.file("0123456789abcdef"), {1});
  test::WriteFile(dir.file("OVX.hvl"), {1});
  test::WriteFile(dir.file("bad.hvl"), test::ToBytes("QZK____X0000"));
  // One record encodes to 16 + 64 = 80 bytes; dropping the last byte leaves the 79 bytes that the
  // message names.
  Bytes shortList = EncodeHashList({HashRecordSpec{}});
  shortList.pop_back();
  test::WriteFile(dir.file("short.hvl"), shortList);
  HashRecordSpec self;
  self.storedName = "ovx.HVL";
  test::WriteFile(dir.file("self.hvl"), EncodeHashList({self}));
  HashRecordSpec escape;
  escape.storedName = "..\\x.dat";
  test::WriteFile(dir.file("escape.hvl"), EncodeHashList({escape}));
  std::vector<std::string> many;
  // 32 one-byte files: with the hash list they make 33 entries, one too many; with --no-hash-list,
  // exactly 32.
  for (int i = 0; i < 32; ++i) {
    many.push_back(dir.file("f" + std::to_string(i)));
    test::WriteFile(many.back(), {static_cast<std::uint8_t>(i)});
  }

  const std::string out = dir.file("out.exe");
  // Options go before the files; an empty image means image.bin.
  auto build = [&](std::vector<std::string> files, std::vector<std::string> options = {}, std::string image = "") {
    std::vector<std::string> args = {"build", "--image", image.empty() ? dir.file("image.bin") : image, "-o", out};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), files.begin(), files.end());
    return args;
  };
  // "0123456789abcdef" is a 16-byte entry name. The --stored value of 50 'd' bytes, a backslash
  // and "a.dat" is 56 bytes. Each case is expected to be refused as an input error.
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* says;
    // clang-format off
  } cases[] = {
      {"image over 0x20000", build({dir.file("a.dat")}, {}, dir.file("big.bin")), "larger than the 131072 (0x20000)"},
      {"33 entries with the hash list", build(many, {}), "33 entries (the hash list counts), more than 32"},
      {"33 entries without", build([&] { auto m = many; m.push_back(dir.file("a.dat")); return m; }(), {"--no-hash-list"}),
       "33 entries, more than 32"},
      {"entry name of 16 bytes", build({dir.file("0123456789abcdef")}), "is 16 bytes, longer than 15"},
      {"stored name of 56 bytes", build({dir.file("a.dat")}, {"--stored", "a.dat=" + std::string(50, 'd') + "\\a.dat"}),
       "is 56 bytes, longer than 55"},
      {"absolute stored name", build({dir.file("a.dat")}, {"--stored", "a.dat=\\a.dat"}), "absolute"},
      {"stored name with a drive", build({dir.file("a.dat")}, {"--stored", "a.dat=C:a.dat"}), "drive"},
      {"stored name leaving the folder", build({dir.file("a.dat")}, {"--stored", "a.dat=..\\a.dat"}), "only of dots"},
      {"stored name for another file", build({dir.file("a.dat")}, {"--stored", "a.dat=sub\\b.dat"}),
       "does not end in the entry name \"a.dat\""},
      {"stored name with ':'", build({dir.file("a.dat")}, {"--stored", "a.dat=xy:z\\a.dat"}), "Windows file names cannot hold"},
      {"two files of one name", build({dir.file("a.dat"), dir.file("other/a.dat")}),
       "entries \"a.dat\" and \"a.dat\" would both install as"},
      {"names differing in case", build({dir.file("a.dat"), dir.file("A.DAT")}),
       "entries \"a.dat\" and \"A.DAT\" would both install as \"a.dat\""},
      {"a file named like the hash list", build({dir.file("OVX.hvl")}), "would both install as \"OVX.hvl\""},
      {"install name that is another's temporary file", build({dir.file("a.dat"), dir.file("a.dat.tmp")}),
       "the temporary file of entry \"a.dat\""},
      {"unreadable file", build({dir.file("missing.dat")}), "missing.dat: cannot be read"},
      {"a folder as a file", build({dir.file("other")}), "other: cannot be read"},
      {"unreadable image", build({dir.file("a.dat")}, {}, dir.file("missing.bin")), "missing.bin: cannot be read"},
      {"output is an input", build({dir.file("a.dat"), out}), "the output is also an input"},
      {"output is the image", build({dir.file("a.dat")}, {}, out), "the output is also an input"},
      {"records file that is no hash list", build({dir.file("a.dat")}, {"--records", dir.file("bad.hvl")}), "is no hash list"},
      {"records file cut short", build({dir.file("a.dat")}, {"--records", dir.file("short.hvl")}),
       "states 1 records but is only 79 bytes"},
      {"merged record naming the hash list", build({dir.file("a.dat")}, {"--records", dir.file("self.hvl")}),
       "would verify the hash list \"OVX.hvl\" itself"},
      {"merged record leaving the folder", build({dir.file("a.dat")}, {"--records", dir.file("escape.hvl")}),
       "record 0: stored name \"..\\x.dat\""},
      {"--stored for no input", build({dir.file("a.dat")}, {"--stored", "b.dat=b.dat"}), "names no FILE"},
      {"--stored without the hash list", build({dir.file("a.dat")}, {"--no-hash-list", "--stored", "a.dat=a.dat"}),
       "need the hash list"},
      {"missing image option", {"build", "-o", out, dir.file("a.dat")}, "--image IMAGE is missing"},
      {"unknown option", build({dir.file("a.dat")}, {"--fast"}), "unknown option --fast"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // OUT exists where it is also an input; elsewhere it must not appear.
    if (std::count(c.args.begin(), c.args.end(), out) > 1) test::WriteFile(out, {9});
    else std::filesystem::remove(out);
    // OUT has just been created where it is also an input, so that refusal is about the paths
    // being the same rather than a missing file. The snapshot then shows that a refusal writes
    // neither OUT nor a temporary file. Refusals give exactly one stderr line and no stdout.
    const auto before = Files(dir);
    const Result r = Tool(c.args);
    EXPECT_EQ(r.status, STATUS_INPUT_ERROR) << c.what;
    EXPECT_TRUE(Contains(r.err, c.says)) << c.what << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
    EXPECT_EQ(Files(dir), before) << c.what << ": a file was left behind";
    EXPECT_EQ(r.out, "") << c.what;
  }

  // The limits themselves are allowed: an image of exactly 0x20000 bytes and 32 entries.
  std::filesystem::remove(out);
  // An image of exactly PACKAGE_OFFSET bytes is accepted.
  EXPECT_EQ(Tool(build({dir.file("a.dat")}, {}, dir.file("exact.bin"))).status, STATUS_OK);
  // 32 files with --no-hash-list exactly fill the 32 entries.
  EXPECT_EQ(Tool(build(many, {"--no-hash-list"})).status, STATUS_OK);
  auto fewer = many;
  fewer.pop_back();
  EXPECT_EQ(Tool(build(fewer)).status, STATUS_OK);
  EXPECT_EQ(Read(out).directory.count, 32u);
}

// A source that claims a size without holding the bytes: the limits are checked before any read.
class HugeSource : public ByteSource {
 public:
  // Size reports the claimed size without any bytes behind it. Read counts its calls and returns
  // 0, so any read shows up in reads and as a short file.
  explicit HugeSource(std::uint64_t size) : size_(size) {}
  std::uint64_t Size() override { return size_; }
  std::uint32_t Read(void*, std::uint32_t) override {
    ++reads;
    return 0;
  }
  int reads = 0;

 private:
  std::uint64_t size_;
};

// Calls WriteUpdater directly with an empty in-memory image and sources that only claim sizes.
// Each refusal must leave the sink empty and no source read. One entry starts data at 0x20030 and
// two at 0x20050. So "a" of 2 GiB - 0x20050 puts the list, or without it entry "b", at 2 GiB. 4
// GiB - 0x20030 makes one entry end at 4 GiB.
TEST(WriteUpdater, RefusesBeforeWriting) {
  const std::uint64_t GiB = 0x40000000;
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::uint64_t>> items;  // name, size
    bool hashList;
    const char* says;
  } cases[] = {
      {"empty entry name", {{"", 1}}, false, "entry name is empty"},
      {"entry name with a folder", {{"a\\b", 1}}, false, "holds a folder separator"},
      {"entry name with a slash", {{"a/b", 1}}, false, "holds a folder separator"},
      {"entry name of dots", {{"..", 1}}, false, "only of dots"},
      {"entry name with '?'", {{"a?.dat", 1}}, false, "cannot hold"},
      {"entry name ending in a dot", {{"a.", 1}}, false, "ending in a dot or a space"},
      {"device name", {{"con.dat", 1}}, false, "names a device"},
      {"data of the hash list at 2 GiB",
       {{"a", 2 * GiB - 0x20050}},
       true,
       "entry \"OVX.hvl\" would start at byte 2147483648"},
      {"second entry at 2 GiB",
       {{"a", 2 * GiB - 0x20050}, {"b", 0}},
       false,
       "entry \"b\" would start at byte 2147483648"},
      {"updater of 4 GiB", {{"a", 4 * GiB - 0x20030}}, false, "beyond 4 GiB"},
  };
  for (const auto& c : cases) {
    std::vector<std::unique_ptr<HugeSource>> sources;
    std::vector<PackItem> items;
    for (const auto& item : c.items) {
      sources.emplace_back(new HugeSource(item.second));
      items.push_back(PackItem{item.first, "", sources.back().get()});
    }
    Bytes image;
    MemorySource imageSource(image);
    MemorySink sink;
    HashListPlan plan;
    plan.include = c.hashList;
    const WriteResult r = WriteUpdater(sink, imageSource, items, plan);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_TRUE(Contains(r.error, c.says)) << c.what << ": " << r.error;
    EXPECT_TRUE(sink.bytes.empty()) << c.what;
    for (const auto& s : sources) EXPECT_EQ(s->reads, 0) << c.what;
  }
  // Just below the limits the same shapes pass the checks (and fail only at reading these sources).
  HugeSource justBelow(2 * GiB - 0x20051);
  std::vector<PackItem> items = {PackItem{"a", "", &justBelow}};
  Bytes image;
  MemorySource imageSource(image);
  MemorySink sink;
  const WriteResult r = WriteUpdater(sink, imageSource, items, HashListPlan{});
  EXPECT_TRUE(Contains(r.error, "could not be read in full")) << r.error;
}

TEST(WriteUpdater, NamesWindowsCannotHold) {
  const struct {
    const char* name;
    bool fine;
  } cases[] = {
      {"sysprg.arc", true},   {"movie\\op.dat", true}, {"a/b/c", true}, {"\x83\x5C.dat", true},  // ソ: trail byte 5C
      {"\x83\x7C.dat", true},  // a trail byte that looks like '|'
      {"a|b", false},         {"a*b", false},          {"a\"b", false}, {"a<b", false},           {"tab\there", false},
      {"dir.\\a", false},     {"dir \\a", false},      {"NUL", false},  {"sub\\lpt1.txt", false}, {"com10", true},
      {"console", true},      {"\x83", false},  // lead byte alone
  };
  // An empty result from WindowsNameProblem means the name is accepted. A forward slash counts as
  // a separator. Double-byte names whose trail byte looks like '\\' or '|' pass. A component
  // ending in a dot or space is refused, as is a device name with or without extension, even below
  // a folder. com10, console and a lone lead byte are cases of their own.
  for (const auto& c : cases) EXPECT_EQ(WindowsNameProblem(c.name).empty(), c.fine) << c.name;
}

// Each package is laid out by hand with LayOutPackage. extract must refuse with an input error and
// create neither the output folder nor a file outside it.
TEST(Mkupdater, ExtractRefusesUnsafePackages) {
  test::TempDir dir;
  HashRecordSpec up, twin;
  up.storedName = "..\\evil.dat";
  twin.storedName = "a.dat";
  const struct {
    const char* what;
    Bytes updater;
    const char* says;
  } cases[] = {
      {"record leading out", LayOutPackage({}, {{"evil.dat", {1}, ""}, {"ovx.hvl", EncodeHashList({up}), ""}}),
       "is refused by the updater: its install name \"..\\evil.dat\" has a component made only of dots"},
      {"entry of dots", LayOutPackage({}, {{"..", {1}, ""}}), "made only of dots"},
      {"names differing in case", LayOutPackage({}, {{"a.dat", {1}, ""}, {"A.DAT", {2}, ""}}),
       "would both be written as"},
      {"two entries on one record",
       LayOutPackage({}, {{"A.dat", {1}, ""}, {"a.DAT", {2}, ""}, {"ovx.hvl", EncodeHashList({twin}), ""}}),
       "entries 0 and 1 would both be written as \"a.dat\""},
      {"data outside the file",
       [] {
         Bytes b = LayOutPackage({}, {{"a.dat", Bytes(10, 1), ""}});
         // Dropping the last byte makes the entry's data run one byte past the end of the file.
         b.pop_back();
         return b;
       }(),
       "has data outside the file"},
  };
  for (const auto& c : cases) {
    test::WriteFile(dir.file("up.exe"), c.updater);
    const Result r = Tool({"extract", dir.file("up.exe"), dir.file("out")});
    EXPECT_EQ(r.status, STATUS_INPUT_ERROR) << c.what;
    EXPECT_TRUE(Contains(r.err, c.says)) << c.what << ": " << r.err;
    EXPECT_FALSE(test::Exists(dir.file("out"))) << c.what;
    EXPECT_FALSE(test::Exists(dir.file("evil.dat"))) << c.what;
  }
}

// big.dat is one byte over PROGRESS_THRESHOLD. "100%" must appear on stderr only when the console
// is a terminal and the input is big; otherwise build and verify both leave stderr empty.
TEST(Mkupdater, ProgressOnlyOnATerminalAndForLargeInputs) {
  test::TempDir dir;
  test::WriteFile(dir.file("image.bin"), test::TinyPe());
  test::WriteFile(dir.file("big.dat"), Bytes(PROGRESS_THRESHOLD + 1, 7));
  test::WriteFile(dir.file("small.dat"), Bytes(1000, 7));
  for (const bool terminal : {false, true})
    for (const char* file : {"big.dat", "small.dat"}) {
      const std::string out = dir.file("out.exe");
      const Result built = Tool({"build", "--image", dir.file("image.bin"), "-o", out, dir.file(file)}, terminal);
      const Result verified = Tool({"verify", out}, terminal);
      const bool shown = terminal && std::string(file) == "big.dat";
      EXPECT_EQ(Contains(built.err, "100%"), shown) << file << terminal << built.err;
      EXPECT_EQ(Contains(verified.err, "100%"), shown) << file << terminal << verified.err;
      if (!shown) {
        EXPECT_EQ(built.err + verified.err, "");
      }
    }
}

TEST(Mkupdater, HelpAndUsage) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
    bool onOut;
  } cases[] = {
      {{"--help"}, STATUS_OK, "usage: mkupdater COMMAND", true},
      {{"build", "--help"}, STATUS_OK, "usage: mkupdater build --image IMAGE -o OUT", true},
      {{"list", "-h"}, STATUS_OK, "usage: mkupdater list [--json] UPDATER", true},
      {{"verify", "--help"}, STATUS_OK, "usage: mkupdater verify UPDATER", true},
      {{"extract", "--help"}, STATUS_OK, "usage: mkupdater extract UPDATER DIR", true},
      {{}, STATUS_INPUT_ERROR, "usage: mkupdater COMMAND", false},
      {{"pack"}, STATUS_INPUT_ERROR, "unknown command pack", false},
      {{"list"}, STATUS_INPUT_ERROR, "give one UPDATER", false},
      {{"extract", "x"}, STATUS_INPUT_ERROR, "give UPDATER and DIR", false},
      {{"list", "no-such-file"}, STATUS_INPUT_ERROR, "no-such-file: cannot be opened", false},
  };
  for (const auto& c : cases) {
    const Result r = Tool(c.args);
    EXPECT_EQ(r.status, c.status) << c.says;
    EXPECT_TRUE(Contains(c.onOut ? r.out : r.err, c.says)) << r.out << r.err;
  }
}

// Each image is refused by build with status STATUS_INPUT_ERROR, one stderr line that begins with
// "mkupdater: <image path>: ", and no output file.
TEST(Mkupdater, BuildTakesOnlyAnUnsignedWindowsProgramThatEndsBeforeThePackage) {
  test::TempDir dir;
  test::WriteFile(dir.file("a.dat"), {1, 2, 3});
  auto with = [](void (*change)(test::TinyPeOptions&)) {
    test::TinyPeOptions o;
    change(o);
    return test::TinyPe(o);
  };
  auto Cut = [](Bytes b, std::size_t n) {
    b.resize(n);
    return b;
  };
  // Starts with "MZ" and is random after that, so it passes the first test and fails where the PE
  // header is looked up.
  Bytes mzRandom = test::RandomBytes(PACKAGE_OFFSET, 9);
  mzRandom[0] = 'M';
  mzRandom[1] = 'Z';
  const struct {
    const char* what;
    Bytes image;
    const char* says;
  } cases[] = {
      {"a text file", test::ToBytes("This is the read-me, not a program.\r\n"),
       "is no Windows program (no \"MZ\" header"},
      {"random bytes", test::RandomBytes(PACKAGE_OFFSET, 8), "is no Windows program (no \"MZ\" header"},
      {"random bytes behind \"MZ\"", mzRandom, "no \"PE\" header where its DOS header points"},
      {"empty", {}, "is no Windows program"},
      {"headers cut short", Cut(test::TinyPe(), 0x100), "has its headers cut short"},
      {"section table cut short", Cut(test::TinyPe(), 0x140), "has its section table cut short"},
      {"64-bit program", with([](test::TinyPeOptions& o) { o.machine = 0x8664; }), "machine 0x8664, not a 32-bit i386"},
      {"PE32+ header", with([](test::TinyPeOptions& o) { o.magic = 0x20B; }),
       "no 32-bit program (optional header magic 0x20B)"},
      {"console program", with([](test::TinyPeOptions& o) { o.subsystem = 3; }),
       "no Windows GUI program (subsystem 3, the console)"},
      {"library", with([](test::TinyPeOptions& o) { o.characteristics = 0x2102; }), "is no program (a library"},
      {"section past 0x20000", with([](test::TinyPeOptions& o) { o.sectionSize = PACKAGE_OFFSET; }),
       "section \".text\" ends at 0x20200, beyond 0x20000 where the package begins"},
      {"section past the file's end", with([](test::TinyPeOptions& o) { o.sectionSize = 0x400; }),
       "section \".text\" ends at 0x600, beyond the file's end at 0x400"},
      {"signed image", with([](test::TinyPeOptions& o) {
         o.certificateAt = 0x400;
         o.certificateSize = 0x10;
         o.fileSize = 0x410;
       }),
       "sign the finished updater, not the image"},
      {"certificate entry pointing nowhere", with([](test::TinyPeOptions& o) { o.certificateSize = 8; }),
       "sign the finished updater, not the image"},
  };
  for (const auto& c : cases) {
    test::WriteFile(dir.file("image.bin"), c.image);
    const Result r = Tool({"build", "--image", dir.file("image.bin"), "-o", dir.file("out.exe"), dir.file("a.dat")});
    EXPECT_EQ(r.status, STATUS_INPUT_ERROR) << c.what;
    // rfind with position 0 matches only at the start, so this checks that stderr begins with the
    // prefix.
    EXPECT_EQ(r.err.rfind("mkupdater: " + dir.file("image.bin") + ": ", 0), 0u) << c.what << ": " << r.err;
    EXPECT_TRUE(Contains(r.err, c.says)) << c.what << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
    EXPECT_FALSE(test::Exists(dir.file("out.exe"))) << c.what;
  }
}

// Each case is fed in two pieces at every split point, including empty pieces, so a word split
// across Update calls must give the same value. In the last case, the field at offset 2 zeroes AA
// BB CC DD, leaving 0x0010 + 0x0020 + 8.
TEST(PeChecksum, KnownAnswersWhateverTheChunks) {
  const struct {
    const char* what;
    Bytes bytes;
    std::uint32_t checksumAt;
    std::uint32_t expected;
  } cases[] = {
      {"nothing", {}, 100, 0},
      {"words and an odd last byte", {0x01, 0x02, 0x03}, 100, 0x0201 + 0x0003 + 3},
      {"carry folded back", {0xFF, 0xFF, 0x02, 0x00}, 100, 0x0002 + 4},
      {"all ones stay 0xFFFF", {0xFF, 0xFF, 0xFF, 0xFF}, 100, 0xFFFF + 4},
      {"the checksum field counts as zero", {0x10, 0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0x20, 0x00}, 2, 0x30 + 8},
  };
  for (const auto& c : cases)
    for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
      tool::PeChecksum sum(c.checksumAt);
      sum.Update(c.bytes.data(), split);
      sum.Update(c.bytes.data() + split, c.bytes.size() - split);
      EXPECT_EQ(sum.Value(), c.expected) << c.what << " split at " << split;
    }
  // A large file in odd pieces gives the word-by-word answer.
  const Bytes big = test::RandomBytes(300001, 4);
  tool::PeChecksum sum(0x98);
  for (std::size_t at = 0; at < big.size(); at += 4097)
    sum.Update(big.data() + at, std::min<std::size_t>(4097, big.size() - at));
  EXPECT_EQ(sum.Value(), ReferenceChecksum(big, 0x98));
}

// Builds one updater, then appends certificate tables in several places and rewrites the header's
// table entry, so that verify and list judge the placement. a.dat's 1001 bytes and the 80-byte
// list start at 0x20050, so the file ends at 132233. That is one past a multiple of 8, so aligned
// is 132240 and pad is 7 zero bytes.
TEST(Mkupdater, CertificateTableMustBeTheLastThingBehindThePackage) {
  test::TempDir dir;
  test::WriteFile(dir.file("image.bin"), test::TinyPe());
  test::WriteFile(dir.file("a.dat"), test::RandomBytes(1001, 3));  // the package ends on no multiple of 8
  const std::string out = dir.file("up.exe");
  ASSERT_EQ(Tool({"build", "--image", dir.file("image.bin"), "-o", out, dir.file("a.dat")}).status, STATUS_OK);
  const Bytes built = test::ReadFile(out);
  const std::uint32_t end = static_cast<std::uint32_t>(built.size());
  // Rounds the end up to the next multiple of 8.
  const std::uint32_t aligned = (end + 7) & ~7u;

  // The file's tail from the package's end on, and the table entry in the headers.
  auto signedWith = [&](const Bytes& tail, std::uint32_t at, std::uint32_t size) {
    // Appends the tail after the package's end and writes the table's offset and size into the
    // certificate entry in the headers.
    Bytes b = built;
    b.insert(b.end(), tail.begin(), tail.end());
    test::Put32(b, test::TINY_PE_CERTIFICATE_ENTRY_AT, at);
    test::Put32(b, test::TINY_PE_CERTIFICATE_ENTRY_AT + 4, size);
    return b;
  };
  const Bytes table = test::RandomBytes(0x500, 5), pad(aligned - end, 0);
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
  };
  // "15 bytes" is the 7 pad bytes plus 8 extra; "256 bytes past" is 0x600 - 0x500.
  const struct {
    const char* what;
    Bytes updater;
    bool inPlace;
    const char* says;
  } cases[] = {
      {"behind the package, aligned", signedWith(cat({pad, table}), aligned, 0x500), true,
       "in place (the last thing in the file, behind the package)"},
      {"alignment bytes that are not zero", signedWith(cat({Bytes(pad.size(), 1), table}), aligned, 0x500), false,
       "alignment bytes between the package and the table are not zero"},
      {"data between the package and the table", signedWith(cat({pad, Bytes(8, 0), table}), aligned + 8, 0x500), false,
       "15 bytes lie between the package's end"},
      {"bytes behind the table", signedWith(cat({pad, table, Bytes(8, 0)}), aligned, 0x500), false,
       "8 bytes follow it to the file's end"},
      {"running past the file's end", signedWith(cat({pad, table}), aligned, 0x600), false, "runs 256 bytes past"},
      {"not aligned", signedWith(table, end, 0x500), false, "not aligned to 8 bytes"},
      // An image signed before packing: its table entry points into the zero fill.
      {"inside the zero fill", signedWith({}, 0x400, 0x500), false,
       "starts inside the updater, before the package's end"},
  };
  for (const auto& c : cases) {
    test::WriteFile(out, c.updater);
    Result r = Tool({"verify", out});
    EXPECT_EQ(r.status, c.inPlace ? STATUS_OK : STATUS_VERIFY_FAILED) << c.what << ": " << r.out;
    // The entries verify the same in every case, so only the table's placement decides the status.
    EXPECT_TRUE(Contains(r.out, "2 entries: 1 OK, 0 MISMATCH, 1 UNVERIFIED, 0 OUT OF FILE")) << c.what << ": " << r.out;
    EXPECT_TRUE(Contains(r.out, c.says)) << c.what << ": " << r.out;
    r = Tool({"list", out});
    EXPECT_EQ(r.status, STATUS_OK) << c.what;
    EXPECT_TRUE(Contains(r.out, "certificate table: offset " +
                                    tool::HexNumber(ReadU32(c.updater.data() + test::TINY_PE_CERTIFICATE_ENTRY_AT))))
        << c.what << ": " << r.out;
    EXPECT_TRUE(Contains(r.out, c.says)) << c.what << ": " << r.out;
    r = Tool({"list", "--json", out});
    EXPECT_TRUE(Contains(r.out, std::string("\"in_place\": ") + (c.inPlace ? "true" : "false")))
        << c.what << ": " << r.out;
  }

  // Unsigned: verify says nothing of a table, list says there is none.
  test::WriteFile(out, built);
  Result r = Tool({"verify", out});
  EXPECT_EQ(r.status, STATUS_OK);
  EXPECT_FALSE(Contains(r.out, "certificate")) << r.out;
  EXPECT_TRUE(Contains(Tool({"list", out}).out, "certificate table: none")) << r.out;
  EXPECT_TRUE(Contains(Tool({"list", "--json", out}).out, "\"certificate_table\": null"));
}

}  // namespace
