// Writes the seed corpora of the fuzz targets: make_fuzz_corpus <fuzz/corpus folder>. Package seeds
// are the bytes from the package offset on (what package_fuzz takes), made with the core writer and
// then bent into the edge cases the reader and the loader must survive.
#include <algorithm>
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

  Bytes shortDirectory =
      PackagePart(LayOutPackage({}, {{"a", Text("1"), ""}, {"b", Text("2"), ""}, {"c", Text("3"), ""}}));
  shortDirectory.resize(HEADER_SIZE + 2 * ENTRY_SIZE + 7);
  ok &= Save(folder, "short_directory", shortDirectory);

  // Two entries that lower to the hash list's name: only the first, whose signature is broken, counts.
  Bytes broken = HashListBytes({"a.dat"}, 1);
  broken[7] = 'X';
  ok &=
      Save(folder, "first_list_broken",
           PackagePart(LayOutPackage(
               {}, {{"a.dat", Text("a"), ""}, {"Ovx.Hvl", broken, ""}, {"OVX.HVL", HashListBytes({"a.dat"}, 1), ""}})));

  // Counts the file cannot hold: more than follow, one whose 64 x count passes 32 bits, and one that
  // states fewer records than follow while the file goes on.
  ok &= Save(folder, "list_count_past_end", PackagePart(LayOutPackage({}, {{"ovx.hvl", HashListBytes({"x"}, 2), ""}})));
  ok &= Save(folder, "list_count_wraps",
             PackagePart(LayOutPackage({}, {{"ovx.hvl", HashListBytes({"x"}, 0x04000001), ""}})));
  ok &= Save(folder, "list_count_huge",
             PackagePart(LayOutPackage({}, {{"ovx.hvl", HashListBytes({"x"}, 0xFFFFFFFF), ""}})));

  // Names at their limits: an entry name and a stored name that fill their fields without a NUL,
  // lead bytes in the last place, trail bytes that look like a backslash, drives and folder parts.
  std::string longStored(STORED_NAME_SIZE, 'N');
  Bytes names = LayOutPackage(
      {}, {
              {"NNNNNNNNNNNNNNN", Text("x"), ""},
              {"abc\x83", Text("y"), ""},
              {"\x83\x5C.dat", Text("z"), ""},  // ソ.dat
              {"OVX.hvl",
               HashListBytes({longStored, "C:\\dir\\\x83\x5C\\x.dat", "sub/\x83\x5C.DAT", "abc\x83", "d:"}, 5), ""},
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
      {"device_in_folder", "sub\\Con .txt\\a.dat"},
      {"record_trailing_dots", "Uninst.Lst.Tmp. . ."},
      {"stream", "a.dat::$DATA"},
      {"long_path_prefix", "\\\\?\\C:\\x"},
      {"separator_runs", "a//\\b\\\\.\\c.dat.tmp. "},
  };
  bool ok = true;
  for (const auto& seed : seeds) ok &= Save(folder, seed.file, Text(seed.name));
  return ok;
}

// Seeds of the whole run (run_fuzz): four control bytes (a changing call to fail, three things to
// plant) and the package part of an updater file.
bool RunSeeds(const std::string& folder) {
  const auto seed = [&](const char* name, std::uint8_t failAt, std::uint8_t p1, std::uint8_t p2, std::uint8_t p3,
                        const Bytes& updater) {
    Bytes bytes = {failAt, p1, p2, p3};
    const Bytes package = PackagePart(updater);
    bytes.insert(bytes.end(), package.begin(), package.end());
    return Save(folder, name, bytes);
  };
  // Plants: 1 + kind + 4 x name, kinds 0 link at the temporary, 1 link at the name, 2 read-only
  // leftover temporary, 3 folder link; names a.dat, b.dat, sub, sub\a.dat, uninst.lst, ovx.hvl.
  const Bytes sound = BuildUpdaterBytes(
      {}, {{"a.dat", Text("new a"), ""}, {"b.dat", Text("new b"), ""}, {"c.dat", Text("new c"), "sub\\c.dat"}});
  bool ok = !sound.empty();
  ok &= seed("sound", 0, 0, 0, 0, sound);
  ok &= seed("temporary_link", 0, 1 + 0 + 4 * 1, 0, 0, sound);
  ok &= seed("final_link", 0, 1 + 1 + 4 * 1, 0, 0, sound);
  ok &= seed("folder_link", 0, 1 + 3 + 4 * 2, 0, 0, sound);
  ok &= seed("record_temporary_link", 0, 1 + 0 + 4 * 4, 0, 0, sound);
  ok &= seed("read_only_leftovers", 0, 1 + 2 + 4 * 1, 1 + 2 + 4 * 4, 0, sound);
  ok &= seed("fifth_change_fails", 5, 0, 0, 0, sound);
  ok &= seed("device", 0, 0, 0, 0, LayOutPackage({}, {{"a.dat", Text("a"), ""}, {"COM1", Text("x"), ""}}));
  ok &= seed("climb", 0, 0, 0, 0, LayOutPackage({}, {{"..\\x.dat", Text("x"), ""}}));
  ok &= seed("clash", 0, 0, 0, 0, LayOutPackage({}, {{"a.dat", Text("a"), ""}, {"a.dat.tmp.", Text("b"), ""}}));
  ok &= seed("same_file", 0, 0, 0, 0, LayOutPackage({}, {{"b.dat", Text("a"), ""}, {"B.DAT.", Text("b"), ""}}));
  Bytes wrapped = LayOutPackage({}, {{"a.dat", Text("a"), ""}, {"b.dat", Text("b"), ""}});
  WriteU32(wrapped.data() + PACKAGE_OFFSET + HEADER_SIZE + ENTRY_SIZE + 16,
           0u - (PACKAGE_OFFSET + HEADER_SIZE + 2 * ENTRY_SIZE));
  ok &= seed("wrapped_start", 0, 0, 0, 0, wrapped);
  Bytes zeroed = sound;
  std::fill(zeroed.end() - static_cast<std::ptrdiff_t>((zeroed.size() - PACKAGE_OFFSET) * 2 / 5), zeroed.end(), 0);
  ok &= seed("zeroed_tail", 0, 0, 0, 0, zeroed);
  return ok;
}

