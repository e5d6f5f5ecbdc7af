// The update run on small packages made with the core writer, with the dialog and the file layer
// replaced by scripted doubles where a case needs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "install/paths.h"
#include "install_support.h"
#include "package/hash_list.h"
#include "package/names.h"
#include "platform/fake/fault_files.h"
#include "platform/fake/scripted_window.h"

namespace {

using fake::FaultFiles;
using fake::FileOp;
using test::Bytes;
using test::Record;
using test::ToBytes;

const Bytes A = test::RandomBytes(3000, 1);
const Bytes B = ToBytes("ten bytes!");
const Bytes C = test::RandomBytes(5000, 3);
const std::vector<std::string> NAMES = {"a.dat", "b.dat", "c.dat", "OVX.hvl"};

class UpdateRun : public test::RunTest {
 protected:
  Bytes Standard() { return Build({{"a.dat", A, ""}, {"b.dat", B, ""}, {"c.dat", C, ""}}); }
  // The bytes each name of NAMES receives from Standard().
  Bytes Expected(const std::string& name, const Bytes& file) {
    if (name == "a.dat") return A;
    if (name == "b.dat") return B;
    if (name == "c.dat") return C;
    const std::size_t at = test::DataOf(file, 3);
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
  }
};

struct OutcomeCase {
  const char* what;
  std::function<void(Bytes& file)> damage;  // applied to the standard package
  std::function<void(FaultFiles& files, test::RunTest& t)> arrange;
  UpdateResult expected;
  std::vector<std::string> replaced;  // names of NAMES that end with the new bytes
};

void PutU32(Bytes& file, std::size_t at, std::uint32_t v) { WriteU32(file.data() + at, v); }

TEST_F(UpdateRun, OutcomesAndWhatTheyLeave) {
  const std::vector<std::string> all = NAMES;
  // clang-format off
  const OutcomeCase cases[] = {
      {"complete update", nullptr, nullptr, RESULT_SUCCESS, all},
      {"own file shorter than the package offset", [](Bytes& f) { f.resize(PACKAGE_OFFSET - 1); }, nullptr,
       RESULT_FAILURE, {}},
      {"own file cannot be opened", nullptr,
       [](FaultFiles& ff, test::RunTest&) { ff.Fail(FileOp::OPEN_READ, "updater.exe"); }, RESULT_FAILURE, {}},
      {"header cut short", [](Bytes& f) { f.resize(PACKAGE_OFFSET + 15); }, nullptr, RESULT_FAILURE, {}},
      {"33 entries declared", [](Bytes& f) { PutU32(f, PACKAGE_OFFSET + COUNT_OFFSET, 33); }, nullptr,
       RESULT_TOO_MANY_ENTRIES, {}},
      {"directory cut short", [](Bytes& f) { f.resize(test::EntryAt(3) + 31); }, nullptr, RESULT_FAILURE, {}},
      {"entry data at 2 GiB", [](Bytes& f) { PutU32(f, test::EntryAt(1) + 16, 0x80000000u); }, nullptr,
       RESULT_FAILURE, {}},
      {"entry data past the end of the file", [](Bytes& f) { PutU32(f, test::EntryAt(2) + 20, 0x01000000u); },
       nullptr, RESULT_FAILURE, {}},
      {"checksum differs", [](Bytes& f) { f[test::DataOf(f, 2) + 4000] ^= 1; }, nullptr, RESULT_FAILURE, {}},
      {"temporary file cannot be created", nullptr,
       [](FaultFiles& ff, test::RunTest&) { ff.Fail(FileOp::OPEN_NEW, "b.dat.tmp"); }, RESULT_WRITE_FAILED, {}},
      {"write to a temporary file falls short", nullptr,
       [](FaultFiles& ff, test::RunTest&) { ff.Fail(FileOp::WRITE, "c.dat.tmp", 1, 100); }, RESULT_WRITE_FAILED, {}},
      {"read from the package fails", nullptr,
       [](FaultFiles& ff, test::RunTest&) { ff.Fail(FileOp::READ, "updater.exe", 6); }, RESULT_FAILURE, {}},
      {"second move refused", nullptr, [](FaultFiles& ff, test::RunTest&) { ff.Fail(FileOp::MOVE, "b.dat"); },
       RESULT_WRITE_FAILED, {"a.dat"}},
      {"install record missing", nullptr,
       [](FaultFiles&, test::RunTest& t) { std::filesystem::remove(t.At("uninst.lst")); },
       RESULT_RECORD_FAILED, all},
      {"install record cannot be rewritten", nullptr,
       [](FaultFiles& ff, test::RunTest&) { ff.Fail(FileOp::WRITE, "uninst.lst.tmp", 1, 3); }, RESULT_RECORD_FAILED,
       all},
      // A flush that fails is a write that failed: the data may not be on the disk.
      {"a staged file cannot be flushed", nullptr,
       [](FaultFiles& ff, test::RunTest&) { ff.Fail(FileOp::FLUSH, "c.dat.tmp"); }, RESULT_WRITE_FAILED, {}},
      {"the install folder cannot be synced after the moves", nullptr,
       [](FaultFiles& ff, test::RunTest&) { ff.Fail(FileOp::SYNC_FOLDER, "game"); }, RESULT_WRITE_FAILED, all},
      {"the new record cannot be flushed", nullptr,
       [](FaultFiles& ff, test::RunTest&) { ff.Fail(FileOp::FLUSH, "uninst.lst.tmp"); }, RESULT_RECORD_FAILED, all},
  };
  // clang-format on
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    SeedOld(NAMES);
    Bytes file = Standard();
    if (c.damage) c.damage(file);
    FaultFiles files;
    if (c.arrange) c.arrange(files, *this);
    const bool hadRecord = test::Exists(At("uninst.lst"));

    EXPECT_EQ(Run(file), c.expected);

    for (const std::string& n : NAMES) {
      const bool replaced = std::find(c.replaced.begin(), c.replaced.end(), n) != c.replaced.end();
      EXPECT_EQ(test::ReadFile(At(n)), replaced ? Expected(n, file) : ToBytes("old " + n)) << n;
    }
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
    if (c.expected == RESULT_SUCCESS)
      EXPECT_EQ(test::ReadFile(At("uninst.lst")), Record("keep.me\na.dat\nb.dat\nc.dat\nOVX.hvl\n"));
    else if (hadRecord) EXPECT_EQ(test::ReadFile(At("uninst.lst")), Record(test::OLD_RECORD));
    else EXPECT_FALSE(test::Exists(At("uninst.lst")));
    EXPECT_FALSE(test::Exists(At("uninst.lst.tmp")));
  }
}

