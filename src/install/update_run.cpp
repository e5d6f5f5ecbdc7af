#include "install/update_run.h"

#include <cstring>
#include <memory>
#include <new>

#include "install/file_access.h"
#include "install/install_record.h"
#include "install/paths.h"
#include "install/run_state.h"
#include "package/checksum.h"
#include "package/hash_list.h"
#include "package/names.h"
#include "package/package.h"
#include "package/package_check.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/window.h"

using platform::fileOps;
using platform::WindowHandle;
using platform::windowOps;

namespace {

// The progress dialog's controls (the dialog template uses the same numbers).
constexpr int IDC_STATUS_LABEL = 1001;
constexpr int IDC_FILE_PROGRESS = 1002;
constexpr int IDC_TOTAL_PROGRESS = 1003;

constexpr std::uint32_t FILE_BAR_TOP = 65535;
constexpr char TEMPORARY_SUFFIX[] = ".tmp";
// What the own-path buffer holds when the system answers nothing.
constexpr char DEFAULT_OWN_NAME[] = "setup.exe";

// Any control may be missing (0), and then every operation on it is skipped.
struct Controls {
  WindowHandle status;
  WindowHandle fileBar;
  WindowHandle totalBar;
};

void SetRange(WindowHandle bar, std::uint32_t low, std::uint32_t high) {
  if (bar) windowOps.setProgressRange(bar, low, high);
}

void SetPos(WindowHandle bar, std::uint32_t position) {
  if (bar) windowOps.setProgressPos(bar, position);
}

bool Stopped() { return windowClosed != 0 || cancelRequested != 0; }

// One drain point: a quit, or a handler that threw, counts as closing the window. True when the
// drain ended that way.
bool DrainAndCheckQuit() {
  if (!DrainMessages()) return false;
  windowClosed = 1;
  return true;
}

// True when a folder part of `name` ("sub" and "sub\deeper" of "sub\deeper\a.dat") is a link, a
// junction or another reparse point below `folder`.
bool FolderPartIsLink(const char* folder, const char* name) {
  char part[PATH_SIZE];
  char path[PATH_SIZE];
  for (std::size_t k = 0; name[k] != '\0' && k < PATH_SIZE; ++k) {
    const auto b = static_cast<std::uint8_t>(name[k]);
    if (platform::IsLeadByte(b) && name[k + 1] != '\0') {
      ++k;  // a trail byte 0x5C is no separator
      continue;
    }
    if (name[k] != '\\' && name[k] != '/') continue;
    std::memcpy(part, name, k);
    part[k] = '\0';
    if (JoinPath(path, folder, part) && fileOps.isLink(path)) return true;
  }
  return false;
}

// Removes whatever bears `path` so that it can be created new. Only a file that refuses to go (a
// read-only leftover) has its attributes reset first, and never a link: resetting a link's
// attributes may reach its target.
void ClearAway(const char* path) {
  if (fileOps.remove(path)) return;
  if (!fileOps.isLink(path)) fileOps.setNormalAttributes(path);
  fileOps.remove(path);
}

struct Staging {
  const char* folder;
  FileAccess* package;
  const PackageDirectory* directory;
  const char* const* installNames;   // every entry's install name, settled by the hash list
  const HashRecord* const* records;  // every entry's matching record, or null
  const char** nameList;             // the slots of the entries reached
  Controls controls;
  std::uint8_t* chunk;
};

// Stages entry i into its temporary file and verifies it. False when the staging ends here; result
// is changed only where a temporary file could not be written.
bool StageEntry(const Staging& s, std::uint32_t i, UpdateResult& result) {
  // The updater runs with administrator rights: a name that would leave the install folder, stage
  // over another entry's file, or a start that wraps round into the program image marks a damaged
  // package. It is refused before anything bears its name, so neither staging nor the clean-up ever
  // touches such a path.
  if (CheckEntry(*s.directory, s.installNames, i) != ENTRY_OK) return false;
  const PackageEntry& entry = s.directory->entries[i];
  std::uint32_t start = 0;
  if (!EntryStart(*s.directory, i, start) || !s.package->Seek(start)) return false;
  const std::uint32_t size = entry.size;
  const char* installName = s.installNames[i];
  const std::uint8_t* expected = s.records[i] ? s.records[i]->checksum : nullptr;
  // A folder part that is a link or junction could lead anywhere; refused before the entry gets its
  // slot, so the clean-up never deletes through it either.
  if (FolderPartIsLink(s.folder, installName)) {
    result = RESULT_WRITE_FAILED;
    return false;
  }
  s.nameList[i] = installName;

  if (s.controls.status) {
    char text[PATH_SIZE];
    ComposeStatusText(text, installName);
    windowOps.setText(s.controls.status, text);
  }
  SetPos(s.controls.fileBar, 0);
  if (DrainAndCheckQuit()) return false;  // D2

  // The final path is the temporary one without its suffix: checking this one checks both, so the
  // commit never stops for a length.
  char temporary[PATH_SIZE];
  if (!JoinPath(temporary, s.folder, installName, TEMPORARY_SUFFIX)) {
    result = RESULT_WRITE_FAILED;
    return false;
  }
  // Never through a link: whatever bears the temporary name goes first (a link is removed, never its
  // target; a read-only leftover needs its attributes reset before it can go), and the file is then
  // created new, so that nothing which appears there in between is written through.
  ClearAway(temporary);
  FileAccess staged;
  if (!staged.OpenNew(temporary)) {
    result = RESULT_WRITE_FAILED;
    return false;
  }

  FileChecksum checksum;
  checksum.Reset();
  bool failed = false;
  std::uint32_t copied = 0;
  while (copied < size) {
    if (Stopped()) break;
    const std::uint32_t n = size - copied < CHUNK_SIZE ? size - copied : CHUNK_SIZE;
    if (s.package->Read(s.chunk, n) != n) {
      failed = true;
      break;
    }
    checksum.Update(s.chunk, n);
    if (staged.Write(s.chunk, n) != n) {
      result = RESULT_WRITE_FAILED;
      failed = true;
      break;
    }
    copied += n;
    // copied x 65535 overflows 32 bits from 65,538 bytes on.
    SetPos(s.controls.fileBar, static_cast<std::uint32_t>(std::uint64_t{copied} * FILE_BAR_TOP / size));
    DrainAndCheckQuit();  // D3: the flags are checked before the next chunk
  }
  // The commit's moves reach the disk in order but the data behind them need not: unflushed, a
  // power loss after a move can leave the target empty or zero-filled.
  if (!failed && !Stopped() && !staged.Flush()) {
    result = RESULT_WRITE_FAILED;
    failed = true;
  }
  staged.Close();

  if (Stopped() || failed) return false;
  if (expected && !checksum.Matches(expected)) return false;
  SetPos(s.controls.totalBar, i + 1);
  return !DrainAndCheckQuit();  // D4
}

// Makes the moves durable in every folder they touched: the install folder and the folder part of
// each install name. 0 when a folder could not be synced.
int SyncCommittedFolders(const char* folder, const char* const* nameList, std::uint32_t count) {
  if (!fileOps.syncFolder(folder)) return 0;
  for (std::uint32_t j = 0; j < count; ++j) {
    if (!nameList[j]) continue;
    const char* finalName = FinalComponent(nameList[j]);
    if (finalName == nameList[j]) continue;
    // The folder part without the one separator in front of the final name.
    char part[PATH_SIZE], path[PATH_SIZE];
    const std::size_t length = static_cast<std::size_t>(finalName - nameList[j]) - 1;
    if (length >= PATH_SIZE) return 0;
    std::memcpy(part, nameList[j], length);
    part[length] = '\0';
    if (!JoinPath(path, folder, part) || !fileOps.syncFolder(path)) return 0;
  }
  return 1;
}

// Moves every staged file over its target in directory order, then extends the install record.
UpdateResult Commit(const char* folder, const char** nameList, std::uint32_t count) {
  for (std::uint32_t j = 0; j < count; ++j) {
    if (!nameList[j]) continue;
    char temporary[PATH_SIZE], final[PATH_SIZE];
    // Both fitted while staging; a failure here would be a move that cannot be made.
    if (!JoinPath(temporary, folder, nameList[j], TEMPORARY_SUFFIX) || !JoinPath(final, folder, nameList[j]))
      return RESULT_WRITE_FAILED;
    // A read-only target would refuse the move; a link's target is never touched.
    if (!fileOps.isLink(final)) fileOps.setNormalAttributes(final);
    if (!fileOps.moveReplace(temporary, final)) return RESULT_WRITE_FAILED;
  }
  // A commit that may not survive a power loss is not reported as one, and the record stays old.
  if (!SyncCommittedFolders(folder, nameList, count)) return RESULT_WRITE_FAILED;
  return UpdateInstallRecord(folder, nameList) ? RESULT_SUCCESS : RESULT_RECORD_FAILED;
}

// Deletes the temporary file of every entry reached, also an older file that bears its name.
void DeleteTemporaries(const char* folder, const char* const* nameList, std::uint32_t count) {
  for (std::uint32_t j = 0; j < count; ++j) {
    char temporary[PATH_SIZE];
    if (nameList[j] && JoinPath(temporary, folder, nameList[j], TEMPORARY_SUFFIX)) fileOps.remove(temporary);
  }
}

// A stop wins over a close, and both over whatever the run itself arrived at.
UpdateResult FinalResult(UpdateResult result) {
  if (windowClosed) result = RESULT_CLOSED;
  if (cancelRequested) result = RESULT_CANCELLED;
  return result;
}

}  // namespace

