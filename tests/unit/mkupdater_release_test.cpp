// Release folders: the plan of two trees with every rule that makes it unshippable, the package
// that build --from/--to makes of it, and check of an install folder. Trees are made per case.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "install/file_access.h"
#include "mkupdater/mkupdater.h"
#include "mkupdater/release_plan.h"
#include "mkupdater_support.h"
#include "package/checksum.h"
#include "package/hash_list.h"
#include "package/package.h"
#include "package/package_writer.h"
#include "test_support.h"
#include "unit/mkupdater/tiny_pe.h"

namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Names Windows cannot hold, links and two names of one file exist only on the Linux leg.
#ifdef _WIN32
constexpr bool WINDOWS = true;
#else
constexpr bool WINDOWS = false;
#endif

using Result = test::ToolResult;
using test::Contains;
using test::Tool;

// Feeds the string's bytes to FileChecksum in one Update and copies out CHECKSUM_SIZE bytes, the
// checksum the tool records for a file of that content.
Bytes Checksum(const std::string& data) {
  FileChecksum sum;
  sum.Update(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  Bytes b(CHECKSUM_SIZE);
  sum.Bytes(b.data());
  return b;
}

// A release tree: files (path with '/', UTF-8, and content) and folders, which may be empty.
struct Tree {
  // Paths use '/' and become native paths through u8path, so one case runs alike on both systems;
  // the plan prints them with '\\'.
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> folders;
  std::vector<std::pair<std::string, std::uintmax_t>> sparse = {};  // large files of zero bytes, made without writing
};

// Folders are made first so an empty one still exists. Each file's parent is created, so
// "sub/c.dat" needs no folder entry. The root is made even for an empty Tree, so an empty OLD is
// still an existing folder.
void Make(const fs::path& root, const Tree& tree) {
  fs::create_directories(root);
  for (const std::string& folder : tree.folders) fs::create_directories(root / fs::u8path(folder));
  for (const auto& file : tree.files) {
    const fs::path path = root / fs::u8path(file.first);
    fs::create_directories(path.parent_path());
    // Opened by its path object: a narrow string would lose a name the ANSI code page cannot write.
    std::ofstream(path, std::ios::binary) << file.second;
  }
  // resize_file grows the empty file with zero bytes, so a size near 2 GiB is reached without
  // writing its content. These names are appended without u8path, so they stay plain ASCII.
  for (const auto& file : tree.sparse) {
    test::WriteFile((root / file.first).string(), {});
    fs::resize_file(root / file.first, file.second);
  }
}

// Names run from f100 upward, so every name has three digits and is 8 bytes, well under the
// 15-byte limit. The content is the index, so no two files are equal.
Tree ManyFiles(int n) {
  Tree t;
  for (int i = 0; i < n; ++i) t.files.emplace_back("f" + std::to_string(100 + i) + ".dat", std::to_string(i));
  return t;
}

std::vector<std::string> PlanLines(const tool::ReleasePlan& plan) {
  // Indexed by the numeric value of the change kind, so the order here must follow the enum's
  // order of NEW, CHANGED, DELETED.
  static const char* const names[] = {"NEW", "CHANGED", "DELETED"};
  std::vector<std::string> lines;
  for (const tool::PlannedFile& f : plan.files)
    lines.push_back(std::string(names[static_cast<int>(f.change)]) + " " + f.path);
  return lines;
}

// Every line ends in "\n", so a failed EXPECT_EQ prints both lists line by line, and an empty list
// joins to "".
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Each case builds OLD and NEW in a fresh temporary folder, checks the plan in-process, then runs
// diff on the same trees. diff exits 0 when the plan can ship and 2 when it has any problem. The
// data start is 0x20010 plus 32 bytes per entry, so one file and the hash list give 0x20050. A
// file of 0x80000000 - 0x20050 bytes therefore puts the list at exactly 2 GiB, and one byte less
// puts it at 0x7FFFFFFF.
TEST(ReleasePlan, EveryRuleHasAPairThatBreaksItAndOneThatPasses) {
  // The 40-byte folder, a separator and a 14-byte name make a 55-byte path; a 15-byte name makes
  // 56, on either side of the 55-byte limit. In the same way, "abcdefghijk.dat" is 15 bytes and
  // "abcdefghijkl.dat" is 16. ManyFiles(31) plus the hash list fill exactly 32 entries.
  const std::string p40(40, 'p');
  const struct Case {
    const char* what;
    Tree old, now;
    int status;
    std::vector<std::string> plan;  // the files listed, NEW and CHANGED first, then DELETED
    std::string problem;            // a part of the one reason expected; empty for none
    bool posixOnly;
    // clang-format off
  } cases[] = {
      {"new, changed by content, deleted and unchanged",
       {{{"a.dat", "1"}, {"b.dat", "same"}, {"gone.dat", "g"}, {"sub/c.dat", "c"}}, {}},
       {{{"a.dat", "2"}, {"b.dat", "same"}, {"sub/c.dat", "c"}, {"sub/d.dat", "d"}}, {}},
       0, {"CHANGED a.dat", "NEW sub\\d.dat", "DELETED gone.dat"}, "", false},
      {"31 files and the list fill 32 entries", {}, ManyFiles(31), 0, {}, "", false},
      {"32 files and the list are 33 entries", {}, ManyFiles(32), 2, {}, "make 33 entries, more than the 32", false},
      {"a file name of 15 bytes", {}, {{{"abcdefghijk.dat", "x"}}, {}}, 0, {"NEW abcdefghijk.dat"}, "", false},
      {"a file name of 16 bytes", {}, {{{"abcdefghijkl.dat", "x"}}, {}}, 2, {"NEW abcdefghijkl.dat"},
       "its file name is 16 bytes in code page 932, longer than the 15", false},
      {"a path of 55 bytes", {{}, {p40}}, {{{p40 + "/abcdefghij.dat", "x"}}, {}}, 0, {"NEW " + p40 + "\\abcdefghij.dat"},
       "", false},
      {"a path of 56 bytes", {{}, {p40}}, {{{p40 + "/abcdefghijk.dat", "x"}}, {}}, 2, {"NEW " + p40 + "\\abcdefghijk.dat"},
       "its path is 56 bytes in code page 932, longer than the 55", false},
      {"one file name in two folders, both shipped", {{}, {"a", "b"}}, {{{"a/x.dat", "1"}, {"b/X.DAT", "2"}}, {}}, 2,
       {"NEW a\\x.dat", "NEW b\\X.DAT"}, "so both would install as a\\x.dat", false},
      {"one file name in two folders, one shipped", {{{"a/x.dat", "1"}, {"b/x.dat", "1"}}, {}},
       {{{"a/x.dat", "2"}, {"b/x.dat", "1"}}, {}}, 0, {"CHANGED a\\x.dat"}, "", false},
      {"a file in a folder players lack", {}, {{{"movie/op.dat", "x"}}, {}}, 2, {"NEW movie\\op.dat"},
       "its folder movie is not in OLD", false},
      {"a file in a folder players have, empty", {{}, {"Movie"}}, {{{"movie/op.dat", "x"}}, {}}, 0, {"NEW movie\\op.dat"},
       "", false},
      {"a name without a code page 932 form", {}, {{{"\xC3\xA9.dat", "x"}}, {}}, 2, {},
       "NEW \\xc3\\xa9.dat: the name has no form in code page 932", false},
      {"a Japanese name", {}, {{{"\xE4\xBD\x93\xE9\xA8\x93.dat", "x"}}, {}}, 0, {"NEW \x91\xCC\x8C\xB1.dat"}, "", false},
      {"a name with a space", {}, {{{"a b.dat", "x"}}, {}}, 0, {"NEW a b.dat"}, "", false},
      {"a colon", {}, {{{"ab:c.dat", "x"}}, {}}, 2, {"NEW ab:c.dat"}, "holds a character that Windows file names cannot hold", true},
      {"a device", {}, {{{"con.dat", "x"}}, {}}, 2, {"NEW con.dat"}, "names a device", true},
      {"a trailing dot", {}, {{{"end.", "x"}}, {}}, 2, {"NEW end."}, "ending in a dot or a space", true},
      {"a backslash inside a name", {}, {{{"a\\b.dat", "x"}}, {}}, 2, {}, "which Windows takes for a folder separator", true},
      {"two names of one file", {}, {{{"a.dat", "1"}, {"A.DAT", "2"}}, {}}, 2, {"NEW A.DAT"}, "is the same file on Windows as A.DAT", true},
      {"the install record", {}, {{{"uninst.lst", "x"}}, {}}, 2, {"NEW uninst.lst"}, "is the updater's own install record", false},
      {"the install record below the root", {{}, {"sub"}}, {{{"sub/UNINST.LST", "x"}}, {}}, 2, {"NEW sub\\UNINST.LST"},
       "is the updater's own install record", false},
      {"a staging name", {}, {{{"a.dat.TMP", "x"}}, {}}, 2, {"NEW a.dat.TMP"}, "are the updater's staging files", false},
      {"names near the updater's own", {}, {{{"uninst.txt", "x"}, {"tmp.dat", "y"}}, {}}, 0, {"NEW tmp.dat", "NEW uninst.txt"},
       "", false},
      {"the hash list's name below the root", {{{"sub/OVX.HVL", "x"}}, {}}, {{{"sub/OVX.HVL", "x"}}, {}}, 2, {},
       "sub\\OVX.HVL: only a root file of this name can be the game's hash list", false},
      // One file and the list: the data start is 0x20050, and the list follows the file.
      {"the hash list starting just below 2 GiB", {}, {{}, {}, {{"big.bin", 0x80000000u - 0x20050u - 1}}}, 0,
       {"NEW big.bin"}, "", true},
      {"the hash list starting at 2 GiB", {}, {{}, {}, {{"big.bin", 0x80000000u - 0x20050u}}}, 2, {"NEW big.bin"},
       "the hash list: would start at byte 2147483648 of the updater, at or beyond 2 GiB", true},
      {"a file in a folder's place", {{{"x/y.dat", "1"}}, {}}, {{{"x", "1"}}, {}}, 2, {"NEW x", "DELETED x\\y.dat"},
       "is a file in NEW but a folder in OLD", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Cases marked posixOnly need names or sizes that are made only on the Linux leg, so Windows
    // skips them.
    if (c.posixOnly && WINDOWS) continue;
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    Make(dir.path() / "old", c.old);
    Make(dir.path() / "new", c.now);
    tool::ReleasePlan plan;
    std::string error;
    // MakeReleasePlan succeeds even for a plan that cannot ship; what stops shipping goes to
    // plan.problems. This assertion therefore only catches trees that could not be read.
    ASSERT_TRUE(tool::MakeReleasePlan(dir.file("old"), dir.file("new"), Console{stdout, stderr, false}, plan, error))
        << error;
    // An empty expected list skips the file check. It is used where a name fails conversion, or
    // where the problem is the plan as a whole, such as too many entries.
    if (!c.plan.empty()) {
      EXPECT_EQ(Joined(PlanLines(plan)), Joined(c.plan));
    }
    if (c.problem.empty()) {
      EXPECT_EQ(Joined(plan.problems), "");
    } else {
      // Exactly one problem is allowed per case, so a rule that also fires on the passing twin of
      // a case shows up as an extra reason.
      ASSERT_EQ(plan.problems.size(), 1u) << Joined(plan.problems);
      EXPECT_TRUE(Contains(plan.problems[0], c.problem)) << plan.problems[0];
    }
    // The same trees go through the diff command, so the command's exit status must agree with the
    // in-process plan.
    const Result r = Tool({"diff", dir.file("old"), dir.file("new")});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
  }
}

// b.dat in NEW links to a file outside both trees, and sub in OLD links to a folder outside them.
// Each is reported under its own tree, and nothing behind a link is listed, so the word "secret"
// must not appear.
TEST(ReleasePlan, LinksAreRefusedInEitherTree) {
  if (WINDOWS) GTEST_SKIP() << "symbolic links are made on the Linux leg";
  test::TempDir dir;
  Make(dir.path() / "old", {{{"a.dat", "1"}}, {}});
  Make(dir.path() / "new", {{{"a.dat", "2"}}, {}});
  Make(dir.path() / "elsewhere", {{{"secret.dat", "s"}}, {}});
  fs::create_symlink(dir.path() / "elsewhere" / "secret.dat", dir.path() / "new" / "b.dat");
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "old" / "sub");
  const Result r = Tool({"diff", dir.file("old"), dir.file("new")});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.out, "cannot ship: OLD sub: is a symbolic link or junction")) << r.out;
  EXPECT_TRUE(Contains(r.out, "cannot ship: NEW b.dat: is a symbolic link or junction")) << r.out;
  EXPECT_FALSE(Contains(r.out, "secret")) << r.out;
}

