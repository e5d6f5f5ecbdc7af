// Hostile packages and planted files against the update run, on both legs. The updater runs with
// administrator rights in a folder the player may write to, so each case is judged by what must
// never happen: nothing beside the install folder changes (a canary folder "outside" and the updater
// itself), no file reported installed is missing or wrong, no temporary is left after success, and
// a refused package leaves the install folder as it was.
//
// What only real Windows can show, and these tests cannot:
// - junctions, and folder symlinks made by Windows itself: Wine shows a Unix folder link as a
//   reparse point, which is what the run refuses, and a junction is refused the same way;
// - file symlinks as reparse points: Wine reports a Unix file link as the file it points to, so
//   there the run removes it by name, as it removes any file at a temporary name (no write goes
//   through it on either system; under Wine a link to a read-only file that refuses removal may
//   have that file's read-only mark cleared before it goes);
// - hard links: a second name of an outside file on the same volume. The run only ever removes such
//   a name or renames over it, never opens it for writing, so the outside file keeps its bytes;
//   neither Wine 8 nor the POSIX adapter can make one under a Windows name;
// - 8.3 short names that alias another file of the folder ("ABCDEF~1.DAT").
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>

#include "install_support.h"
#include "package/checksum.h"
#include "platform/codepage.h"

namespace {

using test::Bytes;
using test::Record;
using test::ToBytes;
namespace fs = std::filesystem;

struct Entry {
  std::string name;
  std::string stored;  // a hash record's stored name for this entry, or empty for none
};

struct Hostile {
  const char* what;
  std::vector<Entry> entries;
  UpdateResult expected;
  std::function<void(Bytes& file)> damage = nullptr;      // applied to the laid-out updater file
  std::function<void(test::RunTest& t)> plant = nullptr;  // files planted in the install folder
  bool withList = false;                                  // a hash list even without stored names
};

Bytes BytesOf(std::size_t k) { return test::RandomBytes(200 + 37 * k, static_cast<std::uint32_t>(k) + 11); }

// The raw layout with the given names, and a hash list last when any entry has a stored name.
Bytes Package(const std::vector<Entry>& entries, bool withList) {
  std::vector<MemoryItem> items;
  std::vector<HashRecordSpec> records;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    items.push_back({entries[k].name, BytesOf(k), ""});
    if (entries[k].stored.empty()) continue;
    HashRecordSpec r;
    r.storedName = entries[k].stored;
    FileChecksum sum;
    const Bytes bytes = BytesOf(k);
    sum.Update(bytes.data(), bytes.size());
    sum.Bytes(r.checksum);
    records.push_back(r);
  }
  if (withList || !records.empty()) items.push_back({"OVX.hvl", EncodeHashList(records), ""});
  return LayOutPackage(test::Image(), items);
}

std::uint32_t CountOf(const Bytes& file) { return ReadU32(file.data() + PACKAGE_OFFSET + COUNT_OFFSET); }
std::uint32_t OffsetOf(const Bytes& file, std::size_t k) { return ReadU32(file.data() + test::EntryAt(k) + 16); }
std::uint32_t SizeOf(const Bytes& file, std::size_t k) { return ReadU32(file.data() + test::EntryAt(k) + 20); }
void Put(Bytes& file, std::size_t at, std::uint32_t v) { WriteU32(file.data() + at, v); }
std::uint32_t DataStart(const Bytes& file) { return PACKAGE_OFFSET + HEADER_SIZE + ENTRY_SIZE * CountOf(file); }

// Entry k's bytes as the package file holds them.
Bytes DataOf(const Bytes& file, std::size_t k) {
  const std::size_t at = test::DataOf(file, k);
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(at),
               file.begin() + static_cast<std::ptrdiff_t>(at + SizeOf(file, k)));
}

