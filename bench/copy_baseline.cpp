// The plain copy that `make bench-e2e` sets beside the updater: the same bytes read from the same
// package file in 1 MiB ReadFile/WriteFile chunks into temporary files, which are then moved over
// their targets. No checksum, the same open flags as the updater's file access.
//
//   copy_baseline [--flush] [--dialog] PACKAGE_FILE INSTALL_DIR NAME OFFSET SIZE [NAME OFFSET SIZE]...
//
// --flush flushes every temporary file before it is closed, as the updater does (a durable copy).
// --dialog shows the updater's own progress dialog (its template read from PACKAGE_FILE, an updater
// file) and sets its label and bars and drains the message queue where the updater does: the limit
// for a program that must move its bar after every chunk.
// OFFSET is the file offset of the entry's bytes in PACKAGE_FILE. Exit status 0 when every file
// was copied and moved, 1 otherwise (with a line on stderr), 2 for a wrong command line.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const DWORD CHUNK = 0x100000;
const DWORD OPEN_FLAGS = FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_ARCHIVE;
const int IDD_PROGRESS = 102;
const int IDC_STATUS_LABEL = 1001;
const int IDC_FILE_PROGRESS = 1002;
const int IDC_TOTAL_PROGRESS = 1003;
// "をインストール中" in code page 932, as the updater's label ends.
const char STATUS_SUFFIX[] = "\x82\xf0\x83\x43\x83\x93\x83\x58\x83\x67\x81\x5b\x83\x8b\x92\x86";

INT_PTR CALLBACK Procedure(HWND, UINT message, WPARAM, LPARAM) noexcept { return message == WM_INITDIALOG; }

// The updater's dialog, label and bars, driven the way the updater drives them; nothing without --dialog.
class Progress {
 public:
  Progress(bool shown, const char* updaterFile) {
    if (!shown) return;
    comctl_ = LoadLibraryA("comctl32.dll");  // registers the progress bar's class
    resources_ = LoadLibraryExA(updaterFile, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    dialog_ = CreateDialogParamA(resources_, MAKEINTRESOURCEA(IDD_PROGRESS), nullptr, Procedure, 0);
    if (!dialog_) return;
    status_ = GetDlgItem(dialog_, IDC_STATUS_LABEL);
    fileBar_ = GetDlgItem(dialog_, IDC_FILE_PROGRESS);
    totalBar_ = GetDlgItem(dialog_, IDC_TOTAL_PROGRESS);
    ShowWindow(dialog_, SW_SHOW);
  }
  ~Progress() {
    if (dialog_) DestroyWindow(dialog_);
    if (resources_) FreeLibrary(resources_);
    if (comctl_) FreeLibrary(comctl_);
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  bool failed(bool shown) const { return shown && !dialog_; }

  void Start(DWORD count) {
    Send(fileBar_, PBM_SETRANGE32, 0, 65535);
    Send(fileBar_, PBM_SETPOS, 0, 0);
    Send(totalBar_, PBM_SETRANGE32, 0, count);
    Send(totalBar_, PBM_SETPOS, 0, 0);
    Drain();
  }
  void Entry(const std::string& name) {
    if (status_) SetWindowTextA(status_, (name + STATUS_SUFFIX).c_str());
    Send(fileBar_, PBM_SETPOS, 0, 0);
    Drain();
  }
  void Chunk(DWORD copied, DWORD size) {
    Send(fileBar_, PBM_SETPOS, static_cast<WPARAM>(static_cast<unsigned long long>(copied) * 65535 / size), 0);
    Drain();
  }
  void Done(DWORD entries) {
    Send(totalBar_, PBM_SETPOS, entries, 0);
    Drain();
  }

 private:
  static void Send(HWND bar, UINT message, WPARAM w, LPARAM l) {
    if (bar) SendMessageA(bar, message, w, l);
  }
  void Drain() {
    if (!dialog_) return;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (!IsDialogMessageA(dialog_, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    }
  }

  HMODULE comctl_ = nullptr;
  HMODULE resources_ = nullptr;
  HWND dialog_ = nullptr;
  HWND status_ = nullptr;
  HWND fileBar_ = nullptr;
  HWND totalBar_ = nullptr;
};

class File {
 public:
  explicit File(HANDLE h) : h_(h) {}
  ~File() {
    if (ok()) CloseHandle(h_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

struct Entry {
  std::string name;
  DWORD offset, size;
};

int Failed(const std::string& what) {
  std::fprintf(stderr, "copy_baseline: %s (error %lu)\n", what.c_str(), static_cast<unsigned long>(GetLastError()));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool flush = false, dialog = false;
  int first = 1;
  for (; first < argc; ++first) {
    if (std::strcmp(argv[first], "--flush") == 0) flush = true;
    else if (std::strcmp(argv[first], "--dialog") == 0) dialog = true;
    else break;
  }
  if (argc - first < 5 || (argc - first - 2) % 3 != 0) {
    std::fprintf(stderr,
                 "usage: copy_baseline [--flush] [--dialog] PACKAGE_FILE INSTALL_DIR NAME OFFSET SIZE "
                 "[NAME OFFSET SIZE]...\n");
    return 2;
  }
  const char* packageFile = argv[first];
  const std::string folder = argv[first + 1];
  std::vector<Entry> entries;
  for (int i = first + 2; i + 2 < argc; i += 3)
    entries.push_back({argv[i], static_cast<DWORD>(std::strtoul(argv[i + 1], nullptr, 0)),
                       static_cast<DWORD>(std::strtoul(argv[i + 2], nullptr, 0))});
  std::unique_ptr<char[]> buffer(new char[CHUNK]);
  Progress progress(dialog, packageFile);
  if (progress.failed(dialog)) return Failed(std::string("cannot show the dialog of ") + packageFile);
  File package(CreateFileA(packageFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, OPEN_FLAGS, nullptr));
  if (!package.ok()) return Failed(std::string("cannot open ") + packageFile);
  progress.Start(static_cast<DWORD>(entries.size()));
  DWORD finished = 0;
  for (const Entry& e : entries) {
    progress.Entry(e.name);
    const std::string temporary = folder + "\\" + e.name + ".tmp";
    File out(CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, OPEN_FLAGS, nullptr));
    if (!out.ok()) return Failed("cannot create " + temporary);
    if (SetFilePointer(package.get(), static_cast<LONG>(e.offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
      return Failed("cannot seek to " + e.name);
    for (DWORD done = 0; done < e.size;) {
      const DWORD n = e.size - done < CHUNK ? e.size - done : CHUNK;
      DWORD got = 0, put = 0;
      if (!ReadFile(package.get(), buffer.get(), n, &got, nullptr) || got != n) return Failed("cannot read " + e.name);
      if (!WriteFile(out.get(), buffer.get(), n, &put, nullptr) || put != n) return Failed("cannot write " + temporary);
      done += n;
      progress.Chunk(done, e.size);
    }
    if (flush && !FlushFileBuffers(out.get())) return Failed("cannot flush " + temporary);
    progress.Done(++finished);
  }
  for (const Entry& e : entries) {
    const std::string target = folder + "\\" + e.name;
    if (!MoveFileExA((target + ".tmp").c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
      return Failed("cannot move over " + target);
  }
  return 0;
}