// One NEW tree breaks three rules: the install record's name, a 16-byte file name, and a folder
// absent from OLD. diff lists all three reasons. build --from/--to reports each on its own line
// and writes nothing. keep.dat existing only in OLD is a warning rather than a reason.
TEST(ReleasePlan, EveryReasonIsListedAndBuildRefusesThemAll) {
  test::TempDir dir;
  Make(dir.path() / "old", {{{"keep.dat", "k"}}, {}});
  Make(dir.path() / "new", {{{"uninst.lst", "x"}, {"abcdefghijkl.dat", "y"}, {"movie/op.dat", "z"}}, {}});
  Result r = Tool({"diff", dir.file("old"), dir.file("new")});
  EXPECT_EQ(r.status, 2);
  // The three files plus the hash list make 4 entries; keep.dat is the one deleted, and nothing is
  // unchanged.
  EXPECT_TRUE(Contains(r.out,
                       "plan: 3 files to ship (4 entries with the hash list), 1 deleted, 0 unchanged: "
                       "cannot be shipped (3 reasons)"))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "warning: DELETED keep.dat: the updater removes no files")) << r.out;

  test::WriteFile(dir.file("image.bin"), test::TinyPe());
  r = Tool({"build", "--image", dir.file("image.bin"), "-o", dir.file("up.exe"), "--from", dir.file("old"), "--to",
            dir.file("new")});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(
      Contains(r.err, "mkupdater: cannot ship: uninst.lst: \"uninst.lst\" is the updater's own install record\n"))
      << r.err;
  EXPECT_TRUE(Contains(r.err, "abcdefghijkl.dat: its file name is 16 bytes")) << r.err;
  EXPECT_TRUE(Contains(r.err, "movie\\op.dat: its folder movie is not in OLD")) << r.err;
  EXPECT_TRUE(Contains(r.err, "cannot be shipped (3 reasons); nothing written")) << r.err;
  EXPECT_FALSE(fs::exists(dir.file("up.exe")));
  // Counting the folder's entries also catches a partial or temporary output that a refused build
  // might leave.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);  // old, new, image.bin

  // The two ways of naming the files do not mix.
  const std::vector<std::string> base = {"build", "--image", dir.file("image.bin"), "-o", dir.file("up.exe")};
  // Each mix pairs the tree form with something it excludes: --from or --to alone, a positional
  // FILE, --records, or --no-hash-list. Every one is a usage error that points to the build help.
  const std::vector<std::vector<std::string>> mixes = {
      {"--from", dir.file("old")},
      {"--to", dir.file("new")},
      {"--from", dir.file("old"), "--to", dir.file("new"), dir.file("image.bin")},
      {"--from", dir.file("old"), "--to", dir.file("new"), "--records", dir.file("image.bin")},
      {"--from", dir.file("old"), "--to", dir.file("new"), "--no-hash-list"},
  };
  for (const auto& mix : mixes) {
    std::vector<std::string> args = base;
    args.insert(args.end(), mix.begin(), mix.end());
    r = Tool(args);
    EXPECT_EQ(r.status, 2) << mix[0];
    EXPECT_TRUE(Contains(r.err, "(see mkupdater build --help)")) << r.err;
  }
  EXPECT_FALSE(fs::exists(dir.file("up.exe")));
  // A NEW folder that does not exist is an input error with status 2, the same status as an
  // unshippable plan.
  EXPECT_EQ(Tool({"diff", dir.file("old"), dir.file("missing")}).status, 2);
}