TEST_F(UpdateRun, NameSubstitutionWithAFolderPart) {
  std::filesystem::create_directory(At("sub"));
  const Bytes data = test::RandomBytes(700, 4);
  FaultFiles files;
  fake::ScriptedWindow window;
  progressDialog = window.Dialog();
  EXPECT_EQ(Run(Build({{"DATA.ARC", data, "sub\\data.arc"}})), RESULT_SUCCESS);
  EXPECT_EQ(test::ReadFile(At("sub/data.arc")), data);
  EXPECT_FALSE(test::Exists(At("DATA.ARC")));
  EXPECT_EQ(test::ReadFile(At("uninst.lst")), Record("keep.me\nsub\\data.arc\nOVX.hvl\n"));
  EXPECT_EQ(window.Log()[5], std::string("text 1001 sub\\data.arc") + test::STATUS_SUFFIX);
  // The moves are made durable in both folders they touched, the record's in the install folder.
  EXPECT_EQ(files.Calls(FileOp::SYNC_FOLDER), (std::vector<std::string>{folder, folder + "\\sub", folder}));
}

TEST_F(UpdateRun, SubstitutedFolderMissingFailsTheTemporaryFile) {
  SeedOld({"plain.dat"});
  EXPECT_EQ(Run(Build({{"plain.dat", A, ""}, {"DATA.ARC", B, "nowhere\\data.arc"}})), RESULT_WRITE_FAILED);
  EXPECT_EQ(test::ReadFile(At("plain.dat")), ToBytes("old plain.dat"));
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
  EXPECT_FALSE(test::Exists(At("nowhere")));
}