int PumpMessage() {
  platform::QueuedMessage message;
  if (!windowOps.takeMessage(&message)) return 0;
  if (message.id == platform::QUIT_MESSAGE) throw 0;
  if (progressDialog && windowOps.dialogMessage(progressDialog, &message)) return 1;
  windowOps.dispatchMessage(&message);
  return 1;
}

int DrainMessages() {
  try {
    while (PumpMessage()) {
    }
    return 0;
  } catch (...) {
    return 1;
  }
}

UpdateResult RunUpdate(const char* installFolder) {
  UpdateResult result = RESULT_FAILURE;
  const Controls controls = {windowOps.control(progressDialog, IDC_STATUS_LABEL),
                             windowOps.control(progressDialog, IDC_FILE_PROGRESS),
                             windowOps.control(progressDialog, IDC_TOTAL_PROGRESS)};

  char ownPath[PATH_SIZE] = {};
  std::memcpy(ownPath, DEFAULT_OWN_NAME, sizeof DEFAULT_OWN_NAME);
  platform::processOps.modulePath(ownPath, PATH_SIZE);
  ownPath[PATH_SIZE - 1] = '\0';  // older systems leave a path cut at the capacity unterminated

  // Opened whatever the answer: a closed object reads nothing, so the header check below ends the run.
  FileAccess package;
  package.OpenRead(ownPath);

  PackageDirectory directory;
  switch (ReadPackageDirectory(package, directory)) {
    case DirectoryRead::OK: break;
    case DirectoryRead::TOO_MANY_ENTRIES: package.Close(); return FinalResult(RESULT_TOO_MANY_ENTRIES);
    case DirectoryRead::NO_PACKAGE: package.Close(); return FinalResult(result);
  }
  const std::uint32_t count = directory.count;

  // Every slot null; slot `count` ends the list for the install record.
  std::unique_ptr<const char*[]> nameList(new (std::nothrow) const char*[count + 1]());
  if (!nameList) {
    package.Close();
    return FinalResult(result);
  }

  // A list that is there but cannot be read is a damaged download: installing every entry
  // unverified would report success over it.
  HashList hashList;
  const HashListState listState = LoadHashList(package, directory, hashList);
  if (listState == HashListState::DAMAGED || listState == HashListState::NO_MEMORY) {
    package.Close();
    return FinalResult(result);
  }
  // Settled once: the clash test for temporary files needs every entry's name.
  const char* installNames[MAX_ENTRIES];
  const HashRecord* records[MAX_ENTRIES];
  SettleInstallNames(directory, hashList, installNames, records);

  SetRange(controls.fileBar, 0, FILE_BAR_TOP);
  SetPos(controls.fileBar, 0);
  SetRange(controls.totalBar, 0, count);
  SetPos(controls.totalBar, 0);
  DrainAndCheckQuit();  // D1: the flags are checked before the first entry

  // Without a chunk buffer nothing can be staged, so nothing may be committed either.
  std::unique_ptr<std::uint8_t[]> chunk(new (std::nothrow) std::uint8_t[CHUNK_SIZE]);
  bool complete = false;
  if (chunk) {
    const Staging staging = {installFolder, &package,       &directory, installNames,
                             records,       nameList.get(), controls,   chunk.get()};
    std::uint32_t i = 0;
    while (i < count && !Stopped() && StageEntry(staging, i, result)) ++i;
    complete = i == count;
  }
  chunk.reset();

  if (complete && !Stopped()) result = Commit(installFolder, nameList.get(), count);

  DeleteTemporaries(installFolder, nameList.get(), count);
  package.Close();
  return FinalResult(result);
}