// The package as the updater reads it: entry names and install names in order.
std::vector<std::string> Entries(const std::string& path) {
  // Opens the built file through FileAccess, as the updater does, and reads the directory and hash
  // list. Each entry name is paired with its record's install name; entries with no record, such
  // as the list itself, show "(unverified)".
  FileAccess f;
  EXPECT_EQ(f.OpenRead(path.c_str()), 1) << path;
  PackageDirectory d;
  EXPECT_EQ(ReadPackageDirectory(f, d), DirectoryRead::OK);
  const HashList list = LoadHashList(f, d);
  std::vector<std::string> lines;
  for (std::uint32_t i = 0; i < d.count; ++i) {
    const HashRecord* r = FindHashRecord(list, d.entries[i].name);
    lines.push_back(std::string(d.entries[i].name) + " -> " + (r ? r->storedName : "(unverified)"));
  }
  return lines;
}

// NEW is made twice with its files created in opposite orders, and both builds must give identical
// bytes. game.exe is unchanged and is left out. The 6 remaining files plus the list make 7
// entries, so the data start is 0x20010 + 7*32 = 0x200F0, and the list holds 6 records.
TEST(ReleaseBuild, PacksThePlanInPathOrderTheSameOnEverySystem) {
  test::TempDir dir;
  test::WriteFile(dir.file("image.bin"), test::TinyPe());
  const Tree old = {{{"game.exe", "MZ"}, {"data.arc", "old data"}, {"movie/op.dat", "old op"}, {"b/z.dat", "z"}}, {}};
  Tree now = {{{"game.exe", "MZ"},
               {"data.arc", "new data"},
               {"movie/op.dat", "new op!"},
               {"movie/ed.dat", "ed"},
               {"b/z.dat", "z2"},
               {"B.dat", "upper"},
               {"a.dat", "lower"}},
              {}};
  Make(dir.path() / "old", old);
  Make(dir.path() / "new1", now);
  std::reverse(now.files.begin(), now.files.end());  // another order of creation, as another system lists it
  Make(dir.path() / "new2", now);
  for (const char* n : {"new1", "new2"}) {
    const Result r = Tool({"build", "--image", dir.file("image.bin"), "-o", dir.file(std::string(n) + ".exe"), "--from",
                           dir.file("old"), "--to", dir.file(n)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dir.file(std::string(n) + ".exe") + ": 7 entries, data start 0x200F0, hash list with 6 records\n");
    EXPECT_EQ(r.err, "");
  }
  // Identical outputs show that the listing order of the file system does not reach the package.
  EXPECT_EQ(test::ReadFile(dir.file("new1.exe")), test::ReadFile(dir.file("new2.exe")));
  // Byte order of the paths: upper case before lower case, whatever the order the system lists them in.
  EXPECT_EQ(Joined(Entries(dir.file("new1.exe"))),
            Joined({"B.dat -> B.dat", "a.dat -> a.dat", "z.dat -> b\\z.dat", "data.arc -> data.arc",
                    "ed.dat -> movie\\ed.dat", "op.dat -> movie\\op.dat", "OVX.hvl -> (unverified)"}));
  EXPECT_EQ(Tool({"verify", dir.file("new1.exe")}).status, 0);
}

// NEW holds its own ovx.hvl, and the package's list starts from those records. game.exe is
// unchanged, so its record stays as given. data.arc and movie\\ed.dat are shipped, which gives 2
// replaced and 0 added. The list enters the package under the release's own name "ovx.hvl".
TEST(ReleaseBuild, TheGamesOwnHashListIsTheBase) {
  test::TempDir dir;
  test::WriteFile(dir.file("image.bin"), test::TinyPe());
  // Builds a record whose checksum is that of the given content, so the list can be made exact or
  // stale on purpose.
  auto record = [](const std::string& name, const std::string& content) {
    HashRecordSpec r;
    r.storedName = name;
    const Bytes sum = Checksum(content);
    std::copy(sum.begin(), sum.end(), r.checksum);
    return r;
  };
  // OLD has an empty movie folder, so movie/ed.dat in NEW lands in a folder that players already
  // have.
  const Tree old = {{{"game.exe", "MZ"}, {"data.arc", "old"}, {"ovx.hvl", "old list"}}, {"movie"}};
  Make(dir.path() / "old", old);
  // The release's own list: one record for a file the package does not touch, the rest exact.
  const std::vector<HashRecordSpec> exact = {record("game.exe", "MZ"), record("data.arc", "new"),
                                             record("movie\\ed.dat", "ed")};
  Tree now = {{{"game.exe", "MZ"}, {"data.arc", "new"}, {"movie/ed.dat", "ed"}}, {}};
  Make(dir.path() / "new", now);
  test::WriteFile(dir.file("new/ovx.hvl"), EncodeHashList(exact));

  Result r = Tool({"diff", dir.file("old"), dir.file("new")});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(
      Contains(r.out, "hash list: NEW's ovx.hvl (3 records) is the base of the package's list: 2 replaced, 0 added\n"))
      << r.out;
  EXPECT_FALSE(Contains(r.out, "warning")) << r.out;
  EXPECT_FALSE(Contains(r.out, "ovx.hvl  (")) << r.out;  // the list is no file of the plan
  r = Tool({"build", "--image", dir.file("image.bin"), "-o", dir.file("up.exe"), "--from", dir.file("old"), "--to",
            dir.file("new")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The package's list is installed under the release's own name and equals the release's list.
  const Bytes file = test::ReadFile(dir.file("up.exe"));
  const Bytes list = EncodeHashList(exact);
  // The exact list already matches every shipped file, so the package's list, last in the file,
  // equals it byte for byte.
  EXPECT_EQ(Bytes(file.end() - static_cast<long>(list.size()), file.end()), list);
  EXPECT_EQ(Joined(Entries(dir.file("up.exe"))),
            Joined({"data.arc -> data.arc", "ed.dat -> movie\\ed.dat", "ovx.hvl -> (unverified)"}));

  // A stale release list: a wrong checksum, a record under another name, a file without a record.
  std::vector<HashRecordSpec> stale = {record("game.exe", "MZ"), record("data.arc", "old"), record("ED.DAT", "ed")};
  // The stale list still lets diff exit 0: the package's list is rebuilt from the files, so a
  // stale release list is only warned about. Records 1 and 2 are replaced and a record for new.txt
  // is added, which gives "2 replaced, 1 added". Each difference is named in the warning.
  test::WriteFile(dir.file("new/ovx.hvl"), EncodeHashList(stale));
  test::WriteFile(dir.file("new/new.txt"), test::ToBytes("n"));
  r = Tool({"diff", dir.file("old"), dir.file("new")});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, "2 replaced, 1 added")) << r.out;
  EXPECT_TRUE(Contains(r.out,
                       "warning: NEW's ovx.hvl differs from the list the package installs (a stale release "
                       "list): record 1 data.arc holds checksum " +
                           tool::Hex(stale[1].checksum, CHECKSUM_SIZE) + ", the file's is " +
                           tool::Hex(exact[1].checksum, CHECKSUM_SIZE) + "\n"))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "record 2 names ED.DAT, the file is movie\\ed.dat\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "list): new.txt has no record\n")) << r.out;

  // A list that is no hash list, and one with a record for the list itself, cannot be the base.
  test::WriteFile(dir.file("new/ovx.hvl"), test::ToBytes("QZK____X and more"));
  // Content that cannot be read as a hash list makes NEW unshippable with status 2, instead of
  // being ignored or merged.
  r = Tool({"diff", dir.file("old"), dir.file("new")});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.out, "cannot ship: NEW ovx.hvl: is no hash list")) << r.out;
  // A record named OVX.HVL would verify the list itself, so this list too cannot be the base.
  stale.push_back(record("OVX.HVL", "x"));
  test::WriteFile(dir.file("new/ovx.hvl"), EncodeHashList(stale));
  r = Tool({"diff", dir.file("old"), dir.file("new")});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.out, "cannot ship: NEW ovx.hvl: record \"OVX.HVL\" would verify the hash list")) << r.out;
}