TEST_F(UpdateRun, EmptyPackageStillRewritesTheRecord) {
  const Bytes empty = Build({}, /*withHashList=*/false);
  {
    fake::ScriptedWindow window;
    progressDialog = window.Dialog();
    EXPECT_EQ(Run(empty), RESULT_SUCCESS);
    EXPECT_EQ(window.Log(), (std::vector<std::string>{"range 1002 0 65535", "pos 1002 0", "range 1003 0 0",
                                                      "pos 1003 0", "drain 1"}));
  }
  EXPECT_EQ(test::ReadFile(At("uninst.lst")), Record(test::OLD_RECORD));
  std::filesystem::remove(At("uninst.lst"));
  EXPECT_EQ(Run(empty), RESULT_RECORD_FAILED);
}

TEST_F(UpdateRun, DuplicateInstallNamesFailTheSecondMove) {
  SeedOld({"a.dat"});
  // The writer refuses such packages; the updater must still cope with them.
  EXPECT_EQ(Run(LayOutPackage(test::Image(), {{"a.dat", A, ""}, {"a.dat", C, ""}})), RESULT_WRITE_FAILED);
  EXPECT_EQ(test::ReadFile(At("a.dat")), C);  // the later entry's bytes, moved by the first move
  EXPECT_EQ(test::ReadFile(At("uninst.lst")), Record(test::OLD_RECORD));
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

TEST_F(UpdateRun, ChecksumMismatchOnTheThirdOfFive) {
  std::vector<MemoryItem> items;
  std::vector<std::string> names;
  for (int i = 0; i < 5; ++i) {
    names.push_back("f" + std::to_string(i) + ".dat");
    items.push_back({names.back(), test::RandomBytes(100 + i, 10 + i), ""});
  }
  SeedOld(names);
  // Stale temporary files of an earlier interrupted run.
  for (const std::string& n : names) test::WriteFile(At(n + ".tmp"), ToBytes("stale"));
  Bytes file = Build(items);
  file[test::DataOf(file, 2)] ^= 0x80;

  EXPECT_EQ(Run(file), RESULT_FAILURE);
  for (const std::string& n : names) EXPECT_EQ(test::ReadFile(At(n)), ToBytes("old " + n)) << n;
  // The three entries reached lose their temporary files; the two never reached keep theirs.
  EXPECT_EQ(test::ReadFile(At("f3.dat.tmp")), ToBytes("stale"));
  EXPECT_EQ(test::ReadFile(At("f4.dat.tmp")), ToBytes("stale"));
  EXPECT_EQ(Temporaries().size(), 2u);
  EXPECT_EQ(test::ReadFile(At("uninst.lst")), Record(test::OLD_RECORD));
}

TEST_F(UpdateRun, WithoutAHashListNothingIsVerified) {
  Bytes file = Build({{"a.dat", A, ""}}, /*withHashList=*/false);
  file[test::DataOf(file, 0)] ^= 1;
  EXPECT_EQ(Run(file), RESULT_SUCCESS);
  Bytes damaged = A;
  damaged[0] ^= 1;
  EXPECT_EQ(test::ReadFile(At("a.dat")), damaged);
}

TEST_F(UpdateRun, ProgressOperationsInOrder) {
  const Bytes big = test::RandomBytes(3 * CHUNK_SIZE, 5);
  fake::ScriptedWindow window;
  progressDialog = window.Dialog();
  EXPECT_EQ(Run(Build({{"big.dat", big, ""}, {"one.dat", {0x42}, ""}})), RESULT_SUCCESS);
  const std::string s = test::STATUS_SUFFIX;
  EXPECT_EQ(window.Log(), (std::vector<std::string>{"range 1002 0 65535",
                                                    "pos 1002 0",
                                                    "range 1003 0 3",
                                                    "pos 1003 0",
                                                    "drain 1",
                                                    "text 1001 big.dat" + s,
                                                    "pos 1002 0",
                                                    "drain 2",
                                                    "pos 1002 21845",
                                                    "drain 3",
                                                    "pos 1002 43690",
                                                    "drain 4",
                                                    "pos 1002 65535",
                                                    "drain 5",
                                                    "pos 1003 1",
                                                    "drain 6",
                                                    "text 1001 one.dat" + s,
                                                    "pos 1002 0",
                                                    "drain 7",
                                                    "pos 1002 65535",
                                                    "drain 8",
                                                    "pos 1003 2",
                                                    "drain 9",
                                                    "text 1001 OVX.hvl" + s,
                                                    "pos 1002 0",
                                                    "drain 10",
                                                    "pos 1002 65535",
                                                    "drain 11",
                                                    "pos 1003 3",
                                                    "drain 12"}));
  EXPECT_EQ(test::ReadFile(At("big.dat")), big);
}

TEST_F(UpdateRun, MissingControlsAreSkipped) {
  fake::ScriptedWindow window;
  window.RemoveControl(1001);
  window.RemoveControl(1003);
  progressDialog = window.Dialog();
  EXPECT_EQ(Run(Build({{"one.dat", {1}, ""}}, false)), RESULT_SUCCESS);
  EXPECT_EQ(window.Log(), (std::vector<std::string>{"range 1002 0 65535", "pos 1002 0", "drain 1", "pos 1002 0",
                                                    "drain 2", "pos 1002 65535", "drain 3", "drain 4"}));
  // Without a dialog there are no controls at all, and the queue is still drained.
  fake::ScriptedWindow bare;
  progressDialog = 0;
  EXPECT_EQ(Run(Build({{"one.dat", {1}, ""}}, false)), RESULT_SUCCESS);
  EXPECT_EQ(bare.Log(), (std::vector<std::string>{"drain 1", "drain 2", "drain 3", "drain 4"}));
}

// The drains of a package [two.dat of 2 chunks, one.dat of 1 byte, OVX.hvl]: D1; D2 D3 D3 D4; D2 D3 D4;
// D2 D3 D4.
TEST_F(UpdateRun, StopAtEveryDrainPoint) {
  const Bytes file = Build({{"two.dat", test::RandomBytes(CHUNK_SIZE + 1, 6), ""}, {"one.dat", {7}, ""}});
  const std::vector<std::string> names = {"two.dat", "one.dat", "OVX.hvl"};
  struct Stop {
    const char* what;
    std::function<void(fake::ScriptedWindow&, int)> script;
    UpdateResult expected;
    int closed;
  };
  const Stop stops[] = {
      {"cancel confirmed", [](fake::ScriptedWindow& w, int k) { w.AtDrain(k, [] { cancelRequested = 1; }); },
       RESULT_CANCELLED, 0},
      {"window closed",
       [](fake::ScriptedWindow& w, int k) {
         w.AtDrain(k, [] {
           windowClosed = 1;
           progressDialog = 0;  // the dialog destroys itself
         });
       },
       RESULT_CLOSED, 1},
      {"quit message", [](fake::ScriptedWindow& w, int k) { w.QuitAtDrain(k); }, RESULT_CLOSED, 1},
      {"a message handler throws",
       [](fake::ScriptedWindow& w, int k) { w.QueueAtDrain(k, 0x200, [] { throw std::runtime_error("x"); }); },
       RESULT_CLOSED, 1},
      {"cancel, then close",
       [](fake::ScriptedWindow& w, int k) {
         w.AtDrain(k, [] {
           cancelRequested = 1;
           windowClosed = 1;
         });
       },
       RESULT_CANCELLED, 1},
  };
  for (const Stop& stop : stops) {
    for (int k = 1; k <= 11; ++k) {
      SCOPED_TRACE(std::string(stop.what) + " at drain " + std::to_string(k));
      Fresh();
      SeedOld(names);
      fake::ScriptedWindow window;
      progressDialog = window.Dialog();
      stop.script(window, k);
      EXPECT_EQ(Run(file), stop.expected);
      EXPECT_EQ(window.Drains(), k);
      // Nothing but the drain's own message handling after it: no control is touched again.
      std::vector<std::string> log = window.Log();
      while (!log.empty() && log.back().compare(0, 9, "dispatch ") == 0) log.pop_back();
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.back(), "drain " + std::to_string(k));
      EXPECT_EQ(windowClosed, stop.closed);
      for (const std::string& n : names) EXPECT_EQ(test::ReadFile(At(n)), ToBytes("old " + n)) << n;
      EXPECT_EQ(Temporaries(), std::vector<std::string>{});
      EXPECT_EQ(test::ReadFile(At("uninst.lst")), Record(test::OLD_RECORD));
    }
  }
}

