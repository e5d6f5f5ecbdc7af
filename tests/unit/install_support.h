// Shared set-up of the update-run tests: an updater file in a fresh folder, an install folder with
// old files and an install record, the run state reset around every test.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "install/run_state.h"
#include "install/update_run.h"
#include "package/package.h"
#include "package/package_writer.h"
#include "platform/fake/module_path.h"
#include "test_support.h"

namespace test {

// "をインストール中" in code page 932, as the status label ends.
constexpr char STATUS_SUFFIX[] = "\x82\xf0\x83\x43\x83\x93\x83\x58\x83\x67\x81\x5b\x83\x8b\x92\x86";
constexpr char OLD_RECORD[] = "keep.me\n";  // followed by the NUL

inline Bytes Record(const std::string& text) {
  Bytes b = ToBytes(text);
  b.push_back(0);
  return b;
}

inline Bytes Image() { return ToBytes("MZ a program image"); }

// Absolute offset of entry i's directory record in an updater file.
inline std::size_t EntryAt(std::size_t i) { return PACKAGE_OFFSET + HEADER_SIZE + ENTRY_SIZE * i; }

// Absolute offset of entry i's first data byte.
inline std::size_t DataOf(const Bytes& file, std::size_t i) {
  const std::uint32_t count = ReadU32(file.data() + PACKAGE_OFFSET + COUNT_OFFSET);
  return PACKAGE_OFFSET + HEADER_SIZE + ENTRY_SIZE * count + ReadU32(file.data() + EntryAt(i) + 16);
}

class RunTest : public ::testing::Test {
 public:
  void SetUp() override { Fresh(); }
  void TearDown() override {
    cancelRequested = 0;
    windowClosed = 0;
    progressDialog = 0;
  }

  // A new folder with an install folder "game" holding the old record, and the run state reset; a
  // table of cases calls this once per case so that one case cannot leak into the next.
  void Fresh() {
    cancelRequested = 0;
    windowClosed = 0;
    progressDialog = 0;
    root.reset();
    root.reset(new TempDir);
    updater = root->file("updater.exe");
    folder = root->file("game");
    std::filesystem::create_directory(folder);
    WriteFile(At("uninst.lst"), Record(OLD_RECORD));
  }

  // An install-folder path; `name` may use either separator.
  std::string At(const std::string& name) const {
    std::string n = name;
    for (char& c : n)
      if (c == '\\') c = '/';
    return (std::filesystem::path(folder) / n).string();
  }

  // Builds the updater file with the core writer (hash list last unless told otherwise).
  Bytes Build(const std::vector<MemoryItem>& items, bool withHashList = true) {
    Bytes file = BuildUpdaterBytes(Image(), items, withHashList);
    EXPECT_FALSE(file.empty()) << "the writer refused the test package";
    return file;
  }

  // Each item's install name gets a file "old <name>" before the run.
  void SeedOld(const std::vector<std::string>& names) {
    for (const std::string& n : names) WriteFile(At(n), ToBytes("old " + n));
  }

  UpdateResult Run(const Bytes& file) {
    WriteFile(updater, file);
    fake::ModulePath self(updater);
    return RunUpdate(folder.c_str());
  }

  // Every file below the install folder whose name ends in ".tmp".
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) found.push_back(name);
    }
    return found;
  }

  std::unique_ptr<TempDir> root;
  std::string updater;
  std::string folder;
};

}  // namespace test
