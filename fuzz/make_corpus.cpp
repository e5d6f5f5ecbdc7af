// Writes the seed corpora of the fuzz targets: make_fuzz_corpus <fuzz/corpus folder>. Package seeds
// are the bytes from the package offset on (what package_fuzz takes), made with the core writer and
// then bent into the edge cases the reader and the loader must survive.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "package/byte_order.h"
#include "package/hash_list.h"
#include "package/package.h"
#include "package/package_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The package part of a whole updater file.
Bytes PackagePart(const Bytes& updater) { return Bytes(updater.begin() + PACKAGE_OFFSET, updater.end()); }

Bytes HashListBytes(const std::vector<std::string>& storedNames, std::uint32_t statedCount) {
  std::vector<HashRecordSpec> records;
  for (const std::string& name : storedNames) {
    records.push_back(HashRecordSpec{name, {}});
    for (std::uint32_t i = 0; i < CHECKSUM_SIZE; ++i) records.back().checksum[i] = static_cast<std::uint8_t>(i + 1);
  }
  Bytes bytes = EncodeHashList(records);
  WriteU32(bytes.data() + 12, statedCount);
  return bytes;
}

bool Save(const std::string& folder, const std::string& name, const Bytes& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (out) return true;
  std::fprintf(stderr, "cannot write %s/%s\n", folder.c_str(), name.c_str());
  return false;
}

bool PackageSeeds(const std::string& folder) {
  bool ok = true;
  // A sound package as the publisher writes it: case, a folder part and a full-width name.
  const Bytes sound = PackagePart(BuildUpdaterBytes({}, {
      {"sysprg.arc", Text("PackFile    sysprg"), ""},
      {"SYSTEM.ARC", Text("system archive"), "system.arc"},
      {"OP.DAT", Text("opening"), "movie\\op.dat"},
      {"\x82\x60\x82\x61.dat", Text("AB"), ""},  // ＡＢ.dat
  }));
  ok &= !sound.empty() && Save(folder, "sound", sound);

  Bytes header(HEADER_SIZE, ' ');
  WriteU32(header.data() + COUNT_OFFSET, 0);
  ok &= Save(folder, "empty", header);
  WriteU32(header.data() + COUNT_OFFSET, 33);
  ok &= Save(folder, "too_many", header);

  Bytes shortDirectory = PackagePart(LayOutPackage({}, {{"a", Text("1"), ""}, {"b", Text("2"), ""}, {"c", Text("3"), ""}}));
  shortDirectory.resize(HEADER_SIZE + 2 * ENTRY_SIZE + 7);
  ok &= Save(folder, "short_directory", shortDirectory);

  // Two entries that lower to the hash list's name: only the first, whose signature is broken, counts.
  Bytes broken = HashListBytes({"a.dat"}, 1);
  broken[7] = 'X';
  ok &= Save(folder, "first_list_broken", PackagePart(LayOutPackage({}, {
      {"a.dat", Text("a"), ""}, {"Ovx.Hvl", broken, ""}, {"OVX.HVL", HashListBytes({"a.dat"}, 1), ""}})));

  // Counts the file cannot hold: more than follow, one whose 64 x count passes 32 bits, and one that
  // states fewer records than follow while the file goes on.
  ok &= Save(folder, "list_count_past_end", PackagePart(LayOutPackage({}, {{"ovx.hvl", HashListBytes({"x"}, 2), ""}})));
  ok &= Save(folder, "list_count_wraps", PackagePart(LayOutPackage({}, {{"ovx.hvl", HashListBytes({"x"}, 0x04000001), ""}})));
  ok &= Save(folder, "list_count_huge", PackagePart(LayOutPackage({}, {{"ovx.hvl", HashListBytes({"x"}, 0xFFFFFFFF), ""}})));

  // Names at their limits: an entry name and a stored name that fill their fields without a NUL,
  // lead bytes in the last place, trail bytes that look like a backslash, drives and folder parts.
  std::string longStored(STORED_NAME_SIZE, 'N');
  Bytes names = LayOutPackage({}, {
      {"NNNNNNNNNNNNNNN", Text("x"), ""},
      {"abc\x83", Text("y"), ""},
      {"\x83\x5C.dat", Text("z"), ""},  // ソ.dat
      {"OVX.hvl", HashListBytes({longStored, "C:\\dir\\\x83\x5C\\x.dat", "sub/\x83\x5C.DAT", "abc\x83", "d:"}, 5), ""},
  });
  names[PACKAGE_OFFSET + HEADER_SIZE + ENTRY_NAME_SIZE - 1] = 'N';  // entry 0 without its NUL
  const std::size_t listStart = names.size() - (HASH_LIST_HEADER_SIZE + 5 * HASH_RECORD_SIZE);
  names[listStart + HASH_LIST_HEADER_SIZE + STORED_NAME_SIZE - 1] = 'N';  // record 0 without its NUL
  ok &= Save(folder, "name_limits", PackagePart(names));

  // The hash list entry pointed at 2 GiB and beyond, where no seek reaches.
  Bytes far = LayOutPackage({}, {{"ovx.hvl", HashListBytes({"x"}, 1), ""}});
  WriteU32(far.data() + PACKAGE_OFFSET + HEADER_SIZE + 16, 0x7FFDFFF0);
  ok &= Save(folder, "list_beyond_2gib", PackagePart(far));
  return ok;
}

bool NameSeeds(const std::string& folder) {
  const struct {
    const char* file;
    const char* name;
  } seeds[] = {
      {"plain", "SYSPRG.ARC"},
      {"drive_and_folders", "C:\\dir/sub\\Op.Dat"},
      {"trail_backslash", "dir\\\x83\x5C\\\x83\x5C..\\f.dat"},  // ソ as a folder and a name
      {"lead_byte_last", "dir\\\x83"},
      {"dots", "..\\x/./..."},
      {"full_width", "\x82\x60\x82\x79\x83\x9F\x84\x40"},  // ＡＺΑА
      {"duplicate_codes", "\xED\x40\x87\x54\xFA\x4A\x87\x90\xEE\xF9"},
  };
  bool ok = true;
  for (const auto& seed : seeds) ok &= Save(folder, seed.file, Text(seed.name));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_corpus <corpus folder>\n");
    return 2;
  }
  const std::string root = argv[1];
  // Both corpora are written even when the first one fails.
  const bool packages = PackageSeeds(root + "/package");
  const bool names = NameSeeds(root + "/names");
  return packages && names ? 0 : 1;
}