TEST_F(UpdateRun, TooManyEntriesEndsBeforeAnyDrain) {
  Bytes file = Build({{"a.dat", A, ""}});
  PutU32(file, PACKAGE_OFFSET + COUNT_OFFSET, 33);
  fake::ScriptedWindow window;
  progressDialog = window.Dialog();
  window.AtDrain(1, [] { windowClosed = 1; });
  EXPECT_EQ(Run(file), RESULT_TOO_MANY_ENTRIES);
  EXPECT_EQ(window.Log(), std::vector<std::string>{});
}

TEST_F(UpdateRun, NamesThatWouldLeaveTheFolderAreRefused) {
  struct Unsafe {
    const char* entry;
    const char* stored;  // a hash record's name for the entry, or empty
  };
  const Unsafe cases[] = {{"..\\evil.dat", ""},         {"../evil.dat", ""}, {"sub\\..\\..\\x", ""},
                          {"\\evil.dat", ""},           {"C:evil.dat", ""},  {"evil.dat", "..\\evil.dat"},
                          {"evil.dat", "C:\\evil.dat"}, {"...", ""}};
  for (const Unsafe& u : cases) {
    SCOPED_TRACE(std::string(u.entry) + " / " + u.stored);
    Fresh();
    std::filesystem::create_directory(At("sub"));
    SeedOld({"first.dat"});
    std::vector<MemoryItem> items = {{"first.dat", A, ""}, {u.entry, B, ""}};
    if (*u.stored) {
      // A hash list the writer would refuse to make: a record naming a path outside the folder.
      HashRecordSpec r;
      r.storedName = u.stored;
      FileChecksum sum;
      sum.Update(B.data(), B.size());
      sum.Bytes(r.checksum);
      items.push_back({"OVX.hvl", EncodeHashList({r}), ""});
    }
    fake::ScriptedWindow window;
    progressDialog = window.Dialog();
    EXPECT_EQ(Run(LayOutPackage(test::Image(), items)), RESULT_FAILURE);
    EXPECT_EQ(test::ReadFile(At("first.dat")), ToBytes("old first.dat"));
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
    // Nothing appeared beside the install folder, and the refused entry never reached the label.
    std::vector<std::string> outside;
    for (const auto& e : std::filesystem::directory_iterator(root->path()))
      outside.push_back(e.path().filename().string());
    std::sort(outside.begin(), outside.end());
    EXPECT_EQ(outside, (std::vector<std::string>{"game", "updater.exe"}));
    EXPECT_EQ(window.Drains(), 4);  // D1, then D2, D3 and D4 of the first entry; the second ends at once
  }
}

