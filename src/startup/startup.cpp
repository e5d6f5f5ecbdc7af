#include "startup/startup.h"

#include <cstring>

#include "install/run_state.h"
#include "platform/dialog.h"
#include "platform/instance_lock.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "startup/texts.h"
#include "ui/monitors.h"
#include "ui/progress_dialog.h"

using platform::dialogOps;

namespace {

constexpr std::uint32_t INFO_TYPE = 0x40;       // MB_OK | MB_ICONINFORMATION
constexpr std::uint32_t WARNING_TYPE = 0x30;    // MB_OK | MB_ICONWARNING
constexpr std::uint32_t QUESTION_TYPE = 0x124;  // MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2

// One named lock, held through the handle its creation returned until this object ends.
class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock() {
    if (handle_) platform::lockOps.close(handle_);
  }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // 1 when the lock was created new and is ours. Any other error state, ERROR_ALREADY_EXISTS above
  // all, means someone else holds it; the handle we may still have got is closed at the end.
  int Take(const char* name) { return platform::lockOps.create(name, &handle_) == 0 ? 1 : 0; }

 private:
  platform::LockHandle handle_ = 0;
};

class OpenRegistryKey {
 public:
  OpenRegistryKey() = default;
  ~OpenRegistryKey() {
    if (open_) platform::registryOps.closeKey(key_);
  }
  OpenRegistryKey(const OpenRegistryKey&) = delete;
  OpenRegistryKey& operator=(const OpenRegistryKey&) = delete;

  int Open(const char* path) {
    open_ = platform::registryOps.openMachineKey(path, &key_);
    return open_;
  }
  platform::RegistryKey key() const { return key_; }

 private:
  platform::RegistryKey key_ = 0;
  int open_ = 0;
};

// The progress dialog from its creation until the run is over: destroyed then unless the dialog
// procedure already destroyed it on closing (progressDialog is clear then).
class ProgressDialogOwner {
 public:
  ProgressDialogOwner() = default;
  ~ProgressDialogOwner() {
    if (progressDialog) {
      dialogOps.destroy(progressDialog);
      progressDialog = 0;
    }
  }
  ProgressDialogOwner(const ProgressDialogOwner&) = delete;
  ProgressDialogOwner& operator=(const ProgressDialogOwner&) = delete;
};

// The monitor list from its collection until after the report.
class MonitorListOwner {
 public:
  MonitorListOwner() { CollectMonitors(); }
  ~MonitorListOwner() { FreeMonitorList(); }
  MonitorListOwner(const MonitorListOwner&) = delete;
  MonitorListOwner& operator=(const MonitorListOwner&) = delete;
};

// Appends src at out[*at], keeping one byte for the NUL; 0 when it does not fit.
int Append(char* out, std::size_t capacity, std::size_t* at, const char* src) {
  const std::size_t n = std::strlen(src);
  if (n >= capacity - *at) return 0;
  std::memcpy(out + *at, src, n + 1);
  *at += n;
  return 1;
}

// "Software\<company>\<product>" in a buffer of 4096 bytes.
constexpr std::size_t KEY_PATH_SIZE = 4096;

int ComposeKeyPath(char* path, const char* company, const char* product) {
  std::size_t at = 0;
  return Append(path, KEY_PATH_SIZE, &at, "Software\\") && Append(path, KEY_PATH_SIZE, &at, company) &&
         Append(path, KEY_PATH_SIZE, &at, "\\") && Append(path, KEY_PATH_SIZE, &at, product);
}

// The dialog exists: place and show it, then run the update inside it. The dialog is gone when this
// returns.
UpdateResult RunInDialog(int showCommand, const char* folder, RunFunction run) {
  ProgressDialogOwner dialog;
  platform::windowOps.setText(progressDialog, CAPTION);
  CenterWindow(progressDialog);
  dialogOps.show(progressDialog, showCommand);
  return run(folder);
}

struct Report {
  UpdateResult result;
  const char* text;
  int information;  // the information icon rather than the warning icon
};

constexpr Report REPORTS[] = {
    {RESULT_SUCCESS, MSG_DONE, 1},   {RESULT_FAILURE, MSG_CORRUPT, 0},     {RESULT_TOO_MANY_ENTRIES, MSG_CORRUPT, 0},
    {RESULT_UNUSED, MSG_CORRUPT, 0}, {RESULT_WRITE_FAILED, MSG_FAILED, 0}, {RESULT_RECORD_FAILED, MSG_RECORD_FAILED, 0},
};

}  // namespace

void ShowInfo(const char* text) { dialogOps.messageBox(0, text, CAPTION, INFO_TYPE); }

void ShowWarning(const char* text) { dialogOps.messageBox(0, text, CAPTION, WARNING_TYPE); }

void ReportResult(UpdateResult result) {
  for (const Report& r : REPORTS) {
    if (r.result != result) continue;
    if (r.information) {
      ShowInfo(r.text);
    } else {
      ShowWarning(r.text);
    }
    return;
  }
}

int ReadInstallFolder(char* folder, const char* company, const char* product) {
  if (!company || !product) return 0;
  char path[KEY_PATH_SIZE];
  if (!ComposeKeyPath(path, company, product)) return 0;
  OpenRegistryKey key;
  if (!key.Open(path)) return 0;
  std::uint32_t size = FOLDER_SIZE;
  std::uint32_t type = 0;
  if (!platform::registryOps.queryValue(key.key(), FOLDER_VALUE_NAME, folder, &size, &type)) return 0;
  if (type != platform::REGISTRY_STRING || size > FOLDER_SIZE) return 0;
  // A string value may be stored without its NUL, and the query adds none: end it after the data
  // when there is room. 260 bytes without a NUL would be a path the installer cannot hold.
  if (!std::memchr(folder, '\0', size)) {
    if (size == FOLDER_SIZE) return 0;
    folder[size] = '\0';
  }
  // An empty folder would put every file at the root of the current drive.
  return folder[0] != '\0' ? 1 : 0;
}

int UpdaterMain(int showCommand, RunFunction run) {
  InstanceLock updaterLock;
  if (!updaterLock.Take(UPDATER_LOCK_NAME)) return EXIT_ALREADY_RUNNING;

  InstanceLock engineLock;
  if (!engineLock.Take(ENGINE_LOCK_NAME)) {
    ShowWarning(MSG_BUSY);
    return EXIT_BUSY;
  }

  char folder[FOLDER_SIZE];
  if (!ReadInstallFolder(folder, COMPANY_KEY, PRODUCT_KEY)) {
    ShowWarning(MSG_NOT_INSTALLED);
    return EXIT_NOT_INSTALLED;
  }

  // Anything but Yes, a box that failed to appear included, declines.
  if (dialogOps.messageBox(0, MSG_CONFIRM, CAPTION, QUESTION_TYPE) != platform::ANSWER_YES) return EXIT_DECLINED;

  progressDialog = dialogOps.create(IDD_PROGRESS, ProgressDialogProc);
  if (!progressDialog) {
    ShowWarning(MSG_DIALOG_FAILED);
    return EXIT_DIALOG_FAILED;
  }

  // Destruction order does the rest: the monitor list is freed after the report, then the engine's
  // lock is closed, then ours.
  MonitorListOwner monitors;
  const UpdateResult result = RunInDialog(showCommand, folder, run);
  ReportResult(result);
  return static_cast<int>(result);
}
