// The whole update run over an in-memory file system (memory_files.h) that resolves names as Windows
// does. Input: 4 control bytes, then the package (placed at the package offset of the updater file).
// Control byte 0 makes the n-th changing file call fail (0: none); bytes 1 to 3 each plant one thing
// in the install folder before the run (0: nothing), see Plant. The oracle is what must hold for any
// package and any planted file:
// - nothing outside the install folder is changed, through a link, a device, a stream or "..";
// - a result of 0 means every entry's install name holds the entry's bytes, the install record
//   holds it before its terminator, and no temporary file of the run is left.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "install/run_state.h"
#include "install/update_run.h"
#include "memory_files.h"
#include "package/package_check.h"
#include "platform/process.h"

using fuzz::MemoryFiles;
using fuzz::Require;

namespace {

constexpr char UPDATER[] = "c:\\updater.exe";
constexpr char FOLDER[] = "c:\\game";
constexpr char VICTIM[] = "c:\\outside\\victim.dat";
constexpr char OUTSIDE_FOLDER[] = "c:\\outside\\dir";
constexpr std::uint32_t CONTROL_SIZE = 4;

void UpdaterPath(char* buffer, std::uint32_t capacity) {
  std::strncpy(buffer, UPDATER, capacity - 1);
  buffer[capacity - 1] = '\0';
}

// One planted thing: a link to the canary at a name or its temporary, a read-only leftover, or a link
// to a folder outside.
void Plant(MemoryFiles& files, std::uint8_t v) {
  if (v == 0) return;
  static const char* const pool[] = {"a.dat", "b.dat", "sub", "sub\\a.dat", "uninst.lst", "ovx.hvl"};
  const std::string name = std::string(FOLDER) + "\\" + pool[((v - 1) / 4) % (sizeof pool / sizeof *pool)];
  switch ((v - 1) % 4) {
    case 0: files.Link(name + ".tmp", VICTIM); break;
    case 1: files.Link(name, VICTIM); break;
    case 2: files.File(name + ".tmp", "left over", true); break;
    default: files.Link(name, OUTSIDE_FOLDER); break;
  }
}

// Everything outside the install folder, to compare before and after.
std::string Outside(const MemoryFiles& files) {
  std::string all;
  for (const auto& [key, node] : files.nodes) {
    if (key.compare(0, sizeof FOLDER, std::string(FOLDER) + "\\") == 0) continue;
    all += key + '|' + std::to_string(static_cast<int>(node.kind)) + '|' + node.bytes + '|' + node.target + '|' +
           (node.readOnly ? "r" : "w") + '\n';
  }
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < CONTROL_SIZE || size > 0x40000) return 0;
  const std::string updater = std::string(PACKAGE_OFFSET, '\0') +
                              std::string(reinterpret_cast<const char*>(data) + CONTROL_SIZE, size - CONTROL_SIZE);

  MemoryFiles files;
  files.Folder("c:");
  files.Folder(FOLDER);
  files.Folder(std::string(FOLDER) + "\\sub");
  files.Folder("c:\\outside");
  files.Folder(OUTSIDE_FOLDER);
  files.File(VICTIM, "canary");
  files.File(UPDATER, updater);
  files.File(std::string(FOLDER) + "\\uninst.lst", std::string("keep.me\n") + '\0');
  files.File(std::string(FOLDER) + "\\a.dat", "old a");
  for (std::uint32_t k = 1; k < CONTROL_SIZE; ++k) Plant(files, data[k]);
  files.FailAt(data[0]);
  const std::string outsideBefore = Outside(files);

  const auto savedPath = platform::processOps.modulePath;
  platform::processOps.modulePath = UpdaterPath;
  cancelRequested = 0;
  windowClosed = 0;
  progressDialog = 0;
  const UpdateResult result = RunUpdate(FOLDER);
  platform::processOps.modulePath = savedPath;

  Require(files.outsideChanges.empty(), "nothing is changed outside the install folder");
  Require(Outside(files) == outsideBefore, "everything outside the install folder is as it was");
  if (result != RESULT_SUCCESS) return 0;

  // The install names as the package settles them.
  fuzz::InputFile file(data + CONTROL_SIZE, size - CONTROL_SIZE, PACKAGE_OFFSET);
  PackageDirectory directory;
  Require(ReadPackageDirectory(file, directory) == DirectoryRead::OK, "a successful run read a package");
  HashList list;
  Require(LoadHashList(file, directory, list) != HashListState::DAMAGED, "a successful run had no damaged list");
  const char* names[MAX_ENTRIES];
  const HashRecord* records[MAX_ENTRIES];
  SettleInstallNames(directory, list, names, records);

  const MemoryFiles::Node* record = files.Find(std::string(FOLDER) + "\\uninst.lst", true);
  Require(record && record->kind == MemoryFiles::Kind::FILE, "the install record is a file");
  Require(!files.Find(std::string(FOLDER) + "\\uninst.lst.tmp", false), "the record's temporary is gone");
  for (std::uint32_t i = 0; i < directory.count; ++i) {
    const std::string path = std::string(FOLDER) + "\\" + names[i];
    std::uint32_t start = 0;
    Require(EntryStart(directory, i, start), "an installed entry's start fits");
    std::string expected;
    for (std::uint32_t k = 0; k < directory.entries[i].size; ++k)
      expected += static_cast<char>(file.At(std::uint64_t{start} + k));
    const MemoryFiles::Node* installed = files.Find(path, true);
    Require(installed && installed->kind == MemoryFiles::Kind::FILE, "every install name is a file");
    Require(installed->bytes == expected, "every install name holds its entry's bytes");
    Require(files.Resolve(path, true).inside, "every install name lies inside the folder");
    // The record is searched for a name anywhere in its text, so "a" counts as listed by "a.dat".
    Require(record->bytes.find(names[i]) < record->bytes.size() - 1, "the record lists every name");
    Require(!files.Find(path + ".tmp", false), "no temporary is left");
  }
  return 0;
}