// Names compared as Windows resolves them: letter case, separator runs and trailing dots do not
// make two files. Each package would make the clean-up or the record update delete a file the run
// just installed, or leave one file holding another entry's bytes, while reporting success.
TEST_F(UpdateRun, EntriesThatWouldHitAnotherEntrysFileAreRefused) {
  struct Clash {
    const char* what;
    std::vector<std::string> entries;
    std::vector<std::string> stored;  // hash records' names, matched by final component
  };
  const Clash cases[] = {
      {"temporary is the other's name", {"a.dat", "a.dat.tmp"}, {}},
      {"in either order and case", {"A.DAT.TMP", "a.dat"}, {}},
      {"trailing dot", {"a.dat", "a.dat.tmp."}, {}},
      {"separator run", {"", ""}, {"sub\\a.dat", "sub\\\\a.dat.tmp"}},
      {"slash for backslash", {"", ""}, {"sub/a.dat.tmp", "sub\\a.dat"}},
      {"one final file, two temporaries", {"b.dat", "b.dat."}, {}},
  };
  for (const Clash& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    std::filesystem::create_directory(At("sub"));
    std::vector<MemoryItem> items;
    for (std::size_t k = 0; k < c.entries.size(); ++k) items.push_back({c.entries[k], k ? B : A, ""});
    if (!c.stored.empty()) {
      // Hash records the writer would refuse to make.
      std::vector<HashRecordSpec> records;
      for (std::size_t k = 0; k < c.stored.size(); ++k) {
        HashRecordSpec r;
        r.storedName = c.stored[k];
        FileChecksum sum;
        const Bytes& bytes = k ? B : A;
        sum.Update(bytes.data(), bytes.size());
        sum.Bytes(r.checksum);
        // A stored name matches the entry named by its final component.
        items[k].name = FinalComponent(c.stored[k].c_str());
        records.push_back(r);
      }
      items.push_back({"OVX.hvl", EncodeHashList(records), ""});
    }
    SeedOld({"a.dat", "b.dat", "sub/a.dat"});
    EXPECT_EQ(Run(LayOutPackage(test::Image(), items)), RESULT_FAILURE);
    for (const std::string n : {"a.dat", "b.dat", "sub/a.dat"})
      EXPECT_EQ(test::ReadFile(At(n)), ToBytes("old " + n)) << n;
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
    EXPECT_EQ(test::ReadFile(At("uninst.lst")), Record(test::OLD_RECORD));
  }
}