// Builds a package of four files from a flat folder and installs a different state beside it.
// same.dat matches; other.dat differs only in its last byte; zeros.dat holds five zeros where the
// package holds nothing; gone.dat is absent. check reports each entry's state, whether its name
// occurs in uninst.lst, and any left-behind temporary file. It exits 1 because some entries are
// not UPDATED.
TEST(Check, StatesOfAnInstallFolder) {
  test::TempDir dir;
  test::WriteFile(dir.file("image.bin"), test::TinyPe());
  const struct {
    const char* name;
    std::string packaged, installed;  // "-" installs nothing
  } files[] = {
      {"same.dat", "updated", "updated"},
      {"other.dat", "abcdef", "abcdeg"},        // the same size
      {"zeros.dat", "", std::string(5, '\0')},  // the same checksum as an empty file
      {"gone.dat", "x", "-"},
  };
  test::TempDir src, install;
  std::vector<std::string> args = {"build", "--image", dir.file("image.bin"), "-o", dir.file("up.exe")};
  for (const auto& f : files) {
    test::WriteFile(src.file(f.name), test::ToBytes(f.packaged));
    args.push_back(src.file(f.name));
    if (f.installed != "-") test::WriteFile(install.file(f.name), test::ToBytes(f.installed));
  }
  ASSERT_EQ(Tool(args).status, 0);
  // uninst.lst is one text ending in a zero byte. same.dat is a line of its own, while zeros.dat
  // occurs only inside "old/zeros.dat.bak", yet both count as recorded. game.exe is not in the
  // package, so it counts for no entry.
  test::WriteFile(install.file("uninst.lst"),
                  test::ToBytes(std::string("game.exe\nsame.dat\nold/zeros.dat.bak\n") + '\0'));
  // A one-byte other.dat.tmp beside other.dat is reported as left behind for that entry.
  test::WriteFile(install.file("other.dat.tmp"), {1});

  Result r = Tool({"check", dir.file("up.exe"), install.str()});
  EXPECT_EQ(r.status, 1);
  // OVX.hvl is MISSING because the install folder holds no list; the counts in the summary line
  // add up to 5 entries.
  EXPECT_EQ(r.out,
            "     #  state    record      install name\n"
            "     0  UPDATED  recorded    same.dat\n"
            "     1  OLD      unrecorded  other.dat  (left behind: other.dat.tmp)\n"
            "     2  OLD      recorded    zeros.dat\n"  // the updater's test: the name anywhere in the text
            "     3  MISSING  unrecorded  gone.dat\n"
            "     4  MISSING  unrecorded  OVX.hvl\n"
            "5 entries: 1 UPDATED, 2 OLD, 2 MISSING; 2 recorded; 1 left behind\n");
  r = Tool({"check", "--json", dir.file("up.exe"), install.str()});
  EXPECT_TRUE(Contains(r.out,
                       "{\"index\": 1, \"name\": \"other.dat\", \"install_name\": \"other.dat\", "
                       "\"install_name_hex\": \"6f746865722e646174\", \"state\": \"OLD\", \"recorded\": false, "
                       "\"leftover\": \"other.dat.tmp\"}"))
      << r.out;

  // Bad input: no folder, no package, a package the updater refuses.
  EXPECT_EQ(Tool({"check", dir.file("up.exe"), dir.file("none")}).status, 2);
  EXPECT_EQ(Tool({"check", dir.file("image.bin"), install.str()}).status, 2);
  // A package with an entry named ".." fails the updater's own checks, so check stops with status
  // 2 before judging the folder.
  test::WriteFile(dir.file("evil.exe"), LayOutPackage({}, {{"..", {1}, ""}}));
  r = Tool({"check", dir.file("evil.exe"), install.str()});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "the updater refuses this package")) << r.err;
}