// Every file, folder and link below `dir`, with its bytes; `skip` names a top-level part left out, and
// the updater file, which the test itself writes, is left out too.
std::map<std::string, std::string> Snapshot(const fs::path& dir, const std::string& skip = "") {
  std::map<std::string, std::string> seen;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path relative = it->path().lexically_relative(dir);
    const std::string top = relative.begin()->string();
    if (top == skip || top == "updater.exe") {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    const std::string key = relative.generic_string();
    if (fs::is_symlink(it->symlink_status())) seen[key] = "link to " + fs::read_symlink(it->path()).generic_string();
    else if (it->is_directory()) seen[key] = "folder";
    else {
      std::ifstream in(it->path(), std::ios::binary);
      seen[key] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return seen;
}

// The keys whose entries differ between two snapshots, for a short failure message.
std::string Differences(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after) {
  std::string keys;
  for (const auto& [key, value] : before) {
    const auto it = after.find(key);
    if (it == after.end()) keys += " -" + key;
    else if (it->second != value) keys += " ~" + key;
  }
  for (const auto& entry : after)
    if (!before.count(entry.first)) keys += " +" + entry.first;
  return keys;
}

// The same without the temporary files, which a refused run may have removed.
std::map<std::string, std::string> WithoutTemporaries(std::map<std::string, std::string> seen) {
  for (auto it = seen.begin(); it != seen.end();) {
    const std::string& k = it->first;
    it = k.size() >= 4 && k.compare(k.size() - 4, 4, ".tmp") == 0 ? seen.erase(it) : std::next(it);
  }
  return seen;
}

// An install-folder path for the system's narrow calls: separators as "/", a trail byte 0x5C of a
// double-byte character kept (At() would split "ソ").
std::string InFolder(const std::string& folder, const std::string& name) {
  std::string p = folder + "/";
  for (std::size_t k = 0; k < name.size(); ++k) {
    if (platform::IsLeadByte(static_cast<std::uint8_t>(name[k])) && k + 1 < name.size()) {
      p += name.substr(k, 2);
      ++k;
    } else {
      p += name[k] == '\\' ? '/' : name[k];
    }
  }
  return p;
}

void MakeReadOnly(const std::string& path) {
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

class Hostility : public test::RunTest {
 protected:
  // The install folder as Fresh leaves it, with old files, a sub-folder and a canary folder beside it.
  void Arrange() {
    fs::create_directory(At("sub"));
    SeedOld({"a.dat", "b.dat", "sub/b.dat"});
    fs::create_directories(root->path() / "outside" / "dir");
    test::WriteFile((root->path() / "outside" / "victim.dat").string(), ToBytes("canary"));
  }

  // Runs `file` and checks what must hold whatever the result: nothing beside the install folder
  // changed; after success every entry's install name holds the entry's bytes, the record lists it
  // and no temporary is left; after a failure the install folder holds what it held.
  void Judge(const Bytes& file, const std::vector<std::string>& installNames, UpdateResult expected) {
    const fs::path top = fs::path(folder).parent_path();
    test::WriteFile(updater, file);
    const auto outsideBefore = Snapshot(top, "game");
    const auto insideBefore = WithoutTemporaries(Snapshot(folder));

    const UpdateResult result = Run(file);
    EXPECT_EQ(result, expected);
    EXPECT_EQ(Differences(outsideBefore, Snapshot(top, "game")), "") << "changed beside the install folder";
    if (result == RESULT_SUCCESS) {
      const Bytes record = test::ReadFile(At("uninst.lst"));
      const std::string text(record.begin(), record.end());
      for (std::size_t k = 0; k < installNames.size(); ++k) {
        EXPECT_EQ(test::ReadFile(InFolder(folder, installNames[k])), DataOf(file, k)) << installNames[k];
        EXPECT_NE(text.find(installNames[k] + "\n"), std::string::npos) << installNames[k] << " not recorded";
      }
      EXPECT_EQ(Temporaries(), std::vector<std::string>{});
    } else {
      EXPECT_EQ(Differences(insideBefore, WithoutTemporaries(Snapshot(folder))), "") << "changed by a refused package";
    }
  }
};

TEST_F(Hostility, PackagesThatWouldLeaveTheFolderOrLieAboutSuccess) {
  // clang-format off
  const Hostile cases[] = {
      // Names that leave the folder, or reach something other than a file in it.
      {"parent folder", {{"a.dat", ""}, {"..\\evil.dat", ""}}, RESULT_FAILURE},
      {"parent through a folder", {{"b.dat", "sub\\..\\..\\b.dat"}}, RESULT_FAILURE},
      {"the canary by slashes", {{"victim.dat", "sub/../../outside/victim.dat"}}, RESULT_FAILURE},
      {"root", {{"b.dat", "\\b.dat"}}, RESULT_FAILURE},
      {"long-path prefix", {{"b.dat", "\\\\?\\C:\\evil\\b.dat"}}, RESULT_FAILURE},
      {"device namespace", {{"COM1", "\\\\.\\COM1"}}, RESULT_FAILURE},
      {"drive", {{"b.dat", "C:\\evil\\b.dat"}}, RESULT_FAILURE},
      {"drive-relative", {{"C:evil.dat", ""}}, RESULT_FAILURE},
      {"POSIX absolute", {{"b.dat", "/tmp/b.dat"}}, RESULT_FAILURE},
      {"device", {{"a.dat", ""}, {"COM1", ""}}, RESULT_FAILURE},
      {"device with an extension", {{"lpt1.txt", ""}}, RESULT_FAILURE},
      {"device in a folder part", {{"b.dat", "sub\\con\\b.dat"}}, RESULT_FAILURE},
      {"device with trailing space, any case", {{"Nul .dat", ""}}, RESULT_FAILURE},
      {"console device", {{"CONOUT$", ""}}, RESULT_FAILURE},
      {"stream of a file", {{"a.dat:x", ""}}, RESULT_FAILURE},
      {"stream of a folder", {{"b.dat", "sub::$INDEX_ALLOCATION\\b.dat"}}, RESULT_FAILURE},
      {"a component of dots and spaces", {{"b.dat", ". .\\b.dat"}}, RESULT_FAILURE},
      {"three dots", {{"b.dat", "sub\\...\\b.dat"}}, RESULT_FAILURE},
      {"separator run up a level", {{"b.dat", "sub\\\\\\..\\\\..\\b.dat"}}, RESULT_FAILURE},
      {"the install record", {{"uninst.lst", ""}}, RESULT_FAILURE},
      {"the record's temporary, trailing dot", {{"uninst.lst.tmp.", ""}}, RESULT_FAILURE},
      {"the record by a stored name", {{"UNINST.LST", "Uninst.Lst. "}}, RESULT_FAILURE},
      {"temporary of another entry", {{"a.dat", ""}, {"a.dat.tmp.", ""}}, RESULT_FAILURE},
      {"folded temporaries", {{"a.dat", "sub\\a.dat"}, {"a.dat.tmp", "sub\\\\a.dat.tmp"}}, RESULT_FAILURE},
      {"one final file, two temporaries", {{"b.dat", ""}, {"b.dat.", ""}}, RESULT_FAILURE},

      // Ranges.
      {"start wraps into the program image", {{"a.dat", ""}, {"b.dat", ""}}, RESULT_FAILURE,
       [](Bytes& f) { Put(f, test::EntryAt(1) + 16, 0u - DataStart(f)); }},
      {"start wraps into the directory", {{"a.dat", ""}, {"b.dat", ""}}, RESULT_FAILURE,
       [](Bytes& f) { Put(f, test::EntryAt(1) + 16, 0u - DataStart(f) + PACKAGE_OFFSET); }},
      {"end past the file", {{"a.dat", ""}, {"b.dat", ""}}, RESULT_FAILURE,
       [](Bytes& f) { Put(f, test::EntryAt(1) + 20, SizeOf(f, 1) + 1); }},
      {"two entries on the same bytes", {{"a.dat", ""}, {"b.dat", ""}}, RESULT_SUCCESS,
       [](Bytes& f) {
         Put(f, test::EntryAt(1) + 16, OffsetOf(f, 0));
         Put(f, test::EntryAt(1) + 20, SizeOf(f, 0));
       }},

      // Hash lists.
      {"interrupted download: the last 40% zero", {{"a.dat", "a.dat"}, {"b.dat", "b.dat"}}, RESULT_FAILURE,
       [](Bytes& f) { std::fill(f.end() - static_cast<std::ptrdiff_t>((f.size() - PACKAGE_OFFSET) * 2 / 5), f.end(), 0); }},
      {"list states more records than the file holds", {{"a.dat", "a.dat"}}, RESULT_FAILURE,
       [](Bytes& f) { Put(f, test::DataOf(f, CountOf(f) - 1) + 12, 2); }},
      {"list signature differs", {{"a.dat", "a.dat"}}, RESULT_FAILURE,
       [](Bytes& f) { f[test::DataOf(f, CountOf(f) - 1)] ^= 1; }},
      {"list with 0 records", {{"a.dat", ""}}, RESULT_SUCCESS, nullptr, nullptr, true},
      {"no list: installed unverified", {{"a.dat", ""}, {"b.dat", ""}}, RESULT_SUCCESS},

      // Leftovers in the install folder.
      {"read-only leftover temporary", {{"a.dat", ""}, {"b.dat", ""}}, RESULT_SUCCESS, nullptr,
       [](test::RunTest& t) {
         test::WriteFile(t.At("b.dat.tmp"), ToBytes("left over"));
         MakeReadOnly(t.At("b.dat.tmp"));
       }},
      {"read-only leftover record temporary", {{"a.dat", ""}}, RESULT_SUCCESS, nullptr,
       [](test::RunTest& t) {
         test::WriteFile(t.At("uninst.lst.tmp"), ToBytes("left over"));
         MakeReadOnly(t.At("uninst.lst.tmp"));
       }},
      {"a folder at the temporary name", {{"a.dat", ""}, {"b.dat", ""}}, RESULT_WRITE_FAILED, nullptr,
       [](test::RunTest& t) { fs::create_directory(t.At("b.dat.tmp")); }},

      // Sound names that look odd: a separator run inside the folder, a trail byte 0x5C.
      {"separator run inside the folder", {{"b.dat", "sub\\\\b.dat"}}, RESULT_SUCCESS},
      {"trail byte 0x5C", {{"\x83\x5c\x83\x74\x83\x67\x95\x5c.dat", ""}}, RESULT_SUCCESS},
  };
  // clang-format on
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    Arrange();
    if (c.plant) c.plant(*this);
    Bytes file = Package(c.entries, c.withList);
    if (c.damage) c.damage(file);
    std::vector<std::string> names;
    for (const Entry& e : c.entries) names.push_back(e.stored.empty() ? e.name : e.stored);
    if (CountOf(file) > c.entries.size()) names.push_back("OVX.hvl");
    Judge(file, names, c.expected);
    // TempDir cannot remove read-only files on Windows.
    for (const auto& e : fs::recursive_directory_iterator(root->path()))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
  }
}

// Links planted before the run by tests/unit/plant_links.sh (a Windows program under Wine can
// neither make a Unix link nor move one), each in a folder of its own: game/ is the install folder,
// outside/ holds the canary the links point to.
TEST_F(Hostility, PlantedLinksAreNeverFollowed) {
  const char* stock = std::getenv("HOSTILE_LINKS");
  ASSERT_NE(stock, nullptr) << "HOSTILE_LINKS names the folder the links were planted in";
  const struct {
    const char* folder;
    const char* planted;  // the link, which reads as the canary or shows the outside folder
    std::vector<Entry> entries;
    UpdateResult expected;
  } cases[] = {
      {"temporary-link", "b.dat.tmp", {{"a.dat", ""}, {"b.dat", ""}}, RESULT_SUCCESS},
      {"final-link", "b.dat", {{"a.dat", ""}, {"b.dat", ""}}, RESULT_SUCCESS},
      {"record-temporary-link", "uninst.lst.tmp", {{"a.dat", ""}}, RESULT_SUCCESS},
      {"folder-link", "sub", {{"a.dat", ""}, {"b.dat", "sub\\b.dat"}}, RESULT_WRITE_FAILED},
      {"deep-folder-link", "sub/deep", {{"b.dat", "sub/deep\\b.dat"}}, RESULT_WRITE_FAILED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const fs::path caseRoot = fs::path(stock) / c.folder;
    ASSERT_TRUE(fs::is_directory(caseRoot / "game")) << caseRoot.string();
    folder = (caseRoot / "game").string();
    // The link is in place (the stock is planted afresh before every run of the tests).
    const std::string planted = At(c.planted);
    if (fs::is_directory(planted)) {
      test::WriteFile((caseRoot / "outside" / "dir" / "seen.dat").string(), ToBytes("x"));
      ASSERT_TRUE(test::Exists(At(std::string(c.planted) + "/seen.dat"))) << "not a link to the outside folder";
    } else {
      ASSERT_EQ(test::ReadFile(planted), ToBytes("canary")) << "not a link to the canary";
    }
    updater = (caseRoot / "updater.exe").string();
    test::WriteFile(At("uninst.lst"), Record(test::OLD_RECORD));
    std::vector<std::string> names;
    for (const Entry& e : c.entries) names.push_back(e.stored.empty() ? e.name : e.stored);
    const Bytes file = Package(c.entries, false);
    if (CountOf(file) > c.entries.size()) names.push_back("OVX.hvl");
    Judge(file, names, c.expected);
  }
}

}  // namespace