TEST_F(UpdateRun, PathsThatDoNotFitEndTheStaging) {
  // A folder of 244 bytes: "<folder>\abcdef.dat.tmp" is 259 bytes and fits, one more byte does not.
  // (244 is also the longest folder whose install record can still be replaced through a temporary.)
  std::string deep = folder;
  while (deep.size() < 244 - 60) deep = (std::filesystem::path(deep) / std::string(50, 'd')).string();
  deep = (std::filesystem::path(deep) / std::string(244 - deep.size() - 1, 'e')).string();
  ASSERT_EQ(deep.size(), 244u);
  std::filesystem::create_directories(deep);
  folder = deep;
  test::WriteFile(At("uninst.lst"), Record(""));
  SeedOld({"abcdef.dat", "abcdefg.dat"});

  EXPECT_EQ(Run(Build({{"abcdef.dat", A, ""}}, false)), RESULT_SUCCESS);
  EXPECT_EQ(test::ReadFile(At("abcdef.dat")), A);
  EXPECT_EQ(Run(Build({{"abcdef.dat", B, ""}, {"abcdefg.dat", B, ""}}, false)), RESULT_WRITE_FAILED);
  EXPECT_EQ(test::ReadFile(At("abcdef.dat")), A);  // nothing committed
  EXPECT_EQ(test::ReadFile(At("abcdefg.dat")), ToBytes("old abcdefg.dat"));
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

TEST_F(UpdateRun, AnswersNobodyExaminesCannotDerailTheRun) {
  FaultFiles files;
  files.Fail(FileOp::SET_ATTRIBUTES, "", 0);
  files.Fail(FileOp::REMOVE, "", 0);
  SeedOld({"a.dat"});
  EXPECT_EQ(Run(Build({{"a.dat", A, ""}})), RESULT_SUCCESS);
  EXPECT_EQ(test::ReadFile(At("a.dat")), A);

  // A module path that fills the whole buffer without its NUL opens nothing.
  test::WriteFile(updater, Build({{"a.dat", B, ""}}));
  fake::ModulePath unterminated(updater + std::string(300, 'x'), /*terminate=*/false);
  EXPECT_EQ(RunUpdate(folder.c_str()), RESULT_FAILURE);
  EXPECT_EQ(test::ReadFile(At("a.dat")), A);
}

TEST_F(UpdateRun, DeletesEveryTemporaryReachedAfterAFailedMove) {
  FaultFiles files;
  files.Fail(FileOp::MOVE, "b.dat");
  SeedOld(NAMES);
  EXPECT_EQ(Run(Standard()), RESULT_WRITE_FAILED);
  // The failing target had its attributes reset before the move was tried; the later ones were not touched.
  const std::vector<std::string> attributes = files.Calls(FileOp::SET_ATTRIBUTES);
  ASSERT_EQ(attributes.size(), 2u);  // the two targets of the commit; the temporaries were removed at once
  EXPECT_EQ(attributes.back(), folder + "\\b.dat");
  // Four while staging clear the temporary names; then the clean-up takes every slot, the moved one included.
  EXPECT_EQ(files.Calls(FileOp::REMOVE).size(), 4u + 4u);
}

}  // namespace
