// A power loss at every step of a whole update, on a disk that keeps only what was flushed
// (fake/crash_disk.h). After each one, with several seeded choices of what the cache lost: every
// target holds its old or its new bytes, the record its old or its new text, and the same update
// run again on what survived completes.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "install/run_state.h"
#include "install/update_run.h"
#include "package/package_writer.h"
#include "platform/fake/crash_disk.h"
#include "platform/fake/module_path.h"
#include "test_support.h"

namespace {

using fake::CrashDisk;
using fake::DiskImage;
using fake::DiskKey;
using test::Bytes;
using test::ToBytes;

constexpr char FOLDER[] = "C:\\Game";
constexpr char UPDATER[] = "C:\\Pkg\\updater.exe";
constexpr std::uint32_t SEEDS = 8;

Bytes Text(const std::string& s) {
  Bytes b = ToBytes(s);
  b.push_back(0);
  return b;
}

// Files of 0 bytes to a few MiB, one with a folder part, one new, a hash list, an existing record.
struct Scenario {
  DiskImage before;
  std::vector<std::string> targets;  // keys of every install name
  DiskImage after;                   // the disk after the update, run without a power loss
  Bytes oldRecord, newRecord;
};

UpdateResult RunOn(CrashDisk&) {
  cancelRequested = 0;
  windowClosed = 0;
  progressDialog = 0;
  fake::ModulePath self(UPDATER);
  return RunUpdate(FOLDER);
}

Scenario MakeScenario() {
  Scenario s;
  const std::vector<MemoryItem> items = {{"empty.dat", {}, ""},
                                         {"one.dat", test::RandomBytes(1, 1), ""},
                                         {"mid.dat", test::RandomBytes(5000, 2), ""},
                                         {"big.dat", test::RandomBytes(2 * CHUNK_SIZE + 12345, 3), ""},
                                         {"DATA.ARC", test::RandomBytes(70000, 4), "sub\\data.arc"},
                                         {"new.dat", test::RandomBytes(300, 5), ""}};
  const Bytes updater = BuildUpdaterBytes(ToBytes("MZ a program image"), items, true);
  s.before.folders = {DiskKey(FOLDER), DiskKey(FOLDER) + "\\sub", DiskKey("C:\\Pkg")};
  s.before.files[DiskKey(UPDATER)] = std::make_shared<const Bytes>(updater);
  for (const char* old : {"empty.dat", "one.dat", "mid.dat", "big.dat", "sub\\data.arc"})
    s.before.files[DiskKey(std::string(FOLDER) + "\\" + old)] =
        std::make_shared<const Bytes>(ToBytes(std::string("old ") + old));
  s.oldRecord = Text("keep.me\none.dat\n");
  s.newRecord = Text("keep.me\none.dat\nempty.dat\nmid.dat\nbig.dat\nsub\\data.arc\nnew.dat\nOVX.hvl\n");
  s.before.files[DiskKey(std::string(FOLDER) + "\\uninst.lst")] = std::make_shared<const Bytes>(s.oldRecord);
  for (const char* name : {"empty.dat", "one.dat", "mid.dat", "big.dat", "sub\\data.arc", "new.dat", "OVX.hvl"})
    s.targets.push_back(DiskKey(std::string(FOLDER) + "\\" + name));

  CrashDisk disk(s.before);
  EXPECT_EQ(RunOn(disk), RESULT_SUCCESS);
  s.after = disk.Current();
  for (const MemoryItem& item : items) {
    const std::string name = item.storedName.empty() ? item.name : item.storedName;
    const Bytes* got = s.after.Find(DiskKey(std::string(FOLDER) + "\\" + name));
    EXPECT_TRUE(got && *got == item.bytes) << name;
  }
  const Bytes* record = s.after.Find(DiskKey(std::string(FOLDER) + "\\uninst.lst"));
  EXPECT_TRUE(record && *record == s.newRecord);
  return s;
}

const Bytes* FileIn(const DiskImage& image, const std::string& key) { return image.Find(key); }

// Whether `key` holds its bytes of `before` or of `after` (absent counts when it was absent before).
bool OldOrNew(const Scenario& s, const DiskImage& image, const std::string& key) {
  const Bytes* got = FileIn(image, key);
  const Bytes* old = FileIn(s.before, key);
  const Bytes* updated = FileIn(s.after, key);
  return (got == nullptr && old == nullptr) || (got && old && *got == *old) || (got && updated && *got == *updated);
}

std::string Short(const std::string& key) { return key.substr(DiskKey(FOLDER).size() + 1); }

// The invariants broken on a disk that survived a power loss.
std::vector<std::string> Broken(const Scenario& s, const DiskImage& image) {
  std::vector<std::string> broken;
  for (const std::string& key : s.targets)
    if (!OldOrNew(s, image, key)) broken.push_back(Short(key) + " neither old nor new");
  const Bytes* record = FileIn(image, DiskKey(std::string(FOLDER) + "\\uninst.lst"));
  if (!record || (*record != s.oldRecord && *record != s.newRecord)) broken.push_back("uninst.lst neither old nor new");
  return broken;
}

// What is wrong after the update was run again on a disk that survived.
std::vector<std::string> AfterRerun(const Scenario& s, const DiskImage& survivor) {
  CrashDisk disk(survivor);
  const UpdateResult result = RunOn(disk);
  const DiskImage image = disk.Current();
  std::vector<std::string> wrong;
  if (result != RESULT_SUCCESS) {
    char code[32];
    std::snprintf(code, sizeof code, "rerun ends 0x%08X", static_cast<unsigned>(result));
    wrong.push_back(code);
  }
  for (const std::string& key : s.targets) {
    const Bytes* got = FileIn(image, key);
    if (!got || *got != *FileIn(s.after, key)) wrong.push_back("rerun leaves " + Short(key) + " not new");
  }
  const Bytes* record = FileIn(image, DiskKey(std::string(FOLDER) + "\\uninst.lst"));
  if (!record || *record != s.newRecord) wrong.push_back("rerun leaves uninst.lst not the new record");
  for (const auto& f : image.files)
    if (f.first.size() > 4 && f.first.compare(f.first.size() - 4, 4, ".tmp") == 0)
      wrong.push_back("rerun leaves " + Short(f.first));
  return wrong;
}

std::size_t Digest(const DiskImage& image) {
  std::size_t h = 0;
  for (const auto& f : image.files) {
    const std::string_view bytes(reinterpret_cast<const char*>(f.second->data()), f.second->size());
    h = h * 1000003u ^ std::hash<std::string>()(f.first) ^ (std::hash<std::string_view>()(bytes) << 1);
  }
  return h;
}

struct Exploration {
  std::uint64_t points = 0;
  std::uint64_t states = 0;
  std::set<std::size_t> distinct;
  std::vector<std::string> operations;  // the operation after which each crash point cut the power
  // what broke -> the crash points where some seed broke it
  std::map<std::string, std::set<std::size_t>> violations;
};

// "3-5, 9" for {3, 4, 5, 9}.
std::string Ranges(const std::set<std::size_t>& points) {
  std::string out;
  for (auto it = points.begin(); it != points.end();) {
    const std::uint64_t first = *it;
    std::uint64_t last = first;
    while (++it != points.end() && *it == last + 1) ++last;
    out += (out.empty() ? "" : ", ") + std::to_string(first) + (last > first ? "-" + std::to_string(last) : "");
  }
  return out;
}

// A power loss after every operation of the update that changes the disk, SEEDS outcomes each.
Exploration Explore(const Scenario& s, bool flushes) {
  Exploration e;
  {
    CrashDisk disk(s.before);
    if (!flushes) disk.IgnoreFlushes();
    RunOn(disk);
    e.operations = disk.Log();
  }
  for (std::size_t k = 1; k <= e.operations.size(); ++k) {
    std::vector<DiskImage> survivors;
    {
      CrashDisk disk(s.before);
      if (!flushes) disk.IgnoreFlushes();
      disk.CrashAfter(k);
      RunOn(disk);
      EXPECT_TRUE(disk.Crashed()) << k;
      EXPECT_EQ(disk.Log().back(), e.operations[k - 1]) << "the run took another road to crash point " << k;
      for (std::uint32_t seed = 0; seed < SEEDS; ++seed) survivors.push_back(disk.Survivor(seed));
    }
    ++e.points;
    for (const DiskImage& survivor : survivors) {
      ++e.states;
      DiskImage folder = survivor;
      folder.files.erase(DiskKey(UPDATER));
      e.distinct.insert(Digest(folder));
      std::vector<std::string> wrong = Broken(s, survivor);
      for (const std::string& w : AfterRerun(s, survivor)) wrong.push_back(w);
      for (const std::string& w : wrong) e.violations[w].insert(k);
    }
  }
  std::printf("power loss%s: %llu crash points, %llu states (%zu distinct install folders), %zu invariants broken\n",
              flushes ? "" : " (flushes ignored)", static_cast<unsigned long long>(e.points),
              static_cast<unsigned long long>(e.states), e.distinct.size(), e.violations.size());
  for (const auto& v : e.violations)
    std::printf("  %s: crash points %s (the first after: %s)\n", v.first.c_str(), Ranges(v.second).c_str(),
                e.operations[*v.second.begin() - 1].c_str());
  return e;
}

bool AnyViolation(const Exploration& e, const std::string& what) { return e.violations.count(what) != 0; }

TEST(PowerLoss, EveryCrashPointLeavesOldOrNewAndTheRerunCompletes) {
  const Scenario s = MakeScenario();
  const Exploration e = Explore(s, true);
  EXPECT_GT(e.distinct.size(), e.points);  // the seeds gave different outcomes, not one each
  EXPECT_TRUE(e.violations.empty());
}

// The same update on a disk that ignores its flushes, as the program was before it asked for them:
// the simulation must catch the data that a move puts its name on and the power loss then takes.
TEST(PowerLoss, WithoutFlushesAMovedFileOrTheRecordIsLost) {
  const Scenario s = MakeScenario();
  const Exploration e = Explore(s, false);
  EXPECT_TRUE(AnyViolation(e, "big.dat neither old nor new"));
  EXPECT_TRUE(AnyViolation(e, "uninst.lst neither old nor new"));
}

}  // namespace