// Help goes to stdout with STATUS_OK; usage errors go to stderr with STATUS_INPUT_ERROR.
TEST(ReleaseCommands, HelpAndUsage) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
    bool onOut;
  } cases[] = {
      {{"--help"}, STATUS_OK, "  diff [--json] OLD_DIR NEW_DIR", true},
      {{"--help"}, STATUS_OK, "  check [--json] UPDATER INSTALL_DIR", true},
      {{"diff", "--help"}, STATUS_OK, "usage: mkupdater diff [--json] OLD_DIR NEW_DIR", true},
      {{"check", "-h"}, STATUS_OK, "usage: mkupdater check [--json] UPDATER INSTALL_DIR", true},
      {{"build", "--help"}, STATUS_OK, "mkupdater build --image IMAGE -o OUT --from OLD_DIR --to NEW_DIR", true},
      {{"diff", "old"}, STATUS_INPUT_ERROR, "give OLD_DIR and NEW_DIR", false},
      {{"check", "up.exe"}, STATUS_INPUT_ERROR, "give UPDATER and INSTALL_DIR", false},
      {{"diff", "--all", "a", "b"}, STATUS_INPUT_ERROR, "unknown option --all", false},
  };
  for (const auto& c : cases) {
    const Result r = Tool(c.args);
    EXPECT_EQ(r.status, c.status) << c.says;
    EXPECT_TRUE(Contains(c.onOut ? r.out : r.err, c.says)) << r.out << r.err;
  }
}

}  // namespace
