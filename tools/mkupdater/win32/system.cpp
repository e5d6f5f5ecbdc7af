// The tool on Windows: command-line names and paths are ANSI strings already, as the package wants.
#include "mkupdater/system.h"

#include <windows.h>
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>

#include <memory>

#include "package/names.h"

namespace tool {
namespace {

// Owns a handle from CreateFileA.
struct Handle {
  HANDLE h;
  explicit Handle(HANDLE handle) : h(handle) {}
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

bool Identity(const char* path, BY_HANDLE_FILE_INFORMATION& info) {
  // Backup semantics lets a folder be opened too; no access is asked, so open files are no obstacle.
  Handle file(CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return file.h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file.h, &info);
}

// The handler runs on a thread of its own that the system starts; the command polls this.
volatile LONG ctrlCaught = 0;

BOOL WINAPI NoteCtrl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;  // closing and logoff end the process
  InterlockedExchange(&ctrlCaught, 1);
  return TRUE;
}

}  // namespace

std::FILE* OpenInput(const char* path, std::uint64_t& size) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return nullptr;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return nullptr;
  const __int64 length = _filelengthi64(_fileno(file));
  if (length < 0) {
    std::fclose(file);
    return nullptr;
  }
  size = static_cast<std::uint64_t>(length);
  return file;
}

bool SameFile(const char* a, const char* b) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  if (!Identity(a, ia) || !Identity(b, ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

bool IsTerminal(std::FILE* stream) {
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode) != 0;
}

bool IsFolder(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool MakeFolder(const char* path) { return CreateDirectoryA(path, nullptr) || IsFolder(path); }

bool RemoveFolder(const char* path) { return RemoveDirectoryA(path) != 0; }

bool ListFolder(const std::string& folder, std::vector<FolderItem>& items) {
  // The wide calls give every name exactly; the ANSI ones would put '?' or a look-alike letter in
  // place of a character that code page 932 lacks.
  const std::string pattern = ChildPath(folder, "*");
  const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, pattern.c_str(), -1, nullptr, 0);
  if (n <= 0) return false;
  std::unique_ptr<wchar_t[]> widePattern(new wchar_t[n]);
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, pattern.c_str(), -1, widePattern.get(), n);
  struct Search {
    HANDLE h;
    ~Search() {
      if (h != INVALID_HANDLE_VALUE) FindClose(h);
    }
  };
  items.clear();
  WIN32_FIND_DATAW data;
  Search search{FindFirstFileW(widePattern.get(), &data)};
  if (search.h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND && IsFolder(folder.c_str());
  do {
    const std::wstring wide = data.cFileName;
    if (wide == L"." || wide == L"..") continue;
    FolderItem item;
    const int utf8 = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (utf8 > 1) {
      item.utf8.assign(static_cast<std::size_t>(utf8 - 1), '\0');
      WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &item.utf8[0], utf8, nullptr, nullptr);
    }
    BOOL defaulted = FALSE;
    const int ansi =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, nullptr, 0, nullptr, &defaulted);
    if (ansi > 1 && !defaulted) {
      item.name.assign(static_cast<std::size_t>(ansi - 1), '\0');
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, &item.name[0], ansi, nullptr, &defaulted);
      item.hasName = !defaulted;
    }
    if (!item.hasName) item.name.clear();
    item.systemName = item.hasName ? item.name : item.utf8;
    const DWORD a = data.dwFileAttributes;
    // Symbolic links and junctions are reparse points; devices are neither files nor folders.
    item.kind = (a & FILE_ATTRIBUTE_REPARSE_POINT) ? ItemKind::LINK
                : (a & FILE_ATTRIBUTE_DEVICE)      ? ItemKind::OTHER
                : (a & FILE_ATTRIBUTE_DIRECTORY)   ? ItemKind::FOLDER
                                                   : ItemKind::FILE;
    if (item.kind == ItemKind::FILE) item.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    items.push_back(item);
  } while (FindNextFileW(search.h, &data));
  return GetLastError() == ERROR_NO_MORE_FILES;
}

std::string ChildPath(const std::string& folder, const std::string& systemName) {
  // A folder ending in the trail byte 0x5C of a double-byte character (ソ) ends in no separator.
  const bool separated = folder.empty() || *FinalComponent(folder.c_str()) == '\0';
  return separated ? folder + systemName : folder + "\\" + systemName;
}

std::FILE* CreateNewFile(const char* path) {
  // CREATE_NEW fails on any existing name, a link or junction included, so nothing is written through one.
  const HANDLE h =
      CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    DeleteFileA(path);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wb");
  if (!file) {
    _close(fd);
    DeleteFileA(path);
  }
  return file;
}

bool RandomBytes(std::uint8_t* out, std::size_t n) {
  return BCryptGenRandom(nullptr, out, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

InterruptScope::InterruptScope() { SetConsoleCtrlHandler(NoteCtrl, TRUE); }

InterruptScope::~InterruptScope() { SetConsoleCtrlHandler(NoteCtrl, FALSE); }

bool Interrupted() { return InterlockedCompareExchange(&ctrlCaught, 0, 0) != 0; }

void EndAsInterrupted() {
  // What the system's own handler does on Ctrl-C.
  if (Interrupted()) ExitProcess(STATUS_CONTROL_C_EXIT);
}

std::string BaseName(const std::string& path) { return FinalComponent(path.c_str()); }

bool NameFromCommandLine(const std::string& arg, std::string& name) {
  name = arg;
  return true;
}

bool PathFromInstallName(const std::string& folder, const std::string& installName, std::string& path) {
  const char last = folder.empty() ? '\\' : folder.back();
  path = last == '\\' || last == '/' ? folder + installName : folder + "\\" + installName;
  return true;
}

bool AnsiToUtf8(const std::string& ansi, std::string& utf8) {
  if (ansi.empty()) {
    utf8.clear();
    return true;
  }
  const int n = static_cast<int>(ansi.size());
  const int wide = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), n, nullptr, 0);
  if (wide <= 0) return false;
  std::unique_ptr<wchar_t[]> w(new wchar_t[wide]);
  MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), n, w.get(), wide);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, w.get(), wide, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return false;
  utf8.assign(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.get(), wide, &utf8[0], bytes, nullptr, nullptr);
  return true;
}

bool ConsoleText(const std::string& ansi, std::string& text) {
  // The console takes ANSI bytes as they are; only characters the code page holds are let through.
  std::string converted;
  if (!AnsiToUtf8(ansi, converted)) return false;
  text = ansi;
  return true;
}

}  // namespace tool