// The publisher tool's readers: hash list files for --records, command lines (arguments ended by NULs)
// and names between UTF-8 and code page 932.
bool ToolSeeds(const std::string& root) {
  bool ok = true;
  const std::string records = root + "/mkupdater_records";
  ok &= Save(records, "sound", HashListBytes({"sysprg.arc", "movie\\op.dat", "\x83\x5C.dat"}, 3));
  ok &= Save(records, "empty", HashListBytes({}, 0));
  ok &= Save(records, "count_past_end", HashListBytes({"a.dat"}, 2));
  ok &= Save(records, "count_over_limit", HashListBytes({"a.dat"}, 0x10001));
  Bytes noNul = HashListBytes({std::string(STORED_NAME_SIZE - 1, 'n')}, 1);
  noNul[HASH_LIST_HEADER_SIZE + STORED_NAME_SIZE - 1] = 'n';
  ok &= Save(records, "name_without_nul", noNul);
  Bytes signature = HashListBytes({"a.dat"}, 1);
  signature[0] = 'q';
  ok &= Save(records, "signature", signature);

  const std::string commandLine = root + "/mkupdater_command_line";
  const struct {
    const char* file;
    std::vector<std::string> args;
  } lines[] = {
      {"build",
       {"a.dat=sub\\a.dat", "--image", "img.bin", "-o", "up.exe", "--stored", "a.dat=sub\\a.dat", "dir/a.dat"}},
      {"equals_in_names", {"x=y=z", "x=y", "x", "--output=o=p", "--", "-h"}},
      {"options_end", {"--records", "--", "--no-hash-list", "--", "--help", "-", ""}},
      {"unknown", {"--image", "--fast", "--image="}},
  };
  for (const auto& line : lines) {
    std::string joined;
    for (const std::string& a : line.args) joined += a + std::string(1, '\0');
    ok &= Save(commandLine, line.file, Text(joined));
  }

  const std::string cp932 = root + "/mkupdater_cp932";
  ok &= Save(cp932, "utf8_names", Text("\xE4\xBD\x93\xE9\xA8\x93.dat"));              // 体験.dat
  ok &= Save(cp932, "utf8_wave_dash", Text("\xE3\x80\x9C\xEF\xBD\x9E\xE2\x80\x95"));  // 〜～―
  ok &= Save(cp932, "sjis_trail_backslash", Text("\x83\x5C\\\xB1.dat"));              // ソ\ｱ.dat in code page 932
  ok &= Save(cp932, "controls", Text("a\x1b[2Jb\x7f\x01\xC2\x9B"));
  ok &= Save(cp932, "invalid", Text("\x85\x40\x80\xFD\x83"));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_corpus <corpus folder>\n");
    return 2;
  }
  const std::string root = argv[1];
  // Every corpus is written even when an earlier one fails.
  const bool packages = PackageSeeds(root + "/package");
  const bool names = NameSeeds(root + "/names");
  const bool run = RunSeeds(root + "/run");
  const bool tool = ToolSeeds(root);
  return packages && names && run && tool ? 0 : 1;
}
